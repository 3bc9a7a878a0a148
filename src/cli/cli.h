#pragma once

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
// Opens the database as a connected copy named "cli". Throws Refusal.
std::unique_ptr<DatabaseSession> openSession(CliContext& c, const QString& path);

// Takes "--name value" out of args; empty when absent. Sets ok=false when the value is missing.
QString takeOption(QStringList& args, const QString& name, bool* ok);
bool takeFlag(QStringList& args, const QString& name);
} // namespace Cli
