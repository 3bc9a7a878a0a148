// import-jet: an old Jet (.mdb) database brought over into a new database of the program.
#include "cli/cli.h"

#include "common/progress.h"
#include "maintenance/jetimport.h"
#include "store/programfolder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Parses the arguments, runs the import into the target and prints the report as JSON or as
// described lines. It returns Done whatever the report contains, so a per-table problem is visible
// only in the report.
int importJet(CliContext& c)
{
    bool ok = true;
    QString target = Cli::takeOption(c.args, QStringLiteral("--to"), &ok);
    // After --to is taken, exactly one positional argument must remain. One starting with '-' is
    // treated as an unknown option, not a file name, so "import-jet -x" gets the usage text
    // instead of an import attempt.
    if (!ok || c.args.size() != 1 || c.args.first().startsWith(u'-')) {
        c.err << "usage: tarvena-cli import-jet OLD.mdb [--to PATH]\n";
        return Cli::Usage;
    }
    // Without --to the old file becomes the home database, which must not exist yet.
    if (target.isEmpty())
        target = ProgramFolder::homeDatabasePath(c.programFolder);
    // Progress::none() is passed because the command shows no progress while importing.
    const JetImport::Report report = JetImport::importFile(c.args.first(), target, Progress::none());
    if (c.json) {
        QJsonArray tables;
        // Each table becomes one object with its name, rows read, rows written and notes. The
        // report's free lines go under "lines", beside "tables".
        for (const JetImport::TableReport& t : report.tables)
            tables.append(QJsonObject{{QStringLiteral("table"), t.name},
                                      {QStringLiteral("read"), t.read},
                                      {QStringLiteral("written"), t.written},
                                      {QStringLiteral("notes"), QJsonArray::fromStringList(t.notes)}});
        const QJsonObject o{{QStringLiteral("tables"), tables},
                            {QStringLiteral("lines"), QJsonArray::fromStringList(report.lines)}};
        c.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
    } else {
        for (const QString& line : JetImport::describe(report))
            c.out << line << "\n";
    }
    return Cli::Done;
}

const Cli::Registration reg(QStringLiteral("import-jet"), &importJet,
                            "import-jet OLD.mdb [--to PATH]  an old Jet database into a new one (default: the home database)");

} // namespace
