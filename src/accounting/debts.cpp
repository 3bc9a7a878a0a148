/*
 * Builds a client's debt breakdown from the ledger's charges and payments and leaves it in the
 * login's temp work table. compare pairs each charge with the payments of the same year and month
 * name, sortRows orders the result by period, and store replaces the work table's rows. compute
 * skips the store, while display and lumpSum end with it. lumpSum keeps only owed rows and, for a
 * connected client, appends months paid in advance at the client fee. monthToPay and penaltyShown
 * answer questions from a breakdown and from the settings.
 */
#include "accounting/debts.h"

#include "accounting/clientfee.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"

#include <algorithm>

namespace {

// A client with a fee of a kopeck and a fortune to spread must not keep the run going for ages:
// a century of months in advance is more than any office takes.
constexpr int MaxMonthsInAdvance = 1200;

// The penalty column of the payments grid (year, month, date, base, additional, penalty).
constexpr int PaymentGridPenaltyColumn = 5;

bool samePeriod(const ChargeRow& c, const PaymentRow& p)
{
    // Months match by year and stored month name, not by month number, so a row whose name is not
    // one of the twelve still pairs with its charge.
    return c.period.year == p.period.year && c.monthName == p.monthName;
}

// The steps both breakdowns share: a row per charge minus what was paid for its month, the months
// settled by one payment left out, a row per payment of a month without a charge, zero rows gone.
std::vector<Debts::Row> compare(Database& db, int client, bool penaltyCounts, bool withPurpose)
{
    const std::vector<ChargeRow> charges = Ledger::charges(db, client);
    const std::vector<PaymentRow> payments = Ledger::payments(db, client);
    std::vector<Debts::Row> rows;
    for (const ChargeRow& c : charges) {
        bool settledByOne = false;
        Money base, extra, penalty;
        for (const PaymentRow& p : payments) {
            if (!samePeriod(c, p))
                continue;
            // One payment equal to the charge in base and extra, and in penalty when penaltyCounts
            // is set, drops the whole month even if the month has other payments too.
            if (p.base == c.base && p.extra == c.extra && (!penaltyCounts || p.penalty == c.penalty))
                settledByOne = true;
            base += p.base;
            extra += p.extra;
            penalty += p.penalty;
        }
        if (settledByOne)
            continue;
        // Otherwise the row holds the month's summed payments minus the charge: a base charge of
        // 500 paid by 200 and 300 gives 0 and is erased below, while 200 alone gives -300.
        rows.push_back(Debts::Row{client, c.period, c.monthName, base - c.base, extra - c.extra,
                                  penalty - c.penalty, withPurpose ? c.purpose : QString()});
    }
    // Entered first comes first, as the rows of the work table were always added.
    for (auto it = payments.crbegin(); it != payments.crend(); ++it) {
        const PaymentRow& p = *it;
        // A payment whose month has any charge was already counted against it, even when that
        // charge was left out as settled; two payments of an uncharged month give two rows.
        if (std::any_of(charges.cbegin(), charges.cend(), [&](const ChargeRow& c) { return samePeriod(c, p); }))
            continue;
        rows.push_back(Debts::Row{client, p.period, p.monthName, p.base, p.extra, p.penalty, {}});
    }
    std::erase_if(rows, [](const Debts::Row& r) { return r.base.isZero() && r.extra.isZero() && r.penalty.isZero(); });
    return rows;
}

void sortRows(std::vector<Debts::Row>& rows)
{
    // Stable, so rows of equal periods keep compare's order, charge rows before payment-only rows.
    std::stable_sort(rows.begin(), rows.end(), [](const Debts::Row& a, const Debts::Row& b) {
        return a.period < b.period;
    });
}

void store(DatabaseSession& session, const std::vector<Debts::Row>& rows)
{
    Database& db = session.db();
    const QString table = Schema::loginTableName(session.loginNumber());
    // The table keeps only the latest breakdown: every earlier row of the login's table is deleted
    // before the inserts.
    db.exec(QStringLiteral("DELETE FROM temp.%1").arg(table));
    const QString insert = QStringLiteral("INSERT INTO temp.%1 (Numert, godt, mest, Ost, Dopt, Penit, naznt, Vtt) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
                               .arg(table);
    for (const Debts::Row& r : rows)
        db.exec(insert, {r.client, r.period.year, r.monthName, r.base.toDb(), r.extra.toDb(), r.penalty.toDb(),
                         r.purpose, r.period.month > 0 ? QVariant(r.period.month) : QVariant()});
}

} // namespace

namespace Debts {

Money Breakdown::base() const
{
    Money sum;
    // An empty breakdown sums to a default Money.
    for (const Row& r : rows)
        sum += r.base;
    return sum;
}

Money Breakdown::extra() const
{
    Money sum;
    for (const Row& r : rows)
        sum += r.extra;
    return sum;
}

Money Breakdown::penalty() const
{
    Money sum;
    for (const Row& r : rows)
        sum += r.penalty;
    return sum;
}

std::optional<std::size_t> Breakdown::oldestDebt() const
{
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].owed())
            continue;
        // Strict less-than keeps the first row among equal periods.
        if (!found || rows[i].period < rows[*found].period)
            found = i;
    }
    return found;
}

