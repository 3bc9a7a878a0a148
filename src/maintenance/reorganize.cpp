/*
 * Rebuilds a database file by copying its rows into a fresh work file beside it, then either
 * restores the session's database from that file or saves it to another file. `run` checks rights
 * and locks, confirms the file is the program's database, offers a backup, and picks the chosen
 * file's own layout or the program's standard one. The standard layout is allowed only at the
 * current schema version. `build` attaches the chosen file as `src` in one read transaction and
 * creates the tables. It copies rows in chunks through `Mover`, which reports progress and honours
 * Cancel, then adds indexes and other objects, keeps the key counters, and compares each table's
 * fingerprint. `build` also records the file's header change counter; before replacing the
 * database, `run` compares it again to detect writes made meanwhile. `WorkFile` removes the work
 * file however `run` ends.
 */
#include "maintenance/reorganize.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backupcopy.h"
#include "maintenance/compaction.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cstdio>
#include <limits>

namespace Reorganize {
namespace {

// Rows per INSERT batch. Example: 12,000 rows are copied as 5,000, 5,000 and 2,000, and each batch
// updates the bar and checks Cancel.
constexpr int ChunkRows = 5000;

// Embedded double quotes are doubled. Example: a"b becomes "a""b".
QString quoted(const QString& identifier)
{
    QString q = identifier;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// A column copied from the chosen file, and how its values are summed for the comparison:
// text by its length, everything else as a number, so that a value the new layout stores with
// another type (a number kept as text by an older layout) still compares equal.
struct CopiedColumn {
    // `text` is set by `textAffinity` from the column's declared type in the new file.
    QString name;
    bool text = false;
};

struct TablePlan {
    QString name;       // in the new file
    // Equal to `name` for the file's own layout. For the standard layout it is the source's own
    // spelling, which may differ in case.
    QString sourceName; // in the chosen file
    QList<CopiedColumn> columns;
};

// Thrown by `Mover::step` when Cancel is pressed and caught in `run`; `build` rolls back on the
// way out.
struct Cancelled {};

// INT anywhere wins, so "INTEGER" and "POINT" are not text. "VARCHAR(50)", "CLOB" and "TEXT" are
// text, "DATE" and "DATETIME" only when they are the whole type, and an empty type is not text.
bool textAffinity(const QString& declaredType)
{
    const QString t = declaredType.toUpper();
    if (t.contains(QLatin1String("INT")))
        return false;
    return t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("CLOB")) || t.contains(QLatin1String("TEXT"))
           || t == QLatin1String("DATE") || t == QLatin1String("DATETIME");
}

struct ColumnInfo {
    QString name;
    QString type;
};

QList<ColumnInfo> columnsOf(Database& db, const QString& schema, const QString& table)
{
    QList<ColumnInfo> list;
    QSqlQuery q = db.query(QStringLiteral("SELECT name, type FROM pragma_table_info(?, ?) ORDER BY cid"), {table, schema});
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString()});
    return list;
}

// The tables of the chosen file by their name in lower case.
QMap<QString, QString> sourceTables(Database& db)
{
    QMap<QString, QString> tables;
    QSqlQuery q = db.query(QStringLiteral("SELECT name FROM src.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"));
    while (q.next())
        tables.insert(q.value(0).toString().toLower(), q.value(0).toString());
    return tables;
}

// The chosen file's own tables; its indexes, views and triggers come after the rows.
QList<TablePlan> ownLayout(Database& db, QStringList& laterObjects)
{
    QList<TablePlan> plans;
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT type, name, sql FROM src.sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
        "ORDER BY CASE type WHEN 'table' THEN 0 WHEN 'index' THEN 1 WHEN 'view' THEN 2 ELSE 3 END, rowid"));
    QList<std::pair<QString, QString>> tables;
    while (q.next()) {
        const QString type = q.value(0).toString();
        if (type == QLatin1String("table"))
            tables.append({q.value(1).toString(), q.value(2).toString()});
        else
            laterObjects << q.value(2).toString();
    }
    for (const auto& [name, sql] : tables) {
        // The statement carries no schema name, so the table is created in `main`, the new file.
        // Its columns are then read back from there.
        db.exec(sql);
        TablePlan plan{name, name, {}};
        for (const ColumnInfo& c : columnsOf(db, QStringLiteral("main"), name))
            plan.columns.append({c.name, textAffinity(c.type)});
        plans.append(plan);
    }
    return plans;
}

