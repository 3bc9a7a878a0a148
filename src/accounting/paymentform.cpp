/*
 * Prepares and stores one payment of one client for one month. propose() reads the client, the
 * month's charge, earlier payments, the fee, Tarvena.ini and the payment series, and returns what
 * is still to pay with the header, lateness lines and a document number. enter() later takes that
 * proposal with what the cashier typed, asks about a mismatch, stores the payment in one write
 * (adjusting the charge when asked) and adds it to the series. finalPayment() lowers a lump-sum
 * run's last payment to the money left.
 */
#include "accounting/paymentform.h"

#include "accounting/amounttext.h"
#include "accounting/clientfee.h"
#include "accounting/months.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "queries/customfields.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <algorithm>
#include <QLocale>

namespace {

SettingsFile programIni(const DatabaseSession& session)
{
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini"));
}

Money atLeastZero(Money m) { return m < Money{} ? Money{} : m; }

struct ClientHead {
    QString names;
    std::optional<QDate> contractEnd;
};

ClientHead readClient(Database& db, int client)
{
    // A missing client ends in a Refusal; a contract end that is not a valid date stays unset.
    Statement q(db, QStringLiteral("SELECT Familie, Ime, Otchestvo, datakondog FROM VevoR WHERE Numba = ?"), {client});
    if (!q.next())
        throw Refusal(Payments::clientGoneMessage(client));
    ClientHead h;
    h.names = q.toString(0) + u' ' + q.toString(1) + u' ' + q.toString(2);
    const QDate end = q.toDate(3);
    if (end.isValid())
        h.contractEnd = end;
    return h;
}

QString headerText(const QString& names, const Period& period, PaymentForm::Mode mode)
{
    const QString first = QStringLiteral("Клиент ") + names + u'\n';
    if (mode == PaymentForm::Mode::Reconnection)
        return first + QStringLiteral("вносит плату за") + QStringLiteral(" подключение ") + QStringLiteral("в размере");
    // The last letter of "годa" is a Latin a, and no blank comes before it: that is how the form
    // has always read.
    return first + QStringLiteral("вносит плату за ") + Months::name(period.month) + u' ' + QString::number(period.year)
           + QStringLiteral("годa") + u'\n' + QStringLiteral("в размере");
}

QStringList nachColumns(Database& db)
{
    QStringList out;
    for (const CustomField& f : CustomFields::bound(db, QStringLiteral("Nach")).fields)
        out << f.name;
    return out;
}

} // namespace

