// Checking the open database: what is logged, what is repaired, what is left for a person.
#include "common/progress.h"
#include "maintenance/databasecheck.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "sqliteshell.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

// Each slot builds its own Workplace, writes the starting rows with the sqlite3 shell, runs the
// check through a session, and then judges the file again with the shell.
class TestDatabaseCheck : public QObject {
    Q_OBJECT
private slots:
    void logsAndRepairs_data();
    void logsAndRepairs();
    void damagedFileGetsNoRepair();
};

namespace {
// A client who passes every check, with a tariff that exists.
const char* const SoundClient = "INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый');"
                                "INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Varopl, DatPod, DatDog) "
                                "VALUES (7, 'Петров', 'Пётр', 'Петрович', 1, '2015-03-01', '2015-03-01');";
} // namespace

// Each row gives statements appended to SoundClient, the exact log lines the check must produce, a
// query run by the sqlite3 shell after the check, and that query's output.
void TestDatabaseCheck::logsAndRepairs_data()
{
    QTest::addColumn<QString>("setup");    // statements after the sound client
    QTest::addColumn<QStringList>("log");  // the check log, line by line
    QTest::addColumn<QString>("query");    // judged by sqlite3 after the check
    QTest::addColumn<QString>("expected");

    // The sqlite3 shell prints NULL and '' alike as nothing between the separators, so this row
    // confirms only that the client is kept and that nothing is logged; the later rows use quote()
    // where the two must be told apart.
    QTest::newRow("nothing wrong") << QString() << QStringList()
                                   << QStringLiteral("SELECT Familie, Numdog, Dom FROM VevoR") << QStringLiteral("Петров||");
    // Record 7 is repaired in place: quote() shows Familie, Ime and Ulitca turned from NULL into
    // '', while Otchestvo, which was set, keeps its value.
    QTest::newRow("client without a surname")
        << QStringLiteral("UPDATE VevoR SET Familie=NULL, Ime=NULL, Ulitca=NULL WHERE Numba=7")
        << QStringList{QStringLiteral("Незаполнены обязательные поля в таблице данных о клиентах у следующих записей"),
                       QStringLiteral(" фамилия отсутствует,  номер записи 7"), QStringLiteral("запись 7 исправлена")}
        << QStringLiteral("SELECT quote(Familie), quote(Ime), quote(Otchestvo), quote(Ulitca) FROM VevoR")
        << QStringLiteral("''|''|'Петрович'|''");
    // A payment missing its month is only reported for manual filling: Mes stays NULL and OsPl
    // keeps 150, yet nazno is still filled with a single space.
    QTest::newRow("payment without a month")
        << QStringLiteral("INSERT INTO Oplata (cluch, Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (12, 7, 2024, NULL, 150, 0, 0)")
        << QStringList{QStringLiteral("Незаполнены обязательные поля в таблице оплат"),
                       QStringLiteral("Номер или год отсутствует,  номер записи 12 клиент Петров требуется заполнить в "
                                      "ручном режиме.")}
        << QStringLiteral("SELECT quote(Mes), OsPl, quote(nazno) FROM Oplata") << QStringLiteral("NULL|150|' '");
    // The missing year is left for a person (god stays NULL), while the empty amounts Os and Peni
    // become 0, the set Dop of 2 is kept, and naznn becomes a single space.
    QTest::newRow("charge without a year, empty amounts")
        << QStringLiteral("INSERT INTO Nach (kluch, Numer, god, mes, Os, Dop, Peni, naznn) VALUES (5, 7, NULL, 'Май', NULL, 2, NULL, NULL)")
        << QStringList{QStringLiteral("Незаполнены обязательные поля в таблице начислений"),
                       QStringLiteral("Номер или год отсутствует,  номер записи 5 клиент Петров требуется заполнить в "
                                      "ручном режиме.")}
        << QStringLiteral("SELECT quote(god), Os, Dop, Peni, quote(naznn) FROM Nach") << QStringLiteral("NULL|0|2|0|' '");
    // Of three periods, only the one ending 2100-01-01 is counted (hence "1") and moved to
    // 9999-12-31; the one ending 2011-01-01 and the one already at 9999-12-31 stay. Ordering by
    // kluch keeps the output in insert order.
    QTest::newRow("period ending 01.01.2100")
        << QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (7, '2020-01-01', '2100-01-01'),"
                          " (7, '2010-01-01', '2011-01-01'), (7, '2012-01-01', '9999-12-31')")
        << QStringList{QStringLiteral("1 - записей имеют значение даты подключения меньше 31.12.9999 в таблице отключений"),
                       QStringLiteral("В этих записях значение заменено на 31.12.9999")}
        << QStringLiteral("SELECT group_concat(Date_pod, ' ') FROM (SELECT Date_pod FROM Otkluch ORDER BY kluch)")
        << QStringLiteral("9999-12-31 2011-01-01 9999-12-31");
    // An unknown tariff is only reported with instructions: Varopl keeps 5, so the client's data
    // is not changed.
    QTest::newRow("tariff missing from the list")
        << QStringLiteral("UPDATE VevoR SET Varopl=5")
        << QStringList{QStringLiteral("Клиенты подключены с тарифами, отсутствующими в таблице тарифов"),
                       QStringLiteral("Клиент 7 тариф-5"),
                       QStringLiteral("внесите тариф-5 в таблицу тарифов, используя меню \"Настройки\"-\"Настройки программы\"")}
        << QStringLiteral("SELECT Varopl FROM VevoR") << QStringLiteral("5");
    // Client 7 gets the NULL contract number, house and end date and a 1935 contract date; client
    // 8 is added with NULL number, flat and quarter. Both rows end with four '' fields and
    // 9999-12-31. The 1935 date rises to 01.01.1940 while DatPod 2015-03-01 stays. The '-' from
    // ifnull shows that client 8's NULL dates are not filled.
    QTest::newRow("empty fields of two clients and an old date")
        << QStringLiteral("UPDATE VevoR SET Numdog=NULL, Dom=NULL, datakondog=NULL, DatDog='1935-06-01';"
                          "INSERT INTO VevoR (Numba, Familie, Varopl, Numdog, kvartira, kvartal) VALUES (8, 'Сидоров', 1, NULL, NULL, NULL)")
        << QStringList{QStringLiteral("2 - записей имеют значение null в поле \"Номер договора\""),
                       QStringLiteral("В этих записях значение null в поле \"Номер договора\" заменено на значение ''"),
                       QStringLiteral("1 - записей имеют значение null в поле \"Дата окончания договора\""),
                       QStringLiteral("В этих записях значение null в поле \"Дата окончания договора\" заменено на значение 31.12.9999"),
                       QStringLiteral("1 - записей имеют значение даты подключения или даты договора ранее 1940 года, может "
                                      "негативно сказаться при взаимодействии с excel"),
                       QStringLiteral("В этих записях значение заменено на 01.01.1940"),
                       QStringLiteral("1 - записей имеют значение null в поле \"Дом\""),
                       QStringLiteral("В этих записях значение null в поле \"Дом\" заменено на значение ''"),
                       QStringLiteral("1 - записей имеют значение null в поле \"Квартира\""),
                       QStringLiteral("В этих записях значение null в поле \"Квартира\" заменено на значение ''"),
                       QStringLiteral("1 - записей имеют значение null в поле \"Квартал\""),
                       QStringLiteral("В этих записях значение null в поле \"Квартал\" заменено на значение ''")}
        << QStringLiteral("SELECT group_concat(quote(Numdog) || quote(Dom) || quote(kvartira) || quote(kvartal) || ' ' || "
                          "datakondog || ' ' || ifnull(DatPod, '-') || ' ' || ifnull(DatDog, '-'), '; ') FROM VevoR")
        << QStringLiteral("'''''''' 9999-12-31 2015-03-01 1940-01-01; '''''''' 9999-12-31 - -");
}

