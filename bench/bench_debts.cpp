// The debt breakdown of one client and the carry-forward run on a large database, each next to
// the plain statements that read (and write) the same rows.
//
//   bench-debts --home DIR [--runs N] [--clients N] [--overpaid N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`. The
// carry-forward runs on a copy of it in a temporary folder, after N clients (default 2500) of the
// latest paid month were given 30 more in their latest payment, so that there is something to carry.
#include "accounting/carryforward.h"
#include "accounting/debts.h"
#include "accounting/months.h"
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace {

void mustPrepare(sqlite3* db, const char* sql, sqlite3_stmt** st)
{
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Plain SQLite: a client's charges and payments read out, one client after another.
void plainBreakdowns(sqlite3* db, const std::vector<int>& clients)
{
    sqlite3_stmt* charges = nullptr;
    sqlite3_stmt* payments = nullptr;
    mustPrepare(db, "SELECT kluch, Numer, god, mes, Os, Dop, Peni, naznn FROM Nach WHERE Numer = ?", &charges);
    mustPrepare(db, "SELECT cluch, Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, nazno, Polpl, VTPL FROM Oplata "
                    "WHERE Num = ? ORDER BY cluch DESC",
                &payments);
    for (int client : clients) {
        for (sqlite3_stmt* st : {charges, payments}) {
            sqlite3_bind_int(st, 1, client);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    sqlite3_column_text(st, c);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(charges);
    sqlite3_finalize(payments);
}

void exec(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("clients for the one-client figure"),
                                           QStringLiteral("N"), QStringLiteral("1000"));
    const QCommandLineOption overpaidOption(QStringLiteral("overpaid"), QStringLiteral("clients given an overpayment"),
                                            QStringLiteral("N"), QStringLiteral("2500"));
    const BenchSetup setup(app, 3, {clientsOption, overpaidOption});
    QTextStream out(stdout);
    const int runCount = setup.runs();
    const int walk = std::max(1, setup.value(clientsOption).toInt());
    const int overpaid = std::max(1, setup.value(overpaidOption).toInt());

    // A copy to change: the carry-forward writes.
    QTemporaryDir work;
    const QString copyFolder = work.path() + u'/';
    Undo::copyDatabase(setup.open()->db(), copyFolder + DatabaseSession::fileName(), Progress::none());
    const QString path = copyFolder + DatabaseSession::fileName();
    std::unique_ptr<DatabaseSession> session = setup.open(copyFolder);
    Database& db = session->db();
    const int clientCount = session->clientCount();

    // The clients with the most history first: the breakdown of a client with 60 months.
    std::vector<int> numbers;
    {
        Statement q(db, QStringLiteral("SELECT Numer FROM Nach GROUP BY Numer ORDER BY count(*) DESC, Numer LIMIT ?"), {walk});
        while (q.next())
            numbers.push_back(q.toInt(0));
    }
    const qint64 months = db.scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE Numer = ?"), {numbers.front()}).toLongLong();
    int rows = 0;
    const double displayMs = medianMs(runCount, [&] {
        for (int n : numbers)
            rows += int(Debts::display(*session, n, true).rows.size());
    });
    const double lumpMs = medianMs(runCount, [&] {
        for (int n : numbers)
            Debts::lumpSum(*session, n, Money::fromKopecks(50000));
    });

    // The latest month with payments, and overpayments in it.
    Period month;
    {
        Statement q(db, QStringLiteral("SELECT God, Mes FROM Oplata ORDER BY God DESC, cluch DESC LIMIT 1"));
        q.next();
        month = Period{q.toInt(0), Months::number(q.toString(1))};
    }
    db.exec(QStringLiteral("UPDATE Oplata SET OsPl = OsPl + 30 WHERE cluch IN (SELECT max(cluch) FROM Oplata WHERE God = ? AND "
                           "Mes = ? GROUP BY Num ORDER BY Num LIMIT ?)"),
            {month.year, Months::name(month.month), overpaid});
    QList<int> all;
    {
        Statement q(db, QStringLiteral("SELECT Numba FROM VevoR ORDER BY Numba"));
        while (q.next())
            all << q.toInt(0);
    }
    QElapsedTimer timer;
    timer.start();
    const CarryForward::Result carried = CarryForward::run(*session, Progress::none(), all, month);
    const double carryMs = double(timer.nsecsElapsed()) / 1e6;
    // The run again: nothing left to carry, only the reading.
    timer.restart();
    const CarryForward::Result again = CarryForward::run(*session, Progress::none(), all, month);
    const double carryAgainMs = double(timer.nsecsElapsed()) / 1e6;
    session.reset();

    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr);
    const double plainBreakdownMs = medianMs(runCount, [&] { plainBreakdowns(plain, numbers); });
    // Plain SQLite doing the same carry in bulk: the surplus per client found, the last payments cut
    // by it, the surplus entered in the next month (the rows differ in month only, so it is the
    // same amount of writing, without journal lines or balances).
    const QByteArray m = Months::name(month.month).toUtf8();
    const QByteArray next = Months::name(month.month % 12 + 1).toUtf8();
    const QByteArray y = QByteArray::number(month.year);
    const QByteArray ny = QByteArray::number(month.month == 12 ? month.year + 1 : month.year);
    const QByteArray surplus = "CREATE TEMP TABLE s AS SELECT o.Num AS Num, max(o.cluch) AS k, sum(o.OsPl) - "
                               "coalesce((SELECT sum(Os) FROM Nach n WHERE n.Numer = o.Num AND n.god = " + y + " AND n.mes = '" + m
                               + "'), 0) AS x FROM Oplata o WHERE o.God = " + y + " AND o.Mes = '" + m
                               + "' GROUP BY o.Num HAVING x > 0";
    QElapsedTimer plainTimer;
    plainTimer.start();
    exec(plain, "BEGIN IMMEDIATE");
    exec(plain, surplus.constData());
    exec(plain, "UPDATE Oplata SET OsPl = OsPl - (SELECT x FROM s WHERE s.k = Oplata.cluch) WHERE cluch IN (SELECT k FROM s)");
    exec(plain, QByteArray("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat, NumPl, PorPl, Polpl, VTPL) SELECT o.Num, "
                           + ny + ", '" + next + "', s.x, 0, 0, o.Dat, o.NumPl, o.PorPl, o.Polpl, o.VTPL FROM s JOIN Oplata o ON "
                           "o.cluch = s.k").constData());
    exec(plain, "ROLLBACK");
    const double plainCarryMs = double(plainTimer.nsecsElapsed()) / 1e6;
    sqlite3_close(plain);

    out << "clients: " << clientCount << "   months of the first client walked: " << months << "   rows shown: "
        << rows / runCount << "\n";
    report(out, QStringLiteral("debt breakdown (display), %1 clients").arg(numbers.size()), displayMs, plainBreakdownMs);
    report(out, QStringLiteral("debt breakdown (lump sum 500), %1 clients").arg(numbers.size()), lumpMs, plainBreakdownMs);
    out << QStringLiteral("  one client: display %1 ms, lump sum %2 ms\n")
               .arg(displayMs / double(numbers.size()), 0, 'f', 2)
               .arg(lumpMs / double(numbers.size()), 0, 'f', 2);
    report(out, QStringLiteral("carry-forward %1 %2, %3 clients carried").arg(Months::name(month.month)).arg(month.year).arg(carried.clientsChanged),
           carryMs, plainCarryMs);
    report(out, QStringLiteral("carry-forward again, nothing to carry"), carryAgainMs, plainCarryMs);
    return carried.clientsChanged > 0 && again.clientsChanged == 0 ? 0 : 1;
}
