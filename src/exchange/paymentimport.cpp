/*
 * Imports payments from a sheet in two steps. prepare checks rights, reads the sheet and judges
 * each data row into a Plan: the accepted rows with their client, amounts, way, date and document,
 * plus a report on every row. apply, run once the person confirms, checks the rights again and
 * takes an undo snapshot. It then stores the rows in one transaction. With a period, each row
 * becomes one payment for that month; without one, the row's total is spread over the months the
 * client owes. A log of refusals and spread entries is written to error.txt after the transaction.
 */
#include "exchange/paymentimport.h"

#include "accounting/debts.h"
#include "accounting/months.h"
#include "accounting/payments.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "exchange/clientfinder.h"
#include "exchange/importcells.h"
#include "exchange/sheetmodel.h"
#include "register/clients.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/bulkcache.h"
#include "store/databasesession.h"

namespace {

// Column numbers count from 0.
constexpr int ColA = 0, ColE = 4, ColF = 5, ColG = 6; // B, C and D are the amounts
// The longest way and document texts accepted, in characters.
constexpr int WayWidth = 20;
constexpr int DocumentWidth = 10;

// Called by both prepare and apply, so a session that lost the right or became read-only between
// the two is refused before anything is written.
void requireMayRun(DatabaseSession& session)
{
    Rights::require(session, Denial::ChangePaymentTable);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, оплаты не внесены."));
    if (const QString refusal = session.exclusiveRefusal(); !refusal.isEmpty())
        throw Refusal(refusal);
}

QStringList logStart(const PaymentImport::Plan& plan)
{
    // In spread mode the log opens with the file name; in month mode it opens with fixed header
    // lines.
    if (plan.spread)
        return {QStringLiteral("Начат импорт оплат из файла ") + plan.report.file};
    return {QStringLiteral("Ошибки при импорте данных. Пожалуйста внесите начисления"),
            QStringLiteral(" указанных клиентов в ручном режиме."),
            QStringLiteral(" Если ниже ничего не написано, значит ошибки отсутствовали")};
}

// An absent amount is shown as zero.
QString amount(const std::optional<Money>& m) { return m.value_or(Money()).toDisplay(); }

} // namespace

