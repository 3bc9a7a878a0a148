#pragma once

#include "accounting/ledger.h"
#include "common/money.h"
#include "common/period.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <memory>
#include <optional>

class Database;
class DatabaseSession;
class PaymentSeries;

// What the payment form, the payment dialog, tarvena-cli, the carry-forward or an import hands
// over to be stored as one payment row.
struct PaymentEntry {
    int client = 0;
    Period period;                     // the year and month paid for
    QDate date;                        // Dat
    std::optional<Money> base, extra;  // OsPl, DopPl: an empty field stays empty (NULL)
    Money penalty;                     // Ostatok
    QString document, way, purpose;    // NumPl, PorPl, nazno
    QMap<QString, QString> custom;     // user-defined Oplata columns by name, as typed; empty = NULL

    // The amounts as the sums count them (an empty amount is 0).
    Money baseOr0() const { return base.value_or(Money{}); }
    Money extraOr0() const { return extra.value_or(Money{}); }
};

// Every path that stores, changes or deletes a payment row goes through here, so that rights,
// checks, journal lines and the client's stored balance are the same whoever does it.
//
// Each call is one write: a transaction of its own, or a savepoint when the caller already holds
// one (a bulk run). The checks run inside that write, so that what they looked at cannot change
// before the row is written. Refusals throw Refusal with the message for the user; a failing
// statement throws DbError; either way nothing of the call is stored: no row, no journal line,
// no balance. After a successful call the session's data-changed mark is set.
namespace Payments {

struct Options {
    bool journal = true;      // write the standard journal line (a caller that writes its own sets false)
    bool checkRight = true;   // a bulk run that checked its own right up front sets false
    bool undo = true;         // change/remove: take the undo snapshot first (never inside a caller's transaction)
    PaymentSeries* series = nullptr; // remove: takes the row off the series when it is the client's
    QString operatorMark;     // store: put before the user's name in Polpl ("+" marks imported rows)
};

// Stores a new payment (Plata). Needs the right to enter payments. Refused: a client that is not
// (or no longer) in the database, an invalid date or period, a negative amount, texts longer than
// their columns, user-defined columns that do not exist or values they cannot hold. The row gets
// Polpl = the session's user and VTPL = now; the journal line " Внесена оплата клиента …" uses the
// column captions of the program folder's "stolb.ini". Returns the new row's key (cluch).
qint64 store(DatabaseSession& session, const PaymentEntry& entry, const Options& options = {});

// Changes a payment row. Its own operator needs the right to change own payments, anybody else
// the right to change others' payments. Missing date, month or year is refused with
// missingDateMessage(), a year outside the years the program keeps with badPeriodMessage().
// The journal line " Изменена оплата …" is written from the row's old values; empty base and
// additional amounts become 0; the row then counts as the session user's (Polpl), VTPL = now.
// Recomputes the balance of the client (and of the former client when the row moves).
void change(DatabaseSession& session, qint64 key, const PaymentEntry& entry, const Options& options = {});

// Deletes a payment row (rights as for change, with the deletion message). Writes "Удалена оплата
// …" from the row, recomputes the balance, and afterwards takes the row off the series when the
// series belongs to the row's client.
void remove(DatabaseSession& session, qint64 key, const Options& options = {});

// One payment row, or none. Throws DbError.
std::optional<PaymentRow> find(Database& db, qint64 key);
// The payment row `key` when the session's user may change it (`deleting`: delete it): its own
// operator needs the right for own payments, anybody else the right for others'. Throws Refusal
// with goneMessage() when there is no such row, with the rights' message when the user may not
// (unless `checkRight` is false), and DbError.
PaymentRow editable(DatabaseSession& session, qint64 key, bool deleting, bool checkRight = true);
// Every user-defined column of a payment row as text (money with a comma), empty when NULL.
QMap<QString, QString> customTexts(Database& db, qint64 key);

// The journal lines as they are written.
QString storedLine(const QString& clientName, const Period& period, const QString& monthName,
                   const std::optional<Money>& base, const std::optional<Money>& extra, Money penalty,
                   const QString& programFolder);
QString changedLine(DatabaseSession& session, const PaymentRow& row, const QString& clientName);
QString deletedLine(DatabaseSession& session, const PaymentRow& row, const QString& clientName);

// Many payments of one run (an import) inside the transaction the caller holds: the checks of
// store(), one prepared statement for all rows, and the balances of the clients touched
// recomputed once by finish(). It writes no journal lines (the run writes its own) and checks no
// right (the run did, before it began). Polpl = operatorMark + the session's user.
class Batch {
public:
    Batch(DatabaseSession& session, const QString& operatorMark);
    ~Batch();
    Batch(const Batch&) = delete;
    Batch& operator=(const Batch&) = delete;
    // Throws Refusal (bad entry, no such client) and DbError.
    qint64 store(const PaymentEntry& entry);
    // Recomputes the balances of the clients stored for. Throws DbError.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m;
};

// Years a payment may be booked against.
constexpr int FirstYear = 1900;
constexpr int LastYear = 2100;

QString noRightToEnterMessage();      // the refusal of the form when the right is missing
QString notStoredMessage(const QString& reason); // a payment that could not be stored, and why
QString missingDateMessage();         // "Запись об оплате должна содержать дату оплаты, месяц и год, …"
QString badPeriodMessage();           // "Значения года или месяца определены неверно."
QString balanceFailedMessage();       // after a change whose balance could not be recomputed
QString goneMessage();                // the row was deleted elsewhere meanwhile
QString negativeMessage();
QString clientGoneMessage(int client);
QString deleteQuestion(const QString& surname, const QString& monthName, int year);
QString changeUndoHint(const QString& monthName, int year, const QString& surname);
QString deleteUndoHint(const QString& monthName, int year, const QString& surname);
} // namespace Payments
