/*
 * Brings a program database up to the current layout, one version step at a time, and can also
 * write a copy laid out for the previous version. upgrade goes through stepList in order and skips
 * every step whose version the file already has; each step runs in its own WriteScope and is
 * followed by finishStep, which writes the tehno row and the new "ver" value. The steps create
 * missing tables, rebuild tables whose columns differ through conformTable, and fix data left by
 * older versions. Run carries the database, the progress, the filled-in context and the report
 * lines across all steps. upgradeFile and offerAtOpening open a file, check the lock registry and
 * then call upgrade; downgrade vacuums the database into a temporary file, turns VevoR.datfdog
 * back into a date there and renames the result onto the target.
 */
#include "maintenance/schemaupgrade.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/lockregistry.h"
#include "store/paramstore.h"
#include "store/schema.h"
#include "store/writescope.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace SchemaUpgrade {
namespace {

// Puts an identifier in double quotes for statements built as text and doubles any quote inside
// it, so a"b becomes "a""b".
QString quoted(const QString& identifier)
{
    QString q = identifier;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// A column as the database declares it.
struct Declared {
    QString name;
    QString type;
    bool notNull = false;
    QString defaultSql;
    bool primaryKey = false;
};

QList<Declared> declaredColumns(Database& db, const QString& table)
{
    QList<Declared> list;
    QSqlQuery q = db.query(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)"), {table});
    while (q.next())
        list.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt() != 0, q.value(3).toString(),
                     q.value(4).toInt() != 0});
    return list;
}

// Types compare without spaces and case, so "varchar (50)" and "VARCHAR(50)" both become
// VARCHAR(50).
QString normalisedType(QString type)
{
    type.remove(u' ');
    return type.toUpper();
}

// The declaration a column of the current layout has: type, constraint and default.
QString columnDefinition(const Schema::Column& c)
{
    QString d = quoted(c.name) + u' ' + Schema::sqlType(c);
    if (c.notNull)
        d += QStringLiteral(" NOT NULL");
    if (!c.defaultSql.isEmpty())
        d += QStringLiteral(" DEFAULT ") + c.defaultSql;
    return d;
}

// A column the layout does not know keeps only its name, its declared type when it has one, and
// its default; NOT NULL and the primary-key flag are not carried into the rebuilt table.
QString columnDefinition(const Declared& c)
{
    QString d = quoted(c.name);
    if (!c.type.isEmpty())
        d += u' ' + c.type;
    if (!c.defaultSql.isEmpty())
        d += QStringLiteral(" DEFAULT ") + c.defaultSql;
    return d;
}

// Names compare without case. An AutoKey column matches only an INTEGER primary key in a table
// whose statement says AUTOINCREMENT; any other column must match the normalised type, NOT NULL
// and the exact default text.
bool sameColumn(const Declared& have, const Schema::Column& want, bool autoIncrement)
{
    if (have.name.compare(want.name, Qt::CaseInsensitive) != 0)
        return false;
    if (want.kind == Schema::Kind::AutoKey)
        return have.primaryKey && autoIncrement && normalisedType(have.type) == QLatin1String("INTEGER");
    return normalisedType(have.type) == normalisedType(Schema::sqlType(want)) && have.notNull == want.notNull
        && have.defaultSql == want.defaultSql;
}

// One run of the upgrade (or of the downgrade copy): where it reports and what it noted.
struct Run {
    Database& db;
    Progress& progress;
    // Filled by filled(), so today and settingsFolder are never empty during a run.
    Context context;
    // Report lines in the order they were written, gathered across every step of one run.
    QStringList lines;

    void step(const QString& text, int position)
    {
        progress.setText(text);
        progress.setPosition(position);
    }
};

