// Compaction of a database file ("Сжать и восстановить базу": the engine's full check, then the
// rewrite in place) next to the plain SQLite statements doing the same: PRAGMA integrity_check
// and VACUUM on a fresh copy of the same file.
//
//   bench-compaction --home DIR [--runs N]
//
// DIR holds a database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; every run
// works on a fresh copy in DIR/bench-compaction/, the database itself is not changed.
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/compaction.h"
#include "store/databasesession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {
void plainCompaction(const QString& path)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        std::exit(1);
    }
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "VACUUM: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
    sqlite3_close(db);
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 5);
    QTextStream out(stdout);
    const QString path = setup.databasePath();
    const int runCount = setup.runs();
    const QString workFolder = setup.folder() + QStringLiteral("bench-compaction/");
    QDir().mkpath(workFolder);
    const QString work = workFolder + DatabaseSession::fileName();

    std::unique_ptr<DatabaseSession> session = setup.open();
    session->flags().journalToFile = false;
    const auto freshCopy = [&] {
        QFile::remove(work);
        if (!QFile::copy(path, work)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(path));
            std::exit(1);
        }
    };

    const double plain = medianMsAfter(runCount, freshCopy, [&] { plainCompaction(work); });
    ScriptedPrompter prompter(Prompter::Answer::No);
    qint64 before = 0;
    qint64 after = 0;
    const double ours = medianMsAfter(runCount, freshCopy, [&] {
        const Compaction::Report r = Compaction::compact(*session, work, prompter, Progress::none());
        before = r.sizeBefore;
        after = r.sizeAfter;
    });
    QFile::remove(work);
    QDir().rmdir(workFolder);

    out << "file\t" << before / 1024 << " KiB -> " << after / 1024 << " KiB\n";
    out << "integrity_check + VACUUM (sqlite)\t" << QString::number(plain, 'f', 1) << " ms\n";
    out << "compaction\t" << QString::number(ours, 'f', 1) << " ms\n";
    out << "ratio\t" << QString::number(ours / plain, 'f', 2) << " (target <= 1.2)\n";
    return 0;
}
