// A new database must hold every permanent table in its current layout, with its starting rows.
#include "common/money.h"
#include "store/database.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

class TestSchema : public QObject {
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void startingRows();
    void indexes();
    void defaultsKeepInvariants();
    void loginTableIsPrivateToTheConnection();
    void moneyRoundTripsExactly();
    void storedDateTexts_data();
    void storedDateTexts();

private:
    // One temporary folder serves every test function of the object. Each test works in its own
    // subfolder so the databases do not collide.
    QTemporaryDir m_dir;
};

// Written out independently of the schema code: name and declared type of every column, in order.
void TestSchema::layouts_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    auto row = [](const char* table, const QString& columns) {
        QTest::newRow(table) << QString::fromLatin1(table) << columns.split(u' ');
    };
    row("VevoR", QStringLiteral(
        "Numba:INTEGER Familie:TEXT(50) Ime:TEXT(50) Otchestvo:TEXT(50) Gorod:TEXT(50) Ulitca:TEXT(50) "
        "kvartal:TEXT(10) Dom:TEXT(10) kvartira:TEXT(10) DatPod:DATE DatDog:DATE Numdog:TEXT(10) Telef:TEXT(50) "
        "Varopl:INTEGER Prim:TEXT Dolg:CURRENCY pod:BOOLEAN telemob:TEXT(50) datfdog:TEXT(6) datakondog:DATE"));
    row("Oplata", QStringLiteral(
        "cluch:INTEGER Num:INTEGER God:INTEGER Mes:TEXT(10) Dat:DATE OsPl:CURRENCY DopPl:CURRENCY Ostatok:CURRENCY "
        "NumPl:TEXT(10) PorPl:TEXT(20) VTPL:DATE Polpl:TEXT(15) nazno:TEXT(255)"));
    row("Nach", QStringLiteral(
        "kluch:INTEGER Numer:INTEGER god:INTEGER mes:TEXT(50) Os:CURRENCY Dop:CURRENCY Peni:CURRENCY Vt:CURRENCY "
        "flag:BOOLEAN naznn:TEXT(255)"));
    row("Otkluch", QStringLiteral("NumerO:INTEGER Date_otk:DATE Date_pod:DATE kluch:INTEGER"));
    QString tarif = QStringLiteral("Num:INTEGER abplata:CURRENCY shi:TEXT(30) mes:TEXT(10) god:INTEGER plaa:CURRENCY Kluch:INTEGER");
    // tarif gets seven fixed columns followed by 128 boolean columns named "1" to "128", 135 in
    // all.
    for (int n = 1; n <= 128; ++n)
        tarif += QStringLiteral(" %1:BOOLEAN").arg(n);
    row("tarif", tarif);
    row("chenal", QStringLiteral("Num:INTEGER namee:TEXT(50) chast:FLOAT prim:TEXT(50) Kluch:INTEGER"));
    row("plateg", QStringLiteral(
        "kluch:INTEGER Numpp:INTEGER nomerpp:INTEGER godpp:INTEGER mespp:TEXT(50) ospp:CURRENCY dopp:CURRENCY "
        "penipp:CURRENCY naznp:TEXT(255)"));
    row("Zayvka", QStringLiteral("NumbaZ:INTEGER DatZ:DATETIME DatVZ:DATETIME ZA:TEXT master:TEXT(30) KluchZ:INTEGER"));
    row("obor", QStringLiteral(
        "Numbaob:INTEGER DatU:DATETIME nameob:TEXT(255) markaob:TEXT(255) nameu:TEXT(255) numob:TEXT(255) Kluchob:INTEGER"));
    row("rashod", QStringLiteral(
        "Numbaras:INTEGER statiy:TEXT(12) summa:CURRENCY komu:TEXT(50) datrAS:DATE datr:DATETIME polzovatel:TEXT(50) "
        "zapas:TEXT(255) prim:TEXT(255) Kluchob:INTEGER"));
    QString polnom = QStringLiteral("Password:TEXT(15) login:TEXT(15)");
    // Polnom gets zu1 to zu12 after its two text columns, 14 columns in all.
    for (int n = 1; n <= 12; ++n)
        polnom += QStringLiteral(" zu%1:BOOLEAN").arg(n);
    row("Polnom", polnom);
    row("nastr", QStringLiteral("kluch:INTEGER param:TEXT(15) stringznach:TEXT(255) intznach:INTEGER booleanznach:BOOLEAN"));
    row("wint", QStringLiteral("dat:DATETIME user:TEXT(15) comp:TEXT(15) sob:TEXT(255)"));
    row("tehno", QStringLiteral("deistvie:INTEGER DatU:DATETIME user:TEXT(255) putt:TEXT(255) razmer:INTEGER Kluchtehno:INTEGER"));
    row("Pola", QStringLiteral(
        "tabl:TEXT(255) name:TEXT(255) tip:TEXT(255) ind:INTEGER ind1:INTEGER ado:TEXT(255) sum:BOOLEAN nazv:TEXT(255) "
        "numbaPol:INTEGER"));
    row("temp", QStringLiteral(
        "Numert:INTEGER godt:INTEGER mest:TEXT(255) Ost:CURRENCY Vtt:CURRENCY Dopt:CURRENCY Penit:CURRENCY naznt:TEXT(255)"));
}

