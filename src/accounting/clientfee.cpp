/*
 * Computes the base fee a client owes for a month from his tariff's fee, his connection date and
 * his disconnection periods. compute is the database-free core: it decides whether the client is
 * connected yet, asks chargedDays for the days owed and scales the fee with share. feeOf reads the
 * client's VevoR row and may first refuse a month that already has a charge. It loads his
 * overlapping Otkluch periods only with the proportional setting on, then passes everything to
 * compute. forClient and estimate choose whether that charge check runs, and proportional reads
 * the setting from Tarvena.ini.
 */
#include "accounting/clientfee.h"

#include "accounting/months.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"

#include <algorithm>
#include <vector>

namespace {

QDate firstDay(const Period& period)
{
    // Throws a Refusal rather than building an invalid QDate.
    if (!period.isValid())
        throw Refusal(QStringLiteral("Неверный период: %1 год, месяц %2.").arg(period.year).arg(period.month));
    return QDate(period.year, period.month, 1);
}

std::optional<QDate> dateOf(const QVariant& value)
{
    if (value.isNull())
        return std::nullopt;
    const QDate d = QDate::fromString(value.toString().left(10), Schema::DateFormat);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// fee × part / whole, rounded half away from zero to the kopeck, in whole numbers only.
Money share(Money fee, int part, int whole)
{
    // Works in Money units. For example, 100.00 for 1 of 31 days: 1,000,000 × 1 = 1,000,000; the
    // step is 3100; (1,000,000 + 1550) / 3100 = 323 kopecks = 3.23.
    const std::int64_t numerator = fee.units() * part;
    // Rounds the magnitude and restores the sign afterwards, so a negative fee rounds half away
    // from zero as well.
    const std::int64_t magnitude = numerator < 0 ? -numerator : numerator;
    const std::int64_t step = std::int64_t(whole) * 100; // the kopeck is 100 units
    // Adding half a step before integer division rounds a half upward.
    const std::int64_t kopecks = (magnitude + step / 2) / step;
    return Money::fromKopecks(numerator < 0 ? -kopecks : kopecks);
}

} // namespace

QString ClientFee::Result::message() const
{
    switch (outcome) {
    case Outcome::Fee:
        return {};
    case Outcome::NotConnected:
        return notConnectedMessage();
    case Outcome::AlreadyCharged:
        return QStringLiteral("У клиента уже есть начисление за этот месяц.");
    case Outcome::UnknownClient:
        return QStringLiteral("Клиент не найден.");
    }
    return {};
}

QString ClientFee::notConnectedMessage() { return QStringLiteral("Клиент еще не был подключен!"); }

int ClientFee::daysInMonth(const Period& period) { return firstDay(period).daysInMonth(); }

int ClientFee::chargedDays(const Period& period, const std::optional<QDate>& connected,
                           const QList<Disconnection>& periods, bool proportional)
{
    const QDate first = firstDay(period);
    const int length = first.daysInMonth();
    const QDate last = first.addDays(length - 1);
    // A connection after the month's last day owes no day. This gives 0 even with the setting off.
    if (connected && connected->isValid() && *connected > last)
        return 0;
    // With the setting off, an earlier or missing connection owes the whole month.
    if (!proportional)
        return length;
    // One flag per day, so overlapping periods clear a day only once and the count cannot go below
    // zero.
    std::vector<bool> charged(std::size_t(length), true);
    // Connected on the 11th clears days 1 to 10, and the 11th stays charged.
    if (connected && connected->isValid() && *connected > first)
        for (int d = 1; d < connected->day(); ++d)
            charged[std::size_t(d - 1)] = false;
    for (const Disconnection& p : periods) {
        if (!p.from.isValid() || !p.to.isValid())
            continue;
        for (int d = 1; d <= length; ++d) {
            const QDate day = first.addDays(d - 1);
            // Strict on both ends, so the disconnection and reconnection days stay charged. Off on
            // the 5th and on again on the 8th clears only the 6th and 7th.
            if (p.from < day && day < p.to)
                charged[std::size_t(d - 1)] = false;
        }
    }
    return int(std::count(charged.begin(), charged.end(), true));
}

ClientFee::Result ClientFee::compute(Money tariffFee, const Period& period, const std::optional<QDate>& connected,
                                     const QList<Disconnection>& periods, bool proportional)
{
    OperationScope op(QStringLiteral("ClientFee::compute"),
                      QStringLiteral("%1 %2 %3").arg(tariffFee.toSqlText()).arg(period.month).arg(period.year));
    Result r;
    r.tariffFee = tariffFee;
    const QDate first = firstDay(period);
    r.daysInMonth = first.daysInMonth();
    // Only a date later than the first of the next month is NotConnected. Exactly that day passes
    // on to chargedDays, which gives 0 days and so a fee of 0.
    if (connected && connected->isValid() && *connected > first.addMonths(1)) {
        r.outcome = Outcome::NotConnected;
        return r;
    }
    r.outcome = Outcome::Fee;
    r.chargedDays = chargedDays(period, connected, periods, proportional);
    // A whole month owes the tariff's fee as it stands, whatever its decimals.
    r.fee = r.chargedDays == r.daysInMonth ? tariffFee : share(tariffFee, r.chargedDays, r.daysInMonth);
    return r;
}

ClientFee::Result ClientFee::forClient(Database& db, int client, const Period& period, bool proportional)
{
    return feeOf(db, client, period, proportional, true);
}

Money ClientFee::estimate(Database& db, int client, const Period& period, bool proportional)
{
    OperationScope op(QStringLiteral("GetPlatap"), Months::name(period.month) + u' ' + QString::number(period.year));
    return feeOf(db, client, period, proportional, false).fee;
}

ClientFee::Result ClientFee::feeOf(Database& db, int client, const Period& period, bool proportional, bool chargedFirst)
{
    OperationScope op(QStringLiteral("GetPlata"), Months::name(period.month) + u' ' + QString::number(period.year));
    const QDate first = firstDay(period);
    Result r;
    r.daysInMonth = first.daysInMonth();
    QSqlQuery q = db.query(QStringLiteral("SELECT DatPod, Varopl FROM VevoR WHERE Numba = ?"), {client});
    // No VevoR row: the default result, UnknownClient with zeros, is returned.
    if (!q.next())
        return r;
    const std::optional<QDate> connected = dateOf(q.value(0));
    const int tariff = q.value(1).toInt();
    // Only forClient runs this check. estimate skips it, so it still gives a fee for a month that
    // is already charged.
    if (chargedFirst
        && db.scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE Numer = ? AND mes = ? AND god = ?"),
                     {client, Months::name(period.month), period.year})
                   .toLongLong()
               > 0) {
        r.outcome = Outcome::AlreadyCharged;
        r.tariff = tariff;
        return r;
    }
    const QString from = first.toString(Schema::DateFormat);
    const QString to = first.addDays(r.daysInMonth - 1).toString(Schema::DateFormat);
    QList<Disconnection> periods;
    // Periods are read only with the setting on, since chargedDays ignores them otherwise.
    if (proportional) {
        QSqlQuery p = db.query(QStringLiteral("SELECT Date_otk, Date_pod FROM Otkluch"
                                              " WHERE NumerO = ? AND Date_otk <= ? AND Date_pod >= ? ORDER BY Date_otk"),
                               {client, to, from});
        while (p.next()) {
            const std::optional<QDate> off = dateOf(p.value(0));
            const std::optional<QDate> on = dateOf(p.value(1));
            if (off && on)
                periods.append({*off, *on});
        }
    }
    const Money fee = Tariffs::fee(db, tariff, period);
    r = compute(fee, period, connected, periods, proportional);
    // compute replaced r, so the tariff is set again afterwards.
    r.tariff = tariff;
    return r;
}

bool ClientFee::proportional(const DatabaseSession& session)
{
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::ProportionalFee);
}

ClientFee::Result ClientFee::forClient(DatabaseSession& session, int client, const Period& period)
{
    return forClient(session.db(), client, period, proportional(session));
}
