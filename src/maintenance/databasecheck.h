#pragma once

#include <QString>
#include <QStringList>

class DatabaseSession;
class Progress;

// "Проверить базу": looks for the usual damage in the open database, repairs what statements can
// repair and lists the rest in the check log error.txt of the program folder.
namespace DatabaseCheck {

struct Report {
    QStringList log;      // the lines written to the check log
    bool damaged = false; // the engine found the file damaged: nothing was repaired
    QString logPath;
    QString message;      // the closing notice when nothing was logged, else empty
};

QString logFileName();         // "error.txt"
QString nothingFoundMessage(); // "Предположительно, ошибок не найдено. …"

// Runs on the open database while others work on it; no right is needed. The engine's quick
// check comes first: a damaged file gets no repair statement, only its findings in the log.
// Otherwise every repair runs in one transaction, and the log is rewritten after the commit
// (never half-written); then the journal line and the technical-journal row (code 6). The bar
// goes through the positions of the checks. Throws DbError (nothing is then repaired) and
// TarvenaError when the log cannot be written (the repairs stay).
Report run(DatabaseSession& session, Progress& progress);
} // namespace DatabaseCheck
