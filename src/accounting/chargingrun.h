#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QString>
#include <QStringList>
#include <optional>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// The monthly charging run ("Начислить основную плату всем клиентам") and the three deletions of a
// month's charges for all clients. Each is one transaction: a run that is interrupted (a crash, a
// killed process, an error) leaves the month exactly as it was before.
//
// The run gives every client connected before the month a charge for it (clients who have one
// keep it), fills the base fee of each charge whose base is still 0 with his tariff's fee, charges
// the clients connected during the month from their connection day, reduces the fee of clients
// disconnected during the month to the days they were connected, deletes the month's charges that
// hold nothing, and recomputes every client's balance.
//
// The fee of a client connected or disconnected during the month is always reckoned from his own
// tariff's fee (never from the base already stored), so a second run for the same month changes
// nothing. User-defined money columns that hold a value are kept, and a charge holding a value in
// one of them is not deleted as empty.
namespace ChargingRun {

struct Result {
    int charges = 0;      // charges of the month after the run
    int clients = 0;      // clients who have one
    Money total;          // the base fees of the month's charges
    int added = 0;        // charges the run made
    int deleted = 0;      // empty charges it deleted
    QStringList errors;   // the error list lines of clients whose charge could not be stored
    bool showErrors = false; // the disconnection pass listed someone: the list is shown
};

// The three passes and the deletion of empty charges, inside the caller's transaction (a write
// scope is opened, a savepoint when nested). `workTable` is the connection's work table
// (temp<N>). No rights, no journal, no balances: the caller's. Throws DbError.
Result chargeMonth(Database& db, const Period& period, bool proportional, const QString& workTable,
                   Progress& progress);

// Refuses (Refusal) without the right, while the mark "Показать только отключенных" of the
// disconnection periods window is set (`disconnectedMark`), and while other copies are connected.
void checkRun(DatabaseSession& session, bool disconnectedMark);

// The whole command for the month: the checks above, the undo snapshot, the journal lines, the
// run, the error list file "error.txt" in the program folder, and the balances of all clients.
// Throws Refusal and DbError; nothing is changed then.
Result run(DatabaseSession& session, const Period& period, Progress& progress, bool disconnectedMark);

// The deletions of a month for all clients.
enum class Part { Base, Extra, All };
// "Вы удаляете начисление …": what the user is told before the month chooser opens.
QString deletionNotice(Part part);
void checkDeletion(DatabaseSession& session, Part part, bool disconnectedMark);
// After the month chooser: `period` empty when it was cancelled (the base and extra deletions
// still write their journal line then). Returns the number of charges changed or deleted.
int deleteMonth(DatabaseSession& session, Part part, const std::optional<Period>& period, Progress& progress,
                bool disconnectedMark);

QString errorFilePath(const DatabaseSession& session);
QString errorFileHeader();
QString markMessage();
QString startedText(const Period& period);
QString finishedText(const Period& period);
} // namespace ChargingRun
