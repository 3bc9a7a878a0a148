// Moving a year out of a large database, next to the plain statements that make the same copy
// and the same deletions (VACUUM INTO, the copy's deletions in one transaction, the working
// database's deletions in one transaction).
//
//   bench-moveout --home DIR [--year Y] [--runs N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; it is
// left untouched: every run works on a fresh copy of it in DIR/bench-moveout/ (made untimed).
#include "benchclock.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/moveout.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/programfolder.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The plain statements: one copy, trimmed to the year, and the year's rows deleted from the
// working database.
void plainMove(const QString& folder, int year)
{
    // The copy lands in a folder named by the year beside the working database, e.g. folder
    // ".../bench-moveout/" and year 2021 give ".../bench-moveout/2021/VevoR.mdb"; the folder is
    // made first because VACUUM INTO does not create directories.
    const QString copy = folder + QString::number(year) + QStringLiteral("/VevoR.mdb");
    QDir().mkpath(folder + QString::number(year));
    const QString y = QString::number(year);
    // The date bounds are half-open on ISO text: 2021 gives '2021-01-01' inclusive to '2022-01-01'
    // exclusive, so 31 December is in and the next New Year's Day is out.
    const QString from = QStringLiteral("'%1-01-01'").arg(year);
    const QString to = QStringLiteral("'%1-01-01'").arg(year + 1);
    // Three tables carry a year column and are matched on it; the other three carry only a date
    // and are matched on the bounds.
    const QStringList inYear = {QStringLiteral("Oplata WHERE God = ") + y, QStringLiteral("Nach WHERE god = ") + y,
                                QStringLiteral("plateg WHERE godpp = ") + y,
                                QStringLiteral("Otkluch WHERE Date_pod >= %1 AND Date_pod < %2").arg(from, to),
                                QStringLiteral("rashod WHERE datrAS >= %1 AND datrAS < %2").arg(from, to),
                                QStringLiteral("Zayvka WHERE DatVZ >= %1 AND DatVZ < %2").arg(from, to)};
    // Each entry is the complement of the matching entry in inYear; deleting these from the copy
    // leaves only the year's rows.
    const QStringList outside = {QStringLiteral("Oplata WHERE God <> ") + y, QStringLiteral("Nach WHERE god <> ") + y,
                                 QStringLiteral("plateg WHERE godpp <> ") + y,
                                 QStringLiteral("Otkluch WHERE Date_pod < %1 OR Date_pod >= %2").arg(from, to),
                                 QStringLiteral("rashod WHERE datrAS < %1 OR datrAS >= %2").arg(from, to),
                                 QStringLiteral("Zayvka WHERE DatVZ < %1 OR DatVZ >= %2").arg(from, to)};
    sqlite3* working = nullptr;
    sqlite3_open((folder + QStringLiteral("VevoR.mdb")).toUtf8().constData(), &working);
    // The copy is made before any deletion in the working database, so it still holds the year's
    // rows.
    mustRun(working, QStringLiteral("VACUUM INTO '%1'").arg(copy));
    sqlite3* c = nullptr;
    sqlite3_open(copy.toUtf8().constData(), &c);
    // All six deletions share one transaction, so the copy is written at a single commit rather
    // than once per statement.
    mustRun(c, QStringLiteral("BEGIN IMMEDIATE"));
    for (const QString& d : outside)
        mustRun(c, QStringLiteral("DELETE FROM ") + d);
    mustRun(c, QStringLiteral("COMMIT"));
    sqlite3_close(c);
    // The working database's deletions run only after the copy is trimmed and closed, matching the
    // order copy, trim, then delete.
    mustRun(working, QStringLiteral("BEGIN IMMEDIATE"));
    for (const QString& d : inYear)
        mustRun(working, QStringLiteral("DELETE FROM ") + d);
    mustRun(working, QStringLiteral("COMMIT"));
    sqlite3_close(working);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption yearOption(QStringLiteral("year"), QStringLiteral("the year to move out (default: the oldest)"),
                                        QStringLiteral("Y"));
    const QCommandLineOption home(QStringLiteral("home"), QStringLiteral("program folder"), QStringLiteral("DIR"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("runs per figure (median)"), QStringLiteral("N"),
                                  QStringLiteral("3"));
    QCommandLineParser parser;
    parser.addOptions({home, runs, yearOption});
    parser.process(app);
    QTextStream out(stdout);
    const QString programFolder = ProgramFolder::resolve(parser.value(home));
    const QString source = programFolder + DatabaseSession::fileName();
    const QString work = programFolder + QStringLiteral("bench-moveout/");
    // A missing or non-numeric --runs reads as 0, which is raised to one run.
    const int runCount = std::max(1, parser.value(runs).toInt());

    // Without --year (or with a non-number), toInt gives 0 and the oldest payment year is taken
    // below.
    int year = parser.value(yearOption).toInt();
    qint64 payments = 0;
    {
        // The scope closes this connection before the work folder is copied and timed.
        auto db = Database::open(source);
        if (year == 0)
            year = db->scalar(QStringLiteral("SELECT min(God) FROM Oplata")).toInt();
        payments = db->scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toLongLong();
    }

    // Wiping the whole folder also removes the year folder left by the previous run, so every run
    // starts from an untouched copy.
    const auto fresh = [&] {
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        if (!QFile::copy(source, work + DatabaseSession::fileName())) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            std::exit(1);
        }
    };

    std::unique_ptr<DatabaseSession> session;
    MoveOut::Report result;
    // Opening the session belongs to the untimed preparation; only MoveOut::run is measured.
    const double oursMs = medianMsAfter(
        runCount,
        [&] {
            session.reset();
            fresh();
            SessionOptions so;
            so.programFolder = work;
            session = DatabaseSession::open(work + DatabaseSession::fileName(), so);
            session->flags().journalToFile = false;
        },
        [&] {
            // Every question the move asks is answered Yes, so no run stops for input.
            ScriptedPrompter yes(Prompter::Answer::Yes);
            result = MoveOut::run(*session, MoveOut::Span::Year, QString::number(year), yes, Progress::none());
        });
    // The last session is released so its database file is closed before the plain runs wipe and
    // recopy the folder.
    session.reset();
    const double plainMs = medianMsAfter(runCount, fresh, [&] { plainMove(work, year); });
    QDir(work).removeRecursively();

    out << "payments: " << payments << "   year moved: " << year << "\n";
    for (const MoveOut::TableRows& t : result.tables)
        out << "  " << t.table << ": " << t.rows << " rows moved\n";
    out << "  opening-balance rows: " << result.openingRows << "\n";
    report(out, QStringLiteral("moving a year out (copy, trim, check, delete)"), oursMs, plainMs);
    // The exit status is 1 when the last measured move reports that nothing was moved.
    return result.moved ? 0 : 1;
}