// The program's tables with the registered custom fields; what has no place in them is noted.
QList<TablePlan> standardLayout(Database& db, QStringList& notes)
{
    const QMap<QString, QString> source = sourceTables(db);
    QSet<QString> placed;
    for (const Schema::Table& t : Schema::permanentTables())
        db.exec(Schema::createStatement(t));
    if (source.contains(QStringLiteral("pola"))) {
        QSqlQuery q = db.query(QStringLiteral("SELECT tabl, name, tip, sum FROM src.%1").arg(quoted(source.value(QStringLiteral("pola")))));
        while (q.next()) {
            const QString table = q.value(0).toString();
            const QString name = q.value(1).toString();
            const auto type = CustomFields::typeOf(q.value(2).toString());
            // A field with an unknown type, an unknown table or an invalid name is skipped; its
            // data is then reported as not moved below.
            if (!type || !Schema::table(table) || !CustomFields::nameProblem(name).isEmpty())
                continue;
            QStringList targets{Schema::table(table)->name};
            // A summed payment field has its twin in the bank documents.
            if (*type == CustomField::Type::Money && q.value(3).toInt() != 0 && Schema::table(table)->name == QLatin1String("Oplata"))
                targets << QStringLiteral("plateg");
            for (const QString& target : std::as_const(targets)) {
                // The check is case-insensitive, so a field that is already a standard column, or
                // that was listed twice in `Pola`, is not added again.
                bool present = false;
                for (const ColumnInfo& c : columnsOf(db, QStringLiteral("main"), target))
                    present = present || c.name.compare(name, Qt::CaseInsensitive) == 0;
                if (!present)
                    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3%4")
                                .arg(quoted(target), quoted(name), CustomFields::sqlType(*type),
                                     *type == CustomField::Type::Money ? QStringLiteral(" DEFAULT 0") : QString()));
            }
        }
    }
    QList<TablePlan> plans;
    for (const Schema::Table& t : Schema::permanentTables()) {
        // A table missing from the source is still marked as placed, so it is reported once as
        // empty rather than again as not moved.
        const QString sourceName = source.value(t.name.toLower());
        placed.insert(t.name.toLower());
        if (sourceName.isEmpty()) {
            notes << QStringLiteral("Таблицы ") + t.name + QStringLiteral(" в исходной базе нет, в новой она пуста");
            continue;
        }
        QMap<QString, ColumnInfo> from;
        for (const ColumnInfo& c : columnsOf(db, QStringLiteral("src"), sourceName))
            from.insert(c.name.toLower(), c);
        TablePlan plan{t.name, sourceName, {}};
        for (const ColumnInfo& c : columnsOf(db, QStringLiteral("main"), t.name)) {
            // Each matched column is taken out of `from`. What remains are source columns with no
            // place in the new table.
            if (from.remove(c.name.toLower()) > 0)
                plan.columns.append({c.name, textAffinity(c.type)});
        }
        for (const ColumnInfo& c : std::as_const(from))
            notes << QStringLiteral("Поле ") + sourceName + u'.' + c.name
                         + QStringLiteral(" не перенесено: его нет в стандартной структуре и в таблице Pola");
        plans.append(plan);
    }
    // Iterates the map's values, the original spellings, and reports each source table outside the
    // standard set.
    for (const QString& name : source)
        if (!placed.contains(name.toLower()))
            notes << QStringLiteral("Таблица ") + name + QStringLiteral(" не перенесена: её нет в стандартной структуре");
    return plans;
}

// The same list serves as the INSERT target and as the SELECT list, so values line up column by
// column.
QString columnList(const TablePlan& plan)
{
    QStringList names;
    for (const CopiedColumn& c : plan.columns)
        names << quoted(c.name);
    return names.join(QStringLiteral(", "));
}

