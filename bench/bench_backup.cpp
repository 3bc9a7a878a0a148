// Backup copies and archives on a large database, next to the tools that do the same work: the
// sqlite3 shell's .backup, zip -1 and unzip -t, timed in the same run.
//
//   bench-backup --home DIR [--runs N]
//
// DIR holds the database made by `tarvena-cli --home DIR init` and `demo --clients 50000 --years 5`.
// The run writes DIR/Rezerv/VevoR.mdb and archives into a temporary folder.
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backuparchive.h"
#include "maintenance/backupcopy.h"
#include "store/databasesession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
void runTool(const QString& program, const QStringList& args, const QString& workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        std::exit(1);
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 3);
    QTextStream out(stdout);
    const QString folder = setup.folder();
    const QString path = setup.databasePath();
    const int runCount = setup.runs();
    QDir().mkpath(folder + QStringLiteral("Rezerv"));
    QTemporaryDir scratch;
    std::unique_ptr<DatabaseSession> session = setup.open();
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    out << "database " << QFile(path).size() / 1024 / 1024 << " MB\n";

    const double updateMs = medianMs(runCount, [&] { BackupCopy::update(*session, Progress::none(), prompter); });
    const QString shellCopy = scratch.path() + QStringLiteral("/shell.mdb");
    const double shellMs = medianMsAfter(
        runCount, [&] { QFile::remove(shellCopy); },
        [&] { runTool(QStringLiteral("sqlite3"), {path, QStringLiteral(".backup '%1'").arg(shellCopy)}); });
    report(out, QStringLiteral("backup update (vs sqlite3 .backup)"), updateMs, shellMs);

    // Our archive is read back and compared before it is named; zip -1 followed by unzip -t does
    // the same work with the tools.
    int n = 0;
    QString archive;
    const double archiveMs = medianMsAfter(
        runCount, [&] { archive = scratch.path() + QStringLiteral("/ours%1.zip").arg(++n); },
        [&] { BackupArchive::write(folder, archive, Progress::none()); });
    const QString zipped = scratch.path() + QStringLiteral("/tool.zip");
    QStringList sources; // the same files our archive holds
    for (const BackupArchive::Entry& e : BackupArchive::entries()) {
        const QString source = (e.fromBackupFolder ? BackupCopy::folderOf(folder) : folder) + e.name;
        if (QFile::exists(source))
            sources << source;
    }
    const double zipMs = medianMsAfter(
        runCount, [&] { QFile::remove(zipped); },
        [&] { runTool(QStringLiteral("zip"), QStringList{QStringLiteral("-1"), QStringLiteral("-j"), QStringLiteral("-q"), zipped} << sources); });
    const double unzipTestMs = medianMs(runCount, [&] { runTool(QStringLiteral("unzip"), {QStringLiteral("-tq"), zipped}); });
    report(out, QStringLiteral("archiving with its test (vs zip -1)"), archiveMs, zipMs);
    report(out, QStringLiteral("archiving with its test (vs zip -1 + unzip -t)"), archiveMs, zipMs + unzipTestMs);
    const double testMs = medianMs(runCount, [&] {
        if (!BackupArchive::test(archive, Progress::none()).isEmpty())
            std::exit(1);
    });
    report(out, QStringLiteral("archive test (vs unzip -t)"), testMs, unzipTestMs);
    return 0;
}
