/*
 * Describes the database layout as data and turns it into SQL. buildTables fills the list of Table
 * values once, and permanentTables hands that list out. createStatement renders each Table through
 * sqlType and quoted. create runs those statements, then the indexes, then the starting rows, all
 * inside one transaction that is committed last. The date helpers fill digits into a fixed
 * template instead of parsing a format. The login work tables are TEMP tables, dropped and made
 * again per connection.
 */
#include "store/schema.h"

#include "common/operationscope.h"
#include "store/database.h"

namespace Schema {

namespace {
// Writes `value` as `digits` digits at `out`, zeros in front.
void putDigits(QChar* out, int value, int digits)
{
    // Fills from the last position backwards, taking the lowest decimal digit at each step, so
    // value 7 with 3 digits gives "007". Callers pass only values from 0 up to what the width can
    // hold.
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = QChar(u'0' + value % 10);
        value /= 10;
    }
}
} // namespace

QString dateText(const QDate& day)
{
    if (!day.isValid())
        return {};
    int y = 0, m = 0, d = 0;
    day.getDate(&y, &m, &d);
    // Years outside 0..9999 do not fit four digits, so they go through the slower QDate::toString
    // with the same format.
    if (y < 0 || y > 9999)
        return day.toString(DateFormat);
    // Starts as ten dashes. The year goes into positions 0 to 3, the month into 5 and 6 and the
    // day into 8 and 9, leaving the dashes at 4 and 7. Year 987 is written as "0987".
    QString text(10, u'-');
    putDigits(text.data(), y, 4);
    putDigits(text.data() + 5, m, 2);
    putDigits(text.data() + 8, d, 2);
    return text;
}

QString dateTimeText(const QDate& day, const QTime& t)
{
    if (!day.isValid() || !t.isValid())
        return {};
    // The text is 23 characters: the 10 of the date, a space, then the hour at 11, minute at 14,
    // second at 17 and milliseconds at 20. Milliseconds take three digits, so 5 ms becomes ".005".
    QString text = dateText(day) + QStringLiteral(" 00:00:00.000");
    putDigits(text.data() + 11, t.hour(), 2);
    putDigits(text.data() + 14, t.minute(), 2);
    putDigits(text.data() + 17, t.second(), 2);
    putDigits(text.data() + 20, t.msec(), 3);
    return text;
}

