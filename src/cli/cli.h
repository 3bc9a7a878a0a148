#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>

class DatabaseSession;
class Prompter;

// What every command of tarvena-cli gets: the program folder, the global flags and the
// remaining arguments. A command returns the process exit code: 0 done, 1 refused (the message
// on standard error), 2 usage error.
struct CliContext {
    QString programFolder;
    QString user;
    bool yes = false;   // answer questions with Yes
    bool json = false;
    bool undo = false;  // take the undo snapshot before a change, as the windows do with undo on
    QStringList args;   // after the command name
    QTextStream& out;
    QTextStream& err;
    Prompter& prompter;
};

namespace Cli {
enum Exit { Done = 0, Refused = 1, Usage = 2 };

using Command = int (*)(CliContext&);
// Commands register themselves from their own files:
//     static const Cli::Registration reg(u"init"_s, &init, "init   create the home database");
struct Registration {
    Registration(const QString& name, Command command, const char* usageLine);
};
Command find(const QString& name);
QString usage();

// The database a command works on: --db PATH (taken out of the arguments), else the one the
// program would open at start. Sets ok=false when --db has no value.
QString databasePath(CliContext& c, bool* ok);

// A run that changes the database is one session of the journal, "Начал сеанс…" at its opening
// and "Закончил сеанс…" at its end, as a window's is; a run that changes nothing (it only reads,
// or it was refused) writes no session lines. Whether it changed anything is known at the end:
// the deleter then writes the start line with the moment of the opening, and the end line.
struct SessionEnd {
    QString startLine;   // empty: nobody logged in
    QDateTime openedAt;
    void operator()(DatabaseSession* session) const;
};
using Session = std::unique_ptr<DatabaseSession, SessionEnd>;
// Opens the database as a connected copy named "cli" and logs in. Throws Refusal.
Session openSession(CliContext& c, const QString& path);

// Takes "--name value" out of args; empty when absent. Sets ok=false when the value is missing.
QString takeOption(QStringList& args, const QString& name, bool* ok);
bool takeFlag(QStringList& args, const QString& name);
} // namespace Cli
