/*
 * Spreads one handed-over amount over a client's months as a chain of payments. run() holds a
 * SeriesRun, so the payment series stays marked as a lump-sum run and is emptied for the whole
 * run. On each turn it asks Debts for the month to pay, takes PaymentForm's proposal for it and
 * lets finalPayment() lower the last payment. Each payment is either stored here and added to the
 * series, or handed to the LumpSumDesk, which stores it. interactive() wraps run() with the right
 * check, the amount prompt and the closing message.
 */
#include "accounting/lumpsum.h"

#include "accounting/debts.h"
#include "accounting/months.h"
#include "accounting/payments.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "register/clients.h"
#include "safety/rights.h"
#include "store/databasesession.h"
#include "store/settings.h"

namespace {

// Each turn stores a payment above 0 and the run ends once the money is spent, so it always ends;
// this only keeps a run of a fortune at a fee of a kopeck from taking hours.
constexpr int MaxTurns = 1200;

// Clears the run's marks and totals of the series however the run ends.
struct SeriesRun {
    // The lump-sum mark is read by PaymentForm::propose and PaymentForm::enter, and the cleared
    // totals make the first turn's series total 0.
    explicit SeriesRun(PaymentSeries& s) : series(s)
    {
        series.setLumpSumOn(true);
        series.clearTotals();
    }
    // Runs on every way out of run(), a thrown Refusal or DbError included, so no lump-sum mark,
    // auto-entry or totals outlive the run.
    ~SeriesRun()
    {
        series.setLumpSumOn(false);
        series.setAutoEnter(false);
        series.clearTotals();
    }
    SeriesRun(const SeriesRun&) = delete;
    SeriesRun& operator=(const SeriesRun&) = delete;
    PaymentSeries& series;
};

// All three fields and every custom column must be 0, so a month with only a custom column above 0
// still counts as a payment.
bool isZero(const MonthAmounts& a)
{
    if (!a.base.isZero() || !a.extra.isZero() || !a.penalty.isZero())
        return false;
    for (const Money& m : a.custom)
        if (!m.isZero())
            return false;
    return true;
}

PaymentEntry entryFor(const PaymentForm::Proposal& p, const MonthAmounts& fields)
{
    PaymentEntry e;
    e.client = p.client;
    e.period = p.period;
    e.date = p.date;
    e.base = fields.base;
    e.extra = fields.extra;
    e.penalty = fields.penalty;
    e.document = p.document;
    e.purpose = p.purpose;
    for (auto it = fields.custom.cbegin(); it != fields.custom.cend(); ++it)
        e.custom.insert(it.key(), it.value().toDisplay());
    return e;
}

} // namespace

namespace LumpSum {

QString amountMessage(const QString& text)
{
    return QStringLiteral("Сумма, оплаченная клиентом, должна быть числом больше нуля: ") + text;
}

// A text Money::parse rejects and a number at or below 0 are both refused, and the message quotes
// the trimmed text.
Money parseAmount(const QString& text)
{
    const std::optional<Money> m = Money::parse(text);
    if (!m || *m <= Money())
        throw Refusal(amountMessage(text.trimmed()));
    return *m;
}

QString prompt(const QString& surname)
{
    return QStringLiteral("Введите сумму оплаченную клиентом ") + surname;
}

QString zeroMonthMessage(const Period& month)
{
    return QStringLiteral("Оплата за ") + Months::periodText(month)
           + QStringLiteral(" равна нулю: принятие суммы остановлено.");
}

Result run(DatabaseSession& session, PaymentSeries& series, int client, Money amount, LumpSumDesk* desk,
           bool penaltyVisible)
{
    OperationScope op(QStringLiteral("PrinSum"), QString::number(client) + u' ' + amount.toDisplay());
    Rights::require(session, Denial::EnterPayment);
    if (amount <= Money())
        throw Refusal(amountMessage(amount.toDisplay()));
    if (!Clients::readIfPresent(session.db(), client))
        throw Refusal(Clients::noSuchClientMessage(client));
    // Without a desk nothing could confirm a payment, so every payment is stored directly; with a
    // desk, the Tarvena.ini setting decides.
    const bool autoAccept = desk == nullptr
                            || SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::AutoAcceptLumpSum);

