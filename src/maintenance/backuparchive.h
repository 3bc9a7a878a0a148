#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class DatabaseSession;
class Progress;
class Prompter;

// Zip archives of the backup copy and the settings and list files, on removable media: written,
// read back and compared before they get their name; restored entry by entry into fixed places,
// never to a path an archive names.
namespace BackupArchive {

// A file that archives carry, in the order they carry them.
struct Entry {
    QString name;
    bool fromBackupFolder = false; // else from the database folder
    enum class Restore { Asked, Unasked, Never } restore = Restore::Unasked;
    QString question;              // for Asked
};
const QList<Entry>& entries();
// The asked entries in the order the restore asks about them.
QStringList askedOrder();

// Arhi/ on the medium the setting names (an empty setting: the program folder), with "/".
QString folderOn(const QString& medium);
QString folder(const QString& programFolder);
// Tarvena_dd_MM_yy_hh-mm-ss.zip
QString fileName(const QDateTime& moment);
// The archives of a folder (Tarvena_*.zip, hidden ones included) as full paths, in the order the
// file system lists them.
QStringList list(const QString& archiveFolder);

QString testFailedMessage();
QString failedMessage();
QString noArchivesMessage(const QString& archiveFolder);
QString restoredMessage();

struct Written {
    QString path;
    QStringList missing; // files of the list that were not there and are not in the archive
};

// Packs the backup copy and the database folder's files into `target`: the archive is written
// under a temporary name, read back entry by entry and compared with its sources, and only then
// renamed to `target`. Throws TarvenaError (nothing is left under `target` or the temporary name).
Written write(const QString& databaseFolder, const QString& target, Progress& progress);

// "Заархивировать на внешний носитель": the checks and question of the command, then write()
// into a new archive on `medium` (empty: the setting), the message, the journal line and the
// technical-journal row 3. nullopt when the question was cancelled. Throws Refusal and
// TarvenaError with the command's messages.
std::optional<Written> archive(DatabaseSession& session, const QString& medium, Prompter& prompter,
                               Progress& progress);

// Empty when every entry of the archive reads back whole (its checksum), no name is there twice
// and none of the names restored is a link or a folder; else why not.
QString test(const QString& archivePath, Progress& progress);

// What a restore did.
struct Restored {
    bool finished = false;       // false: cancelled at a question
    QStringList written;         // entry names written into place
    QStringList imported;        // the import report, when the database entry was of the old format
};

// The accept of the chooser: tests the archive, then asks about and extracts the database into
// the backup folder (created when missing) and the settings and list files into the database
// folder, each through a temporary file. The database entry replaces the backup copy only when
// it is a whole database of ours; an old-format (Jet) one is imported into a new database first. Throws Refusal when the backup copy is open somewhere, the
// archive fails its test or the folder is itself a backup folder; reports a missing or unusable
// entry with prompter.error and goes on.
Restored restore(const QString& databaseFolder, const QString& archivePath, Prompter& prompter, Progress& progress);

} // namespace BackupArchive
