#pragma once

#include "accounting/ledger.h"
#include "accounting/paymentform.h"
#include "common/money.h"
#include "common/period.h"

#include <QString>
#include <optional>
#include <vector>

class DatabaseSession;
class PaymentSeries;
class Prompter;

// The desk at which the payments of a lump-sum run are confirmed: the window opens the payment
// form for the month with the proposed fields; tests script it.
class LumpSumDesk {
public:
    struct Answer {
        enum class Kind {
            Stored,    // the cashier entered the payment (the form stored it and counted it in the series)
            Nothing,   // an all-zero payment: nothing stored, the run ends
            Cancelled, // "Отмена": the run ends
        };
        Kind kind = Kind::Cancelled;
        qint64 key = 0;
        MonthAmounts entered;  // what was stored
        bool told = false;     // the desk itself showed "Введено … из …" as the run ended
    };
    virtual ~LumpSumDesk() = default;
    // Shows the payment form for `proposal` with `fields` in place of its own, marked as the
    // final payment when `isFinal`; `handedOver` is the money the client handed over.
    virtual Answer confirm(const PaymentForm::Proposal& proposal, const PaymentForm::FinalPayment& fields,
                           Money handedOver) = 0;
};

// Spreading the money a client hands over across the months he owes, oldest first, then the
// months ahead, one payment a month. Each turn builds the lump-sum breakdown, takes the month the
// cashier would be sent to and the payment form's proposal for it; when the money does not cover
// it, the month's payment is lowered by the shortfall (base first, then additional fee, then
// penalty) and is the last. A month whose payment would be 0 (no fee, nothing owed) ends the run
// instead of being offered again and again.
namespace LumpSum {

enum class End {
    Final,      // the money is spread: the last payment took what was left
    ZeroMonth,  // the next month's payment would be 0
    Cancelled,  // the cashier cancelled the form
    Nothing,    // the cashier entered an all-zero payment
};

struct Payment {
    qint64 key = 0;
    Period period;
    MonthAmounts amounts;
};

struct Result {
    std::vector<Payment> payments;
    Money handedOver;
    Money entered;   // the sum of the payments made
    End end = End::Final;
    Period zeroMonth; // the month whose payment would have been 0
    QString message;  // "Введено … из …", and why the run stopped early
    bool told = false; // the desk already showed the message
};

// The amount typed in: a positive number of roubles ("1 200,50" and "1200.5" alike). Throws
// Refusal with amountMessage() for text that is not a number, 0 or a negative amount.
Money parseAmount(const QString& text);
QString amountMessage(const QString& text);
QString prompt(const QString& surname);       // "Введите сумму оплаченную клиентом " + surname
QString zeroMonthMessage(const Period& month);

// The run. Without a desk every payment is stored at once; with one, payments are stored at once
// only while the setting "Принимать оплату авт-ки при принятии суммы" is on and the payment is
// not the last; the rest go to the desk. The series is cleared at the start and the end and
// follows every payment. Refused (Refusal) without the right to enter payments, for an unknown
// client or an amount not above 0; payments stored before a failure stay stored.
Result run(DatabaseSession& session, PaymentSeries& series, int client, Money amount, LumpSumDesk* desk,
           bool penaltyVisible);

// "Принять сумму" as the toolbar gives it: the right (its message shown), the amount asked for in
// an input box (an empty answer ends quietly, a wrong one is told), the run, and at the end the
// message "Введено … из …". None when nothing ran.
std::optional<Result> interactive(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, int client,
                                  LumpSumDesk& desk, bool penaltyVisible);
} // namespace LumpSum
