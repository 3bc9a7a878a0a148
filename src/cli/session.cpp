#include "cli/cli.h"

#include "store/databasesession.h"

#include <QFileInfo>

#include <map>

namespace {
struct Entry {
    Cli::Command command;
    QString usageLine;
};

std::map<QString, Entry>& registry()
{
    static std::map<QString, Entry> commands;
    return commands;
}
} // namespace

Cli::Registration::Registration(const QString& name, Command command, const char* usageLine)
{
    registry()[name] = Entry{command, QString::fromUtf8(usageLine)};
}

Cli::Command Cli::find(const QString& name)
{
    const auto it = registry().find(name);
    return it == registry().end() ? nullptr : it->second.command;
}

QString Cli::usage()
{
    QString text = QStringLiteral("usage: tarvena-cli [--home DIR] [--user NAME] [--yes] [--json] COMMAND [ARGS]\ncommands:\n");
    for (const auto& [name, entry] : registry())
        text += QStringLiteral("  ") + entry.usageLine + u'\n';
    return text;
}

QString Cli::databasePath(CliContext& c, bool* ok)
{
    const QString explicitPath = takeOption(c.args, QStringLiteral("--db"), ok);
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).isDir() ? explicitPath + QStringLiteral("/VevoR.mdb") : explicitPath;
    const SettingsFile ini(c.programFolder + QStringLiteral("Tarvena.ini"));
    return StartupOpening::chosenFolder(ini, c.programFolder) + DatabaseSession::fileName();
}

std::unique_ptr<DatabaseSession> Cli::openSession(CliContext& c, const QString& path)
{
    SessionOptions o;
    o.programFolder = c.programFolder;
    o.user = c.user;
    o.program = QStringLiteral("cli"); // the lock file keeps 8 bytes of the program name
    return DatabaseSession::open(path, o);
}
