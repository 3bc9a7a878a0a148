#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QDate>
#include <QString>
#include <QStringList>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// Penalties for late payment. The payment for month P is due on day D of the month after; the
// penalty charged with month M comes from the payment for the month before M, judged by the
// payment entered last: (days late + 1) × rate × its base payment / 100 (see Lateness).
namespace Penalties {

struct Result {
    int clients = 0;        // clients looked at
    int penalised = 0;      // charges of the month that carry a penalty from this run
    int added = 0;          // of which new charges made for the penalty alone
    Money total;            // the penalties of this run
    QStringList lines;      // the error list lines (clients without a payment for the month before)
};

// The run's question ("Программа начисляет предположительную пеню…"). True only for Yes.
QString question();
bool ask(Prompter& prompter);

// Refuses (Refusal) while the disconnection window's mark is set, without the right, while other
// copies are connected, and on a read-only database.
void check(DatabaseSession& session, bool disconnectedMark);

// The penalties of `period` for every client, inside the caller's transaction (a savepoint when
// nested). A penalty replaces the one the month's charge held; a client without a charge gets one
// holding only the penalty; a payment made before the due date changes nothing. Throws Refusal
// when the due day does not exist in the month, DbError.
Result chargeMonth(Database& db, const Period& period, int dueDay, const QString& ratePercent, Progress& progress);

// "Начислить пеню" for the chosen month: the checks, the undo snapshot, the journal lines, the
// run, the error list file "error.txt" in the program folder and the balances of all clients,
// as one transaction. Throws Refusal and DbError; nothing is changed then.
Result run(DatabaseSession& session, const Period& period, Progress& progress, bool disconnectedMark);

QString errorFilePath(const DatabaseSession& session);
QString errorFileHeader(const Period& period);

// The estimate the charge dialog shows for its month: the text and the penalty it suggests.
struct Estimate {
    QString text;
    Money suggestion;
    bool dateError = false; // the due date could not be formed: text and suggestion are to be left as they were
};
Estimate estimate(Database& db, int client, const Period& period, int dueDay, const QString& ratePercent,
                  const QDate& today, const QString& currency);
// With the settings of the session's program folder and its clock.
Estimate estimate(DatabaseSession& session, int client, const Period& period);
QString dateErrorMessage();
} // namespace Penalties
