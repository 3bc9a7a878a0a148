#pragma once

#include "accounting/ledger.h"
#include "common/money.h"
#include "common/period.h"

#include <QMap>
#include <QString>
#include <optional>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// What the charge dialog, tarvena-cli or a run gives for one charge of a client.
struct ChargeEntry {
    int client = 0;
    Period period;
    Money base;    // Os
    Money extra;   // Dop
    Money penalty; // Peni
    QString purpose; // naznn
    // The user-defined columns of Nach, by name, as typed; an empty text stores nothing (null).
    QMap<QString, QString> custom;
};

// The single charge of a client: adding, changing and deleting one row of Nach. Every call checks
// the right "Разрешено изменять таблицу начислений" and its input, takes the undo snapshot, and
// then in one write stores the row, writes the journal line and recomputes the client's balance;
// a refusal or a failure stores nothing and writes no journal line. Each throws Refusal with the
// message for the user, and DbError.
namespace Charges {
// "Начислить": a new charge. Refuses a second charge of the client for the month. Returns kluch.
qint64 add(DatabaseSession& session, const ChargeEntry& entry, Progress& progress);
// "Изменить": stores the entry over the charge `key` (also moving it to another month, unless the
// client has a charge there already).
void change(DatabaseSession& session, qint64 key, const ChargeEntry& entry, Progress& progress);
// "Удалить": asks first; false when the answer was not Yes (nothing written then).
bool remove(DatabaseSession& session, qint64 key, Prompter& prompter, Progress& progress);

// For a run that loads many charges in its own transaction: adds the entry's amounts to the
// client's charge for the month (an empty stored amount counts 0), or makes the charge when he
// has none. Checks neither the right nor takes the undo snapshot, which the run did before it
// began; checks the entry, writes the journal line (unless the run writes its own) and recomputes the client's balance, inside
// the caller's write when there is one. Returns the key of the charge. Throws Refusal (bad
// entry, no such client) and DbError; nothing of the call is stored then.
qint64 addToMonth(DatabaseSession& session, const ChargeEntry& entry, bool journal = true);

std::optional<ChargeRow> find(Database& db, qint64 key);
// The user-defined columns of a charge as the dialog shows them, by name ("0" for an empty
// money or integer column, as "Изменить" fills the fields).
QMap<QString, QString> customTexts(Database& db, qint64 key);

// What "Начислить" proposes: refuses with duplicateMessage when the client has a charge for the
// month; otherwise the base fee of the client for the month. `notice` is what the user is told
// on the way ("Клиент еще не был подключен!").
struct Proposal {
    Money base;
    QString notice;
};
Proposal propose(DatabaseSession& session, int client, const Period& period);

// Reads an amount field: empty is 0; refuses text that is not an amount, a negative amount and
// one finer than a kopeck, naming the field.
Money parseAmount(const QString& text, const QString& field);

// The right's refusal (throws) — the check every entry point makes before anything else.
void requireRight(const DatabaseSession& session);

QString duplicateMessage();
QString brokenRowMessage();
QString badPeriodMessage();
QString removeQuestion(const QString& fullName, const QString& month, int year);
} // namespace Charges
