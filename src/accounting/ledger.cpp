/*
 * Reads a client's charges (Nach) and payments (Oplata) and totals them, either for one month or,
 * with an invalid Period, for all months. Every total also sums the custom fields marked as
 * summed. Those field lists are cached for each database and table while a FieldsOnce object is
 * alive on the calling thread. Nested FieldsOnce objects stack: each one restores the cache that
 * was active before it. Also provides month arithmetic, client name lookups in VevoR, and lateness
 * rules: due dates, days late, and a penalty rounded in Money units.
 */
#include "accounting/ledger.h"

#include "accounting/months.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/statement.h"

#include <map>

struct Ledger::FieldsOnce::Cache {
    // The key pairs a database address with a table name, so two databases open at once never
    // share a field list.
    std::map<std::pair<const Database*, QString>, QList<CustomField>> fields;
};

namespace {

// There is one pointer per thread. While it is null, every call reads the fields again.
thread_local Ledger::FieldsOnce::Cache* t_fieldsOnce = nullptr;

QList<CustomField> readSummedFields(Database& db, const QString& table);

QList<CustomField> summedFields(Database& db, const QString& table)
{
    if (!t_fieldsOnce)
        return readSummedFields(db, table);
    const auto key = std::pair<const Database*, QString>(&db, table);
    auto found = t_fieldsOnce->fields.find(key);
    if (found == t_fieldsOnce->fields.end())
        found = t_fieldsOnce->fields.emplace(key, readSummedFields(db, table)).first;
    return found->second;
}

QList<CustomField> readSummedFields(Database& db, const QString& table)
{
    QList<CustomField> out;
    // Only fields marked as summed are kept.
    for (const CustomField& f : CustomFields::bound(db, table).fields)
        if (f.isSummed())
            out << f;
    return out;
}

QString periodCondition(const Period& period, const QString& year, const QString& month, QVariantList& binds)
{
    // An invalid period adds no condition and no bind values, so the query covers every month.
    if (!period.isValid())
        return {};
    // The month is bound by its name because the tables store names. The bind values follow the
    // client number, in the same order as the placeholders.
    binds << period.year << Months::name(period.month);
    return QStringLiteral(" AND %1 = ? AND %2 = ?").arg(year, month);
}

Period periodOf(int year, const QString& month)
{
    return Period{year, Months::number(month)};
}

std::vector<PaymentRow> readPayments(Database& db, const QString& condition, const QVariantList& binds)
{
    // The custom columns follow the thirteen fixed ones, so field i is read from column 13 + i.
    const QList<CustomField> fields = summedFields(db, QStringLiteral("Oplata"));
    Statement q(db,
                QStringLiteral("SELECT cluch, Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, nazno, Polpl, "
                               "VTPL%1 FROM Oplata WHERE %2")
                    .arg(CustomFields::selectList(fields), condition),
                binds);
    std::vector<PaymentRow> out;
    while (q.next()) {
        PaymentRow r;
        r.key = q.toInt64(0);
        r.client = q.toInt(1);
        r.monthName = q.toString(3);
        r.period = periodOf(q.toInt(2), r.monthName);
        r.date = q.toDate(4);
        r.base = q.toMoney(5);
        r.extra = q.toMoney(6);
        r.penalty = q.toMoney(7);
        r.document = q.toString(8);
        r.way = q.toString(9);
        r.purpose = q.toString(10);
        r.operatorName = q.toString(11);
        r.enteredAt = q.toString(12);
        for (int i = 0; i < fields.size(); ++i)
            r.custom.insert(fields.at(i).name, q.toMoney(13 + i));
        out.push_back(std::move(r));
    }
    return out;
}

} // namespace

Money MonthAmounts::total() const
{
    Money sum = base + extra + penalty;
    for (const Money& m : custom)
        sum += m;
    return sum;
}

MonthAmounts MonthAmounts::operator-(const MonthAmounts& other) const
{
    // The result starts from this side's custom sums, and each field of other is subtracted. A
    // field found only in other is first inserted default-constructed. For example, {A:5} − {A:2,
    // B:1} gives {A:3, B:−1}.
    MonthAmounts out{base - other.base, extra - other.extra, penalty - other.penalty, custom};
    for (auto it = other.custom.cbegin(); it != other.custom.cend(); ++it)
        out.custom[it.key()] -= it.value();
    return out;
}

