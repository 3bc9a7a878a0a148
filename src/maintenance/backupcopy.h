#pragma once

#include <QString>

class DatabaseSession;
class Progress;

// The backup copy Rezerv/VevoR.mdb beside the database: a whole copy made through SQLite's
// backup API while this copy is alone on the database.
namespace BackupCopy {
QString folder(const DatabaseSession& session); // the database folder + "Rezerv/"

// Whether closing the database should offer to update the copy: the folder exists, the setting
// asks for it, something was stored since the opening and no other copy is connected.
bool shouldOffer(const DatabaseSession& session, bool remindSetting);

// "Обновить резервную копию": copies the open database over the backup copy, writes the
// technical-journal row (code 2) and the journal line. Throws Refusal when other copies are
// connected and TarvenaError when the copy cannot be written (the old copy stays intact).
void update(DatabaseSession& session, Progress& progress);
} // namespace BackupCopy
