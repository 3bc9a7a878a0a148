#pragma once

#include <QString>
#include <QStringList>

class Database;

// The engine's own view of a database file: its consistency checks, index rebuilds and the
// rewrite that compacts it. Kept here so that the rest of the program names no engine pragma.
namespace FileCheck {
enum class Depth { Quick, Full };

// What the engine finds wrong with the file, one finding a line; empty when the file is sound.
// A file the engine cannot even read gives the driver's text as its only finding. Never throws.
QStringList findings(Database& db, Depth depth);

// The indexes named by findings that concern index contents alone (rows missing from an index,
// entries an index should not hold, a wrong count of entries); empty when any finding concerns
// more than an index: such damage is not mended by rebuilding indexes.
QStringList damagedIndexesOnly(const QStringList& findings);

// Rebuilds the named indexes inside the caller's transaction. Throws DbError.
void rebuildIndexes(Database& db, const QStringList& indexes);

// Rewrites the file in place without free pages; the engine's journal makes the rewrite all or
// nothing. Needs no transaction open on the connection. Throws DbError.
void compact(Database& db);
} // namespace FileCheck
