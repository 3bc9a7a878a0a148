// Bringing databases of older versions to the current layout. The old files are made by the
// sqlite3 shell, and the results are read back by it, so neither side relies on our own code.
#include "common/errors.h"
#include "common/progress.h"
#include "maintenance/schemaupgrade.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace TestSupport;

namespace {

// Runs the sqlite3 shell on a file with the statements on its standard input; returns its output.
QString shell(const QString& file, const QString& sql)
{
    // The shell runs in batch mode with -bail, so it stops at the first failing statement; a
    // missing shell or any failure ends the whole test run through qFatal.
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), file});
    if (!p.waitForStarted())
        qFatal("the sqlite3 shell is missing (scripts/setup installs it)");
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    // Up to a minute is allowed, as the killed-upgrade test feeds it statements that insert
    // hundreds of thousands of rows.
    p.waitForFinished(60000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Any text on standard error counts as a failure even when the exit code is 0.
    if (p.exitCode() != 0 || !err.isEmpty())
        qFatal("sqlite3 failed: %s", qPrintable(err));
    // Output is trimmed, so a single value compares as plain text without its trailing newline.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Builds boolean channel columns named by their numbers in double quotes; for 10 to 12 it gives
// "10", "11" and "12", each BOOLEAN DEFAULT 0, joined by commas.
QString channelColumns(int from, int to)
{
    QStringList c;
    for (int n = from; n <= to; ++n)
        c << QStringLiteral("\"%1\" BOOLEAN DEFAULT 0").arg(n);
    return c.join(QStringLiteral(", "));
}

// A database as an old version left it: no nastr and no tables that came later; clients without
// the connected flag, the mobile telephone (here in capitals), the contract dates; an office
// column podkl in the middle; tariffs knowing only the channels 10 to 19.
QString oldLayout()
{
    // The %1 placeholder takes the columns of channels 10 to 19. VevoR has 18 columns here, the
    // number the killed-upgrade test checks for the untouched file, and Varopl is stored as text
    // so the upgrade must turn it into an integer. Client 1 has an open period ending 2016-01-01,
    // client 7 a finished one and client 4 none.
    return QStringLiteral(
               "CREATE TABLE VevoR (Numba INTEGER PRIMARY KEY AUTOINCREMENT, Familie TEXT(50), Ime TEXT(50), "
               "Otchestvo TEXT(50), Gorod TEXT(50), Ulitca TEXT(50), kvartal TEXT(5), Dom TEXT(5), kvartira TEXT(5), "
               "DatPod DATE, DatDog DATE, Numdog TEXT(10), Telef TEXT(50), Varopl TEXT(10), Prim TEXT, Dolg CURRENCY, "
               "podkl TEXT(20), TELEMOB TEXT(12));\n"
               "CREATE TABLE Oplata (cluch INTEGER PRIMARY KEY AUTOINCREMENT, Num INTEGER, God INTEGER, Mes TEXT(10), "
               "Dat DATE, OsPl CURRENCY, DopPl CURRENCY, Ostatok CURRENCY, NumPl TEXT(10), PorPl TEXT(10), VTPL TEXT(10), "
               "Polpl TEXT(10));\n"
               "CREATE INDEX INUMN ON Oplata (Num);\n"
               "CREATE TABLE Nach (kluch INTEGER PRIMARY KEY AUTOINCREMENT, Numer INTEGER, god INTEGER, mes TEXT(50), "
               "Os CURRENCY DEFAULT 0, Dop CURRENCY DEFAULT 0, Peni CURRENCY DEFAULT 0, Vt CURRENCY, flag BOOLEAN);\n"
               "CREATE TABLE Otkluch (NumerO INTEGER, Date_otk DATE, Date_pod DATE, kluch INTEGER PRIMARY KEY AUTOINCREMENT);\n"
               "CREATE TABLE tarif (Num INTEGER NOT NULL, abplata CURRENCY NOT NULL DEFAULT 0, "
               "Kluch INTEGER PRIMARY KEY AUTOINCREMENT, %1);\n"
               "CREATE TABLE plateg (kluch INTEGER PRIMARY KEY AUTOINCREMENT, Numpp INTEGER, nomerpp INTEGER, godpp INTEGER, "
               "mespp TEXT(50), ospp CURRENCY, dopp CURRENCY, penipp CURRENCY);\n"
               "CREATE TABLE Zayvka (NumbaZ INTEGER NOT NULL, DatZ DATETIME, DatVZ DATETIME, ZA TEXT, "
               "KluchZ INTEGER PRIMARY KEY AUTOINCREMENT);\n"
               "CREATE TABLE Polnom (Password TEXT(15), login TEXT(15), zu1 BOOLEAN DEFAULT 0, zu2 BOOLEAN DEFAULT 0, "
               "zu3 BOOLEAN DEFAULT 0, zu4 BOOLEAN DEFAULT 0, zu5 BOOLEAN DEFAULT 0, zu6 BOOLEAN DEFAULT 0, "
               "zu7 BOOLEAN DEFAULT 0, zu8 BOOLEAN DEFAULT 0, zu9 BOOLEAN DEFAULT 0, PRIMARY KEY (login));\n"
               "INSERT INTO VevoR (Numba, Familie, DatPod, Varopl, Dolg, podkl, TELEMOB) VALUES "
               "(1, 'Отключённый', '2010-03-01', '1', 150.5, 'щиток 1', '+79001112233'), "
               "(4, 'Подключённый', '2011-04-01', '1', 0, 'щиток 2', NULL), "
               "(7, 'Вернувшийся', '2012-05-01', '2', -20.25, NULL, '89005556677');\n"
               "INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Январь', 150.5, 0, 0), "
               "(4, 2011, 'Январь', 99.99, 10.01, 0), (7, 2011, 'Февраль', 0.1, 0.2, 0);\n"
               "INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2011, 'Январь', 301, 0, 0), "
               "(4, 2011, 'Январь', 110, 0, 0), (7, 2011, 'Январь', 0.3, 0, 0);\n"
               // An open period of the old kind, and a finished one.
               "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, '2011-06-01', '2016-01-01'), "
               "(7, '2011-01-01', '2011-02-01');\n"
               "INSERT INTO tarif (Num, abplata, \"10\", \"15\") VALUES (1, 150, 1, 1), (2, 200, 0, 1);\n"
               "INSERT INTO Zayvka (NumbaZ, DatZ, ZA) VALUES (4, '2011-05-05 10:00:00.000', 'Нет сигнала');\n"
               "INSERT INTO Polnom (Password, login, zu1) VALUES ('1', 'Кассир', 1);\n")
        .arg(channelColumns(10, 19));
}

// Column names of a table in the order the current layout lists them.
QStringList layoutColumns(const QString& table)
{
    QStringList names;
    for (const Schema::Column& c : Schema::table(table)->columns)
        names << c.name;
    return names;
}

QStringList fileColumns(const QString& file, const QString& table)
{
    return shell(file, QStringLiteral("SELECT name FROM pragma_table_info('%1');").arg(table)).split(u'\n');
}

// A fixed upgrade day keeps the results of the upgrade that depend on the date the same on every
// run.
const QDate upgradeDay(2012, 6, 15);

SchemaUpgrade::Report upgradeFile(const QString& file, const QDate& day = upgradeDay)
{
    // The database is closed when db goes out of scope at the return, so the shell sees the
    // finished file.
    auto db = Database::open(file);
    SchemaUpgrade::Context context;
    context.today = day;
    context.user = QStringLiteral("Администратор");
    return SchemaUpgrade::upgrade(*db, Progress::none(), context);
}

} // namespace

