#pragma once

#include <QString>
#include <QStringList>

class DatabaseSession;
class Progress;
class Prompter;

// "Сжать и восстановить базу": a chosen database file is checked by the engine and rewritten in
// place without free pages. Damage confined to indexes is mended by rebuilding them; any other
// damage leaves the file exactly as it was.
namespace Compaction {

struct Report {
    QString path;                 // the chosen file
    bool done = false;            // false: the user cancelled at the backup question
    qint64 sizeBefore = 0;        // bytes
    qint64 sizeAfter = 0;
    QStringList findings;         // what the engine found before anything was changed
    QStringList rebuiltIndexes;   // indexes rebuilt to mend those findings
    QString message;              // the closing message for the user
};

// The question asked before the open database is compacted or reorganized while its backup
// folder exists.
QString backupQuestion();
QString lockedMessage();          // others work on the chosen file's database
QString failureMessage();         // "Увы, произошла ошибка при сжатии базы. …"
// A size as the messages write it: bytes / 1024 with as many decimals as it needs.
QString kilobytes(qint64 bytes);
// Whether `path` names the file the session has open.
bool isSessionFile(const DatabaseSession& session, const QString& path);

// Compacts `path` (the session's own file or another VevoR.mdb). Needs the administrator
// (refused with the journal line of Part "moving old data"); refuses while other copies work on
// that database. When the file is the open database and its backup folder exists, asks the
// backup question first (Cancel ends, Yes updates the backup copy). Writes the journal line and
// the technical-journal row (code 5) into the session's database. Throws Refusal (rights,
// connected copies, a file that is not ours or is damaged beyond its indexes: the file is then
// byte for byte as before) and TarvenaError.
Report compact(DatabaseSession& session, const QString& path, Prompter& prompter, Progress& progress);
} // namespace Compaction