namespace PaymentForm {

Proposal propose(DatabaseSession& session, int client, const Period& period, Mode mode, const Context& context)
{
    OperationScope op(QStringLiteral("Oplata.show"), QString::number(client) + u' ' + Months::periodText(period));
    Rights::require(session, Denial::EnterPayment);
    if (!period.isValid() || period.year < Payments::FirstYear || period.year > Payments::LastYear)
        throw Refusal(Payments::badPeriodMessage());
    Database& db = session.db();
    const SettingsFile ini = programIni(session);
    const QDateTime now = session.clock().now();
    const QDate today = now.date();

    Proposal p;
    p.client = client;
    p.period = period;
    p.mode = mode;
    p.date = today;
    p.currency = context.currency.isEmpty() ? currencyName(session.programFolder()) : context.currency;
    p.rate = Lateness::rate(session);

    const ClientHead head = readClient(db, client);
    p.header = headerText(head.names, period, mode);
    // The contract counts as ended from midnight of its end day, so on that day itself the header
    // already carries the notice.
    if (head.contractEnd && QDateTime(*head.contractEnd, QTime(0, 0)) < now) {
        p.contractEnded = true;
        p.header = QStringLiteral("Договор закончился ") + head.contractEnd->toString(QStringLiteral("dd.MM.yyyy")) + u'\n'
                   + p.header;
    }
    // Warns only with WarnOfOldDebt on and once more than 150 days lie between the month's first
    // day and today.
    if (ini.get(Keys::WarnOfOldDebt) && Ledger::firstDay(period).daysTo(today) > 150)
        p.halfYearWarning = halfYearMessage();

    // The fields start from the month's charge, or from the fee the client would be charged.
    const std::vector<ChargeRow> charges = Ledger::charges(db, client, period);
    // charged and paid are month sums; remaining keeps their unclamped difference for enter()'s
    // mismatch check, while the fields below are clamped at 0.
    p.hasCharge = !charges.empty();
    p.charged = Ledger::charged(db, client, period);
    p.paid = Ledger::paid(db, client, period);
    p.remaining = p.charged - p.paid;
    if (p.hasCharge) {
        const ChargeRow& c = charges.front();
        p.base = c.baseEmpty ? Money{} : c.base;
        p.extra = c.extra;
        p.penalty = c.penalty;
        p.purpose = c.purpose;
    } else {
        // Without a charge, the base is the fee the client would be charged and extra and penalty
        // stay 0; the fee's message becomes a notice only when the result is not a fee.
        const ClientFee::Result fee = ClientFee::forClient(session, client, period);
        p.base = fee.fee;
        if (!fee.isFee() && !fee.message().isEmpty())
            p.notices << fee.message();
    }
    // The custom columns shown are those found on payments; each starts from the charge's column
    // of the same name, or 0.
    for (auto it = p.paid.custom.cbegin(); it != p.paid.custom.cend(); ++it) {
        Money fromCharge;
        if (p.hasCharge)
            fromCharge = charges.front().custom.value(it.key());
        p.custom.insert(it.key(), fromCharge);
    }
    // Each field is what is still owed after earlier payments, never below 0: a charge of 500 with
    // 300 paid leaves 200, and with 600 paid leaves 0.
    p.base = atLeastZero(p.base - p.paid.base);
    p.extra = atLeastZero(p.extra - p.paid.extra);
    p.penalty = atLeastZero(p.penalty - p.paid.penalty);
    for (auto it = p.custom.begin(); it != p.custom.end(); ++it)
        it.value() = atLeastZero(it.value() - p.paid.custom.value(it.key()));

    // enter() draws from the counter again and advances past that number only when the document
    // field still holds this proposed one.
    if (ini.get(Keys::PrintCashOrder))
        p.document = QString::number(DocumentCounter::next(session.db(), period.year));

    const PaymentSeries* series = context.series;
    // The whole-sum option needs this client's series with periods in it; the handed-over field is
    // cleared when the series belongs to another client, except during a lump-sum run.
    const bool ours = series && series->belongsTo(client);
    p.wholeSumEnabled = ours && series->hasPeriods();
    p.clearHandedOver = series && series->client() != 0 && !ours && !series->lumpSumOn();
    p.seriesTotal = ours ? series->total() : Money{};

    p.penaltyVisible = context.penaltyVisible;
    if (context.penaltyVisible) {
        p.dueDate = Lateness::dueDateFor(period, Lateness::dueDay(session));
        p.latenessLine = latenessLine(p.dueDate, today);
        p.estimateLine = estimateLine(p.base, p.dueDate, today, p.rate, p.currency);
    }
    // A reconnection has base 0 and the reconnection fee from the settings as extra (0 when it
    // does not parse); with no due date, its lateness line reads as no lateness.
    if (mode == Mode::Reconnection) {
        p.latenessLine = latenessLine(std::nullopt, today);
        p.estimateLine.clear();
        p.base = Money{};
        p.extra = Money::parse(ini.get(Keys::ReconnectionFee)).value_or(Money{});
    }
    // The total includes the payments already in the series, not only this month's fields.
    p.total = total(p.fields(), p.seriesTotal);
    return p;
}

Money total(const MonthAmounts& fields, Money seriesTotal) { return fields.total() + seriesTotal; }

std::optional<int> lateDays(const std::optional<QDate>& due, const QDate& today)
{
    // No due date, or a day before it, means no lateness; the due day counts as day 1, so with due
    // day 11 the 13th gives 3.
    if (!due || today < *due)
        return std::nullopt;
    return Lateness::daysLate(*due, today) + 1;
}

QString latenessLine(const std::optional<QDate>& due, const QDate& today)
{
    const std::optional<int> days = lateDays(due, today);
    if (!days)
        return QStringLiteral("Предположительно просрочки платежа нет");
    return QStringLiteral("Предположительная просрочка платежа ") + QString::number(*days) + QStringLiteral(" дней.");
}

std::optional<Money> penaltyFor(Money base, const std::optional<QDate>& due, const QDate& today, const QString& rate)
{
    // Worked: due on day 11 and paid on day 13, daysLate is 2; with rate "0,05" and base 1000 the
    // penalty is (2 + 1) × 0.05 × 1000 / 100 = 1.5.
    if (!lateDays(due, today))
        return std::nullopt;
    // Lateness::penalty counts the due day itself as the first day.
    return Lateness::penalty(Lateness::daysLate(*due, today), rate, base);
}

QString estimateLine(Money base, const std::optional<QDate>& due, const QDate& today, const QString& rate,
                     const QString& currency)
{
    const std::optional<Money> penalty = penaltyFor(base, due, today, rate);
    if (!penalty)
        return {};
    return QStringLiteral("Предположительная пеня ") + estimateText(*penalty) + u' ' + currency;
}

QString estimateText(Money amount)
{
    QString text = amount.toSqlText();
    text.replace(u'.', u',');
    return text;
}

MonthAmounts reduceForShortfall(const MonthAmounts& fields, Money shortfall)
{
    MonthAmounts out = fields;
    // The shortfall's sign is ignored, and its size is taken from base first, then extra, then
    // penalty; custom columns stay untouched. Base 500, extra 100, penalty 20 and shortfall -550
    // give base 0, extra 50, penalty 20.
    Money left = shortfall < Money{} ? -shortfall : shortfall;
    for (Money* m : {&out.base, &out.extra, &out.penalty}) {
        if (left <= Money{})
            break;
        if (*m >= left) {
            *m -= left;
            left = Money{};
        } else {
            left -= *m;
            *m = Money{};
        }
    }
    return out;
}

FinalPayment finalPayment(const MonthAmounts& fields, Money seriesTotal, Money handedOver, bool runOn)
{
    FinalPayment out;
    out.fields = fields;
    out.total = total(fields, seriesTotal);
    // Outside a run, or while change() gives more than 0, the fields stay as proposed; otherwise
    // the payment is final and is lowered by the size of that result.
    const Money left = change(handedOver, out.total);
    if (!runOn || left > Money{})
        return out;
    out.isFinal = true;
    out.fields = reduceForShortfall(fields, left);
    out.total = total(out.fields, seriesTotal);
    return out;
}

QString currencyName(const QString& programFolder)
{
    const QString valuta = SettingsFile(programFolder + QStringLiteral("Tarvena.ini")).get(Keys::Currency);
    // Any other setting is used as the name, cut to 10 characters; "111" selects the system
    // locale's symbol, or "р." when there is none.
    if (valuta != QLatin1String("111"))
        return valuta.left(10);
    const QString system = QLocale::system().currencySymbol(QLocale::CurrencySymbol);
    return system.isEmpty() ? QStringLiteral("р.") : system.left(10);
}

Outcome enter(DatabaseSession& session, Prompter& prompter, PaymentSeries& series, const Proposal& proposal,
              const Request& request)
{
    OperationScope op(QStringLiteral("Oplata.enter"),
                      QString::number(proposal.client) + u' ' + Months::periodText(proposal.period));
    const PaymentEntry& e = request.entry;
    Outcome out;
    if (!e.date.isValid())
        throw Refusal(noDateMessage());
    Rights::require(session, Denial::EnterPayment);

    // A zero payment is never stored; custom columns play no part in this check, and a printing
    // request skips it.
    if (!request.printing && e.baseOr0().isZero() && e.extraOr0().isZero() && e.penalty.isZero()) {
        prompter.inform(zeroMessage());
        // In a lump-sum run, or at its marked last payment, a zero payment ends the run: the
        // closing message is shown and the series is reset as SeriesRun resets it.
        if (series.lumpSumOn() || request.finalMark) {
            prompter.inform(enteredMessage(request.formTotal, request.handedOver, proposal.currency));
            series.setLumpSumOn(false);
            series.setAutoEnter(false);
            series.clearTotals();
            out.runEnded = true;
        }
        return out;
    }

    // Compared with the unclamped remaining amounts; custom columns play no part.
    const bool matches = e.baseOr0() == proposal.remaining.base && e.extraOr0() == proposal.remaining.extra
                         && e.penalty == proposal.remaining.penalty;
    bool adjust = false;
    if (!matches && programIni(session).get(Keys::WarnOfMismatch)) {
        // Answering No stores nothing; the second answer only decides whether the month's charge
        // is rewritten first.
        if (prompter.ask(mismatchQuestion(), Prompter::Choices::YesNo) != Prompter::Answer::Yes) {
            out.kind = Outcome::Kind::Declined;
            return out;
        }
        adjust = prompter.ask(adjustQuestion(), Prompter::Choices::YesNo) == Prompter::Answer::Yes;
    }

    MonthAmounts entered{e.baseOr0(), e.extraOr0(), e.penalty, request.summed};
    PaymentEntry stored = e;
    {
        // The charge adjustment, the document number and the payment row share this one write and
        // its single commit.
        WriteScope write(session.db(), QStringLiteral("Plata"));
        if (adjust)
            adjustCharge(session, proposal, entered);
        // A number proposed from the counter is taken from it now, in the same write: another
        // desk may have issued it since the form opened, and a payment stored without a document
        // must not leave its number to the next document.
        if (!proposal.document.isEmpty() && e.document.trimmed() == proposal.document) {
            const int number = DocumentCounter::next(session.db(), proposal.period.year);
            stored.document = QString::number(number);
            DocumentCounter::advancePast(session.db(), proposal.period.year, number);
        }
        out.key = Payments::store(session, stored);
        write.commit();
    }
    out.document = stored.document;
    out.kind = Outcome::Kind::Stored;
    out.chargeAdjusted = adjust;

    // The series starts from the form's total; a printing request is counted without its amounts
    // being added.
    series.begin(proposal.client, request.formTotal);
    if (!request.printing)
        series.add(entered, proposal.period, e.purpose);
    series.count(out.key);
    return out;
}

void adjustCharge(DatabaseSession& session, const Proposal& proposal, const MonthAmounts& entered)
{
    OperationScope op(QStringLiteral("Oplata.adjustCharge"),
                      QString::number(proposal.client) + u' ' + Months::periodText(proposal.period));
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("Oplata.adjustCharge"));
    const int client = proposal.client;
    const Period& period = proposal.period;
    const QString month = Months::name(period.month);
    const std::vector<ChargeRow> charges = Ledger::charges(db, client, period);
    const MonthAmounts paid = Ledger::paid(db, client, period);
    const MonthAmounts remaining = Ledger::charged(db, client, period) - paid;
    // With no charge for the month, an empty Nach row is inserted first so that the update has a
    // key.
    qint64 key = 0;
    if (charges.empty()) {
        db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes) VALUES (?, ?, ?)"), {client, period.year, month});
        key = db.lastInsertKey();
    } else {
        key = charges.front().key;
    }
    // Numer, god and mes are always set, so the SET list is never empty even when no amount
    // changed.
    QString sets = QStringLiteral("Numer = ?, god = ?, mes = ?");
    QVariantList binds{client, period.year, month};
    // A field is rewritten only where the entered amount differs from what was owed, to paid plus
    // entered, so charged minus paid then equals the entry. The base never drops below the
    // estimated fee: with 300 paid, 200 entered and an estimate of 450, Os becomes 750.
    if (entered.base != remaining.base) {
        const Money estimate = ClientFee::estimate(db, client, period, ClientFee::proportional(session));
        sets += QStringLiteral(", Os = ?");
        binds << (paid.base + std::max(entered.base, estimate)).toDb();
    }
    if (entered.extra != remaining.extra) {
        sets += QStringLiteral(", Dop = ?");
        binds << (paid.extra + entered.extra).toDb();
    }
    if (entered.penalty != remaining.penalty) {
        sets += QStringLiteral(", Peni = ?");
        binds << (paid.penalty + entered.penalty).toDb();
    }
    const QStringList columns = nachColumns(db);
    for (auto it = entered.custom.cbegin(); it != entered.custom.cend(); ++it) {
        // Only names that are columns of Nach (compared without regard to case) and whose amount
        // differs are written, each quoted by CustomFields::quoted.
        if (!columns.contains(it.key(), Qt::CaseInsensitive) || it.value() == remaining.custom.value(it.key()))
            continue;
        sets += QStringLiteral(", ") + CustomFields::quoted(it.key()) + QStringLiteral(" = ?");
        binds << (paid.custom.value(it.key()) + it.value()).toDb();
    }
    binds << key;
    db.exec(QStringLiteral("UPDATE Nach SET %1 WHERE kluch = ?").arg(sets), binds);
    write.commit();
}

