// Balance recomputation on a large database, next to the plain grouped statements that form the
// same totals.
//
//   bench-balances --home DIR [--runs N] [--clients N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`.
// --clients: how many clients the one-client figure walks through (default 1000).
// The run leaves every balance true, as "Всех клиентов" does.
#include "accounting/balances.h"
#include "benchclock.h"
#include "benchsetup.h"
#include "common/money.h"
#include "common/progress.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <cmath>
#include <unordered_map>

namespace {

void mustPrepare(sqlite3* db, const char* sql, sqlite3_stmt** st) {
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Plain SQLite: the two grouped statements, every total read out.
std::unordered_map<qint64, double> plainTotals(sqlite3* db) {
    std::unordered_map<qint64, double> balance;
    balance.reserve(60000);
    for (const auto& [sql, sign] :
         {std::pair{"SELECT Num, SUM(OsPl+DopPl+Ostatok) FROM Oplata GROUP BY Num", 1.0},
          std::pair{"SELECT Numer, SUM(Os+Dop+Peni) FROM Nach GROUP BY Numer", -1.0}}) {
        sqlite3_stmt* st = nullptr;
        mustPrepare(db, sql, &st);
        while (sqlite3_step(st) == SQLITE_ROW)
            balance[sqlite3_column_int64(st, 0)] += sign * sqlite3_column_double(st, 1);
        sqlite3_finalize(st);
    }
    return balance;
}

// Plain SQLite: the two sums of one client each, for the given clients.
void plainClients(sqlite3* db, const std::vector<int>& clients) {
    sqlite3_stmt* pay = nullptr;
    sqlite3_stmt* charge = nullptr;
    mustPrepare(db, "SELECT SUM(OsPl+DopPl+Ostatok) FROM Oplata WHERE Num = ?", &pay);
    mustPrepare(db, "SELECT SUM(Os+Dop+Peni) FROM Nach WHERE Numer = ?", &charge);
    for (int client : clients) {
        for (sqlite3_stmt* st : {pay, charge}) {
            sqlite3_bind_int(st, 1, client);
            while (sqlite3_step(st) == SQLITE_ROW)
                sqlite3_column_double(st, 0);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(pay);
    sqlite3_finalize(charge);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("clients for the one-client figure"),
                                           QStringLiteral("N"), QStringLiteral("1000"));
    const BenchSetup setup(app, 3, {clientsOption});
    QTextStream out(stdout);
    const QString path = setup.databasePath();
    const int runCount = setup.runs();
    const int walk = std::max(1, setup.value(clientsOption).toInt());

    std::unique_ptr<DatabaseSession> session = setup.open();
    Database& db = session->db();
    const int clientCount = session->clientCount();
    const qint64 payments = db.scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toLongLong();
    const qint64 charges = db.scalar(QStringLiteral("SELECT count(*) FROM Nach")).toLongLong();

    // Every balance stored anew: the balances are spoiled before each (untimed) run.
    const double rewriteMs = medianMsAfter(
        runCount, [&] { db.exec(QStringLiteral("UPDATE VevoR SET Dolg = -0.01")); },
        [&] { Balances::all(*session, Balances::Variant::True, Progress::none()); });
    // The usual case of a repeated run: the balances are right already and nothing is written.
    const double unchangedMs = medianMs(
        runCount, [&] { Balances::all(*session, Balances::Variant::True, Progress::none()); });
    const double withoutChargesMs = medianMsAfter(
        runCount, [&] { Balances::all(*session, Balances::Variant::True, Progress::none()); },
        [&] {
            Balances::all(*session, Balances::Variant::WithoutLastMonthCharges, Progress::none());
        });
    const double withoutBothMs = medianMsAfter(
        runCount, [&] { Balances::all(*session, Balances::Variant::True, Progress::none()); },
        [&] { Balances::all(*session, Balances::Variant::WithoutLastMonth, Progress::none()); });
    Balances::all(*session, Balances::Variant::True, Progress::none());

    std::vector<int> numbers;
    {
        Statement q(db, QStringLiteral("SELECT Numba FROM VevoR ORDER BY Numba LIMIT ?"), {walk});
        while (q.next())
            numbers.push_back(q.toInt(0));
    }
    const double oneClientMs = medianMs(runCount, [&] {
        for (int n : numbers)
            Balances::client(*session, n);
    });

    // The stored balances must be the plain totals, to the kopeck.
    std::unordered_map<qint64, Money> stored;
    {
        Statement q(db, QStringLiteral("SELECT Numba, Dolg FROM VevoR"));
        while (q.next())
            stored[q.toInt64(0)] = q.toMoney(1);
    }
    session.reset();

    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, nullptr);
    std::unordered_map<qint64, double> totals;
    const double plainAllMs = medianMs(runCount, [&] { totals = plainTotals(plain); });
    const double plainOneMs = medianMs(runCount, [&] { plainClients(plain, numbers); });
    sqlite3_close(plain);

    qint64 disagreeing = 0;
    for (const auto& [number, balance] : stored) {
        const auto t = totals.find(number);
        const Money expected =
            t == totals.end() ? Money() : Money::fromDouble(t->second).roundedToKopecks();
        if (balance.roundedToKopecks() != expected)
            ++disagreeing;
    }

    out << "clients: " << clientCount << "   payments: " << payments << "   charges: " << charges
        << "\n";
    report(out, QStringLiteral("all clients, true balance, every balance stored"), rewriteMs,
           plainAllMs);
    report(out, QStringLiteral("all clients, true balance, balances already right"), unchangedMs,
           plainAllMs);
    report(out, QStringLiteral("all clients, without the current month's charges"),
           withoutChargesMs, plainAllMs);
    report(out, QStringLiteral("all clients, without the current month"), withoutBothMs,
           plainAllMs);
    report(out, QStringLiteral("one client, %1 clients one after another").arg(numbers.size()),
           oneClientMs, plainOneMs);
    out << "balances differing from the plain totals by a kopeck or more: " << disagreeing << "\n";
    return disagreeing == 0 ? 0 : 1;
}
