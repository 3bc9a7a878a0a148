// A second process for the concurrency tests.
//
//   tarvena-testpeer hold FOLDER PROGRAM      joins the lock file of FOLDER, prints "ready", and
//                                             stays connected until its standard input closes
//                                             (or it is killed)
//   tarvena-testpeer nastr-write DBPATH NAME COUNT
//                                             writes NAME to nastr COUNT times (values 1..COUNT)
#include "common/errors.h"
#include "store/database.h"
#include "store/lockregistry.h"
#include "store/paramstore.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    try {
        if (a.size() == 4 && a.at(1) == QLatin1String("hold")) {
            auto slot = LockRegistry::join(a.at(2), QStringLiteral("peer"), a.at(3));
            if (!slot)
                return 3;
            std::printf("ready %d\n", slot->slot());
            std::fflush(stdout);
            std::string line;
            while (std::getline(std::cin, line)) {
            }
            return 0;
        }
        if (a.size() == 5 && a.at(1) == QLatin1String("nastr-write")) {
            auto db = Database::open(a.at(2));
            ParamStore params(db.get());
            const int count = a.at(4).toInt();
            for (int i = 1; i <= count; ++i)
                params.writeInt(a.at(3), i);
            return 0;
        }
        // tarvena-testpeer pay-and-charge DBPATH CLIENT COUNT: COUNT transactions, each a payment
        // of 10 and then a charge of 10 for CLIENT, then one more payment of 5. Every committed
        // state leaves the client's balance as it was, or 5 higher at the very end.
        if (a.size() == 5 && a.at(1) == QLatin1String("pay-and-charge")) {
            auto db = Database::open(a.at(2));
            // Retry a busy lock at once instead of after milliseconds, so that commits land in
            // the short gaps between the other copy's statements.
            sqlite3_busy_handler(
                db->handle(), [](void*, int tries) { return tries < 1000000 ? (std::this_thread::yield(), 1) : 0; }, nullptr);
            const int client = a.at(3).toInt();
            const int count = a.at(4).toInt();
            for (int i = 0; i < count; ++i) {
                Transaction t(*db, QStringLiteral("pay-and-charge"));
                db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (?, 2026, 'Май', 10, 0, 0)"),
                         {client});
                db->exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2026, 'Май', 10, 0, 0)"),
                         {client});
                t.commit();
                // A cashier's desk pauses between payments; without a pause this loop can keep
                // the other copy's reads waiting past their busy timeout on a loaded machine.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (?, 2026, 'Май', 5, 0, 0)"),
                     {client});
            return 0;
        }
    } catch (const TarvenaError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    std::fprintf(stderr, "usage: tarvena-testpeer hold FOLDER PROGRAM | nastr-write DBPATH NAME COUNT\n");
    return 2;
}