// Selecting rowid fails on a table without one, which means that table cannot be chunked by rowid.
// LIMIT 0 reads no rows.
bool hasRowid(Database& db, const QString& sourceName)
{
    try {
        db.query(QStringLiteral("SELECT rowid FROM src.%1 LIMIT 0").arg(quoted(sourceName)));
        return true;
    } catch (const DbError&) {
        return false;
    }
}

// "##0.###" with the system's decimal separator.
QString share(double percent)
{
    QString s = QLocale::system().toString(percent, 'f', 3);
    const QChar point = QLocale::system().decimalPoint().front();
    while (s.endsWith(u'0'))
        s.chop(1);
    if (s.endsWith(point))
        s.chop(1);
    return s;
}

// The message shown when moving one of the settings and journal tables fails.
QString tableFailure(const QString& table)
{
    const QString t = table.toLower();
    if (t == QLatin1String("nastr"))
        return QStringLiteral("Увы, произошла ошибка при перемещении настроек, возможно отсутствует таблица nastr.");
    if (t == QLatin1String("wint"))
        return QStringLiteral("Увы, произошла ошибка при перемещении лога действий, возможно отсутствует таблица wint.");
    if (t == QLatin1String("tarif"))
        return QStringLiteral("Увы, произошла ошибка при перемещении тарифов, таблица tarif.");
    if (t == QLatin1String("tehno"))
        return QStringLiteral("Увы, произошла ошибка при перемещении лога администрирования базы, возможно отсутствует "
                              "таблица tehno.");
    return failureMessage();
}

// `total` is the sum of the source row counts, set before copying, and `done` accumulates the rows
// actually copied.
struct Mover {
    Database& db;
    Progress& progress;
    qint64 total = 0;
    qint64 done = 0;

    // Example: a total of 12,000 with 5,000 done shows "41.667%" and puts the bar at 41. With a
    // total of 0 the bar shows 100. Cancel is checked only here, once per chunk or table.
    void step(qint64 rows)
    {
        done += rows;
        const double percent = total > 0 ? 100.0 * double(done) / double(total) : 100.0;
        progress.setText(QStringLiteral("Перемещаю - ") + share(percent) + u'%');
        progress.setPosition(int(percent));
        if (progress.cancelRequested())
            throw Cancelled{};
    }

    qint64 copy(const TablePlan& plan)
    {
        // The statement ends with a space so that the chunk's WHERE clause can be appended to it.
        const QString columns = columnList(plan);
        const QString insert = QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM src.%3 ")
                                   .arg(quoted(plan.name), columns, quoted(plan.sourceName));
        // With no columns in common there is nothing to insert, and an empty column list would not
        // be valid SQL.
        if (plan.columns.isEmpty())
            return 0;
        // Without rowid the table goes in one statement, and the rows inserted are read from
        // `changes()`.
        if (!hasRowid(db, plan.sourceName)) {
            db.exec(insert);
            const qint64 rows = db.changes();
            step(rows);
            return rows;
        }
        // In pieces, in the order of the rows, so that the bar moves and "Отменить" is heard.
        qint64 copied = 0;
        qint64 last = std::numeric_limits<qint64>::min();
        bool first = true;
        for (;;) {
            // Finds the highest rowid among the next `ChunkRows` rows after `last`. Example:
            // rowids 1 to 12,000 give 5,000, then 10,000, then 12,000, and then a count of 0 ends
            // the loop. Gaps in rowid do not matter, because the bound is the real maximum.
            QSqlQuery q = db.query(QStringLiteral("SELECT max(r), count(*) FROM (SELECT rowid AS r FROM src.%1 %2 ORDER BY rowid LIMIT ?)")
                                       .arg(quoted(plan.sourceName), first ? QString() : QStringLiteral("WHERE rowid > ?")),
                                   first ? QVariantList{ChunkRows} : QVariantList{last, ChunkRows});
            // The aggregate always returns one row, with a count of 0 once nothing is left.
            q.next();
            const qint64 rows = q.value(1).toLongLong();
            if (rows == 0)
                break;
            const qint64 upTo = q.value(0).toLongLong();
            // Finishing the read before the INSERT releases the statement before the next write.
            q.finish();
            db.exec(insert + (first ? QStringLiteral("WHERE rowid <= ? ORDER BY rowid") : QStringLiteral("WHERE rowid > ? AND rowid <= ? ORDER BY rowid")),
                    first ? QVariantList{upTo} : QVariantList{last, upTo});
            first = false;
            last = upTo;
            copied += rows;
            step(rows);
        }
        return copied;
    }
};

