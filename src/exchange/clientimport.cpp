/*
 * Turns a filled client sheet into new VevoR rows in two passes. prepare reads the sheet and
 * checks every row from row 3, one column at a time. It records each refused row in the report
 * with its column and reason, and keeps the accepted rows with their texts, dates and payment
 * variant; it writes nothing. apply rechecks access, takes the undo snapshot, and inserts the
 * plan's rows, any missing tariffs and two journal lines in one transaction. Only after the commit
 * does it write the report lines to the log file, and it relies on the checks prepare already
 * made.
 */
#include "exchange/clientimport.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "exchange/importcells.h"
#include "exchange/sheetmodel.h"
#include "register/clients.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/bulkcache.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QSet>

namespace {

// The text columns of the sheet in the order they are written, with their field; names and the
// street are kept in upper case as the client card keeps them.
struct TextColumn {
    int col;
    const char* field;
    bool upper;
};
// This order is shared by prepare's row.texts, apply's INSERT column list and identity(), whose
// indices 0, 1, 2, 4, 6 and 7 must stay surname, first name, patronymic, street, house and flat.
// Columns I, J, M and S are read separately, and O and P are never read.
constexpr TextColumn TextColumns[] = {
    {0, "Familie", true}, {1, "Ime", true},      {2, "Otchestvo", true}, {3, "Gorod", true},
    {4, "Ulitca", true},  {5, "kvartal", false}, {6, "Dom", false},      {7, "kvartira", false},
    {10, "Numdog", false}, {11, "Telef", false}, {13, "Prim", false},    {16, "telemob", false},
    {17, "datfdog", false},
};
constexpr int ColA = 0, ColI = 8, ColJ = 9, ColK = 10, ColM = 12, ColS = 18;
constexpr int FirstDataRow = 2; // row 3

// Both prepare and apply call this, since access may change between reading the file and writing
// it: a missing right, a view-only database or a refused exclusive access each end the import with
// a Refusal.
void requireMayRun(DatabaseSession& session)
{
    Rights::require(session, Denial::ChangeClients);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, клиенты не внесены."));
    if (const QString refusal = session.exclusiveRefusal(); !refusal.isEmpty())
        throw Refusal(refusal);
}

// Surname, first name, patronymic, street, house and flat, as the duplicate test compares them.
QString identity(const QStringList& t)
{
    // The six fields are joined with the U+001F separator, so that text moved between fields
    // ("AB"+"C" against "A"+"BC") gives different keys; the joined key is then folded for
    // comparison.
    return ImportCells::folded(QStringList{t.at(0), t.at(1), t.at(2), t.at(4), t.at(6), t.at(7)}.join(QChar(0x1f)));
}

// Reads the eight stored name and address fields of each client, trimmed, in the same positions as
// row.texts, so identity() picks the same six fields from both.
QSet<QString> existingIdentities(Database& db)
{
    QSet<QString> out;
    Statement q(db, QStringLiteral("SELECT Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira FROM VevoR"));
    while (q.next()) {
        QStringList t;
        for (int i = 0; i < 8; ++i)
            t << q.toString(i).trimmed();
        out.insert(identity(t));
    }
    return out;
}

QString journalStart(const QString& path) { return QStringLiteral(" Начат импорт клиентов из файла ") + path; }

QString endLine(int added, int refused)
{
    return QStringLiteral(" Закончен импорт из файл, в базу внесено ") + QString::number(added)
           + QStringLiteral(" клиентов, отказано во внесении ") + QString::number(refused);
}

} // namespace

