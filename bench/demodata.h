#pragma once

#include <QDate>
#include <QString>

class Database;
class Progress;

// Fills an open database with plausible clients, tariffs, disconnection periods, charges and
// payments, for demonstrations and benchmarks. The same seed gives the same data.
namespace DemoData {
struct Options {
    int clients = 2000;
    int years = 2;          // months charged: the last `years` whole years up to today's month
    quint32 seed = 1;
    QDate today;            // invalid: the system's date
};
struct Result {
    int clients = 0;
    qint64 charges = 0;
    qint64 payments = 0;
    qint64 periods = 0;
};
// Throws DbError; nothing is written when it fails (one transaction).
Result generate(Database& db, const Options& options, Progress& progress);
} // namespace DemoData
