#pragma once

#include <QString>

class Database;
class DatabaseSession;
class Progress;
class Prompter;

// One level of undo: a whole-file snapshot VevoR.tmp taken before a changing operation, put back
// by undo (keeping the state it replaced in VevoR1.tmp for redo). Copies go through SQLite's
// backup API on the open connection, never by copying files over a live database. The state
// (Otkat/but, Otkat/hint, and when and by whom the snapshot was taken) lives in the database
// folder's Tarvena.ini so that every workstation sees it.
namespace Undo {
inline QString snapshotFileName() { return QStringLiteral("VevoR.tmp"); }
inline QString redoFileName() { return QStringLiteral("VevoR1.tmp"); }

// Takes the snapshot when undo is switched on for the session, the database is writable and
// this copy is alone on it; returns false (and does nothing) otherwise. On success stores the
// hint and clears the redo state. Throws TarvenaError when the snapshot cannot be written
// (disk full): the previous snapshot is then left as it was, and the operation must not go on.
bool snapshot(DatabaseSession& session, const QString& hint, Progress& progress);

// Undo asks "Отменить последнее действие: <hint>?" (telling first about journal lines other
// workstations wrote after the snapshot, which the undo takes back too) and returns false when
// the answer is no. Redo asks likewise. Both throw Refusal with the exclusive-access message
// (undo wording) when other copies are connected, and Refusal when there is nothing to undo /
// redo; TarvenaError when a copy fails (the database is then unchanged). The connection stays
// open: its work tables survive, and other copies that open the file see the restored data.
bool undo(DatabaseSession& session, Prompter& prompter, Progress& progress);
bool redo(DatabaseSession& session, Prompter& prompter, Progress& progress);

// Undo is available after a snapshot (Otkat/but) and, until the database is closed, after a
// redo.
bool canUndo(DatabaseSession& session);
// Redo is available only until the database that was undone is closed.
bool canRedo(const DatabaseSession& session);
QString hint(const DatabaseSession& session);    // Otkat/hint, default "Отменить последнее действие"

// Whole-file copies through the backup API, for every operation that copies or replaces a
// live database. copyDatabase writes a temporary file beside `target` and renames it over
// `target` only when complete; restoreDatabase replaces the main database of `db` with the
// file `source` in one transaction (it fails, changing nothing, while a statement of `db` is
// still reading). Both throw TarvenaError and advance the progress bar.
void copyDatabase(Database& db, const QString& target, Progress& progress);
void restoreDatabase(Database& db, const QString& source, Progress& progress);
} // namespace Undo
