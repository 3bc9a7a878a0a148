/*
 * Writes the debt sheet. For each client the row set selects, fifteen VevoR fields fill A to O,
 * and the breakdown from Debts::compute fills P to R with the owed base fee, additional fee and
 * penalty. Rows go to the sheet as they are read. The totals row carries the count of balances and
 * the sums of O, P, Q and R.
 */
#include "exchange/debtsheetexport.h"

#include "accounting/debts.h"
#include "accounting/ledger.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"
#include "store/inifile.h"
#include "store/statement.h"

#include <vector>

namespace {

constexpr int BalanceColumn = 14; // O
constexpr int Columns = 18;       // A to R
const QList<int> TextColumns{5, 6, 7, 8, 10}; // F, G, H, I, K

// The order differs from the client sheet (telephone is I, DatPod is J) and must match captions()
// key by key.
struct Field {
    const char* name;
    SheetKind kind;
};
// A to O, as read from VevoR.
const Field Fields[] = {{"Familie", SheetKind::Text}, {"Ime", SheetKind::Text},       {"Otchestvo", SheetKind::Text},
                        {"Gorod", SheetKind::Text},   {"Ulitca", SheetKind::Text},    {"kvartal", SheetKind::Text},
                        {"Dom", SheetKind::Text},     {"Kvartira", SheetKind::Text},  {"Telef", SheetKind::Text},
                        {"DatPod", SheetKind::Date},  {"Numdog", SheetKind::Text},    {"DatDog", SheetKind::Date},
                        {"Varopl", SheetKind::Integer}, {"Prim", SheetKind::Text},    {"Dolg", SheetKind::Money}};

} // namespace

QStringList DebtSheetExport::captions(const QString& programFolder)
{
    const IniFile stolb(programFolder + QStringLiteral("stolb.ini"));
    QStringList out;
    for (const char* key : {"familie", "ime", "otchestvo", "filial", "ulitca", "korpus", "dom", "kvartira", "telef",
                            "datpod", "numdog", "datdog", "varopl", "prim", "balans", "abon", "dop", "peni"})
        out << FieldCaptions::read(stolb, QString::fromLatin1(key));
    return out;
}

ExportReport DebtSheetExport::write(DatabaseSession& session, const ClientSheetExport::RowSet& clients,
                                    const QString& title, const QString& path, Progress& progress)
{
    OperationScope op(QStringLiteral("ExportDebts"), title);
    Database& db = session.db();
    ExportReport report;
    report.path = path;
    ExportSheet sheet(path, title, captions(session.programFolder()), Columns, TextColumns);

    report.total = db.scalar(QStringLiteral("SELECT count(*)") + clients.from + clients.where, clients.binds).toInt();
    progress.setText(ClientSheetExport::startText());
    progress.setBarVisible(true);
    progress.setCancelVisible(true);

    QString sql = QStringLiteral("SELECT VevoR.Numba");
    for (const Field& f : Fields)
        sql += QStringLiteral(", VevoR.") + QString::fromLatin1(f.name);
    Statement q(db, sql + clients.from + clients.where + clients.order, clients.binds);
    const bool penaltyShown = Debts::penaltyShown(session);
    const Ledger::FieldsOnce fieldsOnce;

    Money balances, base, extra, penalty;
    int counted = 0;
    int shown = -1;
    // One row buffer is reused; all 18 cells are overwritten for each client, A to O from the
    // query and P to R from the breakdown.
    std::vector<SheetValue> row(Columns);
    while (q.next()) {
        // Cancelling stops after the rows already written, and the totals cover only those.
        if (!ExportSheet::step(progress, report.rows, report.total, shown)) {
            report.cancelled = true;
            break;
        }
        for (int c = 0; c < int(std::size(Fields)); ++c)
            row[std::size_t(c)] = ExportSheet::read(q, c + 1, Fields[c].kind);
        // Only Money balances are counted and summed here; unlike the client sheet, an integer
        // balance is not.
        if (const auto* m = std::get_if<Money>(&row[BalanceColumn]))
            balances += *m, ++counted;
        Money owedBase, owedExtra, owedPenalty;
        // Only the negative parts of each breakdown row count as owed, so a credit in one month
        // does not offset a debt in another. A client with no debt gets zero in P to R.
        for (const Debts::Row& r : Debts::compute(db, q.toInt(0), penaltyShown).rows) {
            if (r.base < Money())
                owedBase += r.base;
            if (r.extra < Money())
                owedExtra += r.extra;
            if (r.penalty < Money())
                owedPenalty += r.penalty;
        }
        // Each client's debts are rounded to kopecks before they join the totals, so each total
        // equals the sum of the cells shown.
        owedBase = owedBase.roundedToKopecks();
        owedExtra = owedExtra.roundedToKopecks();
        owedPenalty = owedPenalty.roundedToKopecks();
        row[15] = owedBase;
        row[16] = owedExtra;
        row[17] = owedPenalty;
        base += owedBase;
        extra += owedExtra;
        penalty += owedPenalty;
        sheet.row(report.rows, row);
        ++report.rows;
    }
    sheet.totals(report.rows, BalanceColumn, counted,
                 {{BalanceColumn, balances}, {15, base}, {16, extra}, {17, penalty}}, Columns);
    sheet.finish();
    return report;
}