class TestSchemaUpgrade : public QObject {
    Q_OBJECT
private slots:
    void oldLayoutBecomesCurrent();
    void oldOpenEndOnlyBelow3316_data();
    void oldOpenEndOnlyBelow3316();
    void duplicateSettingsKeepNewest();
    void failureLeavesFileAsItWas_data();
    void failureLeavesFileAsItWas();
    void commandLine();
    void openingOffersUpgrade_data();
    void openingOffersUpgrade();
    void downgradeWritesNewFile();
    void killedUpgradeLeavesOldOrNew_data();
    void killedUpgradeLeavesOldOrNew();
};

void TestSchemaUpgrade::oldLayoutBecomesCurrent()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    // The old file is created by the shell alone, from the old layout's statements.
    shell(file, oldLayout());
    // The number counters of older versions lived in the database folder's settings file.
    writeFile(dir.filePath(QStringLiteral("Tarvena.ini")), "[2011]\r\nNomer=57\r\n");
    const QString sums = QStringLiteral("SELECT count(*), total(OsPl), total(DopPl) FROM Oplata; "
                                        "SELECT count(*), total(Os) FROM Nach; SELECT count(*) FROM Zayvka;");
    // Row counts and sums are taken before the upgrade; they must come out identical after it.
    const QString before = shell(file, sums);

    const SchemaUpgrade::Report report = upgradeFile(file);
    // The old file has no nastr, so its version counts as 0.
    QCOMPARE(report.from, 0);
    QCOMPARE(report.to, Schema::Version);
    QVERIFY(report.lines.contains(QStringLiteral("Создана таблица nastr")));

    QCOMPARE(shell(file, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    QCOMPARE(shell(file, QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver';")), QString::number(Schema::Version));
    // The upgrade may add and convert columns, but the counts and sums of payments, charges and
    // requests must not move.
    QCOMPARE(shell(file, sums), before);
    // Every table in the layout's order; the office's column last, with its values.
    for (const Schema::Table& t : Schema::permanentTables()) {
        QStringList expected = layoutColumns(t.name);
        if (t.name == QLatin1String("VevoR"))
            expected << QStringLiteral("podkl");
        QCOMPARE(fileColumns(file, t.name), expected);
    }
    // TELEMOB arrives in the layout's telemob column, Varopl becomes an integer, every contract
    // end gets the open end, and pod is 0 only for client 1, whose disconnection period is open.
    QCOMPARE(shell(file, QStringLiteral("SELECT Numba, quote(podkl), quote(telemob), Varopl, typeof(Varopl), datakondog, pod "
                                        "FROM VevoR ORDER BY Numba;")),
             QStringLiteral("1|'щиток 1'|'+79001112233'|1|integer|9999-12-31|0\n"
                            "4|'щиток 2'|NULL|1|integer|9999-12-31|1\n"
                            "7|NULL|'89005556677'|2|integer|9999-12-31|1"));
    // The old open end became the current one; a finished period kept its day.
    QCOMPARE(shell(file, QStringLiteral("SELECT NumerO, Date_pod FROM Otkluch ORDER BY NumerO;")),
             QStringLiteral("1|9999-12-31\n7|2011-02-01"));
    // Channel 1 and 5 are found missing beside 10 … 19; the channels the tariffs had keep their marks.
    QCOMPARE(shell(file, QStringLiteral("SELECT Num, \"1\", \"5\", \"10\", \"15\", \"128\" FROM tarif ORDER BY Num;")),
             QStringLiteral("1|0|0|1|1|0\n2|0|0|0|1|0"));
    // The year rows carry the counters: 2011 takes Nomer=57 from Tarvena.ini, the other years 0,
    // and Dogovor starts at text '1'.
    QCOMPARE(shell(file, QStringLiteral("SELECT param, quote(intznach), quote(stringznach) FROM nastr WHERE param <> 'ver' "
                                        "ORDER BY param;")),
             QStringLiteral("2010|0|NULL\n2011|57|NULL\n2012|0|NULL\n2013|0|NULL\n2014|0|NULL\nDogovor|NULL|'1'"));
    // 128 channels, numbered 1 to 128 with no gaps or repeats.
    QCOMPARE(shell(file, QStringLiteral("SELECT count(*), count(DISTINCT Num), min(Num), max(Num) FROM chenal;")),
             QStringLiteral("128|128|1|128"));
    // The users the office had keep their rights; the rights that came later are off.
    QCOMPARE(shell(file, QStringLiteral("SELECT login, zu1, zu9, zu10, zu12 FROM Polnom ORDER BY login;")),
             QStringLiteral("Кассир|1|0|0|0"));
    // All three old payments get a single space in nazno.
    QCOMPARE(shell(file, QStringLiteral("SELECT count(*) FROM Oplata WHERE nazno = ' ';")), QStringLiteral("3"));
    // Two tehno rows with deistvie 1 are written under the user given in the context.
    QCOMPARE(shell(file, QStringLiteral("SELECT deistvie, user FROM tehno;")),
             QStringLiteral("1|Администратор\n1|Администратор"));
    // The sorted index list must include INUMN, which the old file already had, alongside the ones
    // the upgrade creates.
    QCOMPARE(shell(file, QStringLiteral("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type = 'index' "
                                        "AND name NOT LIKE 'sqlite%' ORDER BY name);")),
             QStringLiteral("INASTRPARAM,INUMBAOB,INUMBAZ,INUMERO,INUMN,INUMOPL,INUMPP,NOMER"));

    // Twice = once: the second run changes nothing at all.
    const QString dump = shell(file, QStringLiteral(".dump"));
    // The second run must start from the current version and leave the dump byte for byte the
    // same.
    const SchemaUpgrade::Report again = upgradeFile(file);
    QCOMPARE(again.from, Schema::Version);
    QCOMPARE(again.to, Schema::Version);
    QCOMPARE(shell(file, QStringLiteral(".dump")), dump);

    // And the program opens it.
    QTemporaryDir home;
    FixedClock clock(QDateTime(upgradeDay, QTime(10, 0)));
    // Opening a session on the upgraded folder must succeed and see the three clients.
    auto session = openSession(dir.path(), home.path() + u'/', clock);
    QCOMPARE(session->clientCount(), 3);
}

// From 3316 on, 01.01.2016 may be a real reconnection day and must stay.
void TestSchemaUpgrade::oldOpenEndOnlyBelow3316_data()
{
    QTest::addColumn<int>("version"); // 0: no "ver" row
    QTest::addColumn<QString>("end");
    QTest::newRow("no version") << 0 << QStringLiteral("9999-12-31");
    QTest::newRow("3291") << 3291 << QStringLiteral("9999-12-31");
    QTest::newRow("3315") << 3315 << QStringLiteral("9999-12-31");
    QTest::newRow("3316") << 3316 << QStringLiteral("2016-01-01");
    // Below 3316 a period ending 2016-01-01 is taken for the old open end and rewritten; from 3316
    // on it stays as written.
    QTest::newRow("3319") << 3319 << QStringLiteral("2016-01-01");
}

void TestSchemaUpgrade::oldOpenEndOnlyBelow3316()
{
    QFETCH(int, version);
    QFETCH(QString, end);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    createDatabase(dir.path());
    // The DELETE fires only when the version is 0, since "0 = 0" is then true, leaving no ver row;
    // otherwise the UPDATE sets ver to the row's version. Client 3 gets one period ending
    // 2016-01-01.
    shell(file, QStringLiteral("DELETE FROM nastr WHERE param = 'ver' AND %1 = 0; UPDATE nastr SET intznach = %1 WHERE param = 'ver';"
                               "INSERT INTO VevoR (Numba, Familie) VALUES (3, 'Тест');"
                               "INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (3, '2015-10-01', '2016-01-01');")
                    .arg(version));
    // The upgrade day lies after 2016-01-01, so a period kept at that date is over and the client
    // counts as connected.
    const SchemaUpgrade::Report report = upgradeFile(file, QDate(2017, 3, 1));
    QCOMPARE(report.from, version);
    QCOMPARE(report.to, Schema::Version);
    // For 3291 the expected text is "9999-12-31" then "0", the client still disconnected; for 3316
    // it is "2016-01-01" then "1".
    QCOMPARE(shell(file, QStringLiteral("SELECT Date_pod FROM Otkluch; SELECT pod FROM VevoR;")),
             end + (end == Schema::OpenEnd ? QStringLiteral("\n0") : QStringLiteral("\n1")));
}

void TestSchemaUpgrade::duplicateSettingsKeepNewest()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    createDatabase(dir.path());
    // The unique index is dropped first so that duplicate names can be stored; the version is set
    // to 3316.
    shell(file, QStringLiteral("DROP INDEX INASTRPARAM; UPDATE nastr SET intznach = 3316 WHERE param = 'ver';"
                               "INSERT INTO nastr (kluch, param, stringznach) VALUES (100, 'Dogovor', '1041'), "
                               "(101, 'Dogovor', '1042'), (102, 'sms', 'старый'), (90, 'sms', 'самый старый'), "
                               "(103, 'sms', 'новый'), (104, NULL, 'a'), (105, NULL, 'b');"));
    const SchemaUpgrade::Report report = upgradeFile(file);
    // Of each duplicated name the row with the highest key stays: 101 for Dogovor, 103 for sms,
    // although 90 was inserted after 102. Rows with a NULL name are not counted as duplicates and
    // both stay.
    QCOMPARE(shell(file, QStringLiteral("SELECT kluch, quote(param), stringznach FROM nastr WHERE kluch >= 90 ORDER BY kluch;")),
             QStringLiteral("101|'Dogovor'|1042\n103|'sms'|новый\n104|NULL|a\n105|NULL|b"));
    // Each removed row is reported with its name, key and value.
    for (const char* removed : {"Dogovor (ключ 100, значение \"1041\")", "sms (ключ 90, значение \"самый старый\")",
                                "sms (ключ 102, значение \"старый\")"})
        QVERIFY2(report.lines.contains(QStringLiteral("nastr: удалена повторная строка ") + QString::fromUtf8(removed)),
                 qPrintable(report.lines.join(u'\n')));
    // The unique index now keeps one row per name.
    QProcess p;
    // The statement is passed as an argument; the upgrade must have recreated the unique index, so
    // the insert fails and the shell names UNIQUE on standard error.
    p.start(QStringLiteral("sqlite3"), {file, QStringLiteral("INSERT INTO nastr (param) VALUES ('sms');")});
    QVERIFY(p.waitForFinished());
    QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QLatin1String("UNIQUE")));
}