// Creates the table from the layout's statement, then seeds three tables: chenal gets one row per
// channel number from 1 to ChannelCount, Polnom gets the administrator login with zu1 to zu12 set
// to 1, and nastr gets number counters and the contract number. Every table created adds a report
// line.
void createTable(Run& run, const Schema::Table& t)
{
    run.db.exec(Schema::createStatement(t));
    const QString name = t.name;
    if (name == QLatin1String("chenal")) {
        for (int n = 1; n <= Schema::ChannelCount; ++n)
            run.db.exec(QStringLiteral("INSERT INTO chenal (Num) VALUES (?)"), {n});
    } else if (name == QLatin1String("Polnom")) {
        // The two lists grow in step: "login, zu1, …, zu12" against "?, 1, …, 1", with only the
        // login bound as a parameter.
        QString columns = QStringLiteral("login");
        QString values = QStringLiteral("?");
        for (int n = 1; n <= 12; ++n) {
            columns += QStringLiteral(", zu%1").arg(n);
            values += QStringLiteral(", 1");
        }
        run.db.exec(QStringLiteral("INSERT INTO Polnom (%1) VALUES (%2)").arg(columns, values), {Schema::AdministratorLogin});
    } else if (name == QLatin1String("nastr")) {
        // Older versions kept the number counters in the database folder's settings file.
        const QString folder = run.context.settingsFolder.isEmpty() ? run.db.folder() : run.context.settingsFolder;
        const IniFile ini(QDir(folder).filePath(QStringLiteral("Tarvena.ini")));
        const int year = run.context.today.year();
        // Five counter rows, for two years on each side of today's year: a today in year Y gives
        // rows Y-2 through Y+2, each read from the section of that year's number in Tarvena.ini, 0
        // when absent.
        for (int y = year - 2; y <= year + 2; ++y)
            run.db.exec(QStringLiteral("INSERT INTO nastr (param, intznach) VALUES (?, ?)"),
                        {QString::number(y), ini.readInt(QString::number(y), QStringLiteral("Nomer"), 0)});
        // The contract counter comes from the ini's Dogovor section and is "1" when the file or
        // key is missing.
        run.db.exec(QStringLiteral("INSERT INTO nastr (param, stringznach) VALUES ('Dogovor', ?)"),
                    {ini.readString(QStringLiteral("Dogovor"), QStringLiteral("numer"), QStringLiteral("1"))});
    }
    run.lines << QStringLiteral("Создана таблица %1").arg(name);
}

// Only absent tables are created; a table that exists is left for conformTable.
void createMissingTables(Run& run)
{
    run.step(QStringLiteral("Проверка наличия таблиц"), 5);
    for (const Schema::Table& t : Schema::permanentTables())
        if (!run.db.tableExists(t.name))
            createTable(run, t);
}