ClientImport::Plan ClientImport::prepare(DatabaseSession& session, const QString& path, bool skipExisting)
{
    OperationScope op(QStringLiteral("ImportKlientov"), path);
    requireMayRun(session);
    const SheetModel sheet = SheetModel::read(path);
    Plan plan;
    plan.report.file = path;
    // Filled only with skipExisting; each accepted row's identity is added as well, so a later
    // sheet row naming the same client is refused like a database match.
    QSet<QString> known;
    if (skipExisting)
        known = existingIdentities(session.db());
    const QDate today = session.clock().today();
    // Widths are looked up once, in TextColumns order; a width of 0 or less means the column has
    // no length check.
    std::vector<int> widths;
    for (const TextColumn& c : TextColumns)
        widths.push_back(Clients::widthOf(QString::fromLatin1(c.field)));

    for (int r = FirstDataRow; r < sheet.rowCount(); ++r) {
        if (ImportCells::endsData(sheet.cell(r, ColA)))
            break;
        // r is zero-based, so the sheet row named in the report and the journal is r + 1.
        const int sheetRow = r + 1;
        plan.report.lastRow = sheetRow;
        auto refuse = [&](int col, const QString& reason) {
            plan.report.refuse(sheetRow, ImportCells::letter(col), reason);
        };
        Row row;
        row.sheetRow = sheetRow;
        bool ok = true;
        // Every text is collected even after a too-long one, but only the first too-long column is
        // reported, and the row is then dropped.
        for (std::size_t i = 0; i < std::size(TextColumns); ++i) {
            const TextColumn& c = TextColumns[i];
            QString t = ImportCells::text(sheet.cell(r, c.col));
            if (c.upper)
                t = t.toUpper();
            const int width = widths[i];
            if (ok && width > 0 && t.size() > width) {
                refuse(c.col, ImportCells::tooLongMessage(width, t.size()));
                ok = false;
            }
            row.texts << t;
        }
        if (!ok)
            continue;
        if (ImportCells::text(sheet.cell(r, ColI)).isEmpty() || ImportCells::text(sheet.cell(r, ColK)).isEmpty()) {
            const int col = ImportCells::text(sheet.cell(r, ColI)).isEmpty() ? ColI : ColK;
            refuse(col, QStringLiteral("не заполнен обязательный столбец (A, I или K)"));
            continue;
        }
        QString why;
        // why is reused: a date that fails leaves a reason and ends the row, so it is empty again
        // when the next date is read. An invalid J date leaves contractDate a null QVariant, and
        // an invalid S date is replaced by Clients::openEnd().
        row.connectedOn = ImportCells::date(sheet.cell(r, ColI), &why);
        if (!why.isEmpty()) {
            refuse(ColI, why);
            continue;
        }
        const QDate contract = ImportCells::date(sheet.cell(r, ColJ), &why);
        if (!why.isEmpty()) {
            refuse(ColJ, why);
            continue;
        }
        if (contract.isValid())
            row.contractDate = contract.toString(Schema::DateFormat);
        const QDate end = ImportCells::date(sheet.cell(r, ColS), &why);
        if (!why.isEmpty()) {
            refuse(ColS, why);
            continue;
        }
        row.contractEnd = end.isValid() ? end : Clients::openEnd();
        const QString variant = ImportCells::text(sheet.cell(r, ColM));
        if (!variant.isEmpty()) {
            bool number = false;
            const double v = variant.toDouble(&number);
            // The variant must parse as a whole number from 1 to 1e9: "3" gives 3, while "2.5",
            // "0" and "abc" are refused. An empty M keeps the default 1.
            if (!number || v < 1 || v > 1e9 || v != std::floor(v)) {
                refuse(ColM, QStringLiteral("\"%1\" не является номером варианта оплаты").arg(variant));
                continue;
            }
            row.variant = int(v);
        }
        // The duplicate test runs last, so only a row that passed every other check claims its
        // identity.
        if (skipExisting) {
            const QString id = identity(row.texts);
            if (known.contains(id)) {
                refuse(ColA, QStringLiteral("Клиент ") + row.texts.at(0) + QStringLiteral(" строка ")
                                 + QString::number(sheetRow)
                                 + QStringLiteral(" не внесен в базу (возможно уже имеется в базе)"));
                continue;
            }
            known.insert(id);
        }
        Q_UNUSED(today);
        // Accepted rows also get a report line, which apply later writes to the log.
        plan.report.accept(sheetRow);
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

int ClientImport::apply(DatabaseSession& session, const Plan& plan, Progress& progress)
{
    OperationScope op(QStringLiteral("ImportKlientov.zapis"), plan.report.file);
    requireMayRun(session);
    // The snapshot is taken before the transaction opens, so it holds the database as it was
    // before the import.
    Undo::snapshot(session, undoHint(), progress);
    Database& db = session.db();
    const QDate today = session.clock().today();
    const QString now = session.clock().now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QStringList log{now + journalStart(plan.report.file)};
    {
        // If an exception leaves this block before tx.commit(), the inserts, tariffs and journal
        // lines stay uncommitted and the log file is not written.
        BulkCache cache(db);
        Transaction tx(db, QStringLiteral("ImportKlientov"));
        Journal::write(session, journalStart(plan.report.file));
        // TextColumns' fields are followed by six more, matching the bind order below: connection
        // date, contract date, contract end, variant, connected flag and a zero balance.
        QStringList columns;
        for (const TextColumn& c : TextColumns)
            columns << QString::fromLatin1(c.field);
        columns << QStringLiteral("DatPod") << QStringLiteral("DatDog") << QStringLiteral("datakondog")
                << QStringLiteral("Varopl") << QStringLiteral("pod") << QStringLiteral("Dolg");
        QStringList marks;
        for (int i = 0; i < columns.size(); ++i)
            marks << QStringLiteral("?");
        // One prepared statement with a placeholder per column is rebound for every row.
        Statement insert(db, QStringLiteral("INSERT INTO VevoR (%1) VALUES (%2)")
                                 .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        QSet<int> variants;
        int done = 0;
        for (const Row& row : plan.rows) {
            QVariantList binds;
            for (const QString& t : row.texts)
                binds << t;
            // pod is 1 when the contract end is today or later and 0 when it has passed; a row
            // with no S date gets the open end and therefore 1.
            binds << row.connectedOn.toString(Schema::DateFormat) << row.contractDate
                  << row.contractEnd.toString(Schema::DateFormat) << row.variant << (row.contractEnd < today ? 0 : 1)
                  << 0;
            insert.rebind(binds);
            insert.run();
            variants.insert(row.variant);
            // Progress is shown and cancellation checked only every 500 rows. Cancelling throws
            // inside the transaction, so the rows inserted so far are never committed.
            if (++done % 500 == 0) {
                progress.setText(QStringLiteral("Обработано ") + QString::number(done) + QStringLiteral(" записей."));
                if (progress.cancelRequested())
                    throw Refusal(QStringLiteral("Импорт отменён, в базу ничего не внесено."));
            }
        }
        // A client's variant names a tariff; one that is missing is made with fee 0, as the card does.
        for (const int v : variants)
            db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata) SELECT ?, 0 WHERE NOT EXISTS (SELECT 1 FROM tarif "
                                   "WHERE Num = ?)"),
                    {v, v});
        // The end line counts every row of the plan as added, together with the report's refusals.
        const QString end = endLine(int(plan.rows.size()), plan.report.refused());
        Journal::write(session, end);
        tx.commit();
        // Set only once the commit has succeeded.
        session.flags().dataChanged = true;
        // Every checked row is logged in the order prepare recorded it: accepted rows as added,
        // refused rows with their column and reason, between the start and end lines.
        for (const ImportLine& l : plan.report.lines) {
            if (l.accepted)
                log << QStringLiteral("Строка ") + QString::number(l.row) + QStringLiteral(" внесена в базу");
            else
                log << QStringLiteral("Строка ") + QString::number(l.row) + QStringLiteral(", столбец ") + l.column
                           + QStringLiteral(": ") + l.reason;
        }
        log << session.clock().now().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + end;
    }
    // Written after the cache and transaction are closed; any earlier exception means no log file
    // at all.
    ImportReport::writeLog(session.programFolder(), log);
    return int(plan.rows.size());
}

QString ClientImport::undoHint() { return QStringLiteral("Импорт из Excel"); }

QString ClientImport::existingQuestion()
{
    return QStringLiteral("Импортировать клиентов, которые уже есть в базе? Идентичными считаются клиенты с одинаковыми "
                          "фимилией, именем, отчеством, улицей, домом, квартирой.");
}

QString ClientImport::menuCaption() { return QStringLiteral("Импортировать клиентов из Excel  "); }

QString ClientImport::menuHint()
{
    return QStringLiteral("ПРОГРАММА ПРОИЗВЕДЕТ КОПИРОВАНИЕ ДАННЫХ О КЛИЕНТАХ ИЗ ЗАПОЛНЕННОГО ФАЙЛА \"OPLATA.XLS\"");
}