// The upgrade stops on a row it cannot carry over, or on a database of a newer version; either
// way the file stays exactly as it was.
void TestSchemaUpgrade::failureLeavesFileAsItWas_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("message");
    // Zayvka is recreated without NOT NULL on NumbaZ so that a request with no client can be
    // stored; the upgrade must refuse to carry it over.
    QTest::newRow("request without a client") << QStringLiteral("DROP TABLE Zayvka; CREATE TABLE Zayvka (NumbaZ INTEGER, "
                                                                "DatZ DATETIME, DatVZ DATETIME, ZA TEXT, KluchZ INTEGER PRIMARY KEY);"
                                                                "INSERT INTO Zayvka (NumbaZ, ZA) VALUES (NULL, 'кто?');")
                                              << QStringLiteral("В таблице Zayvka есть строки без значения в поле NumbaZ");
    // The old layout has no nastr, so this creates one whose ver value the row treats as newer
    // than the program.
    QTest::newRow("newer version") << QStringLiteral("CREATE TABLE nastr (kluch INTEGER PRIMARY KEY, param TEXT, intznach INTEGER);"
                                                     "INSERT INTO nastr (param, intznach) VALUES ('ver', 3400);")
                                   << QStringLiteral("более новой версией");
}

void TestSchemaUpgrade::failureLeavesFileAsItWas()
{
    QFETCH(QString, sql);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    shell(file, oldLayout() + sql);
    // The raw bytes before the attempt are compared with the file afterwards, so any write at all,
    // even a rolled-back one, would show.
    const QByteArray before = readFile(file);
    try {
        // The upgrade must throw TarvenaError; returning normally fails the test.
        upgradeFile(file);
        QFAIL("the upgrade went through");
    } catch (const TarvenaError& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QVERIFY(readFile(file) == before);
}

void TestSchemaUpgrade::commandLine()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    shell(file, oldLayout());
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);

    // Not while another copy is connected: nothing changes.
    {
        // While a Peer holds the database folder open, the upgrade command must exit with code 1
        // and the connected message, without touching the file.
        Peer peer(dir.path());
        QVERIFY(peer.waitReady() >= 0);
        const QByteArray before = readFile(file);
        const CliRun refused = runCli({QStringLiteral("--home"), home, QStringLiteral("upgrade"), QStringLiteral("--db"), file});
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains(SchemaUpgrade::connectedMessage(SchemaUpgrade::Moment::Command)), qPrintable(refused.err));
        QVERIFY(readFile(file) == before);
    }
    // The office's user logs in to the upgraded database for the journal line.
    QProcessEnvironment cashier = QProcessEnvironment::systemEnvironment();
    // The password of the office's user Кассир, who has password '1' in the old Polnom, is passed
    // through the environment.
    cashier.insert(QStringLiteral("TARVENA_PASSWORD"), QStringLiteral("1"));
    const CliRun run = runCli({QStringLiteral("--home"), home, QStringLiteral("--user"), QStringLiteral("Кассир"),
                               QStringLiteral("upgrade"), QStringLiteral("--db"), file},
                              {}, cashier);
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // The report line gives the setting, the old version and the new one separated by tabs, here
    // from 0 to the current version.
    QVERIFY2(run.out.contains(QStringLiteral("ver\t0\t%1").arg(Schema::Version)), qPrintable(run.out));
    QVERIFY(run.out.contains(QStringLiteral("Таблица VevoR: добавлены поля pod, datfdog, datakondog")));
    // The journal line is written under the user who logged in on the command line.
    QCOMPARE(shell(file, QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver'; "
                                        "SELECT user, sob FROM wint WHERE sob LIKE 'Преобразование%';")),
             QStringLiteral("%1\nКассир|Преобразование базы под новую версию").arg(Schema::Version));
    // Once more: nothing to do, nothing written.
    const QString dump = shell(file, QStringLiteral(".dump"));
    // Run again, it reports the current version as both old and new and must leave the dump
    // unchanged.
    const CliRun again = runCli({QStringLiteral("--home"), home, QStringLiteral("upgrade"), QStringLiteral("--db"), file});
    QVERIFY2(again.code == 0, qPrintable(again.err));
    QVERIFY(again.out.contains(QStringLiteral("ver\t%1\t%1").arg(Schema::Version)));
    QCOMPARE(shell(file, QStringLiteral(".dump")), dump);

    // Files that are not databases of ours are refused with a message.
    const QString other = dir.filePath(QStringLiteral("other.mdb"));
    // A file whose only table is t is not recognised as a database of the program.
    shell(other, QStringLiteral("CREATE TABLE t (a);"));
    const CliRun notOurs = runCli({QStringLiteral("--home"), home, QStringLiteral("upgrade"), QStringLiteral("--db"), other});
    QCOMPARE(notOurs.code, 1);
    QVERIFY2(notOurs.err.contains(QStringLiteral("не является базой программы")), qPrintable(notOurs.err));
}