// Rebuilds a table whose columns differ from the current layout: the layout's columns in their
// order with their types, constraints and defaults, then the columns the office added, in their
// own order. Every row keeps its values and its key; a column the table did not have gets its
// default. Indexes and triggers of the table are made again.
void conformTable(Run& run, const Schema::Table& t)
{
    // The operation scope names the table, so a failure can be traced to the table being rebuilt.
    OperationScope op(QStringLiteral("conformTable"), t.name);
    Database& db = run.db;
    const QList<Declared> have = declaredColumns(db, t.name);
    const QString tableSql = db.scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
                                       {t.name})
                                 .toString();
    const bool autoIncrement = tableSql.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
    // Returns a pointer into have, which outlives every use; a name compares without case.
    auto find = [&have](const QString& name) -> const Declared* {
        for (const Declared& d : have)
            if (d.name.compare(name, Qt::CaseInsensitive) == 0)
                return &d;
        return nullptr;
    };

    // The table is left alone when its first columns equal the layout's in order; columns after
    // them are allowed. Example: layout A, B with table A, B, X is kept; table B, A or table A
    // alone is rebuilt.
    bool same = have.size() >= t.columns.size();
    for (qsizetype i = 0; same && i < t.columns.size(); ++i)
        same = sameColumn(have[i], t.columns[i], autoIncrement);
    if (same)
        return;

    QStringList added;
    QStringList defs;
    QStringList targetColumns;
    QStringList sourceValues;
    // A layout column the old table lacks is declared but left out of the INSERT list, so every
    // row gets its default or NULL.
    for (const Schema::Column& c : t.columns) {
        defs << columnDefinition(c);
        const Declared* old = find(c.name);
        if (!old) {
            added << c.name;
            continue;
        }
        targetColumns << quoted(c.name);
        // A value missing where the layout needs one takes the layout's default.
        sourceValues << ((c.notNull && !c.defaultSql.isEmpty())
                             ? QStringLiteral("COALESCE(%1, %2)").arg(quoted(old->name), c.defaultSql)
                             : quoted(old->name));
    }
    QStringList kept;
    // Old columns unknown to the layout go after the layout's columns, in their old order, with
    // their values copied unchanged.
    for (const Declared& d : have) {
        const bool known = std::any_of(t.columns.begin(), t.columns.end(), [&d](const Schema::Column& c) {
            return c.name.compare(d.name, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        defs << columnDefinition(d);
        targetColumns << quoted(d.name);
        sourceValues << quoted(d.name);
        kept << d.name;
    }
    // These two tables get a table-level primary key added after the columns.
    if (t.name == QLatin1String("Polnom"))
        defs << QStringLiteral("PRIMARY KEY (login)");
    if (t.name == QLatin1String("wint"))
        defs << QStringLiteral("PRIMARY KEY (dat)");

    // A column the layout requires that holds no value and has no default cannot be carried over.
    for (const Schema::Column& c : t.columns) {
        const Declared* old = find(c.name);
        // Runs before the work table is made, so a refusal leaves the table as it was; a NULL in a
        // layout column that has a default is covered by the COALESCE above instead.
        if (c.notNull && c.defaultSql.isEmpty() && old
            && db.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NULL").arg(quoted(t.name), quoted(old->name)))
                       .toLongLong()
                   > 0)
            throw Refusal(QStringLiteral("В таблице %1 есть строки без значения в поле %2; преобразование базы невозможно, "
                                         "пока эти строки не исправлены.")
                              .arg(t.name, c.name));
    }

    // Indexes and triggers go with the old table; their statements are kept to make them again.
    QStringList again;
    {
        // Rows with NULL sql, such as automatic indexes, are skipped; they come back with the new
        // table's own constraints.
        QSqlQuery q = db.query(QStringLiteral("SELECT sql FROM sqlite_master WHERE type IN ('index','trigger') "
                                              "AND tbl_name=? COLLATE NOCASE AND sql IS NOT NULL"),
                               {t.name});
        while (q.next())
            again << q.value(0).toString();
    }
    // A work table left by an earlier failed run is dropped before the new one is made.
    const QString work = t.name + QStringLiteral("_upgrade");
    db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + quoted(work));
    db.exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(quoted(work), defs.join(QStringLiteral(", "))));
    db.exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                .arg(quoted(work), targetColumns.join(QStringLiteral(", ")), sourceValues.join(QStringLiteral(", ")),
                     quoted(t.name)));
    // The row counts are compared before the old table is dropped, so a short copy throws while
    // the old table still holds every row.
    const qint64 before = db.scalar(QStringLiteral("SELECT count(*) FROM ") + quoted(t.name)).toLongLong();
    const qint64 after = db.scalar(QStringLiteral("SELECT count(*) FROM ") + quoted(work)).toLongLong();
    if (before != after)
        throw TarvenaError(QStringLiteral("Таблица %1: перенесено %2 строк из %3").arg(t.name).arg(after).arg(before));
    // Dropping the table drops its indexes and triggers too; they are made again from the saved
    // statements after the rename.
    db.exec(QStringLiteral("DROP TABLE ") + quoted(t.name));
    // Views of the office's queries may name the table; the rename must neither check nor
    // rewrite them, they find the table again under its old name.
    db.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    db.exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(quoted(work), quoted(t.name)));
    db.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    // The saved statements name the table by its old name, which the renamed work table now has.
    for (const QString& sql : again)
        db.exec(sql);

    // Added fields are listed by name when there are any; otherwise a general line says the fields
    // were brought to the new version.
    if (!added.isEmpty())
        run.lines << QStringLiteral("Таблица %1: добавлены поля %2").arg(t.name, added.join(QStringLiteral(", ")));
    else
        run.lines << QStringLiteral("Таблица %1: поля приведены к новой версии").arg(t.name);
    // Kept user fields are mentioned only when fields were also added.
    if (!kept.isEmpty() && !added.isEmpty())
        run.lines << QStringLiteral("Таблица %1: поля пользователя %2 сохранены в конце таблицы")
                         .arg(t.name, kept.join(QStringLiteral(", ")));
}

