/*
 * Imports one month's charges from a sheet in two steps. prepare reads the sheet and decides each
 * row, putting accepted rows and refusals in a Plan without writing to the database. apply then
 * takes an undo snapshot, stores the accepted rows in one transaction with a single journal line,
 * and writes the report to the log. Both steps check rights and session state, because the state
 * can change between them.
 */
#include "exchange/chargeimport.h"

#include "accounting/charges.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "exchange/clientfinder.h"
#include "exchange/importcells.h"
#include "exchange/sheetmodel.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/bulkcache.h"
#include "store/databasesession.h"

namespace {

constexpr int ColA = 0; // B, C and D are the amounts

// Refuses a user without the charges right, a read-only session, and any state that
// exclusiveRefusal() reports. Called first in both prepare and apply.
void requireMayRun(DatabaseSession& session)
{
    Charges::requireRight(session);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, начисления не внесены."));
    if (const QString refusal = session.exclusiveRefusal(); !refusal.isEmpty())
        throw Refusal(refusal);
}

} // namespace

ChargeImport::Plan ChargeImport::prepare(DatabaseSession& session, const QString& path, const Period& period)
{
    OperationScope op(QStringLiteral("ImportNachisleniy"), path);
    requireMayRun(session);
    // Besides invalid periods, years outside 1900–2999 are refused.
    if (!period.isValid() || period.year < 1900 || period.year > 2999)
        throw Refusal(Charges::badPeriodMessage());
    const SheetModel sheet = SheetModel::read(path);
    Plan plan;
    plan.period = period;
    plan.report.file = path;
    const ClientFinder finder(session);

    // Row 0 is the heading. sheetRow is 1-based, so r = 1 is reported as row 2. lastRow ends as
    // the last row examined, whether it was accepted or refused.
    for (int r = 1; r < sheet.rowCount(); ++r) {
        if (ImportCells::endsData(sheet.cell(r, ColA)))
            break;
        Row row;
        row.sheetRow = r + 1;
        plan.report.lastRow = row.sheetRow;
        const QString name = ImportCells::text(sheet.cell(r, ColA));
        // Captures row by reference, so each refusal carries the current sheetRow.
        auto refuse = [&](int col, const QString& reason) {
            plan.report.refuse(row.sheetRow, ImportCells::letter(col), reason);
        };
        QString why;
        const std::optional<int> client =
            finder.identify(name, row.sheetRow, QStringLiteral(" Найдено несколько клиентов с такой фамилией"), &why);
        if (!client) {
            refuse(ColA, why);
            continue;
        }
        row.client = *client;
        // When it fails, amounts sets col to the offending column and why to the reason.
        if (int col = 0; !ImportCells::amounts(sheet, r, {&row.base, &row.extra, &row.penalty}, &col, &why)) {
            refuse(col, why);
            continue;
        }
        plan.report.accept(row.sheetRow, QStringLiteral("начисление ") + (row.base + row.extra + row.penalty).toDisplay());
        plan.rows.push_back(row);
    }
    return plan;
}

int ChargeImport::apply(DatabaseSession& session, const Plan& plan, Progress& progress)
{
    OperationScope op(QStringLiteral("ImportNachisleniy.zapis"), plan.report.file);
    requireMayRun(session);
    Undo::snapshot(session, undoHint(plan.period), progress);
    Database& db = session.db();
    QStringList log{QStringLiteral("Ошибки при импорте данных. Пожалуйста внесите "),
                    QStringLiteral("начисления указанных клиентов в ручном режиме."),
                    QStringLiteral("Если ниже ничего не написано, значит ошибок нет")};
    // Refused lines go to the log. Reasons from identify begin with "Клиент " and already name the
    // row, so only other reasons get the row and column added.
    for (const ImportLine& l : plan.report.lines)
        if (!l.accepted)
            log << l.reason + (l.reason.startsWith(QStringLiteral("Клиент ")) ? QString()
                                                                             : QStringLiteral(" (строка %1, столбец %2)")
                                                                                   .arg(l.row)
                                                                                   .arg(l.column));
    {
        BulkCache cache(db);
        Transaction tx(db, QStringLiteral("ImportNachisleniy"));
        int done = 0;
        for (const Row& row : plan.rows) {
            // One journal line for the whole import: a line per row would bury the journal.
            Charges::addToMonth(session, ChargeEntry{row.client, plan.period, row.base, row.extra, row.penalty, {}, {}},
                                false);
            // Every 500 rows the progress text is updated and a cancel is checked; the Refusal
            // leaves the transaction uncommitted.
            if (++done % 500 == 0) {
                progress.setText(QStringLiteral("Обработано ") + QString::number(done) + QStringLiteral(" записей."));
                if (progress.cancelRequested())
                    throw Refusal(QStringLiteral("Импорт отменён, в базу ничего не внесено."));
            }
        }
        Journal::write(session, QStringLiteral("Импорт начисления за ") + Months::periodText(plan.period)
                                    + QStringLiteral(" из файла ") + plan.report.file + QStringLiteral(": внесено строк ")
                                    + QString::number(plan.rows.size()) + QStringLiteral(", отказано строк ")
                                    + QString::number(plan.report.refused()));
        tx.commit();
        // Set only after the commit has succeeded.
        session.flags().dataChanged = true;
    }
    // Written after the transaction block, so a failed or cancelled import never reaches the log.
    log << QStringLiteral("Импортированы записи из строк 2 - ") + QString::number(plan.report.lastRow);
    ImportReport::writeLog(session.programFolder(), log);
    return int(plan.rows.size());
}

QString ChargeImport::undoHint(const Period& period)
{
    return QStringLiteral("Импорт начисления платы за ") + Months::name(period.month) + u' ' + QString::number(period.year);
}

QString ChargeImport::menuCaption() { return QStringLiteral("Импортировать начисление из Excel"); }