// Any command opening a database below 3316 asks first; the answer decides.
void TestSchemaUpgrade::openingOffersUpgrade_data()
{
    QTest::addColumn<QString>("answer"); // "" neither --yes nor --no
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("version");
    // --yes upgrades and the command goes on; --no leaves 3291 but the command still succeeds;
    // with neither the command exits with 1 and prints the question.
    QTest::newRow("yes") << QStringLiteral("--yes") << 0 << Schema::Version;
    QTest::newRow("no") << QStringLiteral("--no") << 0 << 3291;
    QTest::newRow("unanswered") << QString() << 1 << 3291;
}

void TestSchemaUpgrade::openingOffersUpgrade()
{
    QFETCH(QString, answer);
    QFETCH(int, code);
    QFETCH(int, version);
    Workplace place;
    {
        // The version is lowered through the program's own Database in a block, so the connection
        // is closed before the command line opens the file.
        auto db = Database::open(place.databasePath());
        db->exec(QStringLiteral("UPDATE nastr SET intznach = 3291 WHERE param = 'ver'"));
    }
    QStringList args{QStringLiteral("--home"), place.home()};
    if (!answer.isEmpty())
        args << answer;
    const CliRun run = runCli(args + QStringList{QStringLiteral("info"), QStringLiteral("--db"), place.databasePath()});
    QVERIFY2(run.code == code, qPrintable(run.err));
    if (code == 0)
        QVERIFY2(run.out.contains(QStringLiteral("ver\t%1").arg(version)), qPrintable(run.out));
    else
        QVERIFY2(run.err.contains(SchemaUpgrade::offerQuestion()), qPrintable(run.err));
    // The stored version must match the answer, and the upgrade's journal line appears only when
    // the upgrade was made.
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver';")), QString::number(version));
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT count(*) FROM wint WHERE sob = 'Преобразование базы под новую версию';")),
             version == Schema::Version ? QStringLiteral("1") : QStringLiteral("0"));
}

