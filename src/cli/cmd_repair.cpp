// compact, check, reorganize: keeping a database file healthy.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/compaction.h"
#include "maintenance/databasecheck.h"
#include "maintenance/reorganize.h"
#include "store/databasesession.h"
#include "store/programfolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The database the program would open: the session every command of this file runs in.
QString homeDatabase(CliContext& c)
{
    // Copies the context with an empty argument list, so databasePath sees no --db and c.args is
    // left untouched.
    QStringList none;
    CliContext plain{c.programFolder, c.user, c.yes, c.json, c.undo, none, c.out, c.err, c.prompter};
    // ok is not checked: with no arguments there is no option to get wrong.
    bool ok = true;
    return Cli::databasePath(plain, &ok);
}

int compact(CliContext& c)
{
    bool ok = true;
    // --db is taken here rather than through databasePath, because the file worked on is separate
    // from the session's database.
    const QString chosen = Cli::takeOption(c.args, QStringLiteral("--db"), &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli compact [--db PATH]\n";
        return Cli::Usage;
    }
    // An empty --db means the home database, a folder gets VevoR.mdb appended, and anything else
    // is used as a file path.
    const QString path = chosen.isEmpty()                 ? homeDatabase(c)
                         : QFileInfo(chosen).isDir() ? chosen + QStringLiteral("/VevoR.mdb")
                                                          : chosen;
    // The session is always opened on the home database, whichever file is compacted; the target
    // goes to Compaction::compact as path.
    auto session = Cli::openSession(c, homeDatabase(c));
    const Compaction::Report r = Compaction::compact(*session, path, c.prompter, Progress::none());
    // A compaction that did not finish returns Cli::Refused, with the message on the error stream.
    if (!r.done) {
        c.err << "Сжатие отменено.\n";
        return Cli::Refused;
    }
    c.out << r.message << "\n";
    // Each finding goes on its own "found TAB text" line after the report message.
    for (const QString& f : r.findings)
        c.out << "found\t" << f << "\n";
    return Cli::Done;
}

int check(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli check [--db PATH]\n";
        return Cli::Usage;
    }
    auto session = Cli::openSession(c, path);
    const DatabaseCheck::Report r = DatabaseCheck::run(*session, Progress::none());
    // An empty log means the check wrote no lines: only the message is printed and the result is
    // Done.
    if (r.log.isEmpty()) {
        c.out << r.message << "\n";
        return Cli::Done;
    }
    for (const QString& line : r.log)
        c.out << line << "\n";
    c.err << "Лог проверки: " << QDir::toNativeSeparators(r.logPath) << "\n";
    // The log goes to the output and its path to the error stream; a damaged database returns
    // Refused, otherwise Done.
    return r.damaged ? Cli::Refused : Cli::Done;
}

int reorganize(CliContext& c)
{
    bool ok = true;
    const bool standard = Cli::takeFlag(c.args, QStringLiteral("--standard"));
    const QString to = Cli::takeOption(c.args, QStringLiteral("--to"), &ok);
    const QString chosen = Cli::takeOption(c.args, QStringLiteral("--db"), &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli reorganize [--standard] [--to PATH] [--db PATH]\n";
        return Cli::Usage;
    }
    const QString path = chosen.isEmpty()                 ? homeDatabase(c)
                         : QFileInfo(chosen).isDir() ? chosen + QStringLiteral("/VevoR.mdb")
                                                          : chosen;
    auto session = Cli::openSession(c, homeDatabase(c));
    Reorganize::Options options;
    options.layout = standard ? Reorganize::Layout::Standard : Reorganize::Layout::Own;
    // chooseTarget ignores both its arguments and always returns the --to value, which may be
    // empty.
    options.chooseTarget = [to](const QString&, const QString&) { return to; };
    // With --to the original is never replaced. Without it, only the session's own file may be
    // replaced, after a Yes; No or Cancel throws before any work. Any other file without --to is
    // refused.
    if (!to.isEmpty()) {
        options.replace = false;
    } else if (Compaction::isSessionFile(*session, path)) {
        // Asked before the work, not after it: a script without the answer is refused at once.
        options.replace = c.prompter.ask(Reorganize::replaceQuestion(), Prompter::Choices::YesNoCancel) == Prompter::Answer::Yes;
        if (!*options.replace)
            throw Refusal(QStringLiteral("Реорганизованная база не будет ни записана на место исходной, ни сохранена: "
                                         "укажите --to ПУТЬ."));
    } else {
        throw Refusal(QStringLiteral("База другой папки не заменяется реорганизованной: укажите --to ПУТЬ."));
    }
    // The result is Cli::Refused if the rebuild was cancelled.
    const Reorganize::Report r = Reorganize::run(*session, path, options, c.prompter, Progress::none());
    if (r.cancelled) {
        c.err << "Реорганизация отменена.\n";
        return Cli::Refused;
    }
    // One "name TAB rows" line per table goes to the output; notes go to the error stream.
    for (const Reorganize::TableReport& t : r.tables)
        c.out << t.name << "\t" << t.rows << "\n";
    for (const QString& note : r.notes)
        c.err << note << "\n";
    // The last line says whether the original was replaced or where the rebuilt copy was saved.
    if (r.replaced)
        c.out << "Реорганизованная база записана на место " << QDir::toNativeSeparators(r.path) << "\n";
    else
        c.out << "Реорганизованная база сохранена в " << QDir::toNativeSeparators(r.savedTo) << "\n";
    return Cli::Done;
}

const Cli::Registration regCompact(QStringLiteral("compact"), &compact,
                                   "compact [--db PATH]          check and compact a database file (default: the home database)");
const Cli::Registration regCheck(QStringLiteral("check"), &check,
                                 "check [--db PATH]            look for the usual damage, repair it, write error.txt");
const Cli::Registration regReorganize(QStringLiteral("reorganize"), &reorganize,
                                      "reorganize [--standard] [--to PATH] [--db PATH]  rebuild a database file with every row and key");

} // namespace