// A known table, matched with case, gets its fixed text, which differs from the default only in
// the case of some names (nach, Plateg); any other table gets the default prefix and its own name.
QString columnsText(const QString& table)
{
    // The progress texts the users know from older versions.
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("VevoR"), QStringLiteral("Проверка полей в таблице VevoR")},
        {QStringLiteral("tarif"), QStringLiteral("Проверка полей в таблице tarif")},
        {QStringLiteral("Polnom"), QStringLiteral("Проверка полей в таблице Polnom")},
        {QStringLiteral("Pola"), QStringLiteral("Проверка полей в таблице Pola")},
        {QStringLiteral("Oplata"), QStringLiteral("Проверка полей в таблице Oplata")},
        {QStringLiteral("Nach"), QStringLiteral("Проверка полей в таблице nach")},
        {QStringLiteral("plateg"), QStringLiteral("Проверка полей в таблице Plateg")},
        {QStringLiteral("temp"), QStringLiteral("Проверка полей в таблице temp")},
    };
    for (const auto& [name, text] : known)
        if (name == table)
            return text;
    return QStringLiteral("Проверка полей в таблице ") + table;
}

// Each table has a fixed bar position, not ordered with permanentTables, so the bar can move back
// between tables; any unlisted table shows 65.
int columnsPosition(const QString& table)
{
    if (table == QLatin1String("VevoR"))
        return 30;
    if (table == QLatin1String("tarif") || table == QLatin1String("Polnom"))
        return 50;
    if (table == QLatin1String("Pola"))
        return 60;
    if (table == QLatin1String("temp"))
        return 68;
    return 65;
}

void conformAllTables(Run& run)
{
    // Tables are conformed in permanentTables order, each after its progress text and position are
    // shown.
    for (const Schema::Table& t : Schema::permanentTables()) {
        run.step(columnsText(t.name), columnsPosition(t.name));
        conformTable(run, t);
    }
}

// Duplicate setting names would break the unique index; the newest row of each name wins.
void removeDuplicateSettings(Run& run)
{
    Database& db = run.db;
    // Selects every row whose kluch is below the highest kluch of its param. Example: three 'ver'
    // rows with keys 3, 7 and 9 lose 3 and 7 and keep 9. Rows with a NULL param are never touched.
    QSqlQuery q = db.query(QStringLiteral(
        "SELECT kluch, param, stringznach, intznach FROM nastr n WHERE param IS NOT NULL "
        "AND kluch < (SELECT max(kluch) FROM nastr m WHERE m.param = n.param) ORDER BY param, kluch"));
    QVariantList keys;
    while (q.next()) {
        keys << q.value(0);
        // The line shows stringznach, or intznach when stringznach is NULL.
        const QString value = q.value(2).isNull() ? q.value(3).toString() : q.value(2).toString();
        run.lines << QStringLiteral("nastr: удалена повторная строка %1 (ключ %2, значение \"%3\")")
                         .arg(q.value(1).toString(), q.value(0).toString(), value);
    }
    // Keys are deleted only after the query has been read through, so no row is removed while the
    // query is still walking the table.
    for (const QVariant& k : keys)
        db.exec(QStringLiteral("DELETE FROM nastr WHERE kluch = ?"), {k});
}

