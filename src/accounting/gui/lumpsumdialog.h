#pragma once

#include "accounting/lumpsum.h"

#include <QDialog>

class DatabaseSession;
class PaymentSeries;
class Prompter;
class QLabel;
class QLineEdit;

// The desk of a lump-sum run in the window: the month's payment as the run proposes it, which
// the cashier enters ("Ввести без печати") or cancels ("Отмена"). Entering goes through the payment
// form's rules (questions about a payment that does not match the charge included).
class LumpSumDialog : public QDialog, public LumpSumDesk {
    Q_OBJECT
public:
    LumpSumDialog(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, QWidget* parent = nullptr);

    Answer confirm(const PaymentForm::Proposal& proposal, const PaymentForm::FinalPayment& fields) override;

    // "Принять сумму" of the toolbar for the client.
    static void acceptSum(QWidget* parent, DatabaseSession& session, Prompter& prompter, PaymentSeries& series,
                          int client, bool penaltyVisible);

    // Called by the dialog's button, public for the offscreen tests.
    void enter();
    QLineEdit* baseField() const { return m_base; }
    QLabel* finalLabel() const { return m_final; }

private:
    DatabaseSession& m_session;
    Prompter& m_prompter;
    PaymentSeries& m_series;
    const PaymentForm::Proposal* m_proposal = nullptr;
    const PaymentForm::FinalPayment* m_fields = nullptr;
    Answer m_answer;
    QLabel* m_header;
    QLabel* m_final;
    QLabel* m_total;
    QLineEdit* m_base;
    QLineEdit* m_extra;
    QLineEdit* m_penalty;
};
