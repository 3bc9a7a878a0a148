#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;

// Carrying base overpayments of a month into the next one. For each client: with a charge, the
// base paid beyond the charge's base is taken off the payments of the month (entered last first:
// a payment not larger than what is left is moved whole, the next one is cut) and entered as a
// payment of the next month; without a charge every payment of the month moves. Only the base is
// compared. Balances stay as they are: only the month of the money changes.
//
// A payment that moves whole keeps everything it held: the new row of the next month carries its
// additional amount, penalty, purpose, operator and user-defined columns as well as its base,
// date, document and way. A carried part of a cut payment is base only; the rest of that payment,
// extras included, stays in the month. Every row changed, deleted or entered goes through the
// payment service, so its checks, journal lines and balance update apply; each client is carried
// in one write, so a failure leaves him as he was.
namespace CarryForward {

struct Result {
    int clients = 0;        // clients looked at
    int clientsChanged = 0; // clients whose payments were carried
    int cut = 0;            // payments cut down to what stays in the month
    int moved = 0;          // payments moved to the next month whole
    int entered = 0;        // payments entered in the next month
    Money carried;          // base amount carried
    bool cancelled = false; // stopped by "Отменить" between two clients
    QStringList refused;    // clients left as they were, each with the reason
};

// The message shown before the month is asked for.
QString introMessage();
// The undo hint: "Начисление за " + month + a blank + year.
QString undoHint(const Period& month);

// The run over `clients` for `month`. Needs the right to change other users' payments (throws
// Refusal with its message); takes the undo snapshot first. Throws DbError when the database
// fails: the clients of the write that failed stay as they were, those committed before stay carried.
Result run(DatabaseSession& session, Progress& progress, const QList<int>& clients, const Period& month);

// The command as the window gives it: checks the right (the message is shown, nothing else
// happens), shows the introduction, asks for the month (proposing `proposed`) and runs.
// None when refused or cancelled.
std::optional<Result> interactive(DatabaseSession& session, Prompter& prompter, Progress& progress,
                                  const QList<int>& clients, const Period& proposed);
} // namespace CarryForward
