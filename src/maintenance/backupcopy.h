#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;

// The backup copy Rezerv/VevoR.mdb beside the database: a whole copy made through SQLite's
// backup API while this copy is alone on the database.
namespace BackupCopy {
QString folder(const DatabaseSession& session); // the database folder + "Rezerv/"
QString folderOf(const QString& databaseFolder); // the same for a database folder given with "/"

// The refusal when the backup folder is missing (every command but the restore needs it).
QString missingFolderMessage();
// The refusal when a workstation has the backup copy open: it is then neither written nor packed.
QString copyInUseMessage();
// The refusal when other workstations are connected to the database being copied.
QString databaseInUseMessage();
// Throws Refusal with missingFolderMessage() when the session's backup folder does not exist.
void requireFolder(const DatabaseSession& session);

// Whether closing the database should offer to update the copy: the folder exists, the setting
// asks for it, something was stored since the opening and no other copy is connected.
bool shouldOffer(const DatabaseSession& session, bool remindSetting);

// "Обновить резервную копию": copies the open database over the backup copy, writes the
// technical-journal row (code 2) and the journal line. When the backup copy holds more clients
// or payments than the database, asks first (naming both counts) and leaves the copy alone
// unless the answer is Yes; returns whether the copy was written. Throws Refusal when the backup
// folder is missing, other copies are connected to the database or a workstation has the backup
// copy open, and TarvenaError when the copy cannot be written (the old copy stays intact).
bool update(DatabaseSession& session, Progress& progress, Prompter& prompter);

// The question asked before a backup copy with more rows is replaced; empty when it holds no
// more clients and no more payments than the database (or cannot be read as a database).
QString shrinkWarning(DatabaseSession& session);

// The offer made before imports, mass changes, merges and repairs: asked only when the backup
// folder exists. Yes updates the copy first; a Yes whose update fails is told and stops the
// caller, which must not go on without the copy the user asked for.
enum class OfferWording {
    Operation, // "В случае неудачного окончания операции…"
    Import,    // "В случае неудачного окончания импорта…"
};
// Returns false when the caller must stop (Cancel, or the update failed).
bool offerUpdate(DatabaseSession& session, Prompter& prompter, Progress& progress, OfferWording wording,
                 bool warnOfBrokenDatabase = false);
QString offerQuestion(OfferWording wording, bool warnOfBrokenDatabase);

// The folder named after the moment, in the database folder, that receives a dated copy.
QString datedFolder(const DatabaseSession& session, const QDateTime& moment);

// "Скопировать базу по состоянию на сегодня ": copies the open database into a new dated folder
// (technical-journal row 4, journal line) and returns the copy's path. Throws Refusal when other
// copies are connected and TarvenaError when the copy cannot be written.
QString copyDated(DatabaseSession& session, Progress& progress, Prompter& prompter);

// "Перейти на резервную копию" (administrator only): checks that the backup copy is a whole
// database of ours, asks, keeps the database as it is now as a dated copy and then puts the
// backup copy in its place through the open connection. Returns false when the answer was not
// Yes, else the path of the dated copy that keeps the replaced database. Throws Refusal (missing
// folder or copy, a copy that is damaged, empty, of the old format or not ours, other copies
// connected, no right, a read-only opening) and TarvenaError when a copy fails — the database is
// then unchanged.
std::optional<QString> switchToCopy(DatabaseSession& session, Prompter& prompter, Progress& progress);

// Empty when the file at `path` is a whole database of ours (it passes quick_check), else why not,
// for the user.
QString fileVerdict(const QString& path);

// "Свойства резервной копии": the copy's size in kilobytes and its last-write time, or that it is
// missing.
QString describe(const QString& databaseFolder);
} // namespace BackupCopy
