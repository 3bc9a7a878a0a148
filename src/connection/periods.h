#pragma once

#include "common/money.h"

#include <QDate>
#include <QString>
#include <memory>
#include <vector>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// One disconnection period of a client, a row of Otkluch. The client is cut off from `from`
// up to the day before `to`: on the reconnection day itself the client is connected again.
// An open period ends on the open end date 31.12.9999.
struct DisconnectionPeriod {
    qint64 key = 0;  // kluch
    int client = 0;  // NumerO
    QDate from;      // Date_otk
    QDate to;        // Date_pod

    bool isOpen() const;
    bool inForce(const QDate& day) const { return from.isValid() && from <= day && day < to; }
    bool operator==(const DisconnectionPeriod&) const = default;
};

// Disconnecting and reconnecting clients, and the periods window's edits of a client's periods.
//
// Every changing operation first checks the right to disconnect and connect clients, checks the
// dates and the client's periods, and then stores everything in one transaction (a savepoint
// when the caller already holds a transaction): the periods, the journal lines and the client's
// connected flag as of the session's today. Refusals throw Refusal with the message for the
// user and store nothing; a failing statement throws DbError and stores nothing. Afterwards the
// session's data-changed mark is set.
//
// Periods never overlap: two periods of a client may not share a day on which both are in
// force. A period whose reconnection day equals its disconnection day is in force on no day.
namespace Periods {

// 31.12.9999, the reconnection day of a period that is still open.
QDate openEnd();
// Disconnection days and real reconnection days lie in [firstDay, lastDay].
QDate firstDay(); // 01.01.1940
QDate lastDay();  // 31.12.2089

// "yyyy-mm-dd" or "dd.mm.yyyy" (one-digit day and month allowed in the latter); an invalid
// QDate for anything else, including days that do not exist (31.02).
QDate parseDate(const QString& text);
QString displayDate(const QDate& day); // "dd.MM.yyyy"

// The periods of a client, earliest disconnection first. Throws DbError.
std::vector<DisconnectionPeriod> list(Database& db, int client);

// Creates Otkluch (with its index) when a database lacks it, after telling the user that the
// structure of the database is about to change. True when the table had to be created.
// Throws DbError.
bool ensureTable(DatabaseSession& session, Prompter& prompter);

struct Outcome {
    bool done = false;         // false: skipped (a bulk run's client with two open periods)
    qint64 key = 0;            // the period added (disconnect) or ended (reconnect)
    qint64 closedKey = 0;      // disconnect: the period ended on the day, 0 when none
    bool snapshotTaken = false;
};

// Disconnects the client from `day`: a period in force on that day that has not ended before
// today is ended on `day`, and a new open period starts on `day`. Journal lines "Изменена дата
// отключения клиента<full name>" (when a period was ended) and "Отключен клиент<full name>".
// The undo snapshot ("Отключение клиента <full name>") is taken before the first change.
Outcome disconnect(DatabaseSession& session, Progress& progress, int client, const QDate& day);

// Reconnects the client on `day`: the one period that began on or before `day` and has not
// ended before today gets `day` as its reconnection day. Refused when there is none or more
// than one. Journal line "Подключен клиент <surname>"; undo snapshot "Подключение клиента
// <surname>" before the change. Nothing is charged: the reconnection fee is taken as a payment
// (the payment form's reconnection mode), not added to the month's charge. The prompter stays
// in the call for the callers that pass theirs along.
Outcome reconnect(DatabaseSession& session, Prompter& prompter, Progress& progress, int client, const QDate& day);

// One client after another as a bulk run disconnects or reconnects them, inside the transaction
// the caller holds (DbError without one), each change a savepoint of its own: a client that is
// refused leaves nothing and the run goes on; a failing statement throws DbError and leaves
// nothing of its change. The same rows, flags and journal lines as disconnect() and
// reconnect(), with their statements prepared once, but no undo snapshot (the run takes one
// before it starts) and no right checked (the run checks it once). Disconnecting ends no
// period: a client whose new period would overlap one he has is refused with the overlap
// message. A client with two open periods is skipped by reconnect() (done false).
class Bulk {
public:
    explicit Bulk(DatabaseSession& session);
    ~Bulk();
    Bulk(const Bulk&) = delete;
    Bulk& operator=(const Bulk&) = delete;
    Outcome disconnect(int client, const QDate& day);
    Outcome reconnect(int client, const QDate& day);

    // Disconnects many clients, in order, as disconnect() would one after another, with a few
    // statements for all of them: the checks are made for all first, then the rows of those
    // not refused are written in one savepoint. Returns, per client, whether he was done or the
    // refusal. Outcome keys are not reported.
    struct Step {
        bool done = false;
        QString refusal;
    };
    std::vector<Step> disconnect(const std::vector<int>& clients, const QDate& day);
    // The same for clients the caller has just read in its transaction, names included.
    struct Named {
        int number = 0;
        QString surname, firstName, patronymic;
    };
    std::vector<Step> disconnect(const std::vector<Named>& clients, const QDate& day);

private:
    struct State;
    std::unique_ptr<State> m;
};

// The command "Подключить сегодня": reconnect today. The windows then open the payment form for
// the reconnection fee when the settings ask for it (feeEnabled).
Outcome reconnectToday(DatabaseSession& session, Prompter& prompter, Progress& progress, int client);

// The periods window's edits. Each writes the journal line "Отключен/подключен клиент <surname>
// <first name> <patronymic>" (deleting writes "Удален период отключения клиента …").
// Returns the key of the new period.
qint64 add(DatabaseSession& session, int client, const QDate& from, const QDate& to);
void change(DatabaseSession& session, int client, qint64 key, const QDate& from, const QDate& to);
void remove(DatabaseSession& session, int client, qint64 key);

// The period "Подключить" of the periods window offers for the reconnection day: the first one
// that ends today or later. Throws Refusal "Невозможно подключить неотключенного клиента!" when
// there is none.
DisconnectionPeriod reconnectable(Database& db, int client, const QDate& today);

// The reconnection fee as the settings of a program folder hold it ("При подключении сегодня
// взимать дополнительную плату", "Размер платы за повторное подключение").
bool feeEnabled(const QString& programFolder);
Money feeAmount(const QString& programFolder);

} // namespace Periods
