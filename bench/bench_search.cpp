// Filtering the client list as a cashier types, on a large database, next to the plain
// statements that read the same rows.
//
//   bench-search --home DIR
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`.
#include "benchclock.h"
#include "benchsetup.h"
#include "connection/periods.h"
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "store/database.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <sqlite3.h>

namespace {

// Plain SQLite with its own LIKE (which folds only Latin letters): the same columns, the same
// conditions.
int plainFilter(sqlite3* db, const char* where, const QList<QByteArray>& values)
{
    const QByteArray sql = QByteArray("SELECT Numba, pod, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, Dolg, "
                                      "Telef, telemob, Varopl, Gorod, DatPod, DatDog, datfdog, datakondog FROM VevoR WHERE ")
                           + where;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    for (int i = 0; i < values.size(); ++i)
        sqlite3_bind_text(st, i + 1, values.at(i).constData(), -1, SQLITE_STATIC);
    int rows = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int c = 0; c < 19; ++c)
            sqlite3_column_text(st, c);
        ++rows;
    }
    sqlite3_finalize(st);
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 5);
    QTextStream out(stdout);
    const int runs = setup.runs();
    auto db = Database::open(setup.databasePath());

    // A surname and an address that exist in the data.
    const QString surname = db->scalar(QStringLiteral("SELECT Familie FROM VevoR ORDER BY Numba LIMIT 1 OFFSET 777")).toString();
    const QString street = db->scalar(QStringLiteral("SELECT Ulitca FROM VevoR ORDER BY Numba LIMIT 1 OFFSET 4321")).toString();
    const QString house = db->scalar(QStringLiteral("SELECT Dom FROM VevoR ORDER BY Numba LIMIT 1 OFFSET 4321")).toString();
    const QString prefix = surname.left(3);

    // Loading the client list through a filter, as the search box does; `rows`, when given, gets
    // what it found.
    ClientListModel model;
    const auto oursLoad = [&](const ClientFilter& filter, int* rows) {
        return medianMs(runs, [&] {
            model.load(*db, filter, QDate::currentDate());
            if (rows)
                *rows = model.rowCount();
        });
    };
    ClientFilter bySurname;
    bySurname.surname = prefix.toLower(); // typed in small letters
    int surnameRows = 0;
    const double oursSurname = oursLoad(bySurname, &surnameRows);
    ClientFilter byAddress;
    byAddress.street = street;
    byAddress.house = house;
    int addressRows = 0;
    const double oursAddress = oursLoad(byAddress, &addressRows);
    ClientFilter exactSurname;
    exactSurname.exact = true;
    exactSurname.surname = surname;
    const double oursExact = oursLoad(exactSurname, nullptr);

    // The disconnection periods of the clients that have most of them.
    std::vector<int> withPeriods;
    {
        QSqlQuery q = db->query(QStringLiteral("SELECT NumerO FROM Otkluch GROUP BY NumerO ORDER BY count(*) DESC LIMIT 200"));
        while (q.next())
            withPeriods.push_back(q.value(0).toInt());
    }
    const double oursPeriods = medianMs(runs, [&] {
        for (int client : withPeriods)
            Periods::list(*db, client);
    });

    sqlite3* raw = nullptr;
    sqlite3_open_v2(setup.databasePath().toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    int plainSurnameRows = 0;
    const double plainSurname = medianMs(runs, [&] {
        plainSurnameRows = plainFilter(raw, "Familie LIKE ?", {(prefix + u'%').toUtf8()});
    });
    const double plainAddress = medianMs(runs, [&] {
        plainFilter(raw, "Ulitca LIKE ? AND Dom LIKE ?", {(street + u'%').toUtf8(), (house + u'%').toUtf8()});
    });
    const double plainExact = medianMs(runs, [&] { plainFilter(raw, "Familie = ?", {surname.toUtf8()}); });
    const double plainPeriods = medianMs(runs, [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(raw, "SELECT kluch, NumerO, Date_otk, Date_pod FROM Otkluch WHERE NumerO = ? ORDER BY Date_otk", -1, &st,
                           nullptr);
        for (int client : withPeriods) {
            sqlite3_bind_int(st, 1, client);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < 4; ++c)
                    sqlite3_column_text(st, c);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
    });
    sqlite3_close(raw);

    out << "clients: " << db->scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt() << "\n";
    report(out, QStringLiteral("surname beginning \"%1\" (%2 rows; plain %3)").arg(prefix.toLower()).arg(surnameRows).arg(plainSurnameRows),
           oursSurname, plainSurname);
    report(out, QStringLiteral("street + house (%1 rows)").arg(addressRows), oursAddress, plainAddress);
    report(out, QStringLiteral("exact surname"), oursExact, plainExact);
    report(out, QStringLiteral("disconnection periods of %1 clients").arg(withPeriods.size()), oursPeriods, plainPeriods);
    return 0;
}
