#pragma once

#include "common/period.h"
#include "documents/gui/receiptsourcechooser.h"
#include "documents/receipts.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class DatabaseSession;
class DocumentJob;
class PrintSettingsWindow;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QMenuBar;
class QTableView;
class QToolBar;
class QWidget;

namespace Receipts {
struct Request;
class ReceiptJob;
} // namespace Receipts

// The printing commands of the main window: the menu "Печать" with the receipt commands, the
// print entries of the payments, charges and client pop-ups, their toolbar buttons, "Настройка
// печати" and its window "Настройка платежного документа", and the template editor. What they
// need of the main window comes through the host; the documents are the core's, and they are
// shown in the preview or sent to the printer by the settings.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    // A row of the payments or charges grid: its key and the month it is for.
    struct GridRow {
        qint64 key = 0;
        Period period;
    };

    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<int()> currentClient; // 0: none
        std::function<int()> workingYear;
        std::function<void(int)> setWorkingYear;
        std::function<QDate()> today;
        QString programFolder; // with a trailing "/"
        std::function<QString()> currency;
        std::function<std::optional<GridRow>()> currentPayment;
        std::function<std::optional<GridRow>()> currentCharge;
        std::function<QList<int>()> listedClients; // the client list as it is shown, in its order
        std::function<bool()> penaltyShown;        // the payments grid shows the penalty column
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void()> changed;             // reread the grids after documents were recorded
        // Opens a file with the program the desktop associates with it; unset: QDesktopServices.
        std::function<bool(const QString&)> openFile;
        int minYear = 1990;
        int maxYear = 2100;
    };

    DocumentCommands(Host host, QObject* parent);
    ~DocumentCommands() override;

    // Adds "Печать" to the bar (or fills the one there), "Настройка печати" to the settings menu,
    // the buttons to the toolbar and the print entries to the pop-ups of the grids.
    void install(QMenuBar* bar, QToolBar* toolbar, QTableView* payments, QTableView* charges, QMenu* clientMenu);
    QMenu* printMenu() const { return m_printMenu; }
    QAction* settingsAction() const { return m_settingsAction; }

    // "Настройка печати": the settings window, modal.
    void openSettings();
    // The settings window, made on first use and kept for the program's life.
    PrintSettingsWindow* settingsWindow();
    // What "Сохранить и напечатать" of the warning settings runs for the current client.
    void setWarningPrinter(std::function<void()> print) { m_printWarning = std::move(print); }
    // The contract and the application of a client ("2 экз. договора", "Заявление"): with them the
    // client card's "Сохранить и напечатать" prints what Zaiyv/RadioButton chooses.
    using ClientPrinter = std::function<void(DatabaseSession&, Prompter&, int client)>;
    void setContractPrinters(ClientPrinter contract, ClientPrinter application);

    // The commands.
    void receipt();                       // "Квитанцию": from the payment or the charge row
    void receiptFromPayment(bool cashOrder);
    void receiptFromCharge(bool cashOrder);
    void cashOrder();                     // "Приходный кассовый ордер"
    void cashCheck();                     // "Кассовый чек из оплат"
    void blankReceipt();                  // "Платежку без суммы"
    void debtReceipt();                   // "Квитанцию на весь долг"
    void arbitraryReceipt();              // "Печатать квитанцию за произвольный месяц"
    void chargeRun();                     // "Квитанции всем"
    void arbitraryRun();                  // "Печатать квитанции всем за произвольный месяц"
    void debtRun();                       // "Квитанции на весь долг всем"
    void balanceRun();                    // "Квитанции всем из баланса"
    void blockList();                     // "Квитанции всему кварталу"
    void openTemplateEditor();            // "Открыть редактор  печатных форм"

    // Shows the documents of a job in the preview, or prints them at once when the settings say
    // so. True when they were issued.
    bool present(DocumentJob& job, bool mayPrintWithoutPreview = true);
    static QString noPaymentsMessage();   // "Отсутствуют оплаты."
    static QString noChargesMessage();    // "Отсутствуют начисления."

private:
    bool ready() const;
    void guarded(const std::function<void()>& command);
    void setCashOrder(bool on);
    Receipts::Request request() const;
    // The form of the receipt commands that print no cash order: the PD-4 form by its option.
    int receiptOrPd4() const;
    void single(const Receipts::Request& request);
    // A receipt or cash order of the payment or charge row of a grid, for its month and year.
    void fromRow(Receipts::Source source, const GridRow& row, Receipts::Form form);
    void runForAll(const Receipts::Request& request);
    std::optional<Period> chooseMonth();
    void rememberMonth(const Period& period);

    Host m_host;
    QMenu* m_printMenu = nullptr;
    QAction* m_settingsAction = nullptr;
    PrintSettingsWindow* m_settings = nullptr;
    std::function<void()> m_printWarning;
    ReceiptSourceChooser::Source m_lastSource = ReceiptSourceChooser::Source::Payment;
};