// Counts and sums of every copied column, the same expressions on both sides.
QVariantList fingerprint(Database& db, const QString& schema, const QString& table, const TablePlan& plan)
{
    QStringList parts{QStringLiteral("count(*)")};
    for (const CopiedColumn& c : plan.columns) {
        const QString q = quoted(c.name);
        parts << QStringLiteral("count(%1)").arg(q)
              << (c.text ? QStringLiteral("total(length(%1))").arg(q) : QStringLiteral("total(CAST(%1 AS REAL))").arg(q));
    }
    QSqlQuery q = db.query(QStringLiteral("SELECT %1 FROM %2.%3").arg(parts.join(QStringLiteral(", ")), schema, quoted(table)));
    QVariantList values;
    if (q.next())
        for (int i = 0; i < parts.size(); ++i)
            values << q.value(i);
    return values;
}

// Both fingerprints use the same plan, so their expressions are identical; an empty result means
// the query produced no row.
void compare(Database& db, const TablePlan& plan)
{
    const QVariantList before = fingerprint(db, QStringLiteral("src"), plan.sourceName, plan);
    const QVariantList after = fingerprint(db, QStringLiteral("main"), plan.name, plan);
    if (before.size() != after.size() || before.isEmpty())
        throw TarvenaError(failureMessage() + QStringLiteral("\nНе удалось сверить таблицу ") + plan.name);
    if (before.first().toLongLong() != after.first().toLongLong())
        throw TarvenaError(failureMessage() + QStringLiteral("\nВ таблице %1 старой базы %2 записей, в новой %3.")
                                                  .arg(plan.name)
                                                  .arg(before.first().toLongLong())
                                                  .arg(after.first().toLongLong()));
    // Odd positions are non-null counts compared as integers, and even positions are totals
    // compared as doubles. Position i belongs to column (i - 1) / 2. Example: positions 3 and 4
    // both name the second column.
    for (int i = 1; i < before.size(); ++i) {
        const bool equal = (i % 2 == 1) ? before.at(i).toLongLong() == after.at(i).toLongLong()
                                        : before.at(i).toDouble() == after.at(i).toDouble();
        if (!equal)
            throw TarvenaError(failureMessage() + QStringLiteral("\nВ таблице %1 не совпадают суммы поля %2 старой и новой базы.")
                                                      .arg(plan.name, plan.columns.at((i - 1) / 2).name));
    }
}

// The counters of keys given so far: a key once given is not given again, deleted rows included.
void keepKeyCounters(Database& db)
{
    if (!db.scalar(QStringLiteral("SELECT count(*) FROM src.sqlite_master WHERE name = 'sqlite_sequence'")).toBool()
        || !db.scalar(QStringLiteral("SELECT count(*) FROM main.sqlite_master WHERE name = 'sqlite_sequence'")).toBool())
        return;
    db.exec(QStringLiteral("UPDATE main.sqlite_sequence SET seq = (SELECT max(s.seq) FROM src.sqlite_sequence s "
                           "WHERE lower(s.name) = lower(main.sqlite_sequence.name)) WHERE seq < (SELECT max(s.seq) FROM "
                           "src.sqlite_sequence s WHERE lower(s.name) = lower(main.sqlite_sequence.name))"));
    db.exec(QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) SELECT m.name, s.seq FROM main.sqlite_master m "
                           "JOIN src.sqlite_sequence s ON lower(s.name) = lower(m.name) WHERE m.type = 'table' AND "
                           "lower(m.name) NOT IN (SELECT lower(name) FROM main.sqlite_sequence)"));
}

