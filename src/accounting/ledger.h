#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class Database;
class DatabaseSession;

// One charge, a row of Nach: what a client owes for one month.
struct ChargeRow {
    qint64 key = 0;     // kluch
    int client = 0;     // Numer
    Period period;      // god, mes (an unknown month name gives month 0)
    QString monthName;  // mes as stored
    Money base;         // Os
    Money extra;        // Dop
    Money penalty;      // Peni
    bool baseEmpty = false; // Os is null
    QString purpose;    // naznn
    QMap<QString, Money> custom; // the summed custom money columns of Nach, by column name
};

// One payment, a row of Oplata: money a client paid against one month.
struct PaymentRow {
    qint64 key = 0;     // cluch
    int client = 0;     // Num
    Period period;      // God, Mes
    QString monthName;  // Mes as stored
    QDate date;         // Dat
    Money base;         // OsPl
    Money extra;        // DopPl
    Money penalty;      // Ostatok
    QString document;   // NumPl
    QString way;        // PorPl
    QString purpose;    // nazno
    QString operatorName; // Polpl
    QString enteredAt;  // VTPL as stored
    QMap<QString, Money> custom; // the summed custom money columns of Oplata, by column name
};

// Base, additional fee, penalty and the summed custom money columns of one month.
struct MonthAmounts {
    Money base;
    Money extra;
    Money penalty;
    QMap<QString, Money> custom;

    Money total() const;
    MonthAmounts operator-(const MonthAmounts& other) const;
};

// Reading a client's charges and payments the way every accounting rule needs them. Each throws
// DbError.
namespace Ledger {
// While one lives on this thread, the summed custom money columns of payments and charges are
// read once per database and table instead of for every client: for passes over many clients
// that change no columns (exports, document runs).
class FieldsOnce {
public:
    FieldsOnce();
    ~FieldsOnce();
    FieldsOnce(const FieldsOnce&) = delete;
    FieldsOnce& operator=(const FieldsOnce&) = delete;
    struct Cache;

private:
    std::unique_ptr<Cache> m_cache;
    Cache* m_outer;
};

// The client's charges of a month (normally at most one), oldest first; of all months when
// `period` is not valid.
std::vector<ChargeRow> charges(Database& db, int client, const Period& period = {});
// The client's payments of a month, entered last first (the order of the payments grid); of all
// months when `period` is not valid.
std::vector<PaymentRow> payments(Database& db, int client, const Period& period = {});
// One payment row by its key, or none.
std::optional<PaymentRow> payment(Database& db, qint64 key);
// What the client was charged for a month (0 without a charge) and what he paid (the sums of his
// payments); both with the summed custom money columns.
MonthAmounts charged(Database& db, int client, const Period& period);
MonthAmounts paid(Database& db, int client, const Period& period);

// The month before and after.
Period previous(const Period& period);
Period next(const Period& period);
QDate firstDay(const Period& period);

// "Фамилия Имя Отчество Улица Дом Квартира" of a client as journal lines name him; empty when
// there is no such client.
QString journalName(Database& db, int client);
// "Фамилия Имя Отчество".
QString fullName(Database& db, int client);
QString surname(Database& db, int client);
} // namespace Ledger

// Late payment. The payment for month P is due on day D of the month after P; a payment made on
// the due day itself is one day late, and each day after adds one: the penalty is
// (days + 1) × rate × base / 100, rounded to four decimals.
namespace Lateness {
// Day `dueDay` of `month`; none when that day does not exist in it.
std::optional<QDate> dueDateIn(const Period& month, int dueDay);
// The due date of the payment for `paidFor`: day `dueDay` of the following month.
std::optional<QDate> dueDateFor(const Period& paidFor, int dueDay);
// Whole days from `due` to `day` (negative before it).
int daysLate(const QDate& due, const QDate& day);
// (days + 1) × rate × base / 100 rounded half away from zero to four decimals; `rate` is in
// percent per day and taken exactly as the settings hold it.
Money penalty(int days, const QString& ratePercent, Money base);

// The settings of a program folder's Tarvena.ini: the due day D (1 … 28, default 11) and the rate
// in percent per day ("0,05" by default) as text.
int dueDay(const DatabaseSession& session);
QString rate(const DatabaseSession& session);
} // namespace Lateness
