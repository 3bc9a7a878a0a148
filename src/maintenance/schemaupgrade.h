#pragma once

#include "common/clock.h"

#include <QDate>
#include <QString>
#include <QStringList>

class Database;
class Progress;
class Prompter;

// Bringing a database made by an older version to the current layout, and making a copy that the
// previous version (3291) can open.
namespace SchemaUpgrade {

constexpr int PreviousVersion = 3291;
// Below this the program offers the upgrade when it opens a database.
constexpr int OfferBelow = 3316;
// The open end of a disconnection period in versions below 3316; from 3316 on the same date
// may be a real reconnection day.
inline const QString OldOpenEnd = QStringLiteral("2016-01-01");

// nastr "ver"; 0 when the row or the table is absent.
int version(Database& db);

// Whether opening this database should offer the upgrade.
bool shouldOffer(Database& db);

struct Report {
    int from = 0;
    int to = 0;
    QStringList lines; // what was changed, for the user
};

struct Context {
    // The day the connected flag is brought up to date for and the years around it that a new
    // nastr gets counters for.
    QDate today;
    QString user;           // for the technical-journal row
    // Where the settings file of older versions (Tarvena.ini, with the number counters that
    // now live in nastr) is looked for; the database's folder when empty.
    QString settingsFolder;
};

// The versions the steps yield, oldest first. Each step is one transaction that stores its
// version last, so a failed or killed run leaves the database at the version it had before the
// step.
QList<int> steps();

// Brings the database to Schema::Version in steps, each one transaction; throws TarvenaError
// leaving the version reached so far intact. Twice = once: a database already current is left
// unchanged. Throws Refusal for a database of a newer version or not ours.
Report upgrade(Database& db, Progress& progress);
Report upgrade(Database& db, Progress& progress, const Context& context);

// The question asked when a database below 3316 is opened.
QString offerQuestion();
// What the office is told when another copy is connected to the database to be converted; at
// start-up the program then ends, from the menu the operation does.
enum class Moment { Startup, Command };
QString connectedMessage(Moment moment);

// Upgrades the database file at `path` while no other copy is connected, itself registered as a
// connected copy meanwhile. Throws Refusal (not a database of ours, an old Jet file, other copies
// connected, read-only) and TarvenaError as upgrade() does.
Report upgradeFile(const QString& path, Progress& progress, const Context& context, Moment moment);

// Opening a database: when it is ours and below 3316, asks offerQuestion() (Yes/No/Cancel).
// Yes upgrades it (upgradeFile), No leaves it as it is, Cancel asks the caller to give up the
// opening. A file that is not ours, or not readable, is NotNeeded: the opening reports it.
enum class Offer { NotNeeded, Upgraded, Declined, Cancelled };
struct OfferOutcome {
    Offer offer = Offer::NotNeeded;
    Report report;
};
OfferOutcome offerAtOpening(const QString& path, Prompter& prompter, Progress& progress, const Context& context,
                            Moment moment = Moment::Startup);

// Writes a copy of the database in the layout of version 3291 to `targetPath`, which must not
// exist; the database itself is not changed. The copy appears whole or not at all. Throws Refusal
// (target exists, source not current) and TarvenaError.
Report downgrade(Database& db, const QString& targetPath, Progress& progress, const Context& context);

} // namespace SchemaUpgrade
