#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "maintenance/jetimport.h"
#include "maintenance/schemaupgrade.h"
#include "safety/journal.h"
#include "safety/users.h"
#include "store/databasesession.h"
#include "store/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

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
    QString text = QStringLiteral("usage: tarvena-cli [--home DIR] [--user NAME] [--yes|--no] [--json] [--undo] COMMAND [ARGS]\n"
                                         "  --undo  take the undo snapshot before a change (as with undo switched on)\ncommands:\n");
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

namespace {
// The clock of a run: the system's, except while the start of the session is written at the end
// of the run with the moment of its opening (so that the journal, read by time, shows it first).
class RunClock : public Clock {
public:
    QDateTime now() const override { return pinned.isValid() ? pinned : Clock::system().now(); }
    QDateTime pinned;
};

RunClock& runClock()
{
    static RunClock clock;
    return clock;
}
} // namespace

void Cli::SessionEnd::operator()(DatabaseSession* session) const
{
    if (session && !startLine.isEmpty() && session->flags().dataChanged) {
        runClock().pinned = openedAt;
        Journal::write(*session, startLine);
        runClock().pinned = QDateTime();
        Journal::write(*session, QStringLiteral("Закончил сеанс индентификатор ") + QString::number(session->loginNumber()));
    }
    delete session;
}

Cli::Session Cli::openSession(CliContext& c, const QString& path)
{
    SessionOptions o;
    o.programFolder = c.programFolder;
    o.program = QStringLiteral("cli"); // the lock file keeps 8 bytes of the program name
    o.clock = &runClock();
    const QDateTime openedAt = runClock().now();
    if (JetImport::isJetFile(path))
        throw Refusal(QStringLiteral("Файл ") + QDir::toNativeSeparators(path)
                      + QStringLiteral(" - база старого формата (Access/Jet); файл не изменён. Её можно перенести в новую "
                                       "базу программы: tarvena-cli import-jet \"%1\" --to НОВЫЙ_ФАЙЛ")
                            .arg(QDir::toNativeSeparators(path)));
    // A database of an older version is offered the upgrade before it is opened.
    SchemaUpgrade::Context upgradeContext;
    upgradeContext.today = runClock().today();
    upgradeContext.user = c.user;
    const SchemaUpgrade::OfferOutcome offer =
        SchemaUpgrade::offerAtOpening(path, c.prompter, Progress::none(), upgradeContext, SchemaUpgrade::Moment::Command);
    Session session(DatabaseSession::open(path, o).release());
    if (offer.offer == SchemaUpgrade::Offer::Upgraded) {
        for (const QString& line : offer.report.lines)
            c.err << line << "\n";
        Journal::write(*session, QStringLiteral("Преобразование базы под новую версию"));
    }
    session->flags().undoEnabled = c.undo;
    // A settings file the program will not touch reads as defaults: say so, it may change which
    // database is opened.
    if (const QString problem = IniFile::problem(c.programFolder + QStringLiteral("Tarvena.ini")); !problem.isEmpty())
        c.err << problem << "\n";
    // Said before anything else: a writing command will be refused, and this is why.
    if (const QString notice = session->readOnlyNotice(); !notice.isEmpty())
        c.err << notice << "\n";
    // A command obeys the rights of whoever logs in here, exactly as the windows do.
    if (!Users::askPasswordAtStart(*session)) {
        Users::logInWithoutPassword(*session, Users::SessionLine::Omit);
        session.get_deleter() = SessionEnd{QStringLiteral("Начал сеанс индентификатор ") + QString::number(session->loginNumber()),
                                           openedAt};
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
    // After repeated failures the log-in waits; a script is told why it is slow.
    QTextStream& err = c.err;
    Users::setSleeper([&err](int ms) {
        err << QStringLiteral("После неудачных попыток входа вход задержан на %1 с.").arg(double(ms) / 1000.0) << "\n";
        err.flush();
        QThread::msleep(ulong(ms));
    });
    Users::logIn(*session, c.user, password, Users::SessionLine::Omit);
    session.get_deleter() = SessionEnd{QStringLiteral("Начал сеанс"), openedAt};
    return session;
}
