#pragma once

#include "accounting/paymentform.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <functional>

class DatabaseSession;
class PaymentSeries;
class Prompter;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Ввод оплаты": the cashier's form for one client's month. It shows what PaymentForm proposes,
// keeps the cash panel live as the amounts change, and enters the payment through PaymentForm,
// so the questions, the rights and the storing are those of every other path. A payment that
// could not be stored is reported as not stored and the form stays open with its values.
class PaymentFormWindow : public QDialog {
    Q_OBJECT
public:
    // The lists of ways ("FO.xxl") and purposes ("nazn.xxl") come from the program folder.
    PaymentFormWindow(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, QWidget* parent = nullptr);

    // Fills the form for the proposal (the series' lump-sum run may lower it as the final payment).
    void load(const PaymentForm::Proposal& proposal);

    // "Сумма купюр клиента", before load(): a lump-sum run lowers its last payment to it.
    void setHandedOver(Money amount);

    // After the form closed: the key of the payment stored, 0 when none was, and its amounts.
    qint64 storedKey() const { return m_storedKey; }
    const MonthAmounts& entered() const { return m_entered; }
    bool chargeAdjusted() const { return m_chargeAdjusted; }
    // The form ended a lump-sum run and showed "Введено … из …".
    bool endedRun() const { return m_endedRun; }
    // The form was closed with its window button while a lump-sum run was on: the run goes on.
    bool closedDuringRun() const { return m_closedDuringRun; }

    // What the printing buttons print, from the payment just stored or from every payment of the
    // series ("на всю сумму").
    enum class PrintedDocument { Receipt, CashOrder, Check };
    struct PrintRequest {
        int client = 0;
        Period period;
        QList<qint64> payments;
        PrintedDocument document = PrintedDocument::Receipt;
    };
    // Prints the document; false when it was not printed (the user is told why).
    using DocumentPrinter = std::function<bool(DatabaseSession&, Prompter&, const PrintRequest&)>;
    // The printing of documents; without it the printing buttons are disabled.
    static DocumentPrinter& documentPrinter();
    static QString printFailedMessage();

    // The button presses, also for tests and the automatic entry of a lump-sum run.
    void enterWithoutPrinting();
    // The printing buttons: the payment is stored first; a payment that could not be stored
    // prints nothing, a document that could not be printed leaves the payment stored.
    void enterAndPrint(PrintedDocument document, bool wholeSum);
    void cancel();

    // The texts shown, for tests and screenshots.
    QString totalText() const;
    QString changeText() const;
    QString latenessText() const;
    QString estimateText() const;
    QString headerText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLineEdit* amountField(const QString& name);
    void recompute();
    void baseChanged();
    void putPenalty();
    // Stores the payment from the fields; false when nothing was stored (the form stays open).
    bool store(bool printing);
    std::optional<Money> amountOf(QLineEdit* field, const QString& caption, bool* ok) const;

    DatabaseSession& m_session;
    Prompter& m_prompter;
    PaymentSeries& m_series;
    PaymentForm::Proposal m_proposal;
    qint64 m_storedKey = 0;
    MonthAmounts m_entered;
    bool m_endedRun = false;
    bool m_closedDuringRun = false;
    bool m_chargeAdjusted = false;
    bool m_finalMark = false;

    QLabel* m_header;
    QLineEdit* m_base;
    QLineEdit* m_extra;
    QComboBox* m_purpose;
    QLineEdit* m_date;
    QComboBox* m_way;
    QLineEdit* m_document;
    QLabel* m_penaltyCaption;
    QLineEdit* m_penalty;
    QPushButton* m_penaltyButton;
    QMap<QString, QLineEdit*> m_custom;   // every user-defined Oplata column
    QMap<QString, QLineEdit*> m_summed;   // the summed money ones among them
    QLabel* m_lateness;
    QLabel* m_estimate;
    QLabel* m_final;
    QLineEdit* m_total;
    QLineEdit* m_handedOver;
    QLineEdit* m_change;
    QPushButton* m_enter;
    QList<QPushButton*> m_printing;       // documents are not printed yet: disabled
};
