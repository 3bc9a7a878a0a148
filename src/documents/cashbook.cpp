/*
 * Builds one day's cash book sheet from the day's numbered payment rows of Oplata and the expense
 * orders of rashod. All reads run under one savepoint and write only this copy's temporary tables:
 * the login work table gets one row per payment row, and temp.kassa gets one row per payment
 * document and then one per expense order. The document's amount is summed from the login table's
 * rows and written back to its kassa row, and the payer's name is filled from VevoR. kassa is then
 * read in sheet order into CashBookLine values with running counts and totals.
 */
#include "documents/cashbook.h"

#include "accounting/amounttext.h"
#include "common/operationscope.h"
#include "documents/documentkeys.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QHash>
#include <QSet>

namespace {

// The summed money columns of Oplata: they count into a document's amount.
QList<CustomField> summedFields(Database& db)
{
    // Keeps the bound fields in the order CustomFields::bound gives them, and only those that are
    // summed.
    QList<CustomField> out;
    for (const CustomField& f : CustomFields::bound(db, QStringLiteral("Oplata")).fields)
        if (f.isSummed())
            out.append(f);
    return out;
}

// kassa names its extra columns with at most 30 characters; two fields that meet there share one.
QStringList kassaColumns(const QList<CustomField>& fields)
{
    QStringList out;
    for (const CustomField& f : fields)
        if (!out.contains(f.name.left(30), Qt::CaseInsensitive))
            out.append(f.name.left(30));
    return out;
}

void makeKassa(Database& db, const QStringList& extra)
{
    // Dropping the table first lets each build start from an empty kassa whose extra columns match
    // the current summed fields, which can differ from the previous build.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.kassa"));
    // Kluchkassa numbers the rows in insertion order; the deduplication and the final sort both
    // rely on it.
    QString sql = QStringLiteral("CREATE TEMP TABLE kassa (numbakl INTEGER, Numbadok INTEGER, statiy TEXT, famil TEXT, "
                                 "prihod CURRENCY, rashod CURRENCY, osn CURRENCY, dop CURRENCY, pen CURRENCY, "
                                 "Kluchkassa INTEGER PRIMARY KEY AUTOINCREMENT");
    for (const QString& name : extra)
        sql += QStringLiteral(", ") + CustomFields::quoted(name) + QStringLiteral(" CURRENCY");
    db.exec(sql + u')');
}

} // namespace