// Used by enter() and by the lump-sum run; each amount is followed by the currency.
QString enteredMessage(Money entered, Money handedOver, const QString& currency)
{
    return QStringLiteral("Введено ") + entered.toDisplay() + u' ' + currency + QStringLiteral(" из ")
           + handedOver.toDisplay() + u' ' + currency;
}

QString noClientsMessage() { return QStringLiteral("Вы не можете ввести плату, отсутствуют клиенты"); }
QString zeroMessage() { return QStringLiteral("Бессмысленно вводить нулевую оплату."); }
QString mismatchQuestion()
{
    return QStringLiteral("Вводимая оплата не соответствует начислению или предполагаемую к начислению, Продолжить?");
}
QString adjustQuestion() { return QStringLiteral("Изменить соответствующее начисление?"); }
QString finalMark() { return QStringLiteral("Заключительная оплата!!! "); }
QString finalMessage() { return QStringLiteral("Заключительная оплата!"); }
QString halfYearMessage() { return QStringLiteral("Платеж с задолжностью более полугода!"); }
QString noDateMessage() { return QStringLiteral("Введите дату платежа."); }
QString listHint()
{
    return QStringLiteral("Заполните файл FO.xxl , открыв его в программе Блокнот, местами оплаты.");
}

} // namespace PaymentForm
