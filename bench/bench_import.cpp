// Spreadsheet imports on a large database: 50 000 clients from an .xlsx into an empty database,
// and monthly .xlsx files of 50 000 payments (one per client) into the 5-year database, each next
// to liborcus reading the same file into a handler that keeps nothing plus plain prepared INSERTs
// of the same rows in one transaction.
//
//   bench-import --home DIR [--files N] [--runs N] [--work DIR]
//
// DIR holds the database made by `tarvena-cli --home DIR demo --clients 50000 --years 5`; it is
// only read: the run works on a copy in --work (default: a temporary folder).
#include "benchclock.h"
#include "benchsetup.h"
#include "accounting/balances.h"
#include "common/progress.h"
#include "exchange/clientimport.h"
#include "exchange/paymentimport.h"
#include "exchange/sheetmodel.h"
#include "exchange/sheetwriter.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <orcus/orcus_xlsx.hpp>
#include <unistd.h>
#include <orcus/spreadsheet/import_interface.hpp>

namespace {

namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

// The least a reader of the file must do: liborcus parses it, the cells go nowhere.
class NullStrings final : public iface::import_shared_strings {
public:
    // Each string added, appended or committed as a run of segments gets the next value of one
    // shared counter as its id, so the ids are 0, 1, 2 … in the order the reader meets them, and
    // none is ever reused.
    size_t append(std::string_view) override { return n++; }
    size_t add(std::string_view) override { return n++; }
    // The formatting of rich-text runs is dropped; only the commit of a run (below) hands out an
    // id.
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    void append_segment(std::string_view) override {}
    size_t commit_segments() override { return n++; }
    // Counter behind the string ids; it starts at 0 and only grows.
    size_t n = 0;
};

// Every value setter, whatever the cell's type, only bumps the cell count; formats and filled-down
// ranges are dropped, and no value is kept.
class NullSheet final : public iface::import_sheet {
public:
    void set_auto(row_t, col_t, std::string_view) override { ++cells; }
    void set_string(row_t, col_t, orcus::spreadsheet::string_id_t) override { ++cells; }
    void set_value(row_t, col_t, double) override { ++cells; }
    void set_bool(row_t, col_t, bool) override { ++cells; }
    void set_date_time(row_t, col_t, int, int, int, int, int, double) override { ++cells; }
    void set_format(row_t, col_t, size_t) override {}
    void set_format(row_t, col_t, row_t, col_t, size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    // Reports the full .xlsx grid, 1 048 576 rows by 16 384 columns, rather than the size of the
    // file's data.
    orcus::spreadsheet::range_size_t get_sheet_size() const override { return {1048576, 16384}; }
    // Number of value cells the reader placed, across every sheet, since the factory hands out
    // this one sheet for all of them.
    size_t cells = 0;
};

// Cell references ("B12") are the one thing the reader needs resolved to place the cells.
class NullResolver final : public iface::import_reference_resolver {
public:
    // Reads letters as a base-26 column with A as 1 and digits as a decimal row; any other
    // character, such as '$' or a lowercase letter, is skipped. "B12": B gives col 2, then 1 and 2
    // give row 12, returned as {0, 11, 1}. "AA1": col 1·26 + 1 = 27, returned as column 26.
    orcus::spreadsheet::src_address_t resolve_address(std::string_view a) override
    {
        int col = 0, row = 0;
        for (const char ch : a) {
            if (ch >= 'A' && ch <= 'Z')
                col = col * 26 + (ch - 'A' + 1);
            else if (ch >= '0' && ch <= '9')
                row = row * 10 + (ch - '0');
        }
        // A1 notation counts from 1, the returned address from 0; the sheet is always 0.
        return {0, row - 1, col - 1};
    }
    // "A1:C3" is split at the colon into its two corners; an address without a colon becomes a
    // one-cell range with equal ends.
    orcus::spreadsheet::src_range_t resolve_range(std::string_view r) override
    {
        const auto colon = r.find(':');
        if (colon == std::string_view::npos)
            return {resolve_address(r), resolve_address(r)};
        return {resolve_address(r.substr(0, colon)), resolve_address(r.substr(colon + 1))};
    }
};

// Owns the single string table, sheet and resolver the reader uses; every sheet request, new or
// looked up by name or index, returns the same sheet, and finalize does nothing.
class NullFactory final : public iface::import_factory {
public:
    iface::import_shared_strings* get_shared_strings() override { return &strings; }
    // The context the reference is resolved in is ignored: every reference goes through the same
    // A1 parsing.
    iface::import_reference_resolver* get_reference_resolver(orcus::spreadsheet::formula_ref_context_t) override
    {
        return &resolver;
    }
    iface::import_sheet* append_sheet(orcus::spreadsheet::sheet_t, std::string_view) override { return &sheet; }
    iface::import_sheet* get_sheet(std::string_view) override { return &sheet; }
    iface::import_sheet* get_sheet(orcus::spreadsheet::sheet_t) override { return &sheet; }
    void finalize() override {}
    NullStrings strings;
    NullSheet sheet;
    NullResolver resolver;
};

// The clock starts before the file is opened, so reading the bytes from disk counts as well as the
// parse, as it does in the import being compared.
double orcusReadMs(const QString& path)
{
    QElapsedTimer t;
    t.start();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    NullFactory factory;
    // The reader keeps a pointer to the factory; the factory is declared first, so as a local it
    // is destroyed after the reader.
    orcus::orcus_xlsx reader(&factory);
    reader.read_stream(std::string_view(bytes.constData(), size_t(bytes.size())));
    return double(t.nsecsElapsed()) / 1e6;
}

// Plain INSERTs of rows already in memory, one prepared statement, one transaction.
double plainInsertMs(Database& db, const QString& sql, const std::vector<QVariantList>& rows)
{
    // The time covers opening the transaction, preparing, every insert and the commit, but not
    // building the rows.
    QElapsedTimer t;
    t.start();
    Transaction tx(db, QStringLiteral("bench"));
    Statement insert(db, sql);
    for (const QVariantList& r : rows) {
        // Values bind by position to the ? placeholders, so each row's order must match the column
        // list of sql.
        insert.rebind(r);
        insert.run();
    }
    tx.commit();
    return double(t.nsecsElapsed()) / 1e6;
}

// Any old target is removed first, since QFile::copy does not overwrite an existing file and would
// fail.
void copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to)) {
        std::fprintf(stderr, "cannot copy %s\n", qUtf8Printable(from));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QCommandLineOption files(QStringLiteral("files"), QStringLiteral("monthly payment files (12)"), QStringLiteral("N"),
                                   QStringLiteral("12"));
    const QCommandLineOption workOption(QStringLiteral("work"), QStringLiteral("folder for the copies"), QStringLiteral("DIR"));
    BenchSetup setup(app, 3, {files, workOption});
    QTextStream out(stdout);
    QTemporaryDir temp;
    // With no --work the copies go into the temporary folder, removed when temp goes out of scope;
    // a given --work folder is left in place.
    const QString work = setup.value(workOption).isEmpty() ? temp.path() : setup.value(workOption);
    const QString copy = work + QStringLiteral("/copy/");
    const QString fresh = work + QStringLiteral("/fresh/");
    const QString plainDir = work + QStringLiteral("/plain/");
    for (const QString& d : {copy, fresh, plainDir})
        QDir().mkpath(d);

    // The sheets: the clients as the export lays them out, and a payment per client a month.
    copyFile(setup.databasePath(), copy + DatabaseSession::fileName());
    // The copy's ini gets Nastr/CheckBox14 set before any session opens the copy.
    IniFile(copy + QStringLiteral("Tarvena.ini")).writeBool(QStringLiteral("Nastr"), QStringLiteral("CheckBox14"), true);
    const QString clientsFile = work + QStringLiteral("/clients.xlsx");
    std::vector<QString> contracts;
    {
        auto db = Database::open(copy + DatabaseSession::fileName());
        // The title goes in row 0 and the clients start at row 2; a closing text row follows the
        // last client, which the plain reading below skips.
        auto sheet = SheetWriter::create(clientsFile, QStringLiteral("Клиенты"));
        sheet->text(0, 0, QStringLiteral("Клиенты"));
        Statement q(*db, QStringLiteral("SELECT Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira, DatPod, "
                                        "DatDog, Numdog, Telef, Varopl, Prim, Dolg, pod, telemob, datfdog, datakondog "
                                        "FROM VevoR ORDER BY Numba"));
        int row = 2;
        while (q.next()) {
            // The 19 columns follow the SELECT: 8, 9 and 18 (DatPod, DatDog, datakondog) as dates,
            // written only when valid so an empty date stays a blank cell; 12 and 14 (Varopl,
            // Dolg) as numbers; the rest as text in the text format.
            for (int c = 0; c < 19; ++c) {
                if (c == 8 || c == 9 || c == 18) {
                    if (q.toDate(c).isValid())
                        sheet->date(row, c, q.toDate(c));
                } else if (c == 12 || c == 14) {
                    sheet->number(row, c, q.toDouble(c));
                } else {
                    sheet->text(row, c, q.toString(c), SheetWriter::TextFormat);
                }
            }
            // Column 10 is Numdog; the contracts in client order drive the payment files and the
            // expected counts.
            contracts.push_back(q.toString(10));
            ++row;
        }
        sheet->text(row, 0, QStringLiteral("ИТОГО:"));
        sheet->finish();
    }
    // Out-of-range or non-numeric --files is held to 1 … 12: 0 or "x" gives 1, 20 gives 12.
    const int months = std::clamp(setup.value(files).toInt(), 1, 12);
    std::vector<QString> paymentFiles;
    for (int m = 1; m <= months; ++m) {
        const QString path = work + QStringLiteral("/payments%1.xlsx").arg(m);
        auto sheet = SheetWriter::create(path, QStringLiteral("Оплата"));
        sheet->text(0, 0, QStringLiteral("Оплата"));
        // Row 0 holds the title, so contract i sits in row i + 1; every contract pays 150, with
        // the bank text in column 4 and a date on the 5th of month m, 2028, while columns 2 and 3
        // stay empty.
        for (std::size_t i = 0; i < contracts.size(); ++i) {
            const int row = int(i) + 1;
            sheet->text(row, 0, contracts[i], SheetWriter::TextFormat);
            sheet->number(row, 1, 150);
            sheet->text(row, 4, QStringLiteral("Сбербанк"));
            sheet->date(row, 5, QDate(2028, m, 5));
        }
        sheet->finish();
        paymentFiles.push_back(path);
    }

    // The sheets' pages reach the disk before any clock starts.
    ::sync();

    // Clients into an empty database, ours and the plain way in turns (--runs rounds), each into
    // a new database; the median of each and of the rounds' ratios.
    std::vector<QVariantList> plainRows;
    {
        // The plain rows are read back from the written file, untimed, as text. Rows 0 and 1 and
        // the last row (the closing line) are skipped. The column list reorders the cells to the
        // INSERT below: 0 … 7, then Numdog (10), Telef (11), Prim (13), telemob (16), datfdog
        // (17), DatPod (8), DatDog (9), datakondog (18), Varopl (12); Dolg (14) and pod (15) are
        // left out.
        const SheetModel sheet = SheetModel::read(clientsFile);
        for (int r = 2; r < sheet.rowCount() - 1; ++r) {
            QVariantList v;
            for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 13, 16, 17, 8, 9, 18, 12})
                v << sheet.cell(r, c).text;
            plainRows.push_back(v);
        }
    }
    std::vector<double> oursRounds, plainRounds, ratios;
    // Each round starts both sides from a newly created, empty database, so neither inserts on top
    // of an earlier round's clients.
    for (int round = 0; round < setup.runs(); ++round) {
        for (const QString& dir : {fresh, plainDir}) {
            QFile::remove(dir + DatabaseSession::fileName());
            DatabaseSession::createDatabase(dir + DatabaseSession::fileName());
        }
        ::sync();
        {
            auto session = setup.open(fresh);
            QElapsedTimer t;
            t.start();
            // The time covers both reading and checking the sheet and applying it.
            const ClientImport::Plan plan = ClientImport::prepare(*session, clientsFile, false);
            ClientImport::apply(*session, plan, Progress::none());
            oursRounds.push_back(double(t.nsecsElapsed()) / 1e6);
            // Only rejected lines advance shown, since the && stops before shown++ for accepted
            // ones, so at most the first five rejections are printed.
            if (session->clientCount() != int(contracts.size())) {
                std::fprintf(stderr, "clients imported: %d\n", session->clientCount());
                int shown = 0;
                for (const ImportLine& l : plan.report.lines)
                    if (!l.accepted && shown++ < 5)
                        std::fprintf(stderr, "  row %d %s: %s\n", l.row, qUtf8Printable(l.column), qUtf8Printable(l.reason));
            }
        }
        {
            // The plain side is the liborcus read of the same file plus the timed inserts of the
            // rows prepared above.
            const double read = orcusReadMs(clientsFile);
            auto db = Database::open(plainDir + DatabaseSession::fileName());
            const double insert = plainInsertMs(
                *db,
                QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira, Numdog, "
                               "Telef, Prim, telemob, datfdog, DatPod, DatDog, datakondog, Varopl) VALUES "
                               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                plainRows);
            plainRounds.push_back(read + insert);
        }
        // The ratio is taken per round, so its median can differ from the ratio of the two
        // medians.
        ratios.push_back(oursRounds.back() / plainRounds.back());
    }
    report(out, QStringLiteral("import %1 clients (.xlsx)").arg(contracts.size()), median(oursRounds), median(plainRounds));
    out << QStringLiteral("  (median of %1 rounds' ratios: %2)\n").arg(setup.runs()).arg(median(ratios), 0, 'f', 2);

    // Monthly payment files into the copy of the 5-year database.
    double oursTotal = 0, plainTotal = 0, balancesTotal = 0;
    // Every month opens a new session on the same copy, so each month's import adds to the
    // payments stored in earlier months.
    for (int m = 1; m <= months; ++m) {
        const QString& path = paymentFiles[std::size_t(m - 1)];
        {
            auto session = setup.open(copy);
            QElapsedTimer t;
            t.start();
            // The timer is not restarted between the two steps: checked is the prepare time, ms
            // the total, and the write share is ms − checked.
            const PaymentImport::Plan plan = PaymentImport::prepare(*session, path, Period{2028, m});
            const double checked = double(t.nsecsElapsed()) / 1e6;
            const int stored = PaymentImport::apply(*session, plan, Progress::none());
            const double ms = double(t.nsecsElapsed()) / 1e6;
            oursTotal += ms;
            // The import recomputes the balances of the clients it paid for in its transaction;
            // the same recomputation again (it finds them right and writes nothing) shows its share.
            QList<int> paid;
            for (const PaymentImport::Row& r : plan.rows)
                paid << r.client;
            t.restart();
            Balances::clients(*session, paid);
            const double balances = double(t.nsecsElapsed()) / 1e6;
            balancesTotal += balances;
            out << QStringLiteral("  (read and check %1 ms, write %2 ms, of which the balances about %3 ms)\n")
                       .arg(checked, 0, 'f', 0)
                       .arg(ms - checked, 0, 'f', 0)
                       .arg(balances, 0, 'f', 0);
            // One payment per contract is expected; anything else is reported but the timing
            // stands.
            if (stored != int(contracts.size()))
                std::fprintf(stderr, "payments stored: %d\n", stored);
        }
        std::vector<QVariantList> rows;
        {
            const double read = orcusReadMs(path);
            // The contract-to-client map is built outside both timed calls, so the plain total is
            // only the file read plus the inserts.
            QHash<QString, int> numbers;
            auto db = Database::open(copy + DatabaseSession::fileName());
            Statement q(*db, QStringLiteral("SELECT Numdog, Numba FROM VevoR"));
            while (q.next())
                numbers.insert(q.toString(0), q.toInt(1));
            for (const QString& c : contracts)
                rows.push_back({numbers.value(c), 2028, m + 100, QStringLiteral("2028-01-05"), 150.0, QStringLiteral("Сбербанк")});
            const double insert = plainInsertMs(
                *db, QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, PorPl) VALUES (?, ?, ?, ?, ?, ?)"), rows);
            // The cast compares Mes as a number whatever type SQLite stored it with, and the
            // payments from the import (Mes 1 … 12) stay.
            db->exec(QStringLiteral("DELETE FROM Oplata WHERE God = 2028 AND CAST(Mes AS INTEGER) > 100"));
            plainTotal += read + insert;
            // Both totals are running sums, so the line for month m covers months 1 … m, not month
            // m alone.
            report(out, QStringLiteral("import %1 payments, month %2 (.xlsx)").arg(contracts.size()).arg(m), oursTotal,
                   plainTotal);
        }
    }
    report(out, QStringLiteral("all %1 payment files").arg(months), oursTotal, plainTotal);
    // Subtracts the repeated recomputation measured after each month from the import's total.
    report(out, QStringLiteral("the same without the balances' recomputation"), oursTotal - balancesTotal, plainTotal);
    return 0;
}