    Result out;
    out.handedOver = amount;
    SeriesRun marks(series);
    PaymentForm::Context context;
    context.penaltyVisible = penaltyVisible;
    context.series = &series;
    QString currency;
    for (int turn = 0; turn < MaxTurns; ++turn) {
        series.setAutoEnter(autoAccept);
        const Debts::Breakdown breakdown = Debts::lumpSum(session, client, amount);
        const Period month = Debts::monthToPay(session, breakdown);
        const PaymentForm::Proposal proposal = PaymentForm::propose(session, client, month, PaymentForm::Mode::Normal, context);
        currency = proposal.currency;
        // propose() took the series total from the series this run fills, so the handed-over
        // amount is weighed against earlier payments plus this month; `true` lets the payment be
        // lowered and marked final.
        const PaymentForm::FinalPayment fields =
            PaymentForm::finalPayment(proposal.fields(), proposal.seriesTotal, amount, true);
        // A month with nothing to pay would be proposed again on every turn, so the run stops and
        // keeps the month for the message.
        if (isZero(fields.fields)) {
            out.end = End::ZeroMonth;
            out.zeroMonth = month;
            break;
        }
        Payment made;
        made.period = month;
        // With a desk, the final payment always goes to it even when auto-accept is on, so the
        // cashier sees the lowered amounts.
        if (autoAccept && !(desk && fields.isFinal)) {
            const PaymentEntry entry = entryFor(proposal, fields.fields);
            made.key = Payments::store(session, entry);
            made.amounts = fields.fields;
            // The same steps enter() takes after storing: begin with this payment's total, add its
            // fields, count its key.
            series.begin(client, fields.total);
            series.add(fields.fields, month, entry.purpose);
            series.count(made.key);
        } else {
            // The desk stores and counts the payment itself; Nothing and Cancelled end the run
            // with nothing stored, and `told` stops interactive() from showing the message twice.
            const LumpSumDesk::Answer answer = desk->confirm(proposal, fields, amount);
            if (answer.kind != LumpSumDesk::Answer::Kind::Stored) {
                out.end = answer.kind == LumpSumDesk::Answer::Kind::Nothing ? End::Nothing : End::Cancelled;
                out.told = answer.told;
                break;
            }
            made.key = answer.key;
            made.amounts = answer.entered;
        }
        out.entered += made.amounts.total();
        out.payments.push_back(made);
        if (fields.isFinal) {
            out.end = End::Final;
            break;
        }
    }
    // The currency is the last proposal's, and it is always set before any break; a ZeroMonth end
    // puts its reason on the line above.
    out.message = PaymentForm::enteredMessage(out.entered, amount, currency);
    if (out.end == End::ZeroMonth)
        out.message = zeroMonthMessage(out.zeroMonth) + u'\n' + out.message;
    return out;
}

std::optional<Result> interactive(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, int client,
                                  LumpSumDesk& desk, bool penaltyVisible)
{
    const QString refusal = Rights::check(session, Denial::EnterPayment);
    if (!refusal.isEmpty()) {
        prompter.inform(refusal);
        return std::nullopt;
    }
    if (client == 0)
        return std::nullopt;
    const std::optional<QString> text = prompter.askText(prompt(Ledger::surname(session.db(), client)), QString());
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    // Only Refusal is caught and shown as an error; DbError passes up, and payments stored before
    // it stay stored.
    try {
        const Money amount = parseAmount(*text);
        Result r = run(session, series, client, amount, &desk, penaltyVisible);
        if (!r.told)
            prompter.inform(r.message);
        return r;
    } catch (const Refusal& e) {
        prompter.error(e.message());
        return std::nullopt;
    }
}

} // namespace LumpSum
