// Start-up and browsing of the main window on a large database, next to the plain statements
// that read the same rows.
//
//   bench-mainwindow --home DIR [--moves N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`.
#include "benchclock.h"
#include "benchsetup.h"
#include "register/clientlistmodel.h"
#include "register/gui/mainwindow.h"
#include "store/databasesession.h"

#include <QApplication>
#include <QTableView>

#include <sqlite3.h>

namespace {

// Plain SQLite: read every client row, as the list does.
void plainClientList(sqlite3* db)
{
    // Each of the 19 columns is fetched as text so SQLite converts every value, the way a list
    // shows it, though nothing is kept.
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT Numba, pod, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, Dolg, Telef, "
                           "telemob, Varopl, Gorod, DatPod, DatDog, datfdog, datakondog FROM VevoR",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < 19; ++c)
            sqlite3_column_text(st, c);
    sqlite3_finalize(st);
}

// Plain SQLite: the payments and charges of the given clients.
void plainHistories(sqlite3* db, const std::vector<int>& clients)
{
    sqlite3_stmt* pay = nullptr;
    sqlite3_stmt* charge = nullptr;
    // Both statements are prepared once and reused for every client; the reset after each run lets
    // the next bind start a fresh query. Rows come newest key first.
    sqlite3_prepare_v2(db, "SELECT cluch, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL, nazno FROM Oplata "
                           "WHERE Num = ? ORDER BY cluch DESC", -1, &pay, nullptr);
    sqlite3_prepare_v2(db, "SELECT kluch, god, mes, Os, Dop, Peni, naznn FROM Nach WHERE Numer = ? ORDER BY kluch DESC", -1,
                       &charge, nullptr);
    for (int client : clients) {
        for (sqlite3_stmt* st : {pay, charge}) {
            sqlite3_bind_int(st, 1, client);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    sqlite3_column_text(st, c);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(pay);
    sqlite3_finalize(charge);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QCommandLineOption moves(QStringLiteral("moves"), QStringLiteral("clients to move through"), QStringLiteral("N"),
                                   QStringLiteral("1000"));
    const BenchSetup setup(app, 3, {moves});
    QTextStream out(stdout);
    const QString folder = setup.folder();
    const int moveCount = setup.value(moves).toInt();

    MainWindow::Context context;
    context.programFolder = folder;
    std::unique_ptr<MainWindow> window;
    // Each run destroys the previous window before building a new one, so the time covers
    // construction, opening at startup, showing and one pass of the event loop.
    const double startMs = medianMs(setup.runs(), [&] {
        window.reset();
        window = std::make_unique<MainWindow>(context, nullptr);
        window->openAtStartup();
        window->show();
        QApplication::processEvents();
    });
    // Counted from the window left by the last run.
    const int clients = window->clientView()->model()->rowCount();

    // The parts of the start: opening the database (registration, login number, connected flags)
    // and reading the list.
    std::unique_ptr<DatabaseSession> session;
    // The old session is closed before the next one opens, so each run times a full open.
    const double openMs = medianMs(setup.runs(), [&] {
        session.reset();
        session = setup.open();
    });
    ClientListModel model;
    const double loadMs = medianMs(setup.runs(), [&] { model.load(session->db(), ClientFilter(), QDate::currentDate()); });
    session.reset();

    std::vector<int> numbers;
    // Each run goes back to row 0, then steps down one row at a time, collecting the current
    // client numbers the plain replay reads. With 50 000 clients and --moves 1000 that is rows 1 …
    // 1000; the i + 1 < clients test stops at the last row of a shorter list.
    const double moveMs = medianMs(setup.runs(), [&] {
        QTableView* list = window->clientView();
        list->setCurrentIndex(list->model()->index(0, 1));
        numbers.clear();
        for (int i = 0; i < moveCount && i + 1 < clients; ++i) {
            list->setCurrentIndex(list->model()->index(i + 1, 1));
            numbers.push_back(window->currentClient());
        }
        QApplication::processEvents();
    });
    // The window is destroyed before the plain reads open the database file directly, read-only.
    window.reset();

    sqlite3* db = nullptr;
    sqlite3_open_v2((folder + QStringLiteral("VevoR.mdb")).toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    const double plainListMs = medianMs(setup.runs(), [&] { plainClientList(db); });
    const double plainMoveMs = medianMs(setup.runs(), [&] { plainHistories(db, numbers); });
    sqlite3_close(db);

    out << "clients: " << clients << "\n";
    report(out, QStringLiteral("start to client list shown"), startMs, plainListMs);
    // Opening has no plain counterpart, so 0 stands as its plain time.
    report(out, QStringLiteral("  of which: opening the database"), openMs, 0);
    report(out, QStringLiteral("  of which: reading the client list"), loadMs, plainListMs);
    report(out, QStringLiteral("move through %1 clients, grids following").arg(numbers.size()), moveMs, plainMoveMs);
    return 0;
}
