// Disconnecting the debtors of a large database in bulk, next to the plain statements that make
// the same periods, journal lines and flags (one INSERT … SELECT for the periods, one for the
// journal lines, one UPDATE for the flags, in one transaction).
//
//   bench-mass --home DIR [--debtors N] [--runs N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; it is
// never written: every run works on a fresh copy of it in a temporary folder (made untimed).
// The threshold is the balance below which the N (default 10 000) most indebted connected
// clients lie.
#include "benchclock.h"
#include "benchsetup.h"
#include "common/money.h"
#include "common/progress.h"
#include "connection/massconnection.h"
#include "store/database.h"
#include "store/databasesession.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <unistd.h>

namespace {

void plainDisconnect(const QString& path, const QString& threshold, const QString& day)
{
    sqlite3* db = nullptr;
    sqlite3_open(path.toUtf8().constData(), &db);
    const QString debtors = QStringLiteral(" FROM VevoR WHERE pod <> 0 AND Dolg < %1").arg(threshold);
    mustRun(db, QStringLiteral("BEGIN IMMEDIATE"));
    mustRun(db, QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) SELECT Numba, '%1', '9999-12-31'").arg(day)
                    + debtors);
    mustRun(db, QStringLiteral("INSERT INTO wint (dat, user, comp, sob) SELECT '%1 ' || printf('%08d', Numba), '', 'bench', "
                               "'Отключен клиент' || Familie || ' ' || Ime || ' ' || Otchestvo")
                        .arg(day)
                    + debtors);
    mustRun(db, QStringLiteral("UPDATE VevoR SET pod = 0 WHERE pod <> 0 AND Dolg < %1").arg(threshold));
    mustRun(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption debtorsOption(QStringLiteral("debtors"), QStringLiteral("debtors to disconnect"),
                                           QStringLiteral("N"), QStringLiteral("10000"));
    BenchSetup setup(app, 3, {debtorsOption});
    QTextStream out(stdout);
    const QString source = setup.databasePath();
    QTemporaryDir tmp;
    const QString work = tmp.path() + QStringLiteral("/");
    const QString copy = work + DatabaseSession::fileName();
    const auto fresh = [&] {
        QFile::remove(copy);
        if (!QFile::copy(source, copy)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
            std::exit(1);
        }
        // The copy's pages reach the disk before the clock starts, not while it runs.
        ::sync();
    };

    Money threshold;
    int clients = 0;
    {
        auto db = Database::open(source, Database::Options{true, false, 15000});
        clients = db->scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt();
        const QVariant t = db->scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE pod <> 0 ORDER BY Dolg LIMIT 1 OFFSET ?"),
                                      {setup.value(debtorsOption).toInt()});
        threshold = Money::fromDb(t);
    }
    const QString thresholdSql = threshold.toSqlText();
    const QDate today = QDate::currentDate();

    MassConnection::Request request;
    request.action = MassConnection::Action::Disconnect;
    request.threshold = threshold;
    request.day = today;
    std::unique_ptr<DatabaseSession> session;
    MassConnection::Report report;
    // The three in turns, each on a fresh copy, so that the machine's drift touches them alike;
    // the ratios are taken round by round.
    auto timed = [](const std::function<void()>& work) {
        QElapsedTimer t;
        t.start();
        work();
        return double(t.nsecsElapsed()) / 1e6;
    };
    std::vector<double> onMs, offMs, plainMs, onRatio, offRatio;
    for (int round = 0; round < setup.runs(); ++round) {
        for (const bool toFile : {true, false}) {
            session.reset();
            fresh();
            QFile::remove(work + QStringLiteral("Reestr.log"));
            session = setup.open(work);
            session->flags().journalToFile = toFile;
            (toFile ? onMs : offMs).push_back(timed([&] { report = MassConnection::run(*session, request, Progress::none()); }));
            session.reset();
        }
        fresh();
        plainMs.push_back(timed([&] { plainDisconnect(copy, thresholdSql, today.toString(Qt::ISODate)); }));
        onRatio.push_back(onMs.back() / plainMs.back());
        offRatio.push_back(offMs.back() / plainMs.back());
    }

    out << "clients " << clients << ", threshold " << threshold.toSqlText() << ", disconnected " << report.done
        << ", skipped " << (report.rows.size() - std::size_t(report.done)) << ", rounds " << setup.runs() << "\n";
    out << QStringLiteral("bulk disconnection (journal file on)   %1 ms  (ratio %2, median of the rounds)\n")
               .arg(median(onMs), 0, 'f', 1)
               .arg(median(onRatio), 0, 'f', 2);
    out << QStringLiteral("bulk disconnection (journal file off)  %1 ms  (ratio %2)\n")
               .arg(median(offMs), 0, 'f', 1)
               .arg(median(offRatio), 0, 'f', 2);
    out << QStringLiteral("plain INSERT…SELECT + UPDATE           %1 ms\n").arg(median(plainMs), 0, 'f', 1);
    return 0;
}
