#pragma once

#include <QString>

class DatabaseSession;
class Progress;
class Prompter;

// The backup copy Rezerv/VevoR.mdb beside the database: a whole copy made through SQLite's
// backup API while this copy is alone on the database.
namespace BackupCopy {
QString folder(const DatabaseSession& session); // the database folder + "Rezerv/"

// Whether closing the database should offer to update the copy: the folder exists, the setting
// asks for it, something was stored since the opening and no other copy is connected.
bool shouldOffer(const DatabaseSession& session, bool remindSetting);

// "Обновить резервную копию": copies the open database over the backup copy, writes the
// technical-journal row (code 2) and the journal line. When the backup copy holds more clients
// or payments than the database, asks first (naming both counts) and leaves the copy alone
// unless the answer is Yes; returns whether the copy was written. Throws Refusal when other
// copies are connected and TarvenaError when the copy cannot be written (the old copy stays
// intact).
bool update(DatabaseSession& session, Progress& progress, Prompter& prompter);

// The question asked before a backup copy with more rows is replaced; empty when it holds no
// more clients and no more payments than the database (or cannot be read as a database).
QString shrinkWarning(DatabaseSession& session);
} // namespace BackupCopy
