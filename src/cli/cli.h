#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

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

int init(CliContext& c);
int info(CliContext& c);
int connections(CliContext& c);
int demo(CliContext& c);

// Takes "--name value" out of args; empty when absent. Sets ok=false when the value is missing.
QString takeOption(QStringList& args, const QString& name, bool* ok);
bool takeFlag(QStringList& args, const QString& name);
} // namespace Cli