void TestSchema::layouts()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    // The folder is named after the data tag, so every row creates and checks its own database.
    const QString folder = m_dir.path() + u'/' + QString::fromLatin1(QTest::currentDataTag());
    auto db = TestSupport::createDatabase(folder);
    QSqlQuery q = db->query(QStringLiteral("SELECT name, type FROM pragma_table_info(?) ORDER BY cid"), {table});
    QStringList actual;
    while (q.next())
        actual << q.value(0).toString() + u':' + q.value(1).toString();
    QCOMPARE(actual, columns);
    // Names are found whatever their letter case, as every statement of the program assumes.
    QVERIFY(db->tableExists(table.toUpper()));
}

void TestSchema::startingRows()
{
    auto db = TestSupport::createDatabase(m_dir.path() + QStringLiteral("/rows"));
    // chenal starts with 128 rows, whose Num values are 1 to 128, each once, with namee and chast
    // left NULL.
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM chenal")).toInt(), 128);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(DISTINCT Num) FROM chenal WHERE Num BETWEEN 1 AND 128")).toInt(), 128);
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM chenal WHERE namee IS NOT NULL OR chast IS NOT NULL")).toInt(), 0);
    // Polnom starts with exactly one row: the login shown, an empty password, and zu1 to zu12 all
    // set to 1. The final next() makes sure no second row exists.
    QSqlQuery admin = db->query(QStringLiteral("SELECT * FROM Polnom"));
    QVERIFY(admin.next());
    QCOMPARE(admin.value(QStringLiteral("login")).toString(), QStringLiteral("Администратор"));
    QVERIFY(admin.value(QStringLiteral("Password")).toString().isEmpty());
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(admin.value(QStringLiteral("zu%1").arg(n)).toInt(), 1);
    QVERIFY(!admin.next());
    // The seeded ver row holds 3320. The ParamStore tests write over this same row.
    QCOMPARE(db->scalar(QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver'")).toInt(), 3320);
    // Every other permanent table starts empty. chenal, Polnom and nastr are left out because they
    // have starting rows.
    for (const char* empty : {"VevoR", "Oplata", "Nach", "Otkluch", "tarif", "plateg", "Zayvka", "obor", "rashod",
                              "wint", "tehno", "Pola"})
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM ") + QString::fromLatin1(empty)).toInt(), 0);
}

void TestSchema::indexes()
{
    auto db = TestSupport::createDatabase(m_dir.path() + QStringLiteral("/idx"));
    // Indexes that SQLite makes itself for constraints have a NULL sql and are left out. lower()
    // makes the comparison ignore letter case.
    QSqlQuery q = db->query(QStringLiteral("SELECT lower(name), lower(tbl_name) FROM sqlite_master WHERE type = 'index' "
                                           "AND sql IS NOT NULL ORDER BY name"));
    QStringList found;
    while (q.next())
        found << q.value(0).toString() + u'/' + q.value(1).toString();
    // Only presence is checked, so extra indexes do not fail the test.
    for (const char* expected : {"nomer/nach", "inumbaob/obor", "inumero/otkluch", "inumpp/plateg", "inumbaz/zayvka"})
        QVERIFY2(found.contains(QString::fromLatin1(expected)), expected);
}

void TestSchema::defaultsKeepInvariants()
{
    auto db = TestSupport::createDatabase(m_dir.path() + QStringLiteral("/defaults"));
    // These inserts name only a few columns, so every other value checked below comes from the
    // column defaults.
    db->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Иванов')"));
    db->exec(QStringLiteral("INSERT INTO Nach (Numer, mes, god) VALUES (1, 'Март', 2026)"));
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes) VALUES (1, 2026, 'Март')"));
    QSqlQuery v = db->query(QStringLiteral("SELECT Numdog, Dom, kvartira, kvartal, Ulitca, datakondog, Dolg FROM VevoR"));
    QVERIFY(v.next());
    // The first five selected columns, Numdog, Dom, kvartira, kvartal and Ulitca, must default to
    // empty text, not NULL.
    for (int c = 0; c < 5; ++c) {
        QVERIFY(!v.value(c).isNull());
        QCOMPARE(v.value(c).toString(), QString());
    }
    // datakondog defaults to the text 9999-12-31.
    QCOMPARE(v.value(5).toString(), QStringLiteral("9999-12-31"));
    QCOMPARE(Money::fromDb(v.value(6)), Money());
    QSqlQuery n = db->query(QStringLiteral("SELECT Os, Dop, Peni, naznn FROM Nach"));
    QVERIFY(n.next());
    // Os, Dop and Peni sum to zero, and the next check makes sure none of them is NULL.
    QCOMPARE(n.value(0).toInt() + n.value(1).toInt() + n.value(2).toInt(), 0);
    QVERIFY(!n.value(0).isNull() && !n.value(1).isNull() && !n.value(2).isNull());
    // naznn in Nach and nazno in Oplata both default to a single space.
    QCOMPARE(n.value(3).toString(), QStringLiteral(" "));
    QCOMPARE(db->scalar(QStringLiteral("SELECT nazno FROM Oplata")).toString(), QStringLiteral(" "));
    // The key of a client is never reused after a delete.
    db->exec(QStringLiteral("DELETE FROM VevoR"));
    db->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Петров')"));
    // After the only client, Numba 1, is deleted, the next insert gets 2. The key has to keep
    // counting past deleted values.
    QCOMPARE(db->scalar(QStringLiteral("SELECT Numba FROM VevoR")).toInt(), 2);
}