// The change counter of the file's header: it moves with every write that commits.
QByteArray changeCounter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
        return {};
    return f.read(4);
}

// The work file and the engine's journal beside it go whatever happens.
class WorkFile {
public:
    explicit WorkFile(const QString& path) : m_path(path) { remove(); }
    ~WorkFile() { remove(); }
    WorkFile(const WorkFile&) = delete;
    WorkFile& operator=(const WorkFile&) = delete;
    const QString& path() const { return m_path; }
    void remove() const
    {
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }

private:
    QString m_path;
};

struct Built {
    QList<TableReport> tables;
    QByteArray counter;
};

// Opens a new file at `workPath`, attaches `source` as `src`, and fills the new file inside one
// transaction that also covers every read of `src`. On any exception the transaction is rolled
// back and the exception is passed on.
Built build(const QString& source, const QString& workPath, Layout layout, QStringList& notes, Progress& progress)
{
    Database::Options create;
    create.create = true;
    const std::unique_ptr<Database> db = Database::open(workPath, create);
    // The work file is used only once complete: it needs no journal.
    db->exec(QStringLiteral("PRAGMA journal_mode=OFF"));
    // Nothing depends on the work file surviving a crash, so writes are not flushed to disk.
    db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
    db->exec(QStringLiteral("ATTACH DATABASE ? AS src"), {source});
    Built built;
    // One read of the chosen file from the first row to the comparison: nobody writes in between.
    db->exec(QStringLiteral("BEGIN"));
    try {
        QStringList laterObjects;
        const QList<TablePlan> plans = layout == Layout::Own ? ownLayout(*db, laterObjects) : standardLayout(*db, notes);
        // The standard layout takes the program's index statements instead of the source's
        // objects.
        if (layout == Layout::Standard)
            laterObjects = Schema::indexStatements();
        Mover mover{*db, progress};
        // Source rows are counted first, so the bar's percentages refer to the whole job.
        for (const TablePlan& plan : plans)
            mover.total += db->scalar(QStringLiteral("SELECT count(*) FROM src.%1").arg(quoted(plan.sourceName))).toLongLong();
        progress.setText(QStringLiteral("Перемещаю записи из старой базы в новую."));
        progress.setBarVisible(true);
        progress.setPosition(0);
        progress.setCancelVisible(true);
        for (const TablePlan& plan : plans) {
            try {
                built.tables.append({plan.name, mover.copy(plan)});
            } catch (const DbError& e) {
                // A database error is turned into the message for that table, with the driver's
                // text appended. A `Cancelled` from `step` passes through unchanged.
                throw TarvenaError(tableFailure(plan.name) + QStringLiteral(" База не изменена.\n") + e.driverText());
            }
        }
        progress.setCancelVisible(false);
        progress.setText(QStringLiteral("Сжимаю новую базу."));
        // Indexes, views and triggers are created only after all the rows are in.
        for (const QString& sql : std::as_const(laterObjects))
            db->exec(sql);
        keepKeyCounters(*db);
        for (const TablePlan& plan : plans)
            compare(*db, plan);
        // Read before COMMIT, while the same read transaction is still open, so the counter
        // belongs to the state that was copied and compared.
        built.counter = changeCounter(source);
        db->exec(QStringLiteral("COMMIT"));
    } catch (...) {
        progress.setCancelVisible(false);
        db->exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    db->exec(QStringLiteral("DETACH DATABASE src"));
    return built;
}

// Copies the result to `target` under a temporary name and renames it into place.
void save(const QString& work, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    if (!QFile::copy(work, part)) {
        QFile::remove(part);
        throw TarvenaError(failureMessage() + QStringLiteral("\nНе удалось записать файл ") + native(target));
    }
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) != 0) {
        QFile::remove(part);
        throw TarvenaError(failureMessage() + QStringLiteral("\nНе удалось записать файл ") + native(target));
    }
}

} // namespace