void createIndexes(Run& run)
{
    run.step(QStringLiteral("Создание индексов"), 100);
    // IF NOT EXISTS is added by text replacement, so an index already present under the same name
    // is kept even when its definition differs.
    for (QString sql : Schema::indexStatements()) {
        sql.replace(QLatin1String("CREATE INDEX "), QLatin1String("CREATE INDEX IF NOT EXISTS "));
        sql.replace(QLatin1String("CREATE UNIQUE INDEX "), QLatin1String("CREATE UNIQUE INDEX IF NOT EXISTS "));
        run.db.exec(sql);
    }
}

// Synchronises the disconnection flag, writes a tehno row with action 1, the date and time, the
// user, the folder and the file size (0 when the file does not exist), and then sets "ver" to the
// step's version.
void finishStep(Run& run, int version)
{
    run.step(QStringLiteral("Синхронизация признака отключения в таблицах"), 100);
    DatabaseSession::synchroniseConnectedFlag(run.db, run.context.today);
    const QFileInfo file(run.db.path());
    run.db.exec(QStringLiteral("INSERT INTO tehno (deistvie, DatU, user, putt, razmer) VALUES (1, ?, ?, ?, ?)"),
                {QDateTime(run.context.today, QTime::currentTime()).toString(Schema::DateTimeFormat), run.context.user,
                 QDir::toNativeSeparators(run.db.folder()), file.exists() ? file.size() : 0});
    ParamStore(&run.db).writeInt(QStringLiteral("ver"), version);
}

// Layouts of versions before 3316: missing tables and columns, counters from the settings file,
// the old open end of disconnection periods.
void toVersion3316(Run& run, int from)
{
    createMissingTables(run);
    conformAllTables(run);
    // A NULL nazno becomes a single space.
    run.db.exec(QStringLiteral("UPDATE Oplata SET nazno = ' ' WHERE nazno IS NULL"));
    // The old open end of disconnection periods is replaced only for files below OfferBelow; the
    // line is written only when at least one row changed.
    if (from < OfferBelow) {
        run.db.exec(QStringLiteral("UPDATE Otkluch SET Date_pod = ? WHERE Date_pod = ?"), {Schema::OpenEnd, OldOpenEnd});
        if (const qint64 n = run.db.changes())
            run.lines << QStringLiteral("Периоды отключения с концом %1: конец заменён на %2 (%3)")
                             .arg(QDate::fromString(OldOpenEnd, Schema::DateFormat).toString(QStringLiteral("dd.MM.yyyy")),
                                  QDate::fromString(Schema::OpenEnd, Schema::DateFormat).toString(QStringLiteral("dd.MM.yyyy")))
                             .arg(n);
    }
}

// 3320: the current layout (a file of 3316 may still lack a table or hold other column types),
// one row per setting name and the indexes.
void toVersion3320(Run& run, int)
{
    createMissingTables(run);
    conformAllTables(run);
    removeDuplicateSettings(run);
    createIndexes(run);
}

// yields is the version written after the step; the step receives the version the file had before
// it.
struct Step {
    int yields;
    void (*run)(Run&, int from);
};

const QList<Step>& stepList()
{
    // upgrade relies on this order, each step yielding a higher version than the one before it.
    static const QList<Step> list = {{3316, &toVersion3316}, {Schema::Version, &toVersion3320}};
    return list;
}

// The context is taken by value, so the caller's copy stays as it was.
Context filled(Context c, Database& db)
{
    if (!c.today.isValid())
        c.today = QDate::currentDate();
    if (c.settingsFolder.isEmpty())
        c.settingsFolder = db.folder();
    return c;
}

} // namespace

