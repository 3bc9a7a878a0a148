#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class Progress;

// Brings an old Jet (Access) database file over into a new database of the program. Every user
// table is read; the tables and columns the program knows (in any letter case) get the program's
// own kinds, other tables and columns keep their Jet types, the work tables are left out. Keys
// keep their values, texts and memos come over whole, NULL stays apart from empty text, amounts
// exactly, dates from the stored day number.
namespace JetImport {

// By the file's header, not its name.
bool isJetFile(const QString& path);

struct TableReport {
    QString name;
    qint64 read = 0;      // rows read from the old file
    qint64 written = 0;   // rows written to the new one
    QStringList notes;    // values converted to another kind or kept as they were, skipped tables
};

struct Report {
    QList<TableReport> tables;
    QStringList lines;    // the whole run: source, target, totals, what the upgrade did
};

// Imports `mdbPath` into a NEW database file `targetPath` (refused when it exists): one
// transaction into a temporary file beside the target, then the schema upgrade, then the file
// takes its final name. Throws Refusal (bad input, target exists, cancelled) or TarvenaError;
// nothing is left at targetPath on failure, and the old file is only read.
Report importFile(const QString& mdbPath, const QString& targetPath, Progress& progress);

// The report as plain text lines, for a terminal or a window: one line per table with its
// counts, its notes below it, then the lines of the run.
QStringList describe(const Report& report);

} // namespace JetImport
