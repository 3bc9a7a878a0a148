#pragma once

#include <QString>

class DatabaseSession;

// The action journal: one line in the table wint for every noteworthy event, with the time to
// the millisecond, the current user and the computer; while logging is on, the same line is also
// appended to Reestr.log in the program folder, kept under its size limit. Writing a line never
// fails towards the caller.
namespace Journal {
void write(DatabaseSession& session, const QString& event);

// The technical journal (table tehno): one row per maintenance action on a database file, with
// the size of VevoR.mdb at that moment. Codes: 1 conversion, 2 backup copy, 3 archive, 4 dated
// copy, 5 compact, 6 check, 7 reorganize. Throws DbError.
void writeTechnical(DatabaseSession& session, int code, const QString& path);

QString computerName();
} // namespace Journal