QString dateTimeText(const QDateTime& moment)
{
    return moment.isValid() ? dateTimeText(moment.date(), moment.time()) : QString();
}
namespace {

// Each helper fills Column in member order: name, kind, width, defaultSql, notNull. A null default
// leaves defaultSql empty, which means no DEFAULT clause. A given default is SQL text, so text
// defaults carry their own quotes, as "''" does.
Column autoKey(const char* n) { return {QString::fromLatin1(n), Kind::AutoKey, 0, {}, false}; }
Column integer(const char* n, bool notNull = false) { return {QString::fromLatin1(n), Kind::Integer, 0, {}, notNull}; }
Column money(const char* n, const char* def = nullptr)
{
    return {QString::fromLatin1(n), Kind::Money, 0, def ? QString::fromLatin1(def) : QString(), false};
}
Column text(const char* n, int width, const char* def = nullptr, bool notNull = false)
{
    return {QString::fromLatin1(n), Kind::Text, width, def ? QString::fromLatin1(def) : QString(), notNull};
}
Column memo(const char* n) { return {QString::fromLatin1(n), Kind::Memo, 0, {}, false}; }
Column date(const char* n, const char* def = nullptr)
{
    return {QString::fromLatin1(n), Kind::Date, 0, def ? QString::fromLatin1(def) : QString(), false};
}
Column dateTime(const char* n) { return {QString::fromLatin1(n), Kind::DateTime, 0, {}, false}; }
Column logical(const char* n, const char* def = nullptr)
{
    return {QString::fromLatin1(n), Kind::Logical, 0, def ? QString::fromLatin1(def) : QString(), false};
}
Column real(const char* n) { return {QString::fromLatin1(n), Kind::Float, 0, {}, false}; }

QList<Table> buildTables()
{
    QList<Table> t;
    t.append({QStringLiteral("VevoR"),
              {autoKey("Numba"), text("Familie", 50), text("Ime", 50), text("Otchestvo", 50),
               text("Gorod", 50), text("Ulitca", 50, "''"), text("kvartal", 10, "''"),
               text("Dom", 10, "''"), text("kvartira", 10, "''"), date("DatPod"), date("DatDog"),
               text("Numdog", 10, "''"), text("Telef", 50), integer("Varopl"), memo("Prim"),
               money("Dolg", "0"), logical("pod", "1"), text("telemob", 50), text("datfdog", 6),
               date("datakondog", "'9999-12-31'")}});
    t.append({QStringLiteral("Oplata"),
              {autoKey("cluch"), integer("Num"), integer("God"), text("Mes", 10), date("Dat"),
               money("OsPl"), money("DopPl"), money("Ostatok"), text("NumPl", 10),
               text("PorPl", 20), date("VTPL"), text("Polpl", 15), text("nazno", 255, "' '")}});
    t.append({QStringLiteral("Nach"),
              {autoKey("kluch"), integer("Numer"), integer("god"), text("mes", 50),
               money("Os", "0"), money("Dop", "0"), money("Peni", "0"), money("Vt"),
               logical("flag"), text("naznn", 255, "' '")}});
    t.append({QStringLiteral("Otkluch"),
              {integer("NumerO"), date("Date_otk"), date("Date_pod"), autoKey("kluch")}});
    {
        // abplata is written out in full because money() takes no NOT NULL flag.
        Table tarif{QStringLiteral("tarif"),
                    {integer("Num", true), {QStringLiteral("abplata"), Kind::Money, 0, QStringLiteral("0"), true},
                     text("shi", 30), text("mes", 10), integer("god"), money("plaa"), autoKey("Kluch")}};
        // Adds one logical column per channel, named "1" to "128" and defaulting to 0. Such names
        // work only because createStatement quotes every identifier.
        for (int n = 1; n <= ChannelCount; ++n)
            tarif.columns.append({QString::number(n), Kind::Logical, 0, QStringLiteral("0"), false});
        t.append(tarif);
    }
    t.append({QStringLiteral("chenal"),
              {integer("Num", true), text("namee", 50), real("chast"), text("prim", 50), autoKey("Kluch")}});
    t.append({QStringLiteral("plateg"),
              {autoKey("kluch"), integer("Numpp"), integer("nomerpp"), integer("godpp"),
               text("mespp", 50), money("ospp"), money("dopp"), money("penipp"),
               text("naznp", 255, "' '")}});
    t.append({QStringLiteral("Zayvka"),
              {integer("NumbaZ", true), dateTime("DatZ"), dateTime("DatVZ"), memo("ZA"),
               text("master", 30), autoKey("KluchZ")}});
    t.append({QStringLiteral("obor"),
              {integer("Numbaob", true), dateTime("DatU"), text("nameob", 255), text("markaob", 255),
               text("nameu", 255), text("numob", 255), autoKey("Kluchob")}});
    t.append({QStringLiteral("rashod"),
              {integer("Numbaras", true), text("statiy", 12), money("summa"), text("komu", 50),
               date("datrAS"), dateTime("datr"), text("polzovatel", 50), text("zapas", 255),
               text("prim", 255), autoKey("Kluchob")}});
    {
        Table polnom{QStringLiteral("Polnom"), {text("Password", 15), text("login", 15)}};
        // Adds zu1 to zu12, each defaulting to 0. The administrator row that create inserts sets
        // all twelve to 1.
        for (int n = 1; n <= 12; ++n)
            polnom.columns.append({QStringLiteral("zu%1").arg(n), Kind::Logical, 0, QStringLiteral("0"), false});
        t.append(polnom);
    }
    t.append({QStringLiteral("nastr"),
              {autoKey("kluch"), text("param", 15), text("stringznach", 255), integer("intznach"),
               logical("booleanznach")}});
    t.append({QStringLiteral("wint"),
              {dateTime("dat"), text("user", 15), text("comp", 15), text("sob", 255)}});
    t.append({QStringLiteral("tehno"),
              {integer("deistvie", true), dateTime("DatU"), text("user", 255), text("putt", 255),
               integer("razmer"), autoKey("Kluchtehno")}});
    t.append({QStringLiteral("Pola"),
              {text("tabl", 255, nullptr, true), text("name", 255, nullptr, true),
               text("tip", 255, nullptr, true), integer("ind"), integer("ind1"), text("ado", 255),
               logical("sum"), text("nazv", 255), autoKey("numbaPol")}});
    // The shared work table of older versions; kept so that their statements still find it.
    t.append({QStringLiteral("temp"),
              {integer("Numert"), integer("godt"), text("mest", 255), money("Ost"), money("Vtt"),
               money("Dopt"), money("Penit"), text("naznt", 255)}});
    return t;
}

QString quoted(const QString& identifier)
{
    QString q = identifier;
    // Doubles each embedded double quote and wraps the whole, so a"b becomes "a""b". Any name,
    // including one made only of digits, then reads as a single identifier.
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}
} // namespace