QString layoutQuestion()
{
    // `run` maps Yes to the file's own layout and No to the standard layout.
    return QStringLiteral(
        "Сохраняем структуру базы? Если у Вас есть дополнительные поля, которые Вы делали конструктором или сторонней "
        "программой и содержимое этих полей Вам нужно, нажмите \"Да\".\r"
        " Если структура базы у Вас стандартная для данной программы, нажмите \"нет\".\r"
        " При нажатии \"Да\" программа скопирует Ваш файл данных, обнулит его и скопирует все записи из Вашей базы в этот "
        "файл. Подобная реорганизация не спасает от ошибок в структуре базы\r"
        " При нажатии \"нет\" программа копирует все записи из Вашей базы в эталонную базу (которая была в начале работы  "
        "программы), при это исправляются ошибки структуры базы, а не только ошибки индексов.");
}

QString replaceQuestion()
{
    return QStringLiteral("Заменяем исходный файл реорганизованным? Если нажмете \"да\", то исходный файл базы будет "
                          "переписан реорганизованным, \rесли нажмете \"нет\", то Вам будет предложено сохранить "
                          "реорганизованный файл в другое место.");
}

QString lockedMessage()
{
    return QStringLiteral("К указанной базе присоединены пользователи, добейтесь закрытия базы всеми пользователями и "
                          "повторите операцию.");
}

QString failureMessage() { return QStringLiteral("Увы, произошла ошибка при реорганизации базы. База не изменена."); }

// The work file sits in the chosen file's folder and is managed by `WorkFile`.
QString workFileName() { return QStringLiteral("DureVovaz.mdb"); }