// Gives 0 when nastr is missing or lacks param or intznach; with no 'ver' row the max is NULL, and
// toInt turns it into 0.
int version(Database& db)
{
    if (!db.tableExists(QStringLiteral("nastr")))
        return 0;
    const QStringList columns = db.columns(QStringLiteral("nastr"));
    if (!columns.contains(QLatin1String("param"), Qt::CaseInsensitive)
        || !columns.contains(QLatin1String("intznach"), Qt::CaseInsensitive))
        return 0;
    return db.scalar(QStringLiteral("SELECT max(intznach) FROM nastr WHERE param = 'ver'")).toInt();
}

bool shouldOffer(Database& db) { return version(db) < OfferBelow; }

QList<int> steps()
{
    QList<int> v;
    for (const Step& s : stepList())
        v << s.yields;
    return v;
}

Report upgrade(Database& db, Progress& progress) { return upgrade(db, progress, Context{}); }

// Refuses a file that is not the program's, one open read-only, or one newer than Schema::Version,
// all before any step runs.
Report upgrade(Database& db, Progress& progress, const Context& context)
{
    OperationScope op(QStringLiteral("newversion"), db.path());
    if (!Schema::looksLikeOurs(db))
        throw Refusal(QStringLiteral("Файл %1 не является базой программы: в нём нет таблиц VevoR, Oplata и Nach.")
                          .arg(QDir::toNativeSeparators(db.path())));
    if (db.isReadOnly())
        throw Refusal(QStringLiteral("База %1 открыта только для чтения; преобразовать её нельзя.")
                          .arg(QDir::toNativeSeparators(db.path())));
    Run run{db, progress, filled(context, db), {}};
    Report report;
    // report.to follows the version reached and is passed to each step as its starting version.
    report.from = version(db);
    report.to = report.from;
    if (report.from > Schema::Version)
        throw Refusal(QStringLiteral("База сделана более новой версией программы (версия %1); эта версия программы "
                                     "не может её преобразовать.")
                          .arg(report.from));
    progress.setBarVisible(true);
    progress.setCancelVisible(false);
    for (const Step& s : stepList()) {
        // A file at 3316 runs only the 3320 step; a file at 0 runs both steps.
        if (report.to >= s.yields)
            continue;
        OperationScope stepScope(QStringLiteral("newversion"), QString::number(s.yields));
        // A step of its own transaction, or a savepoint when the caller holds one (an import that
        // fills a new file and upgrades it before it commits).
        WriteScope write(db, QStringLiteral("newversion"));
        s.run(run, report.to);
        finishStep(run, s.yields);
        // Each step commits its own scope before the next one begins.
        write.commit();
        run.lines << QStringLiteral("База преобразована под версию %1").arg(s.yields);
        report.to = s.yields;
    }
    // A file already at the current version gets only this line.
    if (report.from == report.to)
        run.lines << QStringLiteral("База уже соответствует версии %1, изменений нет").arg(report.to);
    report.lines = run.lines;
    return report;
}

QString offerQuestion()
{
    return QStringLiteral("Вы пытаетесь запустить программу со старой версией базы, сейчас будет произведено преобразование "
                          "базы под новую версию. (это не больно!!!) Да- преобразовываем, Нет- открываем без преобразования "
                          "(в меню \"Восстановление\"-\"Преобразовать под новую версию\"), Отмена- закрываем программу.");
}

// Only the end of the message depends on the moment: restart the program, or repeat the operation.
QString connectedMessage(Moment moment)
{
    return QStringLiteral("К указанной базе присоединены пользователи, добейтесь закрытия базы всеми пользователями (в папке "
                          "базы не должно быть файла блокировок VevoR.ldb) и повторите ")
        + (moment == Moment::Startup ? QStringLiteral("запуск программы.") : QStringLiteral("операцию."));
}