namespace CashBook {

CashBookDay build(DatabaseSession& session, const QDate& day, Money opening)
{
    OperationScope op(QStringLiteral("kassa"), day.toString(Schema::DateFormat));
    Database& db = session.db();
    CashBookDay book;
    book.day = day;
    book.opening = opening;
    // The income account of every income line is read from the program folder's settings on each
    // build, so a changed setting shows on the next print.
    const QString account = SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(DocKeys::FeeIncomeAccount);
    const QString dayText = day.toString(Schema::DateFormat);

    // One read of the shared file for the whole sheet; only this copy's temporary tables change.
    Savepoint read(db);
    const QList<CustomField> fields = summedFields(db);
    // Called before the login table is filled, because the INSERT below names the summed fields'
    // columns in it.
    CustomFields::extendLoginTable(session, fields);
    const QString login = QStringLiteral("temp.") + CustomFields::quoted(Schema::loginTableName(session.loginNumber()));
    const QString custom = CustomFields::selectList(fields);
    const QStringList extra = kassaColumns(fields);
    QString kassaCustom;
    QString kassaSource;
    // Builds the kassa column list and its source list in step: a field whose 30-character name is
    // already listed is skipped, so only the first such field's value is copied into the shared
    // column.
    for (const CustomField& f : fields)
        if (!kassaCustom.contains(CustomFields::quoted(f.name.left(30)))) {
            kassaCustom += QStringLiteral(", ") + CustomFields::quoted(f.name.left(30));
            kassaSource += QStringLiteral(", ") + CustomFields::quoted(f.name);
        }
    makeKassa(db, extra);
    // TRIM(NumPl) <> '' leaves out payments without a document number, and a NULL NumPl is left
    // out too, since the comparison yields NULL.
    const QString numbered = QStringLiteral(" FROM Oplata WHERE Dat = ? AND TRIM(NumPl) <> ''");
    // Clears the previous sheet's rows; the rows inserted below stay until the next build.
    db.exec(QStringLiteral("DELETE FROM ") + login);
    db.exec(QStringLiteral("INSERT INTO %1 (Numert, godt, Vtt, Dopt, Penit%2) SELECT Num, NumPl, OsPl, DopPl, Ostatok%2")
                    .arg(login, custom)
                + numbered,
            {dayText});
    // Inserting in cluch order makes MIN(Kluchkassa) below keep the earliest row of each document.
    db.exec(QStringLiteral("INSERT INTO temp.kassa (numbakl, Numbadok, osn, dop, pen%1) "
                           "SELECT Num, NumPl, OsPl, DopPl, Ostatok%2")
                    .arg(kassaCustom, kassaSource)
                + numbered + QStringLiteral(" ORDER BY cluch"),
            {dayText});
    // A document paid in several rows stands once.
    db.exec(QStringLiteral("DELETE FROM temp.kassa WHERE Kluchkassa NOT IN "
                           "(SELECT MIN(Kluchkassa) FROM temp.kassa GROUP BY Numbadok)"));

    // The document's amount over all its rows, summed as Money: an empty amount counts 0.
    QHash<QString, Money> amounts;
    {
        Statement q(db, QStringLiteral("SELECT godt, Vtt, Dopt, Penit%1 FROM %2").arg(custom, login));
        while (q.next()) {
            // Adds base, additional fee and penalty, then every summed custom column. For example,
            // document 17 paid in two rows of 300+0+12 and 300+50+0 sums to 662.
            Money sum = q.toMoney(1) + q.toMoney(2) + q.toMoney(3);
            for (int i = 0; i < fields.size(); ++i)
                sum += q.toMoney(4 + i);
            amounts[q.toString(0)] += sum;
        }
    }
    {
        Statement update(db, QStringLiteral("UPDATE temp.kassa SET prihod = ?, statiy = ? WHERE Kluchkassa = ?"));
        Statement q(db, QStringLiteral("SELECT Kluchkassa, Numbadok FROM temp.kassa"));
        // Keys are collected before any update runs, so temp.kassa is never changed while this
        // query is still reading it.
        QList<std::pair<qint64, QString>> rows;
        while (q.next())
            rows.append({q.toInt64(0), q.toString(1)});
        for (const auto& [key, document] : rows) {
            // A document with no summed rows gets the default Money from value().
            update.rebind({amounts.value(document).toDb(), account, key});
            update.run();
        }
    }
    // COALESCE keeps one missing name part from nulling the whole name, and TRIM removes the
    // spaces left at the ends.
    db.exec(QStringLiteral("UPDATE temp.kassa SET famil = (SELECT TRIM(COALESCE(Familie, '') || ' ' || COALESCE(Ime, '') "
                           "|| ' ' || COALESCE(Otchestvo, '')) FROM VevoR WHERE Numba = temp.kassa.numbakl)"));
    // Expense rows leave numbakl NULL; that NULL is what marks them as expenses in the final
    // query.
    db.exec(QStringLiteral("INSERT INTO temp.kassa (Numbadok, statiy, famil, rashod) "
                           "SELECT Numbaras, statiy, komu, summa FROM rashod WHERE datrAS = ? ORDER BY Numbaras, Kluchob"),
            {dayText});
    // The column an expense or income row never filled becomes 0, so toMoney reads a number for
    // every row.
    db.exec(QStringLiteral("UPDATE temp.kassa SET prihod = 0 WHERE prihod IS NULL"));
    db.exec(QStringLiteral("UPDATE temp.kassa SET rashod = 0 WHERE rashod IS NULL"));

    {
    // Income rows come first, sorted by document number (numeric, since Numbadok is INTEGER).
    // Expense rows get a NULL sort key, so they keep their insertion order, which is Numbaras,
    // Kluchob.
    Statement q(db, QStringLiteral("SELECT numbakl, Numbadok, statiy, famil, prihod, rashod, numbakl IS NULL AS expense "
                                   "FROM temp.kassa ORDER BY expense, CASE WHEN numbakl IS NULL THEN NULL ELSE Numbadok END, "
                                   "Kluchkassa"));
    while (q.next()) {
        CashBookLine line;
        line.income = q.toInt(6) == 0;
        line.client = q.toInt(0);
        line.document = q.toString(1);
        line.account = q.toString(2);
        line.name = q.toString(3);
        // Each line takes only the amount of its own side.
        line.amount = line.income ? q.toMoney(4) : q.toMoney(5);
        if (line.income) {
            ++book.incomeCount;
            book.income += line.amount;
        } else {
            ++book.expenseCount;
            book.expense += line.amount;
        }
        book.lines.append(line);
    }
    }
    // Reached only when every step succeeded.
    read.release();
    return book;
}

QString countsInWords(int incomeCount, int expenseCount)
{
    // The counts are spelled out by AmountText::intToWords; the closing space lets text follow
    // directly.
    return AmountText::intToWords(QString::number(incomeCount)) + QStringLiteral(" приходных и ")
           + AmountText::intToWords(QString::number(expenseCount)) + QStringLiteral(" расходных получил. ");
}

} // namespace CashBook