Report run(DatabaseSession& session, const QString& path, const Options& options, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Reorganizaciya"), path);
    Rights::requireAdministrator(session, Critical::Reorganize);
    Report report;
    // Made absolute, so the path comparisons and messages below all refer to one spelling.
    report.path = QFileInfo(path).absoluteFilePath();
    const bool own = Compaction::isSessionFile(session, report.path);
    const QString folder = QFileInfo(report.path).absolutePath() + u'/';
    // When the chosen file is the session's own database, the session holds one lock itself, so
    // one lock is allowed. Any further lock means another user.
    if (LockRegistry::count(folder) > (own ? 1 : 0))
        throw Refusal(lockedMessage());
    {
        // The chosen file must be a database of ours before anything is journalled.
        Database::Options readOnly;
        readOnly.readOnly = true;
        // The chosen file is opened read-only and closed at the end of the block, before the
        // journal gets its first line.
        const std::unique_ptr<Database> chosen = Database::open(report.path, readOnly);
        if (!Schema::looksLikeOurs(*chosen))
            throw Refusal(QStringLiteral("Файл ") + native(report.path) + QStringLiteral(" не является базой программы; файл не изменён."));
    }
    Journal::write(session, QStringLiteral("Начата процедура реорганизации базы ") + native(report.path));

    // A backup is offered only for the session's own file, and only when the backup folder exists.
    // Cancel ends the run with `cancelled` set.
    if (own && QFileInfo(BackupCopy::folder(session)).isDir()) {
        switch (prompter.ask(Compaction::backupQuestion(), Prompter::Choices::YesNoCancel)) {
        case Prompter::Answer::Cancel: report.cancelled = true; return report;
        case Prompter::Answer::Yes: BackupCopy::update(session, progress, prompter); break;
        case Prompter::Answer::No: break;
        }
    }
    // `options.layout` skips the question. Otherwise Yes keeps the file's own layout and No
    // selects the standard layout.
    Layout layout = Layout::Own;
    if (options.layout) {
        layout = *options.layout;
    } else {
        switch (prompter.ask(layoutQuestion(), Prompter::Choices::YesNoCancel)) {
        case Prompter::Answer::Cancel: report.cancelled = true; return report;
        case Prompter::Answer::Yes: layout = Layout::Own; break;
        case Prompter::Answer::No: layout = Layout::Standard; break;
        }
    }
    if (layout == Layout::Standard) {
        Database::Options readOnly;
        readOnly.readOnly = true;
        const std::unique_ptr<Database> chosen = Database::open(report.path, readOnly);
        // A file without `nastr` counts as version 0 and is refused unless the program's version
        // matches it.
        const int version = chosen->tableExists(QStringLiteral("nastr"))
                                ? chosen->scalar(QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver'")).toInt()
                                : 0;
        if (version != Schema::Version)
            throw Refusal(QStringLiteral("База версии %1: в стандартную структуру реорганизуется только база версии %2. "
                                         "Сначала обновите базу или сохраните её структуру; база не изменена.")
                              .arg(version)
                              .arg(Schema::Version));
    }

    progress.setBarVisible(false);
    progress.setText(QStringLiteral("Копирую файл базы."));
    WorkFile work(folder + workFileName());
    Built built;
    try {
        built = build(report.path, work.path(), layout, report.notes, progress);
    } catch (const Cancelled&) {
        report.cancelled = true;
        Journal::write(session, QStringLiteral(" Процедура реорганизации базы ") + native(report.path)
                                    + QStringLiteral(" отменена пользователем. "));
        return report;
    } catch (const Refusal&) {
        throw;
    } catch (const DbError& e) {
        throw TarvenaError(failureMessage() + u'\n' + e.driverText());
    }
    report.tables = built.tables;

    bool replace = false;
    // Only the session's own file can be replaced. Any other file is always saved under a name
    // chosen below.
    if (own) {
        if (options.replace) {
            replace = *options.replace;
        } else {
            const Prompter::Answer answer = prompter.ask(replaceQuestion(), Prompter::Choices::YesNoCancel);
            // Cancel returns the report with its tables filled but nothing replaced or saved, and
            // without the completion journal lines.
            if (answer == Prompter::Answer::Cancel)
                return report;
            replace = answer == Prompter::Answer::Yes;
        }
    }
    if (replace) {
        // Checked again, because another user may have connected during the copy.
        if (LockRegistry::count(folder) > 1)
            throw Refusal(lockedMessage());
        // A different header counter means the file committed a write after `build` read it, so
        // the rows copied may be out of date.
        if (changeCounter(report.path) != built.counter)
            throw Refusal(QStringLiteral("База изменилась, пока шла реорганизация: повторите операцию. База не изменена."));
        Undo::restoreDatabase(session.db(), work.path(), progress);
        report.replaced = true;
    } else {
        // Without a `chooseTarget` callback, or when it returns an empty name, the run ends with
        // the result unsaved.
        const QString target = options.chooseTarget
                                   ? options.chooseTarget(own ? QStringLiteral("Vevor.mdb|Vevor.mdb") : QStringLiteral("*.mdb|*.mdb"),
                                                          QStringLiteral("Vevor.mdb"))
                                   : QString();
        if (target.isEmpty())
            return report;
        const QFileInfo info(target);
        // Three checks catch the same file under another spelling: the session's file, the same
        // absolute path, and the same canonical path of an existing file.
        if (Compaction::isSessionFile(session, target) || info.absoluteFilePath() == report.path
            || (info.exists() && info.canonicalFilePath() == QFileInfo(report.path).canonicalFilePath()))
            throw Refusal(QStringLiteral("Реорганизованную базу нельзя сохранить поверх исходной: выберите другое имя."));
        // A target that carries the program's database file name is refused while users hold locks
        // in its folder.
        if (info.fileName().compare(DatabaseSession::fileName(), Qt::CaseInsensitive) == 0
            && LockRegistry::count(info.absolutePath()) > 0)
            throw Refusal(lockedMessage());
        // The work file itself stays in place and `WorkFile` removes it once `run` returns.
        save(work.path(), info.absoluteFilePath());
        report.savedTo = info.absoluteFilePath();
    }
    Journal::write(session, QStringLiteral("Произведена реорганизация базы ") + native(report.path));
    Journal::writeTechnical(session, 7, native(report.path));
    return report;
}

} // namespace Reorganize