namespace {
// The file kind is inspected before opening, so a Jet file points to the import command and a
// missing or foreign file gets its own message.
std::unique_ptr<Database> openOurs(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    switch (Database::inspect(path)) {
    case Database::FileKind::Sqlite:
        break;
    case Database::FileKind::Jet:
        throw Refusal(QStringLiteral("Файл %1 - база старого формата (.mdb); её нужно импортировать командой "
                                     "\"Импортировать базу старого формата (.mdb)\".")
                          .arg(native));
    case Database::FileKind::Missing:
        throw Refusal(QStringLiteral("Файл базы %1 не найден.").arg(native));
    default:
        throw Refusal(QStringLiteral("Файл %1 не является базой программы.").arg(native));
    }
    auto db = Database::open(path);
    if (!Schema::looksLikeOurs(*db))
        throw Refusal(QStringLiteral("Файл %1 не является базой программы: в нём нет таблиц VevoR, Oplata и Nach.").arg(native));
    return db;
}
} // namespace

Report upgradeFile(const QString& path, Progress& progress, const Context& context, Moment moment)
{
    OperationScope op(QStringLiteral("N61Clickk"), path);
    auto db = openOurs(path);
    const QString folder = db->folder();
    // The count is taken before joining and again after: a copy that joined between the first
    // count and the join shows up as a count above 1.
    if (LockRegistry::count(folder) > 0)
        throw Refusal(connectedMessage(moment));
    // Registered for the run, so that a copy starting meanwhile sees that it is not alone.
    QString failure;
    // Without a user in the context, the USER environment variable is used; the registration is
    // held until the function returns, so for the whole upgrade.
    auto registration = LockRegistry::join(folder, context.user.isEmpty() ? qEnvironmentVariable("USER") : context.user,
                                           QStringLiteral("upgrade"), &failure);
    if (!registration)
        throw Refusal(QStringLiteral("База %1 не преобразована: %2").arg(QDir::toNativeSeparators(path), failure));
    if (LockRegistry::count(folder) > 1)
        throw Refusal(connectedMessage(moment));
    return upgrade(*db, progress, context);
}

OfferOutcome offerAtOpening(const QString& path, Prompter& prompter, Progress& progress, const Context& context, Moment moment)
{
    OperationScope op(QStringLiteral("offerUpgrade"), path);
    OfferOutcome outcome;
    // A file that is not SQLite, not the program's, already recent, or failing to open returns the
    // outcome as default-constructed, without a question.
    if (Database::inspect(path) != Database::FileKind::Sqlite)
        return outcome;
    try {
        // This connection closes at the end of the try block, before upgradeFile opens the file
        // again.
        auto db = Database::open(path);
        if (!Schema::looksLikeOurs(*db) || !shouldOffer(*db))
            return outcome;
    } catch (const TarvenaError&) {
        return outcome; // the opening itself says what is wrong with the file
    }
    // Yes upgrades through upgradeFile, whose refusals and errors pass to the caller.
    switch (prompter.ask(offerQuestion(), Prompter::Choices::YesNoCancel)) {
    case Prompter::Answer::Cancel:
        outcome.offer = Offer::Cancelled;
        return outcome;
    case Prompter::Answer::No:
        outcome.offer = Offer::Declined;
        return outcome;
    case Prompter::Answer::Yes:
        break;
    }
    outcome.report = upgradeFile(path, progress, context, moment);
    outcome.offer = Offer::Upgraded;
    return outcome;
}

