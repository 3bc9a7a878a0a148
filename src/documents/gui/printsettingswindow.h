#pragma once

#include "store/settingkeys.h"

#include <QDate>
#include <QDialog>
#include <functional>

class DatabaseSession;
class Prompter;
class QCheckBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;

// "Настройка платежного документа": what the printed documents take from the office rather than
// from the database. No OK and no Cancel: every field writes its key to the program folder's
// Tarvena.ini as it changes, so the documents that read the file see what the window shows. The
// next document number lives in the database and is stored only when its editing ends, because
// a half-typed number would be handed to the next document printed on another desk.
class PrintSettingsWindow : public QDialog {
    Q_OBJECT
public:
    struct Host {
        QString programFolder; // with a trailing "/"
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<int()> workingYear;
        std::function<int()> currentClient; // 0: none
        std::function<QDate()> today;
        std::function<QString()> currency;
        // "Предупреждение" for the current client; unset when warnings cannot be printed.
        std::function<void()> printWarning;
        // Opens a file with the program the desktop associates with it; false when that failed.
        // Unset: QDesktopServices.
        std::function<bool(const QString&)> openFile;
    };

    enum Page { ReceiptPage, CashOrderPage, ExpenseOrderPage, WarningPage, ContractPage, ApplicationPage };

    explicit PrintSettingsWindow(Host host, QWidget* parent = nullptr);

    // Shows the window modally on its first page, with page 1 read again.
    void run();
    QTabWidget* tabs() const { return m_tabs; }
    QLineEdit* documentNumber() const { return m_number; }
    QLineEdit* warningThreshold() const { return m_threshold; }
    QPlainTextEdit* contractText(int block) const { return m_contractTexts[block]; }
    QString warningPreview() const;
    QString contractPreview() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QWidget* receiptPage();
    QWidget* cashOrderPage();
    QWidget* expenseOrderPage();
    QWidget* warningPage();
    QWidget* contractPage();
    QWidget* applicationPage();

    QLineEdit* text(Page page, const StringKey& key, int maxLength = 0);
    // A page's title line: a text field in bold, centred, as the document prints it.
    QLineEdit* titleText(Page page, const StringKey& key);
    QCheckBox* tick(Page page, const QString& caption, const BoolKey& key);
    void write(const std::function<bool(class SettingsFile&)>& store);
    void load(Page page);
    void loadNumber();
    void storeNumber();
    void thresholdEdited(const QString& text);
    void loadWarningClient();
    void loadContractClient();
    void loadContractTexts();
    void openFile(const QString& path);
    void openWordTemplate(const QString& fileName);
    void chooseApplicationFile(QLineEdit* field);
    void saveAndPrintWarning();
    // An error while the window is shown closes it.
    void guarded(const std::function<void()>& action);
    Prompter& prompter() const;

    Host m_host;
    QTabWidget* m_tabs;
    QList<std::function<void()>> m_loaders[6];
    bool m_loading = false;
    QLineEdit* m_number = nullptr;
    bool m_numberEdited = false;
    QLineEdit* m_threshold = nullptr;
    QLabel* m_warningName = nullptr;
    QLabel* m_warningAmount = nullptr;
    QLabel* m_warningDate = nullptr;
    QLabel* m_contractHeading = nullptr;
    QPlainTextEdit* m_contractTexts[3] = {};
    QFontComboBox* m_contractFont = nullptr;
    QSpinBox* m_contractFontSize = nullptr;
};
