#pragma once

#include <QString>

class DatabaseSession;
class Progress;

// One level of undo: a whole-file snapshot VevoR.tmp taken before a changing operation, put back
// by undo (keeping the state it replaced in VevoR1.tmp for redo). Copies go through SQLite's
// backup API on the open connection, never by copying files over a live database. The state
// (Otkat/but, Otkat/hint) lives in the database folder's Tarvena.ini so that every workstation
// sees it.
namespace Undo {
// Takes the snapshot when undo is switched on for the session and this copy is alone on the
// database; returns false (and does nothing) otherwise. On success stores the hint. Throws
// TarvenaError when the snapshot cannot be written (disk full): the operation must not go on.
bool snapshot(DatabaseSession& session, const QString& hint, Progress& progress);

// Both throw Refusal with the exclusive-access message (undo wording) when other copies are
// connected, or when there is nothing to undo / redo.
void undo(DatabaseSession& session, Progress& progress);
void redo(DatabaseSession& session, Progress& progress);

bool canUndo(const DatabaseSession& session);   // Otkat/but
QString hint(const DatabaseSession& session);    // Otkat/hint, default "Отменить последнее действие"
} // namespace Undo