Report downgrade(Database& db, const QString& targetPath, Progress& progress, const Context& context)
{
    OperationScope op(QStringLiteral("oldversion"), targetPath);
    // Refuses an existing target or symlink, the database's own path, a missing folder, and a
    // database below OfferBelow, all before anything is written.
    const QString target = QFileInfo(targetPath).absoluteFilePath();
    const QString native = QDir::toNativeSeparators(target);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw Refusal(QStringLiteral("Файл %1 уже существует; укажите новый файл для базы предыдущей версии.").arg(native));
    if (QFileInfo(target).absoluteFilePath() == QFileInfo(db.path()).absoluteFilePath())
        throw Refusal(QStringLiteral("Базу предыдущей версии нельзя записать на место самой базы."));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        throw Refusal(QStringLiteral("Папки %1 нет.").arg(QDir::toNativeSeparators(QFileInfo(target).absolutePath())));
    Report report;
    report.from = version(db);
    if (report.from < OfferBelow)
        throw Refusal(QStringLiteral("База имеет версию %1; преобразовывать под предыдущую версию можно только базу новой версии.")
                          .arg(report.from));
    progress.setBarVisible(true);
    progress.setCancelVisible(false);
    progress.setText(QStringLiteral("Проверка наличия таблиц"));
    progress.setPosition(5);

    // The copy is made whole under a temporary name in the target's folder and renamed at the
    // end, so that the target never exists half-written.
    const QString temporary = QFileInfo(target).absolutePath() + QStringLiteral("/.")
                              + QFileInfo(target).fileName() + u'.' + QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp");
    // Removes the temporary file and its journal on every exit, exceptions included; the path is
    // cleared only after the rename succeeds.
    struct Cleanup {
        QString path;
        ~Cleanup()
        {
            if (!path.isEmpty()) {
                QFile::remove(path);
                QFile::remove(path + QStringLiteral("-journal"));
            }
        }
    } cleanup{temporary};
    // VACUUM INTO writes a full copy of the open database; the source itself is not changed.
    db.exec(QStringLiteral("VACUUM INTO ?"), {temporary});
    {
        // The copy is closed at the end of this block, before it is renamed.
        auto copy = Database::open(temporary);
        Run run{*copy, progress, filled(context, *copy), {}};
        // The settings folder is the source's folder, not the copy's.
        run.context.settingsFolder = db.folder();
        Transaction tx(*copy, QStringLiteral("oldversion"));
        // The previous version keeps the contract's start as a date.
        Schema::Table vevor = *Schema::table(QStringLiteral("VevoR"));
        for (Schema::Column& c : vevor.columns)
            if (c.name == QLatin1String("datfdog")) {
                c.kind = Schema::Kind::Date;
                c.width = 0;
            }
        // The date column may store a text in another form (a number's leading zeros go); the
        // user is told which.
        copy->exec(QStringLiteral("CREATE TEMP TABLE datfdog_before AS SELECT Numba, datfdog FROM VevoR WHERE datfdog IS NOT NULL"));
        conformTable(run, vevor);
        {
            // Values compare as text with IS NOT, so a row changes only when its text form
            // differs; each changed row becomes a report line.
            QSqlQuery q = copy->query(QStringLiteral("SELECT b.Numba, b.datfdog, v.datfdog FROM temp.datfdog_before b "
                                                     "JOIN VevoR v ON v.Numba = b.Numba WHERE CAST(v.datfdog AS TEXT) IS NOT CAST(b.datfdog AS TEXT) "
                                                     "ORDER BY b.Numba"));
            while (q.next())
                run.lines << QStringLiteral("Клиент %1: поле datfdog \"%2\" записано как \"%3\"")
                                 .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        }
        copy->exec(QStringLiteral("DROP TABLE temp.datfdog_before"));
        // The copy is marked with PreviousVersion and gets its own tehno row.
        finishStep(run, PreviousVersion);
        tx.commit();
        report.lines = run.lines;
    }
    // QFile::rename does not overwrite, so a target that appeared during the run makes this fail,
    // and cleanup removes the copy.
    if (!QFile::rename(temporary, target))
        throw Refusal(QStringLiteral("Не удалось записать файл %1.").arg(native));
    cleanup.path.clear();
    report.to = PreviousVersion;
    report.lines << QStringLiteral("Записана база версии %1: %2").arg(PreviousVersion).arg(native);
    return report;
}

} // namespace SchemaUpgrade