PaymentImport::Plan PaymentImport::prepare(DatabaseSession& session, const QString& path, std::optional<Period> period)
{
    OperationScope op(QStringLiteral("ImportOplat"), path);
    requireMayRun(session);
    Plan plan;
    // No period means spread mode. A given period must be valid and fall within Payments' first
    // and last year.
    plan.spread = !period.has_value();
    if (period) {
        if (!period->isValid() || period->year < Payments::FirstYear || period->year > Payments::LastYear)
            throw Refusal(Payments::badPeriodMessage());
        plan.period = *period;
    }
    const SheetModel sheet = SheetModel::read(path);
    plan.report.file = path;
    const ClientFinder finder(session);
    const QDate today = session.clock().today();

    // Row 0 is the header, and reading stops at the first row that endsData marks, so later rows
    // are never judged. The sheet row is r + 1, so r = 1 is row 2.
    for (int r = 1; r < sheet.rowCount(); ++r) {
        if (ImportCells::endsData(sheet.cell(r, ColA)))
            break;
        Row row;
        row.sheetRow = r + 1;
        plan.report.lastRow = row.sheetRow;
        row.name = ImportCells::text(sheet.cell(r, ColA));
        // Checks run in column order, and the first failure records its column letter and skips to
        // the next row.
        auto refuse = [&](int col, const QString& reason) {
            plan.report.refuse(row.sheetRow, ImportCells::letter(col), reason);
        };
        QString why;
        const std::optional<int> client =
            finder.identify(row.name, row.sheetRow, QStringLiteral(" Найдено несколько клиентов с такими данными"), &why);
        if (!client) {
            refuse(ColA, why);
            continue;
        }
        row.client = *client;
        // Empty amount cells count as zero; on failure col holds the column that was refused.
        if (int col = 0; !ImportCells::amounts(sheet, r, {&row.base, &row.extra, &row.penalty}, &col, &why)) {
            refuse(col, why);
            continue;
        }
        row.way = ImportCells::text(sheet.cell(r, ColE));
        // An empty way is replaced by defaultWay before the width check, so the default is checked
        // as well.
        if (row.way.isEmpty())
            row.way = defaultWay();
        if (row.way.size() > WayWidth) {
            refuse(ColE, ImportCells::tooLongMessage(WayWidth, row.way.size()));
            continue;
        }
        row.date = ImportCells::date(sheet.cell(r, ColF), &why);
        // A reason means the date was refused; an invalid date without a reason means an empty
        // cell, which becomes today.
        if (!why.isEmpty()) {
            refuse(ColF, why);
            continue;
        }
        if (!row.date.isValid())
            row.date = today;
        row.document = ImportCells::text(sheet.cell(r, ColG));
        if (row.document.size() > DocumentWidth) {
            refuse(ColG, ImportCells::tooLongMessage(DocumentWidth, row.document.size()));
            continue;
        }
        // The note shows the row's total, for example 100 + 20 + 5 as 125 in Money's display form.
        const Money total = row.base + row.extra + row.penalty;
        plan.report.accept(row.sheetRow, plan.spread ? QStringLiteral("к разноске ") + total.toDisplay()
                                                     : QStringLiteral("оплата ") + total.toDisplay());
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

int PaymentImport::apply(DatabaseSession& session, const Plan& plan, Progress& progress)
{
    OperationScope op(QStringLiteral("ImportOplat.zapis"), plan.report.file);
    requireMayRun(session);
    // The snapshot is taken before the transaction so that the whole import can be undone.
    Undo::snapshot(session, undoHint(plan), progress);
    Database& db = session.db();
    QStringList log = logStart(plan);
    // Refused rows are logged first; a reason starting with "Клиент " is logged without the row
    // and column suffix.
    for (const ImportLine& l : plan.report.lines)
        if (!l.accepted)
            log << l.reason + (l.reason.startsWith(QStringLiteral("Клиент ")) ? QString()
                                                                             : QStringLiteral(" (строка %1, столбец %2)")
                                                                                   .arg(l.row)
                                                                                   .arg(l.column));
    // Counts payment entries, not rows: in spread mode one row may produce several.
    int stored = 0;
    {
        BulkCache cache(db);
        // Cancelling throws out of this block before tx.commit is reached.
        Transaction tx(db, QStringLiteral("ImportOplat"));
        // The right was checked above for the whole import; one journal line for all of it
        // (below): a line per payment would bury the journal under tens of thousands of lines.
        Payments::Batch batch(session, QStringLiteral("+"));
        int done = 0;
        for (const Row& row : plan.rows) {
            PaymentEntry e;
            e.client = row.client;
            e.date = row.date;
            e.way = row.way;
            e.document = row.document;
            if (!plan.spread) {
                e.period = plan.period;
                e.base = row.base;
                e.extra = row.extra;
                e.penalty = row.penalty;
                batch.store(e);
                ++stored;
            } else {
                const Money total = row.base + row.extra + row.penalty;
                Money rest = total;
                // The months of the breakdown are taken in order, and spreading stops once nothing
                // of the total is left.
                const Debts::Breakdown breakdown = Debts::lumpSum(session, row.client, total);
                const ClientRecord client = Clients::read(db, row.client);
                for (const Debts::Row& month : breakdown.rows) {
                    if (rest <= Money())
                        break;
                    if (!month.period.isValid())
                        continue;
                    PaymentEntry part = e;
                    part.period = month.period;
                    // A negative owed amount is a debt, and it is paid up to what remains, in the
                    // order base, extra, penalty. For example, rest 300 against base -200 pays
                    // 200, and extra -150 then pays the last 100. A part that is not owed gives
                    // nullopt, which for the penalty becomes zero.
                    auto take = [&rest](Money owed) -> std::optional<Money> {
                        if (owed >= Money())
                            return std::nullopt;
                        const Money paid = std::min(-owed, rest);
                        rest -= paid;
                        return paid;
                    };
                    part.base = take(month.base);
                    part.extra = take(month.extra);
                    const std::optional<Money> penalty = take(month.penalty);
                    part.penalty = penalty.value_or(Money());
                    batch.store(part);
                    ++stored;
                    log << QStringLiteral("Внесена оплата ") + client.contract + u' ' + client.surname + u' '
                               + Months::name(month.period.month) + u' ' + QString::number(month.period.year)
                               + QStringLiteral(" осн.пл ") + amount(part.base) + QStringLiteral(" доп.пл ")
                               + amount(part.extra) + QStringLiteral(" пеня ") + amount(penalty);
                }
                // A positive rest means money left over after every owed month.
                log << QStringLiteral("Оплата клиента ") + row.name + u' ' + QStringLiteral("строка ")
                           + QString::number(row.sheetRow)
                           + (rest > Money() ? QStringLiteral(" разнесена не полностью, остаток -")
                                             : QStringLiteral(" разнесена полностью, остаток -"))
                           + rest.toDisplay();
            }
            // Every 500 rows the progress text is updated and a cancel request is checked.
            if (++done % 500 == 0) {
                progress.setText(QStringLiteral("Обработано ") + QString::number(done) + QStringLiteral(" записей."));
                if (progress.cancelRequested())
                    throw Refusal(QStringLiteral("Импорт отменён, в базу ничего не внесено."));
            }
        }
        // The batch is finished before the journal line and the commit.
        batch.finish();
        Journal::write(session, QStringLiteral("Импорт оплат из файла ") + plan.report.file
                                    + (plan.spread ? QStringLiteral(" с разноской по месяцам")
                                                   : QStringLiteral(" за ") + Months::periodText(plan.period))
                                    + QStringLiteral(": внесено оплат ") + QString::number(stored)
                                    + QStringLiteral(", отказано строк ") + QString::number(plan.report.refused()));
        tx.commit();
        session.flags().dataChanged = true;
    }
    // The log is written after the transaction; its result is ignored, so the import stays stored
    // even when error.txt cannot be written.
    log << QStringLiteral("Импортированы записи из строк 2 - ") + QString::number(plan.report.lastRow);
    ImportReport::writeLog(session.programFolder(), log);
    return stored;
}

QString PaymentImport::undoHint(const Plan& plan)
{
    // The undo hint names the mode, or the month and year of the period.
    if (plan.spread)
        return QStringLiteral("Импорт платы из excel с разноской по месяцам ");
    return QStringLiteral("Импорт платы за ") + Months::name(plan.period.month) + u' ' + QString::number(plan.period.year);
}

QString PaymentImport::spreadNotice()
{
    return QStringLiteral("Программа пройдет по строкам, указанного Вами файла Excell, и разнесет сумму платежей в "
                          "соответствии с задолжностью за прошлые месяцы (правила заполнения файла читайте в \"помощи\" к "
                          "программе(\"?\"-\"помощь\")).");
}

QString PaymentImport::monthCaption() { return QStringLiteral("Импортировать оплаты из Excel за месяц"); }

QString PaymentImport::spreadCaption() { return QStringLiteral("Импортировать и разнести оплату из Excell"); }
