// The cash book of the busiest day: the sheet built in this copy's work tables (kassa and the
// login work table) with one line per payment document and per expense order, next to the
// plainest SQLite statements giving the same sums and names.
//
//   bench-cashbook --home DIR [--runs N]
//
// DIR holds a database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; the run
// adds twenty expense orders to the busiest day (a copy, then).
#include "benchclock.h"
#include "benchsetup.h"
#include "documents/cashbook.h"
#include "documents/expenses.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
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

// Plain SQLite: per document number the sum of its rows and the payer's name, then the expense
// orders of the day; the totals summed as the rows come.
double plainBook(sqlite3* db, const QByteArray& day, int* lines)
{
    sqlite3_stmt* income = nullptr;
    sqlite3_stmt* expense = nullptr;
    mustPrepare(db,
                "SELECT o.NumPl, sum(coalesce(o.OsPl, 0) + coalesce(o.DopPl, 0) + coalesce(o.Ostatok, 0)), "
                "v.Familie || ' ' || v.Ime || ' ' || v.Otchestvo FROM Oplata o LEFT JOIN VevoR v ON v.Numba = o.Num "
                "WHERE o.Dat = ?1 AND trim(o.NumPl) <> '' GROUP BY o.NumPl ORDER BY o.NumPl",
                &income);
    mustPrepare(db, "SELECT Numbaras, statiy, komu, summa FROM rashod WHERE datrAS = ?1 ORDER BY Numbaras", &expense);
    double total = 0;
    *lines = 0;
    for (sqlite3_stmt* st : {income, expense}) {
        sqlite3_bind_text(st, 1, day.constData(), int(day.size()), SQLITE_STATIC);
        while (sqlite3_step(st) == SQLITE_ROW) {
            sqlite3_column_text(st, 2);
            total += st == income ? sqlite3_column_double(st, 1) : -sqlite3_column_double(st, 3);
            ++*lines;
        }
        sqlite3_finalize(st);
    }
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 9);
    QTextStream out(stdout);
    const QString path = setup.databasePath();
    const int runCount = setup.runs();

    std::unique_ptr<DatabaseSession> session = setup.open();
    session->flags().journalToFile = false;
    Database& db = session->db();

    QDate day;
    qint64 rows = 0;
    {
        Statement q(db, QStringLiteral("SELECT Dat, count(*) FROM Oplata WHERE trim(NumPl) <> '' GROUP BY Dat "
                                       "ORDER BY count(*) DESC LIMIT 1"));
        if (q.next()) {
            day = q.toDate(0);
            rows = q.toInt64(1);
        }
    }
    if (!day.isValid()) {
        out << "no numbered payments in " << path << "\n";
        return 1;
    }
    if (db.scalar(QStringLiteral("SELECT count(*) FROM rashod WHERE datrAS = ?"), {day.toString(Schema::DateFormat)}).toInt() == 0)
        for (int i = 1; i <= 20; ++i)
            Expenses::add(*session, {QString::number(i), QStringLiteral("71.1"), QStringLiteral("Получатель %1").arg(i),
                                     QStringLiteral("%1,25").arg(i * 10), {}, day});

    CashBookDay book;
    const double ourMs = medianMs(runCount, [&] { book = CashBook::build(*session, day, Money()); });
    session.reset();

    sqlite3* plain = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, nullptr);
    const QByteArray dayText = day.toString(Schema::DateFormat).toUtf8();
    int plainLines = 0;
    double plainTotal = 0;
    const double plainMs = medianMs(runCount, [&] { plainTotal = plainBook(plain, dayText, &plainLines); });
    sqlite3_close(plain);

    out << "day " << day.toString(QStringLiteral("dd.MM.yyyy")) << ": " << rows << " numbered payment rows, "
        << book.incomeCount << " documents, " << book.expenseCount << " expense orders\n";
    out << "sheet: income " << book.income.toDisplay() << ", expense " << book.expense.toDisplay() << ", day "
        << (book.income - book.expense).toDisplay() << "   plain SQL: " << Money::fromDouble(plainTotal).roundedToKopecks().toDisplay()
        << " in " << plainLines << " lines\n";
    report(out, QStringLiteral("cash book of the busiest day (work tables, sums)"), ourMs, plainMs);
    return (book.lines.size() == plainLines) ? 0 : 1;
}
