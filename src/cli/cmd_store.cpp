// init, info, connections: the database of the program folder and who is connected to it.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


namespace {

// Cli::databasePath takes --db out of c.args and sets ok to false when --db has no value, so
// anything still left over is an unknown argument and gives usage. When the file is missing it is
// created. Otherwise it is opened through Cli::openSession, so a file that is not a database is
// refused rather than overwritten. Either way the absolute path is printed.
int init(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli init [--db PATH]\n";
        return Cli::Usage;
    }
    if (!QFileInfo::exists(path)) {
        // A database that vanished beside its backup copy is restored, not replaced by an empty
        // one that the next update would copy over the backup.
        const QString backup = QFileInfo(path).absolutePath() + QStringLiteral("/Rezerv/") + DatabaseSession::fileName();
        // The question is asked only when a file named DatabaseSession::fileName() exists in the
        // Rezerv folder beside the database. Any answer but Yes throws Refusal, so no file is
        // created. With neither --yes nor --no, the command-line prompter itself refuses with the
        // question text.
        if (QFileInfo::exists(backup)
            && c.prompter.ask(QStringLiteral("Файла базы ") + QDir::toNativeSeparators(path)
                                  + QStringLiteral(" нет, но есть резервная копия ") + QDir::toNativeSeparators(backup)
                                  + QStringLiteral(". Создать новую пустую базу?"),
                              Prompter::Choices::YesNo)
                != Prompter::Answer::Yes)
            throw Refusal(QStringLiteral("Новая база не создана: рядом есть резервная копия ")
                          + QDir::toNativeSeparators(backup)
                          + QStringLiteral(". Восстановите базу из неё или подтвердите создание ключом --yes."));
        // The file is created at the path as given; the path printed below is made absolute.
        DatabaseSession::createDatabase(path);
    } else
        Cli::openSession(c, path); // an existing file must be a database of ours
    c.out << QFileInfo(path).absoluteFilePath() << "\n";
    return Cli::Done;
}

int info(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // --json is taken here too, after the command, and before the leftover check so it does not
    // count as an unexpected argument. It sets c.json just as the global flag does.
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli info [--json] [--db PATH]\n";
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The connected copies are read while this command's own session is open.
    const QList<ConnectedCopy> copies = LockRegistry::connected(s->folder());
    if (c.json) {
        QJsonArray conns;
        for (const ConnectedCopy& cc : copies)
            conns.append(QJsonObject{{QStringLiteral("computer"), cc.computer},
                                     {QStringLiteral("user"), cc.user},
                                     {QStringLiteral("program"), cc.program},
                                     {QStringLiteral("pid"), cc.pid}});
        // JSON carries the full list of connections, each with computer, user, program and pid.
        // The text form below gives only their count and leaves the list to the connections
        // command.
        const QJsonObject o{{QStringLiteral("database"), s->path()},
                            {QStringLiteral("ver"), s->version()},
                            {QStringLiteral("clients"), s->clientCount()},
                            {QStringLiteral("login"), s->loginNumber()},
                            {QStringLiteral("connections"), conns}};
        c.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        // One "key<TAB>value" line per field, in the same order as the JSON keys.
        c.out << "database\t" << s->path() << "\nver\t" << s->version() << "\nclients\t" << s->clientCount()
              << "\nlogin\t" << s->loginNumber() << "\nconnections\t" << copies.size() << "\n";
    }
    return Cli::Done;
}

int connections(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli connections [--db PATH]\n";
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // One tab-separated line per connected copy: computer, user, program, pid. There is no header,
    // and nothing is printed when the list is empty.
    for (const ConnectedCopy& cc : LockRegistry::connected(s->folder()))
        c.out << cc.computer << "\t" << cc.user << "\t" << cc.program << "\t" << cc.pid << "\n";
    return Cli::Done;
}

// Each Registration is a namespace-scope object whose constructor enters the name, handler and
// usage line into the command registry during static initialization, so main can find the command
// by name; the usage line appears as written in the command list.
const Cli::Registration regInit(QStringLiteral("init"), &init,
                                "init [--db PATH]             create the database when missing; print its path");
const Cli::Registration regInfo(QStringLiteral("info"), &info,
                                "info [--json] [--db PATH]    database path, version, clients, login number, connections");
const Cli::Registration regConnections(QStringLiteral("connections"), &connections,
                                       "connections [--db PATH]      the copies connected to the database, one per line");

} // namespace
