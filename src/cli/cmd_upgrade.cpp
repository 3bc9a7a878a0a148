// upgrade, downgrade: bringing a database of an older version to the current layout, and a copy
// for the previous version.
#include "cli/cli.h"

#include "common/clock.h"
#include "common/errors.h"
#include "common/progress.h"
#include "maintenance/schemaupgrade.h"
#include "safety/journal.h"
#include "store/databasesession.h"

#include <QDir>

namespace {

SchemaUpgrade::Context context(const CliContext& c)
{
    // Both upgrade and downgrade share this context: today's date from the system clock and the
    // --user name.
    SchemaUpgrade::Context x;
    x.today = Clock::system().today();
    x.user = c.user;
    return x;
}

int upgrade(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli upgrade [--db PATH]\n";
        return Cli::Usage;
    }
    // The upgrade works on the file itself before any session is opened. Its report lines are
    // printed, then "ver<TAB>from<TAB>to".
    const SchemaUpgrade::Report report =
        SchemaUpgrade::upgradeFile(path, Progress::none(), context(c), SchemaUpgrade::Moment::Command);
    for (const QString& line : report.lines)
        c.out << line << "\n";
    c.out << "ver\t" << report.from << "\t" << report.to << "\n";
    // When from equals to, nothing changed and no journal line is written.
    if (report.from != report.to) {
        // The database is current now and opens as any other.
        // The database is upgraded whatever happens now; only the journal line may be missing.
        try {
            // Opening the session may ask for a log-in. A Refusal here or from the journal write
            // is reported on standard error, and the command still returns Done.
            auto session = Cli::openSession(c, path);
            Journal::write(*session, QStringLiteral("Преобразование базы под новую версию"));
        } catch (const Refusal& e) {
            c.err << "Строка журнала не записана: " << e.message() << "\n";
        }
    }
    return Cli::Done;
}

int downgrade(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString target = Cli::takeOption(c.args, QStringLiteral("--to"), &ok);
    // An empty target covers both a missing --to and --to with an empty value.
    if (!ok || target.isEmpty() || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli downgrade --to PATH [--db PATH]\n";
        return Cli::Usage;
    }
    auto session = Cli::openSession(c, path);
    // The copy is written to --to from the open session; the journal line then goes into the
    // source database.
    const SchemaUpgrade::Report report = SchemaUpgrade::downgrade(session->db(), target, Progress::none(), context(c));
    Journal::write(*session, QStringLiteral("Преобразование базы под старую версию"));
    for (const QString& line : report.lines)
        c.out << line << "\n";
    c.out << "ver\t" << report.from << "\t" << report.to << "\n";
    // The warning goes to standard error so standard output holds only the report.
    c.err << "Процесс закончен ! Внимание, данная версия программы не может работать с базой более старой версии "
             "(обратите на это внимание)\n";
    return Cli::Done;
}

const Cli::Registration regUpgrade(QStringLiteral("upgrade"), &upgrade,
                                   "upgrade [--db PATH]          bring a database of an older version to the current one");
const Cli::Registration regDowngrade(QStringLiteral("downgrade"), &downgrade,
                                     "downgrade --to PATH [--db PATH]  write a copy of the database for version 3291 to PATH");

} // namespace
