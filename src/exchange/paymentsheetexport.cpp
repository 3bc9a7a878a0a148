/*
 * Writes payments, each beside its client's fields, into a 26-column sheet that ends with a totals
 * row. write first counts the matching payments for the progress bar, then builds one SELECT from
 * Fields in column order. It reads each result row into cell values by each field's kind, counts
 * column O and sums P, T, U and V as it goes, and hands those to ExportSheet at the end. Fields,
 * the caption keys in captions() and Columns must stay aligned, because entry c of each is sheet
 * column c.
 */
#include "exchange/paymentsheetexport.h"

#include "common/operationscope.h"
#include "common/progress.h"
#include "exchange/clientsheetexport.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"
#include "store/inifile.h"
#include "store/statement.h"

#include <vector>

namespace {

// Must equal the number of Fields entries and of caption keys, because the read loop indexes
// Fields[c] for every c below it.
constexpr int Columns = 26;              // A to Z
// Columns are 0-based: 14 is O, the integer field v.Varopl, and a row is counted only when O reads
// as an integer.
constexpr int CountedColumn = 14;        // O
constexpr int BalanceColumn = 15;        // P
// T holds the first of three Money payment fields, and U and V (20 and 21) hold the other two. P
// at 15 is the client's Money balance.
constexpr int BaseColumn = 19;           // T
const QList<int> TextColumns{5, 6, 7, 8}; // F to I

struct Field {
    const char* expression;
    SheetKind kind;
};
// Entry order is column order: the SELECT list is built from it, and row[c] is read back by
// position with Fields[c].kind.
const Field Fields[] = {
    {"v.Familie", SheetKind::Text}, {"v.Ime", SheetKind::Text},        {"v.Otchestvo", SheetKind::Text},
    {"v.Gorod", SheetKind::Text},   {"v.Ulitca", SheetKind::Text},     {"v.kvartal", SheetKind::Text},
    {"v.Dom", SheetKind::Text},     {"v.Kvartira", SheetKind::Text},   {"v.Numdog", SheetKind::Text},
    {"v.telemob", SheetKind::Text}, {"v.DatDog", SheetKind::Date},     {"v.DatPod", SheetKind::Date},
    {"v.Prim", SheetKind::Text},    {"v.Telef", SheetKind::Text},      {"v.Varopl", SheetKind::Integer},
    {"v.Dolg", SheetKind::Money},   {"o.God", SheetKind::Integer},     {"o.Mes", SheetKind::Text},
    {"o.Dat", SheetKind::Date},     {"o.OsPl", SheetKind::Money},      {"o.DopPl", SheetKind::Money},
    {"o.Ostatok", SheetKind::Money}, {"o.NumPl", SheetKind::Text},     {"o.PorPl", SheetKind::Text},
    {"o.Polpl", SheetKind::Text},   {"o.VTPL", SheetKind::Date}};

} // namespace

PaymentSheetExport::RowSet PaymentSheetExport::ofClient(int client)
{
    return {QStringLiteral(" WHERE o.Num = ?"), {client}, QStringLiteral(" ORDER BY o.cluch DESC")};
}

QString PaymentSheetExport::titleOfClient(int client)
{
    return QStringLiteral("Оплаты клиента ") + QString::number(client);
}

QStringList PaymentSheetExport::captions(const QString& programFolder)
{
    // The path is built by plain concatenation, so programFolder must already end with a
    // separator.
    const IniFile stolb(programFolder + QStringLiteral("stolb.ini"));
    QStringList out;
    for (const char* key : {"familie", "ime", "otchestvo", "filial", "ulitca", "korpus", "dom", "kvartira", "numdog",
                            "telemob", "datdog", "datpod", "prim", "telef", "varopl", "balans", "god", "mes", "datpl",
                            "abon", "dop", "peni", "numpl", "porpl", "oper", "datoper"})
        out << FieldCaptions::read(stolb, QString::fromLatin1(key));
    return out;
}

ExportReport PaymentSheetExport::write(DatabaseSession& session, const RowSet& payments, const QString& title,
                                       const QString& path, Progress& progress)
{
    OperationScope op(QStringLiteral("ExportPayments"), title);
    Database& db = session.db();
    ExportReport report;
    report.path = path;
    ExportSheet sheet(path, title, captions(session.programFolder()), Columns, TextColumns);

    // A LEFT JOIN keeps a payment whose client number matches no client row, and that payment's
    // client fields come back null.
    const QString from = QStringLiteral(" FROM Oplata AS o LEFT JOIN VevoR AS v ON v.Numba = o.Num");
    // Uses the same FROM, filter and binds as the SELECT below, so total is the number of rows the
    // loop expects. The order is left off because it cannot change a count.
    report.total = db.scalar(QStringLiteral("SELECT count(*)") + from + payments.where, payments.binds).toInt();
    progress.setText(ClientSheetExport::startText());
    progress.setBarVisible(true);
    progress.setCancelVisible(true);

    QStringList select;
    for (const Field& f : Fields)
        select << QString::fromLatin1(f.expression);
    Statement q(db, QStringLiteral("SELECT ") + select.join(QStringLiteral(", ")) + from + payments.where + payments.order,
                payments.binds);
    std::vector<Money> sums(4); // P, T, U, V
    int counted = 0;
    int shown = -1;
    std::vector<SheetValue> row(Columns);
    while (q.next()) {
        // On cancel the loop stops, but the rows already written stay, and the totals below are
        // still written after them.
        if (!ExportSheet::step(progress, report.rows, report.total, shown)) {
            report.cancelled = true;
            break;
        }
        for (int c = 0; c < Columns; ++c)
            row[std::size_t(c)] = ExportSheet::read(q, c, Fields[c].kind);
        if (std::holds_alternative<qint64>(row[CountedColumn]))
            ++counted;
        const int summed[] = {BalanceColumn, BaseColumn, BaseColumn + 1, BaseColumn + 2};
        for (std::size_t i = 0; i < 4; ++i)
            if (const auto* m = std::get_if<Money>(&row[std::size_t(summed[i])]))
                sums[i] += *m;
        // Here report.rows is still the 0-based index of this data row; it is increased only after
        // the write.
        sheet.row(report.rows, row);
        ++report.rows;
    }
    sheet.totals(report.rows, CountedColumn, counted,
                 {{BalanceColumn, sums[0]}, {BaseColumn, sums[1]}, {BaseColumn + 1, sums[2]}, {BaseColumn + 2, sums[3]}},
                 Columns);
    sheet.finish();
    return report;
}
