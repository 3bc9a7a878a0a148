// The payment form on a large database: opening it for a client with a long history (the press
// of a month button to the proposal) and entering a payment (the press of "Ввести" to the
// payments and charges grids reread), next to the plain statements reading and writing the same.
//
//   bench-payments --home DIR [--runs N]
//
// DIR holds a copy of the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`;
// the run adds payments to it (a copy, then).
#include "accounting/months.h"
#include "accounting/paymentform.h"
#include "accounting/payments.h"
#include "accounting/paymentseries.h"
#include "benchclock.h"
#include "benchsetup.h"
#include "common/prompter.h"
#include "register/chargelistmodel.h"
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QCoreApplication>

#include <sqlite3.h>

namespace {

void mustPrepare(sqlite3* db, const char* sql, sqlite3_stmt** st)
{
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void stepAll(sqlite3_stmt* st)
{
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            sqlite3_column_text(st, c);
    sqlite3_reset(st);
}

// Plain SQLite: the client row, the month's charge and the sums of its payments.
void plainProposal(sqlite3* db, int client, int year, const char* month)
{
    sqlite3_stmt* c = nullptr;
    sqlite3_stmt* n = nullptr;
    sqlite3_stmt* p = nullptr;
    mustPrepare(db, "SELECT Familie, Ime, Otchestvo, datakondog, DatPod, Varopl FROM VevoR WHERE Numba = ?", &c);
    mustPrepare(db, "SELECT Os, Dop, Peni, naznn FROM Nach WHERE Numer = ? AND god = ? AND mes = ?", &n);
    mustPrepare(db, "SELECT sum(OsPl), sum(DopPl), sum(Ostatok) FROM Oplata WHERE Num = ? AND God = ? AND Mes = ?", &p);
    sqlite3_bind_int(c, 1, client);
    stepAll(c);
    for (sqlite3_stmt* st : {n, p}) {
        sqlite3_bind_int(st, 1, client);
        sqlite3_bind_int(st, 2, year);
        sqlite3_bind_text(st, 3, month, -1, SQLITE_STATIC);
        stepAll(st);
    }
    for (sqlite3_stmt* st : {c, n, p})
        sqlite3_finalize(st);
}

// Plain SQLite: insert the payment, store the balance, and read the two grids again.
void plainStore(sqlite3* db, int client, int year, const char* month)
{
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    mustPrepare(db, "INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, Ostatok, Polpl, VTPL) VALUES (?, ?, ?, '2026-01-01', 1, 0, '', '')",
                &ins);
    sqlite3_bind_int(ins, 1, client);
    sqlite3_bind_int(ins, 2, year);
    sqlite3_bind_text(ins, 3, month, -1, SQLITE_STATIC);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
    sqlite3_stmt* bal = nullptr;
    mustPrepare(db, "UPDATE VevoR SET Dolg = (SELECT coalesce(sum(OsPl + DopPl + Ostatok), 0) FROM Oplata WHERE Num = ?1) - "
                    "(SELECT coalesce(sum(Os + Dop + Peni), 0) FROM Nach WHERE Numer = ?1) WHERE Numba = ?1",
                &bal);
    sqlite3_bind_int(bal, 1, client);
    sqlite3_step(bal);
    sqlite3_finalize(bal);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* pay = nullptr;
    sqlite3_stmt* charge = nullptr;
    mustPrepare(db, "SELECT cluch, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL, nazno FROM Oplata "
                    "WHERE Num = ? ORDER BY cluch DESC",
                &pay);
    mustPrepare(db, "SELECT kluch, god, mes, Os, Dop, Peni, naznn FROM Nach WHERE Numer = ? ORDER BY kluch DESC", &charge);
    for (sqlite3_stmt* st : {pay, charge}) {
        sqlite3_bind_int(st, 1, client);
        stepAll(st);
        sqlite3_finalize(st);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 15);
    QTextStream out(stdout);
    const QString path = setup.databasePath();
    const int runCount = setup.runs();

    std::unique_ptr<DatabaseSession> session = setup.open();
    session->flags().journalToFile = false;
    Database& db = session->db();
    const int clientCount = session->clientCount();

    // The client with the longest history, and the month in the middle of it.
    int client = 0;
    int months = 0;
    {
        Statement q(db, QStringLiteral("SELECT Numer, count(*) FROM Nach GROUP BY Numer ORDER BY count(*) DESC LIMIT 1"));
        if (q.next()) {
            client = q.toInt(0);
            months = q.toInt(1);
        }
    }
    Period period;
    {
        Statement q(db, QStringLiteral("SELECT god, mes FROM Nach WHERE Numer = ? ORDER BY kluch LIMIT 1 OFFSET ?"),
                    {client, months / 2});
        if (q.next())
            period = Period{q.toInt(0), Months::number(q.toString(1))};
    }
    if (!period.isValid()) {
        out << "no client with charges in " << path << "\n";
        return 1;
    }
    const qint64 paymentsOfClient =
        db.scalar(QStringLiteral("SELECT count(*) FROM Oplata WHERE Num = ?"), {client}).toLongLong();

    PaymentSeries series;
    PaymentForm::Context context;
    context.series = &series;
    PaymentForm::Proposal proposal;
    const double proposeMs = medianMs(runCount, [&] {
        proposal = PaymentForm::propose(*session, client, period, PaymentForm::Mode::Normal, context);
    });

    PaymentListModel paymentGrid;
    ChargeListModel chargeGrid;
    // The client list as the main window holds it; after a payment only the client's balance
    // in it is read again.
    ClientListModel list;
    const double listMs = medianMs(3, [&] { list.load(db, ClientFilter(), QDate::currentDate()); });
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    const double storeMs = medianMs(runCount, [&] {
        PaymentForm::Request r;
        r.entry.client = client;
        r.entry.period = period;
        r.entry.date = proposal.date;
        r.entry.base = Money::fromKopecks(100);
        r.formTotal = Money::fromKopecks(100);
        PaymentForm::enter(*session, prompter, series, proposal, r);
        paymentGrid.load(db, client);
        chargeGrid.load(db, client);
        list.rereadBalance(db, client);
    });
    session.reset();

    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READWRITE, nullptr);
    const QByteArray month = Months::name(period.month).toUtf8();
    const double plainProposeMs = medianMs(runCount, [&] { plainProposal(plain, client, period.year, month.constData()); });
    const double plainStoreMs = medianMs(runCount, [&] { plainStore(plain, client, period.year, month.constData()); });
    sqlite3_close(plain);

    out << "clients: " << clientCount << "   client " << client << ": " << months << " charges, " << paymentsOfClient
        << " payments   month " << Months::periodText(period) << "\n";
    report(out, QStringLiteral("payment form opened (proposal), target < 50 ms"), proposeMs, plainProposeMs);
    report(out, QStringLiteral("payment entered, grids reread, target < 100 ms"), storeMs, plainStoreMs);
    report(out, QStringLiteral("  (whole client list, not reread after a payment)"), listMs, 0);
    return 0;
}