void TestSchema::loginTableIsPrivateToTheConnection()
{
    const QString folder = m_dir.path() + QStringLiteral("/login");
    auto first = TestSupport::createDatabase(folder);
    // A second connection to the same file that createDatabase made.
    auto second = Database::open(folder + QStringLiteral("/VevoR.mdb"));
    Schema::createLoginTable(*first, 1);
    // Each connection creates temp1. A row inserted through the first is not seen by the second,
    // so each connection has its own table.
    Schema::createLoginTable(*second, 1);
    first->exec(QStringLiteral("INSERT INTO temp1 (Numert, mest) VALUES (7, 'Май')"));
    QCOMPARE(first->scalar(QStringLiteral("SELECT count(*) FROM temp1")).toInt(), 1);
    QCOMPARE(second->scalar(QStringLiteral("SELECT count(*) FROM temp1")).toInt(), 0);
    // temp1 has the same column names, in the same order, as the permanent temp table listed in
    // layouts_data.
    QCOMPARE(first->columns(QStringLiteral("temp1")),
             (QStringList{QStringLiteral("Numert"), QStringLiteral("godt"), QStringLiteral("mest"), QStringLiteral("Ost"),
                          QStringLiteral("Vtt"), QStringLiteral("Dopt"), QStringLiteral("Penit"), QStringLiteral("naznt")}));
    // Recreating at the next opening starts empty.
    Schema::createLoginTable(*first, 1);
    // Creating it again on the same connection leaves it empty.
    QCOMPARE(first->scalar(QStringLiteral("SELECT count(*) FROM temp1")).toInt(), 0);
}

void TestSchema::moneyRoundTripsExactly()
{
    auto db = TestSupport::createDatabase(m_dir.path() + QStringLiteral("/money"));
    // parse accepts a comma as the decimal mark. The later check shows it accepts a dot as well.
    const Money a = *Money::parse(QStringLiteral("0,1"));
    const Money b = *Money::parse(QStringLiteral("0,2"));
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl) VALUES (1, 2026, 'Май', ?, ?)"), {a.toDb(), b.toDb()});
    // SQLite adds the two stored values. In binary floating point 0.1 + 0.2 is not exactly 0.3, so
    // equality shows the stored form keeps amounts exact.
    const Money sum = Money::fromDb(db->scalar(QStringLiteral("SELECT OsPl + DopPl FROM Oplata")));
    QCOMPARE(sum, *Money::parse(QStringLiteral("0.3")));
    // Display uses two decimals and a comma, giving "0,30".
    QCOMPARE(sum.toDisplay(), QStringLiteral("0,30"));
}

// The hand-written texts must be the format strings' own, digit for digit.
void TestSchema::storedDateTexts_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::newRow("leap day, last millisecond") << QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59, 999));
    QTest::newRow("midnight") << QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    // Year 987 and one-digit month, day and time fields test zero padding against the format
    // strings.
    QTest::newRow("one-digit fields") << QDateTime(QDate(987, 3, 4), QTime(5, 6, 7, 8));
    QTest::newRow("open end") << QDateTime(QDate(9999, 12, 31), QTime(12, 30, 0, 50));
}

void TestSchema::storedDateTexts()
{
    QFETCH(QDateTime, moment);
    // The hand-written conversions must give exactly what QDate::toString and QDateTime::toString
    // give with the schema's own formats.
    QCOMPARE(Schema::dateText(moment.date()), moment.date().toString(Schema::DateFormat));
    QCOMPARE(Schema::dateTimeText(moment), moment.toString(Schema::DateTimeFormat));
    // An invalid date gives an empty text.
    QVERIFY(Schema::dateText(QDate()).isEmpty());
}

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