// The copy for the previous version is a new file; the database itself does not change.
void TestSchemaUpgrade::downgradeWritesNewFile()
{
    Workplace place;
    // Client 5 gets datfdog as text "0312" and pod 1, plus one payment.
    shell(place.databasePath(), QStringLiteral("INSERT INTO VevoR (Numba, Familie, datfdog, pod) VALUES (5, 'Тест', '0312', 1);"
                                               "INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (5, 2026, 'Май', 150.25);"));
    const QString target = place.path() + QStringLiteral("/old/VevoR.mdb");
    QDir().mkpath(place.path() + QStringLiteral("/old"));
    const QString dumpBefore = shell(place.databasePath(), QStringLiteral("SELECT count(*), total(OsPl) FROM Oplata; "
                                                                          "SELECT intznach FROM nastr WHERE param = 'ver';"));
    const CliRun run = runCli({QStringLiteral("--home"), place.home(), QStringLiteral("downgrade"), QStringLiteral("--to"), target,
                               QStringLiteral("--db"), place.databasePath()});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(shell(target, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
    // The target file must hold version 3291, a DATE type for datfdog, the value 312, the single
    // payment of 150.25 and one tehno row with deistvie 1.
    QCOMPARE(shell(target, QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver'; SELECT type FROM pragma_table_info('VevoR') "
                                          "WHERE name = 'datfdog'; SELECT datfdog FROM VevoR; SELECT count(*), total(OsPl) FROM Oplata;"
                                          "SELECT deistvie FROM tehno;")),
             QStringLiteral("3291\nDATE\n312\n1|150.25\n1"));
    // A value the date column of that version stores in another form is named.
    QVERIFY2(run.out.contains(QStringLiteral("Клиент 5: поле datfdog \"0312\" записано как \"312\"")), qPrintable(run.out));
    // The source database keeps its payments and version, and only gains a journal line about the
    // downgrade.
    QCOMPARE(shell(place.databasePath(), QStringLiteral("SELECT count(*), total(OsPl) FROM Oplata; "
                                                        "SELECT intznach FROM nastr WHERE param = 'ver';")),
             dumpBefore);
    QVERIFY(shell(place.databasePath(), QStringLiteral("SELECT sob FROM wint;")).contains(QStringLiteral("Преобразование базы под старую версию")));
    // Hidden files are listed too, so a journal or work file left beside the target would fail the
    // check.
    QCOMPARE(QDir(place.path() + QStringLiteral("/old")).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("VevoR.mdb")});

    // An existing file is never overwritten.
    const QByteArray written = readFile(target);
    const CliRun twice = runCli({QStringLiteral("--home"), place.home(), QStringLiteral("downgrade"), QStringLiteral("--to"), target,
                                 QStringLiteral("--db"), place.databasePath()});
    // A second downgrade to the same target must exit with 1 and leave the existing file as it
    // was.
    QCOMPARE(twice.code, 1);
    QVERIFY2(twice.err.contains(QStringLiteral("уже существует")), qPrintable(twice.err));
    QVERIFY(readFile(target) == written);
}