void TestDatabaseCheck::logsAndRepairs()
{
    QFETCH(QString, setup);
    QFETCH(QStringList, log);
    QFETCH(QString, query);
    QFETCH(QString, expected);

    Workplace place;
    // An empty shell output means the setup printed nothing, so a failing statement shows up here
    // rather than as a wrong log later.
    QCOMPARE(SqliteShell::run(place.databasePath(), QString::fromUtf8(SoundClient) + setup), QString());
    // A log of an earlier check is replaced, not added to.
    writeFile(place.home() + QStringLiteral("error.txt"), "старая строка\r\n");

    // The session is dropped before the shell reads the file again, so the sqlite3 queries below
    // see the database only after the check has finished with it.
    auto session = place.open();
    const DatabaseCheck::Report r = DatabaseCheck::run(*session, Progress::none());
    session.reset();

    QCOMPARE(r.log, log);
    QVERIFY(!r.damaged);
    // The fixed "nothing found" message comes only with an empty log; any finding leaves the
    // message empty.
    QCOMPARE(r.message, log.isEmpty() ? DatabaseCheck::nothingFoundMessage() : QString());
    QCOMPARE(r.logPath, place.home() + QStringLiteral("error.txt"));
    QString written = QString::fromUtf8(readFile(r.logPath));
    // The file holds exactly the log lines, each ended by CRLF, so the old line written above must
    // be gone; an empty log leaves nothing to read back.
    QCOMPARE(written, log.isEmpty() ? QString() : log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QCOMPARE(SqliteShell::run(place.databasePath(), query), expected);
    // Every row, the clean one included, must leave a journal event in wint and exactly one tehno
    // row with deistvie 6.
    QVERIFY(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT sob FROM wint"))
                .contains(QStringLiteral("Произведена проверка базы")));
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT count(*) FROM tehno WHERE deistvie=6")),
             QStringLiteral("1"));
}

// Two hundred rows of 180 hex characters each (from 90 random bytes) spread rashod over several
// pages, so damageTablePage has a table page to break. The missing surname, which the "client
// without a surname" row shows is normally repaired, must stay NULL once the file is found
// damaged.
void TestDatabaseCheck::damagedFileGetsNoRepair()
{
    Workplace place;
    QCOMPARE(SqliteShell::run(place.databasePath(),
                              QString::fromUtf8(SoundClient)
                                  + QStringLiteral("UPDATE VevoR SET Familie=NULL;"
                                                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<200) "
                                                   "INSERT INTO rashod (Numbaras, statiy, prim) SELECT i, 'Статья', hex(randomblob(90)) FROM n;")),
             QString());
    SqliteShell::damageTablePage(place.databasePath(), QStringLiteral("rashod"));

    auto session = place.open();
    const DatabaseCheck::Report r = DatabaseCheck::run(*session, Progress::none());
    session.reset();

    QVERIFY(r.damaged);
    // At least two lines are needed: the damage notice first, then whatever else the check
    // reports.
    QVERIFY(r.log.size() >= 2);
    QVERIFY2(r.log.first().contains(QStringLiteral("повреждён")), qPrintable(r.log.first()));
    QCOMPARE(QString::fromUtf8(readFile(r.logPath)), r.log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT quote(Familie) FROM VevoR")), QStringLiteral("NULL"));
}

QTEST_GUILESS_MAIN(TestDatabaseCheck)
#include "tst_databasecheck.moc"
