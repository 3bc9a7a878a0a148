#pragma once

#include <QDate>
#include <QString>

class Database;
class DatabaseSession;
class Progress;

// Fills an open database with plausible clients, tariffs, disconnection periods, charges and
// payments, for demonstrations and benchmarks. The same seed gives the same data. Each month is
// charged by the monthly charging run and penalised by the penalty run, the same code the office
// runs, so running either again for a month of the history changes nothing.
namespace DemoData {
struct Options {
    int clients = 2000;
    int years = 2;          // months charged: the last `years` whole years up to today's month
    quint32 seed = 1;
    QDate today;            // invalid: the system's date
    bool intoEmptyOnly = false; // refuse (Refusal) a database that already has clients
    // The office's rules the months are charged by, as its settings give them.
    bool proportional = true;         // fee by the days connected
    int dueDay = 11;                  // payment due on this day of the following month
    QString penaltyRate = QStringLiteral("0,05"); // percent a day
};
struct Result {
    int clients = 0;
    qint64 charges = 0;
    qint64 payments = 0;
    qint64 periods = 0;
};
// Throws DbError; nothing is written when it fails (one transaction).
Result generate(Database& db, const Options& options, Progress& progress);
// The command "demo": the administrator's, and only into a database without clients (checked
// under the write lock of the run), so that demonstration data never mixes with real clients.
// Throws Refusal with the message for the user; writes a journal line when done.
Result fill(DatabaseSession& session, Options options, Progress& progress);
// Told when the database already has clients.
QString notEmptyMessage();
} // namespace DemoData
