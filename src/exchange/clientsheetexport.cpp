#include "exchange/clientsheetexport.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "queries/customfields.h"
#include "register/clientfilter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"
#include "store/inifile.h"
#include "store/statement.h"

#include <QDir>
#include <vector>

namespace {

// Columns of the sheet (from 0).
constexpr int BalanceColumn = 14; // O
constexpr int FixedColumns = 19;  // A to S
// Zero-based indices of the columns that ExportSheet is told to write as text.
const QList<int> TextColumns{5, 6, 7, 10, 11}; // F, G, H, K, L
constexpr int DateWidth = 12;     // I and J

} // namespace

// The order is the sheet's A to S; it must match captions() key by key, and the import reads the
// same positions back.
QList<ClientSheetExport::Column> ClientSheetExport::fixedColumns()
{
    using K = SheetKind;
    return {
        {QStringLiteral("Familie"), K::Text},    {QStringLiteral("Ime"), K::Text},
        {QStringLiteral("Otchestvo"), K::Text},  {QStringLiteral("Gorod"), K::Text},
        {QStringLiteral("Ulitca"), K::Text},     {QStringLiteral("kvartal"), K::Text},
        {QStringLiteral("Dom"), K::Text},        {QStringLiteral("kvartira"), K::Text},
        {QStringLiteral("DatPod"), K::Date},     {QStringLiteral("DatDog"), K::Date},
        {QStringLiteral("Numdog"), K::Text},     {QStringLiteral("Telef"), K::Text},
        {QStringLiteral("Varopl"), K::Integer},  {QStringLiteral("Prim"), K::Text},
        {QStringLiteral("Dolg"), K::Money},      {QStringLiteral("pod"), K::Integer},
        {QStringLiteral("telemob"), K::Text},    {QStringLiteral("datfdog"), K::Text},
        {QStringLiteral("datakondog"), K::Date}};
}

QList<ClientSheetExport::Column> ClientSheetExport::listColumns(Database& db)
{
    using K = SheetKind;
    QList<Column> columns = fixedColumns();
    // Each user-defined field is appended after S; money and integer fields keep their kind, and
    // every other type is written as text.
    for (const CustomField& f : CustomFields::bound(db, QStringLiteral("VevoR")).fields)
        columns.append({f.name, f.type == CustomField::Type::Money     ? K::Money
                                : f.type == CustomField::Type::Integer ? K::Integer
                                                                       : K::Text});
    return columns;
}

ClientSheetExport::RowSet ClientSheetExport::clientList(Database& db, const ClientFilter& filter, const QDate& today)
{
    const ClientFilter::Sql sql = filter.selection(today);
    RowSet rows;
    rows.columns = listColumns(db);
    rows.where = sql.where;
    rows.binds = sql.binds;
    rows.order = filter.orderClause();
    return rows;
}

QStringList ClientSheetExport::captions(const QString& programFolder)
{
    const IniFile stolb(programFolder + QStringLiteral("stolb.ini"));
    QStringList out;
    // The empty key at P (the connected flag) has no stolb.ini entry and gets the fixed caption
    // "Подключение". Only these 19 captions are produced, so user-defined columns have none.
    for (const char* key : {"familie", "ime", "otchestvo", "filial", "ulitca", "korpus", "dom", "kvartira", "datpod",
                            "datdog", "numdog", "telef", "varopl", "prim", "balans", "", "telemob", "V_CRIP",
                            "datkondog"})
        out << (*key ? FieldCaptions::read(stolb, QString::fromLatin1(key)) : QStringLiteral("Подключение"));
    return out;
}

QString ClientSheetExport::statement(const RowSet& rows)
{
    // Numba comes first and is not a sheet column, so the column at index c is read at query index
    // c + 1.
    QString sql = QStringLiteral("SELECT VevoR.Numba");
    for (const Column& c : rows.columns)
        sql += QStringLiteral(", VevoR.") + CustomFields::quoted(c.field);
    return sql + rows.from + rows.where + rows.order;
}

ExportReport ClientSheetExport::write(DatabaseSession& session, const RowSet& rows, const QString& title,
                                      const QString& path, Progress& progress)
{
    OperationScope op(QStringLiteral("ExportClients"), title);
    Database& db = session.db();
    ExportReport report;
    report.path = path;
    // The sheet is at least 19 columns wide even when the row set has fewer, and wider when
    // user-defined columns follow S.
    const int columns = std::max(FixedColumns, int(rows.columns.size()));
    // The file is created before the walk, so that a folder that cannot be written is told at once.
    ExportSheet sheet(path, title, captions(session.programFolder()), columns, TextColumns);

    // The count uses the same FROM, WHERE and binds as the statement, without ORDER, so the
    // progress bar runs to the number of matching rows.
    report.total = db.scalar(QStringLiteral("SELECT count(*)") + rows.from + rows.where, rows.binds).toInt();
    progress.setText(startText());
    progress.setBarVisible(true);
    progress.setCancelVisible(true);

    std::vector<std::vector<SheetValue>> values;
    values.reserve(std::size_t(report.total));
    Statement q(db, statement(rows), rows.binds);
    int shown = -1;
    while (q.next()) {
        // On cancel, the rows read so far are kept and still written, with their totals.
        if (!ExportSheet::step(progress, int(values.size()), report.total, shown)) {
            report.cancelled = true;
            break;
        }
        std::vector<SheetValue> row;
        row.reserve(std::size_t(rows.columns.size()));
        for (int c = 0; c < rows.columns.size(); ++c)
            row.push_back(ExportSheet::read(q, c + 1, rows.columns[c].kind));
        values.push_back(std::move(row));
    }

    Money balances;
    int counted = 0;
    for (std::size_t r = 0; r < values.size(); ++r) {
        sheet.row(int(r), values[r]);
        // Only rows that reach column O add to the balance. A Money cell adds as it is, and an
        // integer cell as that many whole units scaled by Money::Scale. Any other value is not
        // counted.
        if (values[r].size() > std::size_t(BalanceColumn)) {
            const SheetValue& v = values[r][BalanceColumn];
            if (const auto* m = std::get_if<Money>(&v))
                balances += *m, ++counted;
            else if (const auto* n = std::get_if<qint64>(&v))
                balances += Money::fromUnits(*n * Money::Scale), ++counted;
        }
    }
    report.rows = int(values.size());
    // counted is the number of balances summed, which can be fewer than the rows.
    sheet.totals(report.rows, BalanceColumn, counted, {{BalanceColumn, balances}}, BalanceColumn + 1);
    sheet.setWidth(8, DateWidth);
    sheet.setWidth(9, DateWidth);
    sheet.finish();
    return report;
}

QString ClientSheetExport::proposedPath(const QString& programFolder, const QString& title)
{
    QString name = title;
    // Characters forbidden in Windows file names and control characters each become "_", so the
    // title "A/B: 1" gives "A_B_ 1.xlsx".
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 0x20)
            c = u'_';
    return QDir::cleanPath(programFolder + QStringLiteral("/save/") + name + QStringLiteral(".xlsx"));
}
