// The monthly charging run and the penalty run on a large database, next to the plain
// statements that make the same rows.
//
//   bench-charging --home DIR [--runs N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`. The
// month after the demo's last one is charged and taken away again before every run; the penalty
// run is measured on the demo's last month. Every balance is left true.
#include "accounting/balances.h"
#include "accounting/chargingrun.h"
#include "accounting/clientfee.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "accounting/penalties.h"
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "store/bulkcache.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/writescope.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace {

// Any failure prints the statement and SQLite's message and ends the process, so a broken plain
// statement stops the bench instead of being timed as if it had run.
void plainExec(sqlite3* db, const QString& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), error);
        std::exit(1);
    }
}

} // namespace

// All timings through the session come first; the session is closed before the raw handle opens
// the same file, so the two never hold it at once.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 3);
    QTextStream out(stdout);
    const QString path = setup.databasePath();
    const int runCount = setup.runs();

    std::unique_ptr<DatabaseSession> session = setup.open();
    Database& db = session->db();
    const int clients = session->clientCount();
    const qint64 charges = db.scalar(QStringLiteral("SELECT count(*) FROM Nach")).toLongLong();
    // The demo's last month, and the new one after it.
    Period last;
    {
        // The month is read from the charge row with the highest kluch, and its mes text is turned
        // back into a month number.
        QSqlQuery q = db.query(QStringLiteral("SELECT god, mes FROM Nach ORDER BY kluch DESC LIMIT 1"));
        q.next();
        last = Period{q.value(0).toInt(), Months::number(q.value(1).toString())};
    }
    const Period month = Ledger::next(last);
    const QString name = Months::name(month.month);
    const QString d1 = Ledger::firstDay(month).toString(Schema::DateFormat);
    // Deleting every charge of the new month puts the file back in its state before the charge, so
    // each run starts from the same rows.
    const QString removeMonth =
        QStringLiteral("DELETE FROM Nach WHERE god = %1 AND mes = '%2'").arg(month.year).arg(name);
    const bool proportional = ClientFee::proportional(*session);

    ChargingRun::Result result;
    // The delete runs untimed before each run. The timed part is the charging passes alone, inside
    // a bulk cache and a write scope that is committed, without the balances of the whole command.
    const double passesMs = medianMsAfter(
        runCount, [&] { db.exec(removeMonth); },
        [&] {
            BulkCache cache(db);
            WriteScope write(db, QStringLiteral("bench"));
            result = ChargingRun::chargeMonth(db, month, proportional, Schema::loginTableName(session->loginNumber()),
                                              Progress::none());
            write.commit();
        });
    const double runMs = medianMsAfter(runCount, [&] { db.exec(removeMonth); },
                                       [&] { ChargingRun::run(*session, month, Progress::none(), false); });
    // The balances pass is timed on its own, so its share of the whole command can be read off.
    const double balancesMs =
        medianMs(runCount, [&] { Balances::all(*session, Balances::Variant::True, Progress::none()); });

    const int day = Lateness::dueDay(*session);
    const QString rate = Lateness::rate(*session);
    Penalties::Result penalties;
    // The passes run again and again on the same month with no reset between runs.
    const double penaltyPassMs = medianMs(runCount, [&] {
        BulkCache cache(db);
        WriteScope write(db, QStringLiteral("bench"));
        penalties = Penalties::chargeMonth(db, last, day, rate, Progress::none());
        write.commit();
    });
    const double penaltyRunMs = medianMs(runCount, [&] { Penalties::run(*session, last, Progress::none(), false); });
    // The database is left without the new month and with every balance true before the session
    // closes.
    db.exec(removeMonth);
    Balances::all(*session, Balances::Variant::True, Progress::none());
    session.reset();

    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr);
    // The plain connection uses the rollback journal that SQLite deletes at each commit.
    plainExec(plain, QStringLiteral("PRAGMA journal_mode=DELETE"));
    qint64 plainRows = 0;
    const double plainMs = medianMsAfter(
        runCount, [&] { plainExec(plain, removeMonth); },
        [&] {
            plainExec(plain, QStringLiteral("BEGIN IMMEDIATE"));
            // One zero charge is inserted per client whose DatPod text sorts before the month's
            // first day and who has no row for the month yet.
            plainExec(plain, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) SELECT v.Numba, %1, '%2', 0, 0, 0 "
                                            "FROM VevoR v WHERE v.DatPod < '%3' AND NOT EXISTS (SELECT 1 FROM Nach n "
                                            "WHERE n.Numer = v.Numba AND n.god = %1 AND n.mes = '%2')")
                                 .arg(month.year)
                                 .arg(name, d1));
            // The rows inserted by the INSERT alone, printed next to the engine's count of added
            // charges.
            plainRows = sqlite3_changes(plain);
            // Only the rows just inserted still have Os = 0. They take the subscription fee of the
            // tariff named by the client's Varopl.
            plainExec(plain, QStringLiteral("UPDATE Nach SET Os = (SELECT t.abplata FROM tarif t JOIN VevoR v ON t.Num = v.Varopl "
                                            "WHERE v.Numba = Nach.Numer) WHERE god = %1 AND mes = '%2' AND Os = 0")
                                 .arg(month.year)
                                 .arg(name));
            plainExec(plain, QStringLiteral("COMMIT"));
        });
    // The plain charge is taken away too, so the penalty statement below sees the same rows as the
    // engine's penalty pass did.
    plainExec(plain, removeMonth);
    const Period before = Ledger::previous(last);
    const QString due = Lateness::dueDateIn(last, day).value_or(QDate()).toString(Schema::DateFormat);
    const double plainPenaltyMs = medianMs(runCount, [&] {
        plainExec(plain, QStringLiteral("BEGIN IMMEDIATE"));
        // The statement uses each client's latest payment of the month before. For a payment on or
        // after the due date, Peni is the inclusive day count times rate times OsPl / 100. For
        // example, due 10th and paid 14th gives 5 days; at rate 0.1 on 200 that is 1.0. The comma
        // in the rate becomes a point so SQL reads it as a number.
        plainExec(plain, QStringLiteral("UPDATE Nach SET Peni = round((julianday(p.Dat) - julianday('%1') + 1) * %2 * p.OsPl / 100, 4) "
                                        "FROM (SELECT Num, MAX(cluch) AS k FROM Oplata WHERE God = %3 AND Mes = '%4' GROUP BY Num) l "
                                        "JOIN Oplata p ON p.cluch = l.k WHERE Nach.Numer = l.Num AND Nach.god = %5 AND "
                                        "Nach.mes = '%6' AND p.Dat >= '%1'")
                             .arg(due, QString(rate).replace(u',', u'.'))
                             .arg(before.year)
                             .arg(Months::name(before.month))
                             .arg(last.year)
                             .arg(Months::name(last.month)));
        plainExec(plain, QStringLiteral("COMMIT"));
    });
    sqlite3_close(plain);

    out << "clients: " << clients << "   charges: " << charges << "   month charged: " << Months::periodText(month)
        << "\n";
    // The engine's added charges are set against the plain INSERT's row count, so a differing
    // count shows up in the output.
    out << "charges made: ours " << result.added << " (" << result.charges << " kept after the run)   plain "
        << plainRows << "\n";
    report(out, QStringLiteral("charging run, the passes"), passesMs, plainMs);
    report(out, QStringLiteral("charging run, whole command with all balances"), runMs, plainMs);
    report(out, QStringLiteral("  of which: balances of all clients alone"), balancesMs, plainMs);
    out << "penalties of " << Months::periodText(last) << ": " << penalties.penalised << " charges\n";
    report(out, QStringLiteral("penalty run, the pass"), penaltyPassMs, plainPenaltyMs);
    report(out, QStringLiteral("penalty run, whole command with all balances"), penaltyRunMs, plainPenaltyMs);
    return 0;
}
