#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

class Database;
class DatabaseSession;

// The base fee a client owes for one month: his tariff's fee for the month, reduced to the days
// he was connected when the office counts the fee by days.
//
// The days of a month that are charged: with the proportional setting on, every day from the
// connection day (included) to the end of the month, except the days strictly between a
// disconnection day and the following reconnection day; both of those days are charged. The
// uncharged days are taken as a set, so overlapping periods never take a day off twice and the
// count never goes below zero. Fee = tariff fee × charged days / days of the month, rounded half
// away from zero to the kopeck (charges are kept and shown in kopecks). With the setting off the
// full fee is owed for every month the client is connected in at all.
//
// A client whose connection date is later than the first day of the following month is not yet
// connected and owes nothing. A connection date exactly on the first of the following month is
// not refused, but no day of the month is his: the fee is 0, with the setting on or off, the same
// as the monthly charging run, which gives such a client no charge for the month.
namespace ClientFee {

// One disconnection period: disconnected on `from`, connected again on `to` (9999-12-31 while
// still open).
struct Disconnection {
    QDate from;
    QDate to;
};

enum class Outcome {
    Fee,            // `fee` is what the client owes for the month
    NotConnected,   // connected only after the month: owes nothing, the user is told so
    AlreadyCharged, // the month already has a charge of the client: nothing more is proposed
    UnknownClient,  // no client carries the number
};

struct Result {
    Outcome outcome = Outcome::UnknownClient;
    Money fee;            // the fee owed; 0 for every outcome but Fee
    Money tariffFee;      // the tariff's full fee for the month (0 before the tariff was read)
    int tariff = 0;       // the client's payment variant (0 before the client was read)
    int chargedDays = 0;  // the days of the month the fee was counted for
    int daysInMonth = 0;

    bool isFee() const { return outcome == Outcome::Fee; }
    // The message for the user: "Клиент еще не был подключен!" when not connected, the other
    // refusals in words; empty for a fee.
    QString message() const;
};

// The fee of a month from its parts, without the database. `connected` is the client's
// connection date (none: connected long ago). Periods that end before the month, begin after it,
// lack a date or end before they begin take no day off. Gives Fee or NotConnected.
Result compute(Money tariffFee, const Period& period, const std::optional<QDate>& connected,
               const QList<Disconnection>& periods, bool proportional);
// The days of `period` charged under the rule above (the connection day and the periods only
// count when `proportional` is set).
int chargedDays(const Period& period, const std::optional<QDate>& connected, const QList<Disconnection>& periods,
                bool proportional);
int daysInMonth(const Period& period);

// The fee of client `client` for `period`, read from the database: his connection date and
// payment variant, his disconnection periods and his tariff's fee for the month. Throws DbError.
Result forClient(Database& db, int client, const Period& period, bool proportional);
// The same with the proportional setting read from the program folder's Tarvena.ini.
Result forClient(DatabaseSession& session, int client, const Period& period);
// The fee forClient would give if the month had no charge yet, 0 for a client not yet connected
// and without a word to the user: what a payment that adjusts the month's charge compares with.
Money estimate(Database& db, int client, const Period& period, bool proportional);
// forClient, with or without first looking for a charge of the month.
Result feeOf(Database& db, int client, const Period& period, bool proportional, bool chargedFirst);
// The proportional setting of the program folder's Tarvena.ini.
bool proportional(const DatabaseSession& session);

QString notConnectedMessage();
} // namespace ClientFee