Breakdown compute(Database& db, int client, bool penaltyShown)
{
    Breakdown out;
    out.client = client;
    // penaltyShown only decides whether the penalty must match for a single payment to settle a
    // month; purposes are kept.
    out.rows = compare(db, client, penaltyShown, true);
    sortRows(out.rows);
    return out;
}

Breakdown display(DatabaseSession& session, int client, bool penaltyShown)
{
    OperationScope op(QStringLiteral("bli"), QString::number(client));
    Breakdown out = compute(session.db(), client, penaltyShown);
    store(session, out.rows);
    return out;
}

Breakdown display(DatabaseSession& session, int client)
{
    // The penalty visibility is read from the settings file on every call.
    return display(session, client, penaltyShown(session));
}

Breakdown lumpSum(DatabaseSession& session, int client, Money amount)
{
    OperationScope op(QStringLiteral("blin1"), QString::number(client) + u' ' + amount.toDisplay());
    Database& db = session.db();
    Breakdown out;
    out.client = client;
    // The penalty never has to match here and purposes are dropped; overpaid rows then go, so only
    // debts remain to spread over.
    out.rows = compare(db, client, false, false);
    std::erase_if(out.rows, [](const Row& r) { return !r.owed(); });
    sortRows(out.rows);

    Money owed;
    for (const Row& r : out.rows)
        owed += r.total();
    Statement c(db, QStringLiteral("SELECT pod, DatPod FROM VevoR WHERE Numba = ?"), {client});
    const bool known = c.next();
    // A client without a VevoR row counts as not connected and gets no advance months.
    const bool connected = known && c.toInt(0) != 0;
    const QDate connectedOn = known ? c.toDate(1) : QDate();

    // The owed total is 0 or below, so a positive amount always goes on to the months in advance;
    // the run pays the debts first and never reaches the advance months the money cannot cover.
    Money left = amount;
    if (left > owed && connected) {
        const bool proportional = ClientFee::proportional(session);
        Period month;
        // With no debts the advance starts from the period of the last entry in the payment list,
        // or the connection month when there are no payments; what that month still lacks is
        // filled first, extra before base, the base taken from the client fee when nothing was
        // charged.
        if (out.rows.empty()) {
            const std::vector<PaymentRow> payments = Ledger::payments(db, client);
            if (!payments.empty())
                month = payments.back().period;
            else if (connectedOn.isValid())
                month = Period{connectedOn.year(), connectedOn.month()};
            if (month.isValid()) {
                const MonthAmounts charged = Ledger::charged(db, client, month);
                const MonthAmounts paid = Ledger::paid(db, client, month);
                const Money extraOwed = charged.extra - paid.extra;
                if (extraOwed > Money() && left > Money()) {
                    const Money take = std::min(extraOwed, left);
                    out.rows.push_back(Row{client, month, Months::name(month.month), {}, -take, {}, {}});
                    left -= take;
                }
                Money base = charged.base;
                if (base.isZero())
                    base = ClientFee::forClient(db, client, month, proportional).fee;
                const Money baseOwed = base - paid.base;
                if (baseOwed > Money() && left > Money()) {
                    const Money take = std::min(baseOwed, left);
                    out.rows.push_back(Row{client, month, Months::name(month.month), -take, {}, {}, {}});
                    left -= take;
                }
            }
        } else {
            // With debts the advance starts after the latest owed month, as the rows are sorted
            // ascending.
            month = out.rows.back().period;
        }
        // Each month adds its whole fee, and the loop stops once left is 0 or below: with 1000, no
        // debts and a fee of 300, four months of -300 are added, leaving -200, so the last month
        // is not fully covered by the amount. A fee of 0 or less also ends the run.
        for (int n = 0; month.isValid() && left > Money() && n < MaxMonthsInAdvance; ++n) {
            month = Ledger::next(month);
            const Money fee = ClientFee::forClient(db, client, month, proportional).fee;
            if (fee <= Money())
                break;
            out.rows.push_back(Row{client, month, Months::name(month.month), -fee, {}, {}, {}});
            left -= fee;
        }
    }
    store(session, out.rows);
    return out;
}

Period monthToPay(DatabaseSession& session, const Breakdown& breakdown)
{
    // The oldest owed month comes first; otherwise the month after the latest valid paid period,
    // else the current month of the session clock.
    if (const auto oldest = breakdown.oldestDebt())
        return breakdown.rows[*oldest].period;
    std::optional<Period> latest;
    for (const PaymentRow& p : Ledger::payments(session.db(), breakdown.client)) {
        if (p.period.isValid() && (!latest || p.period > *latest))
            latest = p.period;
    }
    if (latest)
        return Ledger::next(*latest);
    const QDate today = session.clock().today();
    return Period{today.year(), today.month()};
}

bool penaltyShown(const DatabaseSession& session)
{
    const SettingsFile ini(session.programFolder() + QStringLiteral("Tarvena.ini"));
    // Reads the width of column 5 from the PaymentGridWidths section, falling back to the default
    // width when the key is absent.
    return ini.ini().readInt(Keys::PaymentGridWidths, QString::number(PaymentGridPenaltyColumn),
                             Keys::DefaultColumnWidth) > 0;
}

QString noDebtMessage()
{
    return QStringLiteral("Долг за указанный месяц отсутствует!");
}

} // namespace Debts
