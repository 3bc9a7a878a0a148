#pragma once

#include "accounting/ledger.h"
#include "accounting/payments.h"
#include "common/money.h"
#include "common/period.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class DatabaseSession;
class PaymentSeries;
class Prompter;

// The cashier's payment form without its widgets: what it proposes for a client's month, the
// arithmetic of its cash panel and estimates, and the entering of a payment with its questions.
// The window and tarvena-cli both go through here.
namespace PaymentForm {

enum class Mode {
    Normal,        // opened by a month button
    Reconnection,  // opened after "Подключить сегодня": the reconnection fee
};

// How the form is opened besides client and month.
struct Context {
    bool penaltyVisible = true;             // the penalty column of the payments grid is shown
    const PaymentSeries* series = nullptr;  // the running series, when there is one
    QString currency;                       // empty: the settings' currency name
};

// What the form shows when it opens.
struct Proposal {
    int client = 0;
    Period period;
    Mode mode = Mode::Normal;
    QDate date;                 // "Дата платежа": today
    QString header;             // "Клиент …\nвносит плату за …\nв размере"
    bool contractEnded = false; // the header is red and underlined
    QString halfYearWarning;    // "Платеж с задолжностью более полугода!" when the setting asks for it
    QStringList notices;        // what the fee lookup had to say ("Клиент еще не был подключен!")

    // The fields, lowered by what was paid, never below 0.
    Money base, extra, penalty;
    QMap<QString, Money> custom; // summed user-defined money columns of Oplata
    QString purpose;
    QString document;            // the cash-order number when cash orders are printed

    bool hasCharge = false;
    MonthAmounts charged, paid, remaining;

    bool penaltyVisible = true;  // the penalty field and its lateness lines are shown
    std::optional<QDate> dueDate;
    QString latenessLine;        // empty when the penalty column is hidden
    QString estimateLine;
    QString currency;
    QString rate;                // percent per day, as the settings hold it

    Money seriesTotal;           // the series' running total when it is this client's, else 0
    Money total;                 // "Сумма оплаты"
    bool wholeSumEnabled = false;  // the buttons "на всю сумму"
    bool clearHandedOver = false;  // "Сумма купюр клиента" starts empty

    // The fields as amounts.
    MonthAmounts fields() const { return MonthAmounts{base, extra, penalty, custom}; }
};

} // namespace PaymentForm

using PaymentProposal = PaymentForm::Proposal;

namespace PaymentForm {

// Fills the form for a client's month. Refused (Refusal) without the right to enter payments,
// with noRightMessage(); for a client not in the database. Throws DbError.
Proposal propose(DatabaseSession& session, int client, const Period& period, Mode mode, const Context& context = {});

// "Сумма оплаты": the fields plus the series' running total.
Money total(const MonthAmounts& fields, Money seriesTotal);
// "Сдача клиенту".
inline Money change(Money handedOver, Money total) { return handedOver - total; }
// Days of lateness on `today` (whole days since the due date, plus one); none before the due date.
std::optional<int> lateDays(const std::optional<QDate>& due, const QDate& today);
// "Предположительная просрочка платежа N дней." or "Предположительно просрочки платежа нет".
QString latenessLine(const std::optional<QDate>& due, const QDate& today);
// "Предположительная пеня 0,9 руб." for the base, empty before the due date.
QString estimateLine(Money base, const std::optional<QDate>& due, const QDate& today, const QString& rate,
                     const QString& currency);
// What "Занести пеню в соответствующее поле" puts into the penalty field; none before the due date.
std::optional<Money> penaltyFor(Money base, const std::optional<QDate>& due, const QDate& today, const QString& rate);
// An estimated amount as the lines show it: up to four decimals with a comma ("0,9", "1,0075").
QString estimateText(Money amount);

// The final payment of a lump-sum run: the shortfall (what the client's money lacks) comes off
// the base, then what is left of it off the additional amount, then off the penalty.
MonthAmounts reduceForShortfall(const MonthAmounts& fields, Money shortfall);

// The form of a lump-sum run as it opens: when the run is on and the client's money does not
// cover "Сумма оплаты" (series total included), this is the final payment, lowered by the
// shortfall, and the run ends (the series' mark is cleared).
struct FinalPayment {
    bool isFinal = false;
    MonthAmounts fields;   // the fields to show
    Money total;           // "Сумма оплаты" after the reduction
};
FinalPayment finalPayment(const MonthAmounts& fields, Money seriesTotal, Money handedOver, bool runOn);

// The currency name the settings of a program folder give ("111": the system's symbol).
QString currencyName(const QString& programFolder);

// Entering a payment from the form's fields.
struct Request {
    PaymentEntry entry;            // the fields as typed (client, month and year of the form)
    QMap<QString, Money> summed;   // the summed user-defined amounts among entry.custom
    bool printing = false;         // a printing button (stores, hands over to printing)
    Money formTotal;               // "Сумма оплаты" when the button was pressed
    Money handedOver;              // "Сумма купюр клиента"
    bool finalMark = false;        // "Заключительная оплата!!! " is shown
};

struct Outcome {
    enum class Kind {
        Stored,     // stored; the form closes
        Nothing,    // nothing to store (a zero payment); the form closes
        Declined,   // the user said No to the mismatch question; the form stays
    };
    Kind kind = Kind::Nothing;
    qint64 key = 0;
    bool chargeAdjusted = false;
    bool runEnded = false;         // a lump-sum run ended ("Введено …" was shown)
    QString document;              // "Платёжный документ" as stored (a proposed number as taken)
};

// Enters the payment: the zero check of "Ввести без печати", the questions about a payment
// that does not match the charge (when the settings ask for them) and the adjustment of the
// charge, then the payment itself (Payments::store) in the same write as the adjustment. Only a
// stored payment changes the series. Throws Refusal (a missing date, the right, a client deleted
// meanwhile, bad amounts) and DbError; then nothing is stored and the series is unchanged.
Outcome enter(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, const Proposal& proposal,
              const Request& request);

// Sets the month's charge after the two Yes answers (see enter). Joins the caller's write.
void adjustCharge(DatabaseSession& session, const Proposal& proposal, const MonthAmounts& entered);

// "Введено 300,00 руб. из 500,00 руб."
QString enteredMessage(Money entered, Money handedOver, const QString& currency);

QString noClientsMessage();     // "Вы не можете ввести плату, отсутствуют клиенты"
QString zeroMessage();          // "Бессмысленно вводить нулевую оплату."
QString mismatchQuestion();
QString adjustQuestion();       // "Изменить соответствующее начисление?"
QString finalMark();            // "Заключительная оплата!!! "
QString finalMessage();         // "Заключительная оплата!"
QString halfYearMessage();
QString noDateMessage();        // "Введите дату платежа."
QString listHint();             // the hint of the lists of ways of payment
} // namespace PaymentForm
