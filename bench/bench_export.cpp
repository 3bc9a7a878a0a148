// The client sheet and the debt sheet of the whole client list of a large database, each next to
// the plainest way of doing the same work measured in the same run:
// - the client sheet against libxlsxwriter writing the same cells from memory (the rows read
//   beforehand, untimed), with the same text, date and amount formats;
// - the debt sheet against the plain statements that read every client's charges and payments.
//
//   bench-export --home DIR [--runs N]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; the
// benchmark works on a copy of it in a temporary folder and writes its sheets there.
#include "benchclock.h"
#include "benchsetup.h"
#include "common/progress.h"
#include "exchange/clientsheetexport.h"
#include "exchange/debtsheetexport.h"
#include "register/clientfilter.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <variant>
#include <vector>

namespace {

// The cells of the client sheet as the plain writer gets them.
struct PlainRow {
    std::vector<std::variant<std::monostate, QByteArray, double, lxw_datetime>> cells;
};

std::vector<PlainRow> readRows(Database& db, const ClientSheetExport::RowSet& rows)
{
    std::vector<PlainRow> out;
    Statement q(db, ClientSheetExport::statement(rows), rows.binds);
    while (q.next()) {
        PlainRow r;
        for (int c = 0; c < rows.columns.size(); ++c) {
            const int col = c + 1;
            if (q.isNull(col)) {
                r.cells.emplace_back();
                continue;
            }
            switch (rows.columns[c].kind) {
            case SheetKind::Text: r.cells.emplace_back(q.toString(col).toUtf8()); break;
            case SheetKind::Integer: r.cells.emplace_back(double(q.toInt64(col))); break;
            case SheetKind::Money: r.cells.emplace_back(q.toMoney(col).toDouble()); break;
            case SheetKind::Date: {
                const QDate d = q.toDate(col);
                r.cells.emplace_back(lxw_datetime{d.year(), d.month(), d.day(), 0, 0, 0.0});
                break;
            }
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

void plainSheet(const std::vector<PlainRow>& rows, const QByteArray& path)
{
    lxw_workbook* book = workbook_new(path.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* text = workbook_add_format(book);
    format_set_num_format(text, "@");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "0.00");
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const auto row = lxw_row_t(r + 2);
        for (std::size_t c = 0; c < rows[r].cells.size(); ++c) {
            const auto col = lxw_col_t(c);
            const auto& cell = rows[r].cells[c];
            if (const auto* s = std::get_if<QByteArray>(&cell))
                worksheet_write_string(sheet, row, col, s->constData(), text);
            else if (const auto* n = std::get_if<double>(&cell))
                worksheet_write_number(sheet, row, col, *n, money);
            else if (const auto* d = std::get_if<lxw_datetime>(&cell)) {
                lxw_datetime when = *d;
                worksheet_write_datetime(sheet, row, col, &when, date);
            }
        }
    }
    workbook_close(book);
}

void mustPrepare(sqlite3* db, const char* sql, sqlite3_stmt** st)
{
    if (sqlite3_prepare_v2(db, sql, -1, st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// Plain SQLite: every client's row, charges and payments read out, one client after another.
void plainDebts(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* clients = nullptr;
    sqlite3_stmt* charges = nullptr;
    sqlite3_stmt* payments = nullptr;
    mustPrepare(db, "SELECT Numba, Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, Kvartira, Telef, DatPod, Numdog, "
                    "DatDog, Varopl, Prim, Dolg FROM VevoR",
                &clients);
    mustPrepare(db, "SELECT god, mes, Os, Dop, Peni FROM Nach WHERE Numer = ?", &charges);
    mustPrepare(db, "SELECT God, Mes, OsPl, DopPl, Ostatok FROM Oplata WHERE Num = ?", &payments);
    while (sqlite3_step(clients) == SQLITE_ROW) {
        for (int c = 0; c < sqlite3_column_count(clients); ++c)
            sqlite3_column_text(clients, c);
        const int client = sqlite3_column_int(clients, 0);
        for (sqlite3_stmt* st : {charges, payments}) {
            sqlite3_bind_int(st, 1, client);
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    sqlite3_column_text(st, c);
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(clients);
    sqlite3_finalize(charges);
    sqlite3_finalize(payments);
    sqlite3_close(db);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const BenchSetup setup(app, 3);
    QTextStream out(stdout);
    const int runs = setup.runs();

    QTemporaryDir work;
    const QString folder = work.path() + u'/';
    Undo::copyDatabase(setup.open()->db(), folder + DatabaseSession::fileName(), Progress::none());
    std::unique_ptr<DatabaseSession> session = setup.open(folder);
    Database& db = session->db();
    const ClientSheetExport::RowSet all = ClientSheetExport::clientList(db, ClientFilter{}, session->clock().today());

    int written = 0;
    const QString ours = folder + QStringLiteral("clients.xlsx");
    const double clientMs = medianMs(runs, [&] {
        written = ClientSheetExport::write(*session, all, ClientSheetExport::clientsTitle(), ours, Progress::none()).rows;
    });
    const std::vector<PlainRow> rows = readRows(db, all);
    const QByteArray plainPath = QFile::encodeName(folder + QStringLiteral("plain.xlsx"));
    const double plainMs = medianMs(runs, [&] { plainSheet(rows, plainPath); });
    report(out, QStringLiteral("client sheet, %1 clients (vs libxlsxwriter from memory)").arg(written), clientMs, plainMs);

    const double debtMs = medianMs(runs, [&] {
        written = DebtSheetExport::write(*session, all, DebtSheetExport::title(), folder + QStringLiteral("debts.xlsx"),
                                         Progress::none())
                      .rows;
    });
    const double plainDebtMs = medianMs(runs, [&] { plainDebts(folder + DatabaseSession::fileName()); });
    report(out, QStringLiteral("debt sheet, %1 clients (vs reading their rows)").arg(written), debtMs, plainDebtMs);
    return 0;
}
