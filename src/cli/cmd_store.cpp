// init, info, connections: the database of the program folder and who is connected to it.
#include "cli/cli.h"

#include "common/errors.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/programfolder.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The database a command works on: --db PATH, else the one the program would open at start.
QString databasePath(CliContext& c, bool* ok)
{
    const QString explicitPath = Cli::takeOption(c.args, QStringLiteral("--db"), ok);
    if (!explicitPath.isEmpty())
        return QFileInfo(explicitPath).isDir() ? explicitPath + QStringLiteral("/VevoR.mdb") : explicitPath;
    const SettingsFile ini(c.programFolder + QStringLiteral("Tarvena.ini"));
    return StartupOpening::chosenFolder(ini, c.programFolder) + DatabaseSession::fileName();
}

std::unique_ptr<DatabaseSession> openSession(CliContext& c, const QString& path)
{
    SessionOptions o;
    o.programFolder = c.programFolder;
    o.user = c.user;
    o.program = QStringLiteral("tarvena-cli");
    return DatabaseSession::open(path, o);
}

} // namespace

int Cli::init(CliContext& c)
{
    bool ok = true;
    const QString path = databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli init [--db PATH]\n";
        return Usage;
    }
    if (!QFileInfo::exists(path))
        DatabaseSession::createDatabase(path);
    else
        openSession(c, path); // an existing file must be a database of ours
    c.out << QFileInfo(path).absoluteFilePath() << "\n";
    return Done;
}

int Cli::info(CliContext& c)
{
    bool ok = true;
    const QString path = databasePath(c, &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli info [--json] [--db PATH]\n";
        return Usage;
    }
    auto s = openSession(c, path);
    const QList<ConnectedCopy> copies = LockRegistry::connected(s->folder());
    if (c.json) {
        QJsonArray conns;
        for (const ConnectedCopy& cc : copies)
            conns.append(QJsonObject{{QStringLiteral("computer"), cc.computer},
                                     {QStringLiteral("user"), cc.user},
                                     {QStringLiteral("program"), cc.program},
                                     {QStringLiteral("pid"), cc.pid}});
        const QJsonObject o{{QStringLiteral("database"), s->path()},
                            {QStringLiteral("ver"), s->version()},
                            {QStringLiteral("clients"), s->clientCount()},
                            {QStringLiteral("login"), s->loginNumber()},
                            {QStringLiteral("connections"), conns}};
        c.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        c.out << "database\t" << s->path() << "\nver\t" << s->version() << "\nclients\t" << s->clientCount()
              << "\nlogin\t" << s->loginNumber() << "\nconnections\t" << copies.size() << "\n";
    }
    return Done;
}

int Cli::connections(CliContext& c)
{
    bool ok = true;
    const QString path = databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli connections [--db PATH]\n";
        return Usage;
    }
    auto s = openSession(c, path);
    for (const ConnectedCopy& cc : LockRegistry::connected(s->folder()))
        c.out << cc.computer << "\t" << cc.user << "\t" << cc.program << "\t" << cc.pid << "\n";
    return Done;
}