const QList<Table>& permanentTables()
{
    // Built on the first call only; C++ guarantees a single initialisation even across threads.
    // table() returns pointers into this list, and they stay valid until the program ends.
    static const QList<Table> tables = buildTables();
    return tables;
}

const Table* table(const QString& name)
{
    for (const Table& t : permanentTables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

QString sqlType(const Column& c)
{
    // SQLite takes any declared type name and derives the column affinity from it. INTEGER and the
    // key give integer affinity, and TEXT(n) gives text with the width not enforced. FLOAT gives
    // real, while CURRENCY, DATE, DATETIME and BOOLEAN give numeric.
    switch (c.kind) {
    case Kind::AutoKey: return QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case Kind::Integer: return QStringLiteral("INTEGER");
    case Kind::Money: return QStringLiteral("CURRENCY");
    case Kind::Text: return c.width > 0 ? QStringLiteral("TEXT(%1)").arg(c.width) : QStringLiteral("TEXT");
    case Kind::Memo: return QStringLiteral("TEXT");
    case Kind::Date: return QStringLiteral("DATE");
    case Kind::DateTime: return QStringLiteral("DATETIME");
    case Kind::Logical: return QStringLiteral("BOOLEAN");
    case Kind::Float: return QStringLiteral("FLOAT");
    }
    // Reached only for a kind value outside the enumerators, since every case above returns.
    return QStringLiteral("TEXT");
}

QString createStatement(const Table& t, bool temporary, const QString& nameOverride)
{
    QStringList defs;
    for (const Column& c : t.columns) {
        // For text("Ulitca", 50, "''") the loop builds "Ulitca" TEXT(50) DEFAULT ''. NOT NULL,
        // when set, comes before DEFAULT.
        QString d = quoted(c.name) + u' ' + sqlType(c);
        if (c.notNull)
            d += QStringLiteral(" NOT NULL");
        if (!c.defaultSql.isEmpty())
            d += QStringLiteral(" DEFAULT ") + c.defaultSql;
        defs << d;
    }
    // The closing parenthesis is left off here so that table-level keys can still be added inside
    // it.
    QString sql = QStringLiteral("CREATE %1TABLE %2 (%3")
                      .arg(temporary ? QStringLiteral("TEMP ") : QString(),
                           quoted(nameOverride.isEmpty() ? t.name : nameOverride), defs.join(QStringLiteral(", ")));
    // These keys follow the layout's own name, so a copy made under nameOverride keeps them too.
    if (t.name == QLatin1String("Polnom"))
        sql += QStringLiteral(", PRIMARY KEY (login)");
    if (t.name == QLatin1String("wint"))
        sql += QStringLiteral(", PRIMARY KEY (dat)");
    return sql + u')';
}

QStringList indexStatements()
{
    return {
        QStringLiteral("CREATE INDEX NOMER ON Nach (Numer)"),
        QStringLiteral("CREATE INDEX INUMBAOB ON obor (Numbaob)"),
        QStringLiteral("CREATE INDEX INUMERO ON Otkluch (NumerO)"),
        QStringLiteral("CREATE INDEX INUMPP ON plateg (Numpp)"),
        QStringLiteral("CREATE INDEX INUMBAZ ON Zayvka (NumbaZ)"),
        // The payments of one client are read at every move in the client list.
        QStringLiteral("CREATE INDEX INUMOPL ON Oplata (Num)"),
        // One row per setting name, even when two workstations write the same name at once.
        QStringLiteral("CREATE UNIQUE INDEX INASTRPARAM ON nastr (param)"),
    };
}

void create(Database& db)
{
    OperationScope op(QStringLiteral("Schema::create"), db.path());
    Transaction tx(db, QStringLiteral("Schema::create"));
    // Tables come first, then the indexes that refer to them, then the starting rows. The commit
    // comes last, so nothing is committed unless every statement before it ran.
    for (const Table& t : permanentTables())
        db.exec(createStatement(t));
    for (const QString& s : indexStatements())
        db.exec(s);
    for (int n = 1; n <= ChannelCount; ++n)
        db.exec(QStringLiteral("INSERT INTO chenal (Num) VALUES (?)"), {n});
    QString columns = QStringLiteral("login");
    QString values = QStringLiteral("?");
    // Builds "login, zu1, ..., zu12" against "?, 1, ..., 1": thirteen values, of which only the
    // login is bound.
    for (int n = 1; n <= 12; ++n) {
        columns += QStringLiteral(", zu%1").arg(n);
        values += QStringLiteral(", 1");
    }
    db.exec(QStringLiteral("INSERT INTO Polnom (%1) VALUES (%2)").arg(columns, values), {AdministratorLogin});
    // The version goes into intznach, the column that ParamStore::readInt reads.
    db.exec(QStringLiteral("INSERT INTO nastr (param, intznach) VALUES ('ver', ?)"), {Version});
    tx.commit();
}

bool looksLikeOurs(Database& db)
{
    // Stops at the first of the three tables that is missing; no other table is checked.
    for (const char* name : {"VevoR", "Oplata", "Nach"})
        if (!db.tableExists(QString::fromLatin1(name)))
            return false;
    return true;
}

QString loginTableName(int loginNumber) { return QStringLiteral("temp%1").arg(loginNumber); }

void createLoginTable(Database& db, int loginNumber)
{
    OperationScope op(QStringLiteral("createLoginTable"), QString::number(loginNumber));
    const QString name = loginTableName(loginNumber);
    // The temp. prefix limits the drop to this connection's temporary schema, so a table of the
    // same name in the main database is left alone. IF EXISTS lets the first opening run it with
    // nothing to drop.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + quoted(name));
    // The columns repeat, by name and order, those of the permanent table temp, without widths.
    db.exec(QStringLiteral("CREATE TEMP TABLE %1 (Numert INTEGER, godt INTEGER, mest TEXT, Ost CURRENCY, "
                           "Vtt CURRENCY, Dopt CURRENCY, Penit CURRENCY, naznt TEXT)")
                .arg(quoted(name)));
}

void dropLoginTable(Database& db, int loginNumber)
{
    // IF EXISTS makes a second drop, or a drop with no table made, do nothing.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + quoted(loginTableName(loginNumber)));
}

} // namespace Schema
