#include "cli/cli.h"

#include "common/errors.h"
#include "safety/users.h"
#include "store/databasesession.h"
#include "store/inifile.h"

#include <QFileInfo>

#include <iostream>
#include <map>
#include <string>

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
    o.program = QStringLiteral("cli"); // the lock file keeps 8 bytes of the program name
    std::unique_ptr<DatabaseSession> session = DatabaseSession::open(path, o);
    // A settings file the program will not touch reads as defaults: say so, it may change which
    // database is opened.
    if (const QString problem = IniFile::problem(c.programFolder + QStringLiteral("Tarvena.ini")); !problem.isEmpty())
        c.err << problem << "\n";
    // Said before anything else: a writing command will be refused, and this is why.
    if (const QString notice = session->readOnlyNotice(); !notice.isEmpty())
        c.err << notice << "\n";
    // A command obeys the rights of whoever logs in here, exactly as the windows do.
    if (!Users::askPasswordAtStart(*session)) {
        Users::logInWithoutPassword(*session);
        return session;
    }
    if (c.user.isEmpty())
        throw Refusal(QStringLiteral("База запрашивает пароль при входе: укажите --user ИМЯ, а пароль передайте в переменной "
                                     "окружения TARVENA_PASSWORD или строкой стандартного ввода."));
    QString password;
    if (qEnvironmentVariableIsSet("TARVENA_PASSWORD")) {
        password = qEnvironmentVariable("TARVENA_PASSWORD");
    } else {
        // std::cin, not a QTextStream: a command may read the following lines itself.
        std::string line;
        std::getline(std::cin, line);
        password = QString::fromStdString(line);
        if (password.endsWith(u'\r'))
            password.chop(1);
    }
    Users::logIn(*session, c.user, password);
    return session;
}