namespace Ledger {

// The outer cache is saved and this one installed. The destructor puts the outer one back, so
// FieldsOnce objects must end in reverse order on the thread that made them.
FieldsOnce::FieldsOnce() : m_cache(std::make_unique<Cache>()), m_outer(t_fieldsOnce) { t_fieldsOnce = m_cache.get(); }

FieldsOnce::~FieldsOnce() { t_fieldsOnce = m_outer; }

std::vector<ChargeRow> charges(Database& db, int client, const Period& period)
{
    const QList<CustomField> fields = summedFields(db, QStringLiteral("Nach"));
    QVariantList binds{client};
    const QString where = periodCondition(period, QStringLiteral("god"), QStringLiteral("mes"), binds);
    Statement q(db,
                QStringLiteral("SELECT kluch, Numer, god, mes, Os, Dop, Peni, naznn%1 FROM Nach WHERE Numer = ?%2 "
                               "ORDER BY kluch")
                    .arg(CustomFields::selectList(fields), where),
                binds);
    std::vector<ChargeRow> out;
    while (q.next()) {
        ChargeRow r;
        r.key = q.toInt64(0);
        r.client = q.toInt(1);
        r.monthName = q.toString(3);
        r.period = periodOf(q.toInt(2), r.monthName);
        r.base = q.toMoney(4);
        // NULL and a stored amount both come back through toMoney. baseEmpty keeps the difference.
        r.baseEmpty = q.isNull(4);
        r.extra = q.toMoney(5);
        r.penalty = q.toMoney(6);
        r.purpose = q.toString(7);
        for (int i = 0; i < fields.size(); ++i)
            r.custom.insert(fields.at(i).name, q.toMoney(8 + i));
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<PaymentRow> payments(Database& db, int client, const Period& period)
{
    QVariantList binds{client};
    const QString where = periodCondition(period, QStringLiteral("God"), QStringLiteral("Mes"), binds);
    // The newest payment, with the largest key, comes first.
    return readPayments(db, QStringLiteral("Num = ?%1 ORDER BY cluch DESC").arg(where), binds);
}

std::optional<PaymentRow> payment(Database& db, qint64 key)
{
    // An unknown key gives nullopt.
    std::vector<PaymentRow> rows = readPayments(db, QStringLiteral("cluch = ?"), {key});
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

MonthAmounts charged(Database& db, int client, const Period& period)
{
    MonthAmounts out;
    for (const ChargeRow& c : charges(db, client, period)) {
        out.base += c.base;
        out.extra += c.extra;
        out.penalty += c.penalty;
        for (auto it = c.custom.cbegin(); it != c.custom.cend(); ++it)
            out.custom[it.key()] += it.value();
    }
    // Every summed field gets an entry, even with no charges. value() supplies a default only for
    // missing fields, so existing sums stay as they are.
    for (const CustomField& f : summedFields(db, QStringLiteral("Nach")))
        out.custom.insert(f.name, out.custom.value(f.name));
    return out;
}

MonthAmounts paid(Database& db, int client, const Period& period)
{
    MonthAmounts out;
    for (const PaymentRow& p : payments(db, client, period)) {
        out.base += p.base;
        out.extra += p.extra;
        out.penalty += p.penalty;
        for (auto it = p.custom.cbegin(); it != p.custom.cend(); ++it)
            out.custom[it.key()] += it.value();
    }
    for (const CustomField& f : summedFields(db, QStringLiteral("Oplata")))
        out.custom.insert(f.name, out.custom.value(f.name));
    return out;
}

Period previous(const Period& period)
{
    // January wraps to December of the previous year: {y, 1} gives {y − 1, 12}.
    return period.month <= 1 ? Period{period.year - 1, 12} : Period{period.year, period.month - 1};
}

Period next(const Period& period)
{
    return period.month >= 12 ? Period{period.year + 1, 1} : Period{period.year, period.month + 1};
}

QDate firstDay(const Period& period)
{
    return QDate(period.year, period.month, 1);
}

QString journalName(Database& db, int client)
{
    Statement q(db,
                QStringLiteral("SELECT Familie, Ime, Otchestvo, Ulitca, Dom, kvartira FROM VevoR WHERE Numba = ?"),
                {client});
    if (!q.next())
        return {};
    // All six columns are joined with single spaces, so an empty column leaves a double space. A
    // missing client gives an empty string.
    QStringList parts;
    for (int i = 0; i < 6; ++i)
        parts << q.toString(i);
    return parts.join(u' ');
}

QString fullName(Database& db, int client)
{
    Statement q(db, QStringLiteral("SELECT Familie, Ime, Otchestvo FROM VevoR WHERE Numba = ?"), {client});
    if (!q.next())
        return {};
    return q.toString(0) + u' ' + q.toString(1) + u' ' + q.toString(2);
}

QString surname(Database& db, int client)
{
    Statement q(db, QStringLiteral("SELECT Familie FROM VevoR WHERE Numba = ?"), {client});
    return q.next() ? q.toString(0) : QString();
}

} // namespace Ledger

namespace Lateness {

std::optional<QDate> dueDateIn(const Period& month, int dueDay)
{
    // Returns nullopt when the day does not exist in that month, for example day 31 in a 30-day
    // month.
    const QDate d(month.year, month.month, dueDay);
    if (!d.isValid())
        return std::nullopt;
    return d;
}

std::optional<QDate> dueDateFor(const Period& paidFor, int dueDay)
{
    // A payment for a month falls due in the following month. For example, December of year y is
    // due in January of year y + 1.
    return dueDateIn(Ledger::next(paidFor), dueDay);
}

int daysLate(const QDate& due, const QDate& day)
{
    // The result is negative when the day comes before the due date and 0 on the due date itself.
    return int(due.daysTo(day));
}

Money penalty(int days, const QString& ratePercent, Money base)
{
    // A rate that cannot be parsed falls back to a default Money.
    const Money rate = Money::parse(ratePercent).value_or(Money{});
    // (days + 1) × rate × base / 100 in ten-thousandths: rate and base each carry the scale once.
    __extension__ using Wide = __int128;
    // The product of two scaled amounts and a day count can exceed 64 bits, so it is computed in
    // 128 bits. With a scale of 10000, 9 days, a rate of 0.1 (1000 units) and a base of 500
    // (5,000,000 units), the numerator is 10 × 1000 × 5,000,000 = 5e10. Dividing by 1,000,000
    // gives 50,000 units, which is 5.00.
    const Wide numerator = Wide(days + 1) * rate.units() * base.units();
    const Wide divisor = Wide(100) * Money::Scale;
    const Wide magnitude = numerator < 0 ? -numerator : numerator;
    // Rounding is half away from zero: the magnitude is rounded and the sign put back afterwards.
    const Wide rounded = (magnitude + divisor / 2) / divisor;
    return Money::fromUnits(std::int64_t(numerator < 0 ? -rounded : rounded));
}

int dueDay(const DatabaseSession& session)
{
    // The settings file in the program folder is read again on every call.
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::PenaltyDueDay);
}

QString rate(const DatabaseSession& session)
{
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::PenaltyRate);
}

} // namespace Lateness
