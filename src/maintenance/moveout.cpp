/*
 * Moves one year's or half year's rows of the period tables out of the working database into a
 * copy in a folder of its own, and leaves each client's net as a single opening-balance row. `run`
 * checks rights and exclusive access, parses the year into a `Scope`, and builds a
 * `periodCondition` for each table the database has. If a copy already exists, it is used only
 * when its `Tally` per table equals the working period's. Otherwise `makeCopy` writes a `.part`
 * file that holds only the period's rows. One working transaction then rechecks the tallies,
 * renames the copy, computes `clientNets`, deletes the period's rows, writes the opening rows and
 * the journal line, and commits.
 */
#include "maintenance/moveout.h"

#include "accounting/months.h"
#include "common/errors.h"
#include "common/money.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <vector>

namespace MoveOut {
namespace {

// A period table: its key, its client column, its amounts and where its period is.
struct TableSpec {
    QString table;
    QString caption;
    QString key;
    QString client;
    QStringList amounts;
    // A spec fills either year and month or date. `periodCondition` tests `date` first, so a spec
    // with a date column always gets the date range.
    QString year;  // year/month tables: the year and month columns
    QString month;
    QString date;  // date tables: the date column
};

// In the order the working rows are deleted.
const std::vector<TableSpec>& tableSpecs()
{
    // `clientNets` takes index 0 as the payments table and index 1 as the charges table, so
    // `Oplata` and `Nach` must stay first in this order.
    static const std::vector<TableSpec> specs = {
        {QStringLiteral("Oplata"), QStringLiteral("оплаты"), QStringLiteral("cluch"), QStringLiteral("Num"),
         {QStringLiteral("OsPl"), QStringLiteral("DopPl"), QStringLiteral("Ostatok")}, QStringLiteral("God"),
         QStringLiteral("Mes"), {}},
        {QStringLiteral("Nach"), QStringLiteral("начисления"), QStringLiteral("kluch"), QStringLiteral("Numer"),
         {QStringLiteral("Os"), QStringLiteral("Dop"), QStringLiteral("Peni")}, QStringLiteral("god"),
         QStringLiteral("mes"), {}},
        {QStringLiteral("Otkluch"), QStringLiteral("периоды отключения"), QStringLiteral("kluch"), QStringLiteral("NumerO"),
         {}, {}, {}, QStringLiteral("Date_pod")},
        {QStringLiteral("rashod"), QStringLiteral("расходные ордера"), QStringLiteral("Kluchob"), QStringLiteral("Numbaras"),
         {QStringLiteral("summa")}, {}, {}, QStringLiteral("datrAS")},
        {QStringLiteral("Zayvka"), QStringLiteral("заявки"), QStringLiteral("KluchZ"), QStringLiteral("NumbaZ"), {}, {}, {},
         QStringLiteral("DatVZ")},
        {QStringLiteral("plateg"), QStringLiteral("платежные документы"), QStringLiteral("kluch"), QStringLiteral("Numpp"),
         {QStringLiteral("ospp"), QStringLiteral("dopp"), QStringLiteral("penipp")}, QStringLiteral("godpp"),
         QStringLiteral("mespp"), {}},
    };
    return specs;
}

// The rows of the period as a condition with its values. Dates are stored as text that sorts as
// the date does, some with a time after them: a half-open range takes a request done on the last
// day at 18:00 with its period, where "up to the last day" would leave it behind.
struct Condition {
    QString sql;
    QVariantList binds;
};

// Example: for `Scope{2023, FirstHalf}` on a date table, the SQL is "Date_pod >= ? AND Date_pod <
// ?" with the binds 2023-01-01 and 2023-07-01. On a year/month table it is "God = ? AND Mes IN (?,
// ?, ?, ?, ?, ?)" with 2023 and the first six month names.
Condition periodCondition(const TableSpec& t, const Scope& s)
{
    Condition c;
    if (!t.date.isEmpty()) {
        // `%1` appears twice, so one `arg` puts the same column in both bounds.
        c.sql = QStringLiteral("%1 >= ? AND %1 < ?").arg(t.date);
        // The upper bound is the day after `last()`, so rows from the period's last day are
        // included whatever time follows the date.
        c.binds << s.first().toString(Schema::DateFormat) << s.last().addDays(1).toString(Schema::DateFormat);
        return c;
    }
    c.sql = t.year + QStringLiteral(" = ?");
    c.binds << s.year;
    // For a whole year no month filter is added, so every row of that year matches, whatever its
    // month text.
    if (s.span != Span::Year) {
        QStringList marks;
        // Each month adds one placeholder and one bind in the same order, which keeps the
        // placeholders and their values aligned.
        for (const QString& m : s.months()) {
            marks << QStringLiteral("?");
            c.binds << m;
        }
        c.sql += QStringLiteral(" AND %1 IN (%2)").arg(t.month, marks.join(QStringLiteral(", ")));
    }
    return c;
}

// What identifies the rows of a table as a whole: compared between the copy and the working
// database before the copy takes its name.
struct Tally {
    qint64 rows = 0;
    qint64 keys = 0;
    qint64 clients = 0;
    qint64 units = 0;
    // The defaulted equality compares all four figures, so the row count, key sum, client sum and
    // amount units must all match.
    bool operator==(const Tally&) const = default;
};

// Without a condition the whole table is tallied; the trimmed copy relies on this. Example for
// `Oplata`: "SELECT count(*), sum(cluch), sum(Num), sum(money_units(OsPl, DopPl, Ostatok)) FROM
// Oplata". Tables without amounts get the literal 0 in that column.
Tally tally(Database& db, const TableSpec& t, const std::optional<Condition>& where)
{
    QString sql = QStringLiteral("SELECT count(*), sum(%1), sum(%2), %3 FROM %4")
                      .arg(t.key, t.client,
                           t.amounts.isEmpty() ? QStringLiteral("0")
                                               : QStringLiteral("sum(money_units(%1))").arg(t.amounts.join(QStringLiteral(", "))),
                           t.table);
    QVariantList binds;
    if (where) {
        sql += QStringLiteral(" WHERE ") + where->sql;
        binds = where->binds;
    }
    Statement q(db, sql, binds);
    Tally r;
    // An aggregate with no GROUP BY yields one row. If `next` gives none, the tally stays all
    // zeros.
    if (q.next()) {
        r.rows = q.toInt64(0);
        r.keys = q.toInt64(1);
        r.clients = q.toInt64(2);
        r.units = q.toInt64(3);
    }
    return r;
}

// The tables of the list the database has (older files may lack some).
std::vector<TableSpec> presentTables(Database& db)
{
    // The result keeps the order of `tableSpecs()`, so index i in every tally vector built from it
    // refers to the same table. `run` compares tallies by index.
    std::vector<TableSpec> present;
    for (const TableSpec& t : tableSpecs())
        if (db.tableExists(t.table))
            present.push_back(t);
    return present;
}

// The summed custom money columns of a table, quoted: they count into the balance.
QStringList summedColumns(Database& db, const QString& table)
{
    // Without a `Pola` table there are no custom fields, and the result is empty. A field counts
    // only when it is summed, belongs to this table (case-insensitive), and exists as a column in
    // it.
    QStringList columns;
    if (!db.tableExists(QStringLiteral("Pola")))
        return columns;
    const QStringList existing = db.columns(table);
    for (const CustomField& f : CustomFields::list(db))
        if (f.isSummed() && f.table.compare(table, Qt::CaseInsensitive) == 0 && existing.contains(f.name, Qt::CaseInsensitive))
            columns << CustomFields::quoted(f.name);
    return columns;
}

// Flushes a file (or a folder's entry list) to the medium, so that a copy that bears its name
// survives a power cut before the working rows go.
void syncToDisk(const QString& path)
{
#ifdef Q_OS_UNIX
    // Opening read-only and calling `fsync` also works on a folder, where it makes a rename
    // durable. An open or sync failure is silently ignored, and on other systems nothing is done.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

// Removes the file together with the engine's `-journal` file beside it; either may be absent.
void removeFileAndJournal(const QString& path)
{
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path);
}

QString progressText(const QString& step) { return QStringLiteral("Вывод устаревших данных: ") + step; }

} // namespace

// Example: `SecondHalf` of 2023 starts on 2023-07-01, the other spans on 2023-01-01. `last()`
// gives 2023-06-30 for `FirstHalf` and 2023-12-31 otherwise.
QDate Scope::first() const { return QDate(year, span == Span::SecondHalf ? 7 : 1, 1); }
QDate Scope::last() const { return span == Span::FirstHalf ? QDate(year, 6, 30) : QDate(year, 12, 31); }

// The half years take the first six and the next six month names. The trailing return covers a
// span value outside the three cases.
QStringList Scope::months() const
{
    const QStringList& all = Months::names();
    switch (span) {
    case Span::Year: return all;
    case Span::FirstHalf: return all.mid(0, 6);
    case Span::SecondHalf: return all.mid(6, 6);
    }
    return all;
}

// Example: 2023 gives "2023", "1_2023" or "2_2023"; `run` puts the copy in this folder inside the
// session folder.
QString Scope::folderName() const
{
    switch (span) {
    case Span::Year: return QString::number(year);
    case Span::FirstHalf: return QStringLiteral("1_") + QString::number(year);
    case Span::SecondHalf: return QStringLiteral("2_") + QString::number(year);
    }
    return QString::number(year);
}

// This text becomes the purpose of every opening-balance row, so the rows left behind name the
// period they replace.
QString Scope::purpose() const
{
    switch (span) {
    case Span::Year: return QStringLiteral("Сальдо за %1 год (данные выведены в отдельную базу)").arg(year);
    case Span::FirstHalf:
        return QStringLiteral("Сальдо за первое полугодие %1 года (данные выведены в отдельную базу)").arg(year);
    case Span::SecondHalf:
        return QStringLiteral("Сальдо за второе полугодие %1 года (данные выведены в отдельную базу)").arg(year);
    }
    return {};
}

// Example: " 2005 " trims to 2005; "0099" gives 99. "0" and "0000" are rejected by the check
// below; "12345", "-5" and "20 05" fail the pattern.
std::optional<int> parseYear(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const int year = t.toInt();
    if (year < 1)
        return std::nullopt;
    return year;
}

QString menuCaption(Span span)
{
    switch (span) {
    case Span::Year: return QStringLiteral("за год");
    case Span::FirstHalf: return QStringLiteral("за первое полугодие любого года");
    case Span::SecondHalf: return QStringLiteral("за второе полугодие любого года");
    }
    return {};
}

QString yearPrompt(Span span)
{
    switch (span) {
    case Span::Year:
        return QStringLiteral("Введите год, данные за который Вы хотите вывести в отдельную базу, например 2005");
    case Span::FirstHalf:
        return QStringLiteral("Введите год, данные за первое полугодие которого Вы хотите вывести в отдельную базу, например 2005");
    case Span::SecondHalf:
        return QStringLiteral("Введите год, данные за второе полугодие которого Вы хотите вывести в отдельную базу, например 2005");
    }
    return {};
}

QString badYearMessage() { return QStringLiteral("Год введен с ошибкой, продолжение операции невозможно."); }

// Spells the half-year folder with the same prefixes that `folderName` uses.
QString folderNotice(const Scope& scope)
{
    if (scope.span == Span::Year)
        return QStringLiteral("Программа создаст в своей установочной директории папку с названием аналогичным году и скопирует в "
                              "нее устаревшие данные.");
    return QStringLiteral("Программа создаст в своей установочной директории папку с названием ")
           + (scope.span == Span::FirstHalf ? QStringLiteral("1_") : QStringLiteral("2_")) + QString::number(scope.year)
           + QStringLiteral("  и скопирует в нее устаревшие данные.");
}

// One line per table, with its caption, its name and its row count with grouped digits, followed
// by the balance notice that names `purpose()`.
QString question(const Scope& scope, const QList<TableRows>& rows)
{
    QString text = folderNotice(scope) + QStringLiteral("\n\nИз рабочей базы будут перенесены записи:");
    for (const TableRows& r : rows)
        text += QStringLiteral("\n%1 (%2): %3").arg(r.caption, r.table, Journal::groupDigits(r.rows));
    text += QStringLiteral("\n\nБалланс каждого клиента сохранится: итог его перенесенных оплат и начислений останется в "
                           "рабочей базе одной записью с назначением \"%1\".\n\nПродолжить?")
                .arg(scope.purpose());
    return text;
}

QString copyExistsMessage(const QString& copyPath)
{
    return QStringLiteral("Данные этого периода уже выведены в базу %1. Она может хранить единственные записи этого периода, "
                          "поэтому программа ее не заменяет; если нужно вывести период заново, перенесите эту базу в другое "
                          "место и повторите операцию.")
        .arg(QDir::toNativeSeparators(copyPath));
}

QString copyFailedMessage()
{
    return QStringLiteral("В процессе копирования произошла ошибка, возможно другой пользователь работает с базой, проследите, "
                          "чтобы все пользователи закрыли программу и повторите операцию.");
}

QString successMessage() { return QStringLiteral("Как ни странно, но по ходу, все прошло успешно."); }

QString journalText(const Scope& scope, const QString& copyPath)
{
    QString period;
    switch (scope.span) {
    case Span::Year: period = QStringLiteral("за %1 год").arg(scope.year); break;
    case Span::FirstHalf: period = QStringLiteral("за первое полугодие %1 года").arg(scope.year); break;
    case Span::SecondHalf: period = QStringLiteral("за второе полугодие %1 года").arg(scope.year); break;
    }
    return QStringLiteral("Выведены устаревшие данные %1 в базу %2").arg(period, QDir::toNativeSeparators(copyPath));
}

// Counts each present table's period rows with `tally` and changes nothing. `run` shows this list
// in its question and returns it as `Report::tables`.
QList<TableRows> pending(DatabaseSession& session, const Scope& scope)
{
    QList<TableRows> rows;
    for (const TableSpec& t : presentTables(session.db()))
        rows.append({t.table, t.caption, tally(session.db(), t, periodCondition(t, scope)).rows});
    return rows;
}

namespace {

// Makes the copy under a name no one takes for a finished copy: VACUUM INTO, then one
// transaction that leaves only the period's rows. Returns the tallies of the trimmed copy.
std::vector<Tally> makeCopy(Database& working, const Scope& scope, const std::vector<TableSpec>& tables,
                            const QString& partPath, Progress& progress)
{
    // VACUUM INTO needs a target that does not exist or is empty, so any leftover part file and
    // its journal go first.
    removeFileAndJournal(partPath); // left by a run that was stopped
    progress.setText(progressText(QStringLiteral("копирование базы")));
    try {
        working.exec(QStringLiteral("VACUUM INTO ?"), {partPath});
    } catch (const DbError& e) {
        // A failed vacuum may leave a partial file; it is removed before the error with the
        // driver's text is raised.
        removeFileAndJournal(partPath);
        throw TarvenaError(copyFailedMessage() + QStringLiteral("\n") + e.driverText());
    }
    std::vector<Tally> tallies;
    {
        auto copy = Database::open(partPath);
        progress.setText(progressText(QStringLiteral("удаление из копии записей других периодов")));
        // All the trimming deletes commit together; a failure leaves the part file, which the next
        // run removes first.
        Transaction tx(*copy, QStringLiteral("MoveOut copy"));
        for (const TableSpec& t : tables) {
            const Condition c = periodCondition(t, scope);
            // Rows without a date in the period column are no period's rows: they stay in the
            // working database alone.
            copy->exec(QStringLiteral("DELETE FROM %1 WHERE CASE WHEN %2 THEN 0 ELSE 1 END = 1").arg(t.table, c.sql), c.binds);
        }
        tx.commit();
        // After trimming, each whole table equals the period's rows, so these tallies are
        // comparable with working tallies taken under `periodCondition`.
        for (const TableSpec& t : tables)
            tallies.push_back(tally(*copy, t, std::nullopt));
    }
    syncToDisk(partPath);
    return tallies;
}

// The tallies of an existing copy, or nothing when it cannot be read as ours.
std::optional<std::vector<Tally>> existingTallies(const QString& copyPath, const std::vector<TableSpec>& tables)
{
    try {
        Database::Options o;
        o.readOnly = true;
        auto copy = Database::open(copyPath, o);
        std::vector<Tally> tallies;
        for (const TableSpec& t : tables) {
            if (!copy->tableExists(t.table))
                return std::nullopt;
            tallies.push_back(tally(*copy, t, std::nullopt));
        }
        return tallies;
    } catch (const TarvenaError&) {
        return std::nullopt;
    }
}

// Each client's net of the period's payments and charges in ten-thousandths; clients only,
// rows of numbers that name no client count into nobody's balance.
std::vector<std::pair<qint64, qint64>> clientNets(Database& db, const Scope& scope)
{
    // Fixed by position: index 0 is the payments spec and index 1 the charges spec.
    const TableSpec& paid = tableSpecs()[0];
    const TableSpec& charged = tableSpecs()[1];
    const Condition p = periodCondition(paid, scope);
    const Condition c = periodCondition(charged, scope);
    // Summed custom money columns go into the same `money_units` call as the standard amounts, so
    // they count toward the balance.
    const QString paidUnits = (paid.amounts + summedColumns(db, paid.table)).join(QStringLiteral(", "));
    const QString chargedUnits = (charged.amounts + summedColumns(db, charged.table)).join(QStringLiteral(", "));
    // Payments count positive and charges negative through UNION ALL. The JOIN with `VevoR` on
    // `Numba` drops numbers with no client row, and the binds follow the placeholders' order:
    // payments first, then charges.
    Statement q(db,
                QStringLiteral("SELECT m.client, sum(m.units) FROM (SELECT Num AS client, money_units(%1) AS units FROM Oplata "
                               "WHERE %2 UNION ALL SELECT Numer, -money_units(%3) FROM Nach WHERE %4) m "
                               "JOIN VevoR v ON v.Numba = m.client GROUP BY m.client ORDER BY m.client")
                    .arg(paidUnits, p.sql, chargedUnits, c.sql),
                p.binds + c.binds);
    std::vector<std::pair<qint64, qint64>> nets;
    // Zero nets are skipped. Example: 1,500,000 units paid and 2,000,000 charged give -500,000,
    // which becomes a debt row.
    while (q.next())
        if (q.toInt64(1) != 0)
            nets.emplace_back(q.toInt64(0), q.toInt64(1));
    return nets;
}

} // namespace

Report run(DatabaseSession& session, Span span, const std::optional<QString>& yearText, Prompter& prompter, Progress& progress)
{
    // The caption includes the span's menu text and the typed year, or an empty year when none was
    // given.
    OperationScope op(QStringLiteral("MoveOut"), menuCaption(span) + u' ' + yearText.value_or(QString()));
    // The administrator check comes first, then exclusive access, then the payment right, and only
    // then the read-only state. Each failure stops the run with a refusal.
    Rights::requireAdministrator(session, Critical::MoveOldData);
    if (const QString refusal = session.exclusiveRefusal(); !refusal.isEmpty())
        throw Refusal(refusal);
    Rights::require(session, Denial::EnterPayment);
    if (session.isReadOnly())
        throw Refusal(session.readOnlyNotice().isEmpty() ? session.db().readOnlyReason() : session.readOnlyNotice());

    Report report;
    // With no clients the default report returns with `moved` false, before any prompt.
    if (session.clientCount() == 0)
        return report;
    std::optional<QString> typed = yearText;
    if (!typed)
        typed = prompter.askText(yearPrompt(span), QString());
    // A cancelled or blank input ends the run without a message; text that is not a valid year is
    // refused below.
    if (!typed || typed->trimmed().isEmpty())
        return report;
    const std::optional<int> year = parseYear(*typed);
    if (!year)
        throw Refusal(badYearMessage());
    const Scope scope{*year, span};

    Database& db = session.db();
    const std::vector<TableSpec> tables = presentTables(db);
    const QString folder = session.folder() + scope.folderName() + u'/';
    const QString copyPath = folder + DatabaseSession::fileName();
    // The copy is built under this name and takes `copyPath` only after the tallies match, inside
    // the working transaction.
    const QString partPath = copyPath + QStringLiteral(".part");

    // A copy already there may hold the only records of its period. The one exception is the
    // copy of a run stopped after naming it and before the working rows went: its rows are
    // still all in the working database, and the run goes on from there.
    std::optional<std::vector<Tally>> copyTallies;
    // `QFileInfo::exists` follows links and is false for a dangling one, so a link is checked too;
    // such a link cannot be opened and leads to the refusal.
    if (QFileInfo::exists(copyPath) || QFileInfo(copyPath).isSymLink()) {
        copyTallies = existingTallies(copyPath, tables);
        bool same = copyTallies.has_value();
        // The loop stops at the first table whose tallies differ. With no tallies, `same` starts
        // false and the copy is refused.
        for (std::size_t i = 0; same && i < tables.size(); ++i)
            same = (*copyTallies)[i] == tally(db, tables[i], periodCondition(tables[i], scope));
        if (!same)
            throw Refusal(copyExistsMessage(copyPath));
        // A resumed run skips `makeCopy` and the rename; the copy found keeps its name.
        report.resumed = true;
    }

    // Filled before the question, so the counts shown are the ones asked about. Answering No
    // returns a fresh report, with `resumed` reset as well.
    report.tables = pending(session, scope);
    if (prompter.askWithDefault(question(scope, report.tables), Prompter::Choices::YesNo, Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return {};

    // The bar and the Cancel button are hidden; the move cannot be interrupted from the progress
    // window.
    progress.setBarVisible(false);
    progress.setCancelVisible(false);
    if (!report.resumed) {
        // `mkpath` also succeeds when the folder already exists.
        if (!QDir().mkpath(folder))
            throw TarvenaError(copyFailedMessage() + QStringLiteral("\n") + QDir::toNativeSeparators(folder));
        copyTallies = makeCopy(db, scope, tables, partPath, progress);
    }

    progress.setText(progressText(QStringLiteral("удаление перенесенных записей из рабочей базы")));
    // Records whether the part file has been renamed, so that the handler removes the file under
    // its current name.
    bool named = false;
    try {
        // Everything from the recheck to the journal line runs inside this transaction and is
        // committed only at its end.
        Transaction tx(db, QStringLiteral("MoveOut"));
        // Taken again under the write lock: what the copy holds is what goes.
        for (std::size_t i = 0; i < tables.size(); ++i)
            if ((*copyTallies)[i] != tally(db, tables[i], periodCondition(tables[i], scope)))
                throw TarvenaError(QStringLiteral("Копия %1 не совпадает с рабочей базой (таблица %2); рабочая база не "
                                                  "изменена.")
                                       .arg(QDir::toNativeSeparators(copyPath), tables[i].table));
        if (!report.resumed) {
            // `QFile::rename` does not overwrite. Since an existing copy was either refused or
            // resumed, this fails only if a file appeared in the meantime.
            if (!QFile::rename(partPath, copyPath))
                throw TarvenaError(copyFailedMessage() + QStringLiteral("\n") + QDir::toNativeSeparators(copyPath));
            named = true;
            // Flushing the folder makes the new name durable before any working row is deleted.
            syncToDisk(folder);
        }

        // Must come before the deletes below, which remove the very rows the nets are summed from.
        const auto nets = clientNets(db, scope);
        for (const TableSpec& t : tables) {
            const Condition c = periodCondition(t, scope);
            // Unlike the copy's trim, a NULL period column does not match here, so those rows stay
            // in the working database.
            db.exec(QStringLiteral("DELETE FROM %1 WHERE %2").arg(t.table, c.sql), c.binds);
        }
        // Example: the first half year puts the opening rows in the sixth month name, a whole year
        // or the second half in the twelfth.
        const QString month = scope.months().constLast();
        const QString purpose = scope.purpose();
        // A debt is written as a charge with the net in `Os`; an overpayment is written as a
        // payment with the net in `OsPl`. Both carry the period's purpose.
        Statement debt(db, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, ?, ?, ?, 0, 0, ?)"));
        Statement credit(db, QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, VTPL, Polpl, nazno) "
                                            "VALUES (?, ?, ?, ?, 0, 0, ?, ?, ?)"));
        const QString today = session.clock().now().date().toString(Schema::DateFormat);
        // The user name is cut to 15 characters before it is stored in `Polpl`.
        const QString user = session.user().left(15);
        for (const auto& [client, units] : nets) {
            if (units < 0) {
                // The sign is turned before conversion: -500,000 units become a debt of 500,000
                // units.
                debt.rebind({client, scope.year, month, Money::fromUnits(-units).toDb(), purpose});
                debt.run();
            } else {
                credit.rebind({client, scope.year, month, Money::fromUnits(units).toDb(), today, user, purpose});
                credit.run();
            }
        }
        // Exactly one row is written for each nonzero net, so this is also the number of clients
        // with a balance.
        report.openingRows = qint64(nets.size());
        // The journal line commits together with the move, or not at all.
        Journal::write(session, journalText(scope, copyPath));
        tx.commit();
    } catch (...) {
        // The working rows are all still there: the copy of this run goes again.
        if (!report.resumed)
            removeFileAndJournal(named ? copyPath : partPath);
        throw;
    }
    // Set only after commit, for views of the session to reload their data.
    session.flags().dataChanged = true;
    report.moved = true;
    report.copyPath = copyPath;
    prompter.inform(successMessage());
    return report;
}

} // namespace MoveOut
