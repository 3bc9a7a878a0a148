// backup update|archive|list|restore|switch|dated|info: the backup copy, its archives and dated copies.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backuparchive.h"
#include "maintenance/backupcopy.h"
#include "store/databasesession.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Passes everything on, but shows errors at once on standard error: a restore goes on after a
// missing entry, and the script should see it where it happened.
class ErrorEchoingPrompter : public Prompter {
public:
    // Wraps the command's prompter. Questions, information, file choices, text input and month
    // choices all go to the inner prompter unchanged; only errors are diverted.
    ErrorEchoingPrompter(Prompter& inner, QTextStream& err) : m_inner(inner), m_err(err) {}
    Answer ask(const QString& text, Choices choices) override { return m_inner.ask(text, choices); }
    Answer askWithDefault(const QString& text, Choices choices, Answer defaultAnswer) override
    {
        return m_inner.askWithDefault(text, choices, defaultAnswer);
    }
    void inform(const QString& text) override { m_inner.inform(text); }
    // Errors are not passed to the inner prompter. Each one is written to standard error and
    // flushed at once, so it appears at the point in the run where it happened, and the count
    // grows by one.
    void error(const QString& text) override
    {
        m_err << text << '\n';
        m_err.flush();
        ++errors;
    }
    QString chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed) override
    {
        return m_inner.chooseOpenFile(caption, filter, proposed);
    }
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override
    {
        return m_inner.askText(prompt, proposed);
    }
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override
    {
        return m_inner.chooseMonth(proposed, minYear, maxYear);
    }
    // The number of error messages written so far, starting at 0.
    int errors = 0;

private:
    Prompter& m_inner;
    QTextStream& m_err;
};

// Writes the usage line to standard error and returns exit code 2, so each command can end with a
// single return of this call.
int usage(CliContext& c, const char* line)
{
    c.err << "usage: tarvena-cli " << line << '\n';
    return Cli::Usage;
}

// The absolute folder of the database file with a trailing slash: "C:/data/base.mdb" gives
// "C:/data/". A relative path is resolved against the current directory.
QString databaseFolder(const QString& databasePath)
{
    return QFileInfo(databasePath).absolutePath() + u'/';
}

// The arguments are checked before a session is opened, so a usage error never opens the database.
// A false result from the update becomes a Refusal (exit 1). On success, the path of the backup
// copy is printed with the platform's separators.
int update(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup update [--db PATH]");
    auto s = Cli::openSession(c, path);
    if (!BackupCopy::update(*s, Progress::none(), c.prompter))
        throw Refusal(QStringLiteral("Резервная копия не обновлена."));
    c.out << QDir::toNativeSeparators(BackupCopy::folder(*s) + DatabaseSession::fileName()) << '\n';
    return Cli::Done;
}

// --db and --to are both taken out before the check for leftover arguments, so they may come in
// either order. The value of --to is passed on as given, and is empty when absent.
int archive(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString to = Cli::takeOption(c.args, QStringLiteral("--to"), &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup archive [--to DIR] [--db PATH]");
    auto s = Cli::openSession(c, path);
    ErrorEchoingPrompter prompter(c.prompter, c.err);
    const auto written = BackupArchive::archive(*s, to, prompter, Progress::none());
    // An empty result means the archiving did not take place; otherwise the path of the written
    // archive is printed.
    if (!written)
        throw Refusal(QStringLiteral("Архивирование отменено."));
    c.out << QDir::toNativeSeparators(written->path) << '\n';
    return Cli::Done;
}

// Needs no database or session. Without --to it looks in the archive folder of the program folder,
// otherwise in the archive folder on DIR. An empty list is a refusal whose message names that
// folder.
int list(CliContext& c)
{
    bool ok = true;
    const QString to = Cli::takeOption(c.args, QStringLiteral("--to"), &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup list [--to DIR]");
    const QString folder = to.isEmpty() ? BackupArchive::folder(c.programFolder) : BackupArchive::folderOn(to);
    const QStringList archives = BackupArchive::list(folder);
    if (archives.isEmpty())
        throw Refusal(BackupArchive::noArchivesMessage(folder));
    for (const QString& a : archives)
        c.out << QDir::toNativeSeparators(a) << '\n';
    return Cli::Done;
}

// Exactly one argument, the archive, must remain once --db is taken out. A relative archive path
// is made absolute against the current directory before checking that it is an existing file.
int restore(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || c.args.size() != 1)
        return usage(c, "backup restore ARCHIVE [--yes|--no] [--db PATH]");
    const QString archivePath = QFileInfo(c.args.first()).absoluteFilePath();
    if (!QFileInfo(archivePath).isFile())
        throw Refusal(QStringLiteral("Архив ") + QDir::toNativeSeparators(archivePath) + QStringLiteral(" не найден."));
    ErrorEchoingPrompter prompter(c.prompter, c.err);
    // The restore never touches the working database, which may well be the file that was lost.
    const BackupArchive::Restored restored =
        BackupArchive::restore(databaseFolder(path), archivePath, prompter, Progress::none());
    // Prints one line per name the restore wrote. Messages about entries it could not restore have
    // already gone to standard error through the wrapping prompter.
    for (const QString& name : restored.written)
        c.out << name << '\n';
    return Cli::Done;
}

// Named switchOver because switch is a C++ keyword. An empty result is refused with the message
// that the database was not changed; otherwise the path that switchToCopy reports as kept is
// printed.
int switchOver(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup switch --yes|--no [--db PATH]");
    auto s = Cli::openSession(c, path);
    const std::optional<QString> kept = BackupCopy::switchToCopy(*s, c.prompter, Progress::none());
    if (!kept)
        throw Refusal(QStringLiteral("Переход на резервную копию не выполнен, база не изменена."));
    c.out << QDir::toNativeSeparators(*kept) << '\n';
    return Cli::Done;
}

// Prints the path that copyDated returns, with the platform's separators; there is no other
// output.
int dated(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup dated [--db PATH]");
    auto s = Cli::openSession(c, path);
    c.out << QDir::toNativeSeparators(BackupCopy::copyDated(*s, Progress::none(), c.prompter)) << '\n';
    return Cli::Done;
}

// Works from the folder of the database path alone, without opening a session or logging in, and
// prints the description exactly as BackupCopy builds it.
int info(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, "backup info [--db PATH]");
    c.out << BackupCopy::describe(databaseFolder(path)) << '\n';
    return Cli::Done;
}

// Each registration runs during static initialisation and ties a two-word command name to its
// function. The text passed with it is the line shown in the usage list.
const Cli::Registration regUpdate(QStringLiteral("backup update"), &update,
                                  "backup update                 copy the database over its backup copy Rezerv/VevoR.mdb");
const Cli::Registration regArchive(QStringLiteral("backup archive"), &archive,
                                   "backup archive [--to DIR]     pack the backup copy and settings into DIR/Arhi/Tarvena_*.zip");
const Cli::Registration regList(QStringLiteral("backup list"), &list,
                                "backup list [--to DIR]        the archives of the archive folder");
const Cli::Registration regRestore(QStringLiteral("backup restore"), &restore,
                                   "backup restore ARCHIVE        unpack an archive into the backup folder and settings");
const Cli::Registration regSwitch(QStringLiteral("backup switch"), &switchOver,
                                  "backup switch                 put the backup copy in place of the database");
const Cli::Registration regDated(QStringLiteral("backup dated"), &dated,
                                 "backup dated                  copy the database into a folder named after now");
const Cli::Registration regInfo(QStringLiteral("backup info"), &info,
                                "backup info                   size and date of the backup copy");

} // namespace