// Killed while it writes, the upgrade leaves the old database or the upgraded one, never a mix.
void TestSchemaUpgrade::killedUpgradeLeavesOldOrNew_data()
{
    QTest::addColumn<qint64>("journalBytes"); // kill once the rollback journal has grown this far
    QTest::newRow("early") << qint64(64 * 1024);
    QTest::newRow("middle") << qint64(2 * 1024 * 1024);
    QTest::newRow("late") << qint64(8 * 1024 * 1024);
}

void TestSchemaUpgrade::killedUpgradeLeavesOldOrNew()
{
    QFETCH(qint64, journalBytes);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("VevoR.mdb"));
    // The extra rows make the upgrade long enough to kill: 29904 clients with 12 charges each are
    // added to the old charges, and every charge gets a payment.
    shell(file, oldLayout()
                    + QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 30000) "
                                     "INSERT INTO VevoR (Numba, Familie, DatPod, Varopl, podkl) SELECT i, 'Клиент ' || i, "
                                     "'2010-01-01', '1', 'щ' || i FROM n;"
                                     "WITH RECURSIVE m(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM m WHERE j < 12) "
                                     "INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) SELECT Numba, 2011, 'Месяц ' || j, 150.25, "
                                     "0, 0 FROM VevoR, m;"
                                     "INSERT INTO Oplata (Num, God, Mes, OsPl) SELECT Numer, god, mes, Os FROM Nach;"));
    const QString sums = QStringLiteral("SELECT count(*), total(podkl IS NOT NULL) FROM VevoR; SELECT count(*), total(Os) FROM Nach; "
                                        "SELECT count(*), total(OsPl) FROM Oplata;");
    const QString before = shell(file, sums);
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    // The rollback journal is the database name followed by "-journal"; its size shows how far the
    // upgrade's writing has got.
    const QString journal = file + QStringLiteral("-journal");
    bool killed = false;
    // Up to five attempts are made, since an upgrade may finish before the journal reaches the
    // chosen size.
    for (int attempt = 0; attempt < 5 && !killed; ++attempt) {
        QProcess cli;
        cli.start(program("TARVENA_CLI"), {QStringLiteral("--home"), home, QStringLiteral("upgrade"), QStringLiteral("--db"), file});
        QVERIFY(cli.waitForStarted());
        // The journal is polled every 100 microseconds until it reaches the size or the command
        // ends.
        while (cli.state() == QProcess::Running && QFileInfo(journal).size() < journalBytes)
            QThread::usleep(100);
        if (cli.state() == QProcess::Running) {
            ::kill(pid_t(cli.processId()), SIGKILL);
            killed = true;
        }
        cli.waitForFinished();
        // The shell rolls a hot journal back as any reader would.
        QCOMPARE(shell(file, QStringLiteral("PRAGMA integrity_check;")), QStringLiteral("ok"));
        // After the rollback the counts and sums must match the old file, whatever stage the
        // upgrade reached.
        QCOMPARE(shell(file, sums), before);
        const bool hasSettings = shell(file, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'nastr';")) == u'1';
        const QString version = hasSettings ? shell(file, QStringLiteral("SELECT intznach FROM nastr WHERE param = 'ver';"))
                                            : QStringLiteral("0");
        const QStringList columns = fileColumns(file, QStringLiteral("VevoR"));
        // With no nastr the version counts as 0, and the file must still have all 18 old columns.
        if (version == QLatin1String("0")) {
            QCOMPARE(columns.size(), 18); // the old layout, untouched
        } else {
            // Besides the final version, 3316 is accepted as a stage the upgrade may have
            // completed before the kill; either way VevoR must have the full current columns plus
            // podkl.
            QVERIFY2(version == QString::number(3316) || version == QString::number(Schema::Version), qPrintable(version));
            QCOMPARE(columns, layoutColumns(QStringLiteral("VevoR")) << QStringLiteral("podkl"));
            if (version == QString::number(Schema::Version))
                break; // finished before it could be killed; nothing to undo for another attempt
        }
    }
    // The test fails when every attempt ended before it could be killed.
    QVERIFY2(killed, "the upgrade always ended before it could be killed");
}

QTEST_GUILESS_MAIN(TestSchemaUpgrade)
#include "tst_schemaupgrade.moc"
