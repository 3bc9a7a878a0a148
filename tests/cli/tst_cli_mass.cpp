// tarvena-cli mass as a script runs it: the per-client lines, the log, undo of a whole run,
// refusals that store nothing, and a run killed half-way leaving nothing of itself.
#include "store/database.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// The clients, their flags and periods, and the journal.
QStringList state(Database& db, bool withJournal = true)
{
    // The clients are listed by number and the periods by key, so that two snapshots taken before
    // and after a run compare row for row. The literal 'period' column tags the period rows in the
    // list that tableRows returns.
    QStringList statements{u"SELECT Numba, pod, Ulitca, Varopl, Dolg FROM VevoR ORDER BY Numba"_s,
                           u"SELECT 'period', NumerO, Date_otk, Date_pod FROM Otkluch ORDER BY kluch"_s};
    // Journal lines containing "сеанс" are left out, so only the remaining lines have to match.
    // Callers pass false when the journal is expected to differ, as it does after an undo.
    if (withJournal)
        statements << u"SELECT sob FROM wint WHERE sob NOT LIKE '%сеанс%' ORDER BY dat"_s;
    return TestSupport::tableRows(db, statements);
}

// `count` clients named N<i>; every second one owes money.
void addClients(Database& db, int count)
{
    // The recursive CTE yields i = 1 … count and inserts one client per i. Odd i get Dolg -150.5
    // and even i get 20, so with count 5 clients 1, 3 and 5 owe and 2 and 4 do not. Numba is left
    // to the database, and the tests expect N<i> to get number i. Every client starts connected
    // (pod = 1) on payment variant 1.
    db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
            "INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Varopl, Dolg, pod, datakondog) "
            "SELECT 'N' || i, 'Иван', 'Ильич', 'Мира', 1, CASE WHEN i % 2 = 1 THEN -150.5 ELSE 20 END, 1, '9999-12-31' FROM n"_s,
            {count});
    // Tariff 1 is the variant every client refers to. It is the only one, so asking for variant 9
    // is refused.
    db.exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
}

} // namespace

class TestCliMass : public QObject {
    Q_OBJECT
private slots:
    // Each test starts from a new Workplace holding the five clients from addClients.
    void init();
    // Dropping the Workplace after each test keeps no client or journal line from one test in the
    // next.
    void cleanup() { m_place.reset(); }
    void disconnectingDebtorsThenUndo();
    void selectedClientsAndDataChanges();
    void refusedRunsStoreNothing_data();
    void refusedRunsStoreNothing();
    void killedMidRunLeavesNothing();

private:
    // Every command gets the test home in front and the test database at the end, so no run
    // touches another place.
    QStringList base() const { return {u"--home"_s, m_place->home()}; }
    QStringList db() const { return {u"--db"_s, m_place->databasePath()}; }
    // Owned here; init creates it and killedMidRunLeavesNothing replaces it with a larger one.
    std::unique_ptr<Workplace> m_place;
};

void TestCliMass::init()
{
    m_place = std::make_unique<Workplace>();
    addClients(*Database::open(m_place->databasePath()), 5);
}

void TestCliMass::disconnectingDebtorsThenUndo()
{
    // The journal is left out of this snapshot because undo removes the clients' changes but keeps
    // the journal lines.
    const QStringList before = state(*Database::open(m_place->databasePath()), false);
    const QString log = m_place->path() + u"/run.csv"_s;
    // --below 0 picks the clients whose balance is below zero, that is 1, 3 and 5. Without --yes
    // such a run only asks its question (see the "question unanswered" row). The date is given as
    // dd.MM.yyyy and is stored as 2026-05-01.
    CliRun r = runCli(base() + QStringList{u"--yes"_s, u"--undo"_s, u"mass"_s, u"disconnect"_s, u"--below"_s, u"0"_s,
                                           u"--date"_s, u"01.05.2026"_s, u"--log"_s, log} + db());
    QCOMPARE(r.code, 0);
    // There is one tab-separated line per client: number, full name, status and an empty reason.
    QCOMPARE(r.out, u"1\tN1 Иван Ильич\tdone\t\n3\tN3 Иван Ильич\tdone\t\n5\tN5 Иван Ильич\tdone\t\n"_s);
    {
        auto d = Database::open(m_place->databasePath());
        QCOMPARE(d->scalar(u"SELECT group_concat(Numba) FROM VevoR WHERE pod = 0"_s).toString(), u"1,3,5"_s);
        // Each disconnection opens a period with no end yet, stored with Date_pod 9999-12-31.
        QCOMPARE(d->scalar(u"SELECT count(*) FROM Otkluch WHERE Date_otk = '2026-05-01' AND Date_pod = '9999-12-31'"_s).toInt(), 3);
    }
    const QList<QStringList> rows = readCsv(log);
    // The first two rows are the log's heading and the next three are the disconnected clients.
    // The balance of -150.5 is written with a decimal comma and two places.
    QCOMPARE(rows.size(), 5);
    QVERIFY(rows[0].value(1).startsWith(u"Клиенты отключенные массовым методом "_s));
    QCOMPARE(rows[1].value(15), u"DV-crypt"_s);
    QCOMPARE(rows[2].value(0), u"N1"_s);
    QCOMPARE(rows[4].value(14), u"-150,50"_s);

    // undo takes back the last run that was made with --undo.
    r = runCli(base() + QStringList{u"--yes"_s, u"undo"_s} + db());
    QCOMPARE(r.code, 0);
    auto d = Database::open(m_place->databasePath());
    // The clients and periods as they were; the journal keeps its lines (the trail survives undo).
    QCOMPARE(state(*d, false), before);
    QVERIFY(journalLines(*d).contains(u"Массовое отключение клиентов: отключено 3"_s));
}

void TestCliMass::selectedClientsAndDataChanges()
{
    // The clients are picked by number and the result lines follow the order given (2, then 1),
    // not a sorted order. Two clients need no --yes.
    CliRun r = runCli(base() + QStringList{u"mass"_s, u"disconnect"_s, u"--clients"_s, u"2,1"_s} + db());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, u"2\tN2 Иван Ильич\tdone\t\n1\tN1 Иван Ильич\tdone\t\n"_s);
    r = runCli(base() + QStringList{u"mass"_s, u"connect"_s, u"--clients"_s, u"1,3,99"_s, u"--date"_s, u"2099-01-01"_s} + db());
    // The ISO form of the date is accepted, but the day lies past 31.12.2089, so nothing is
    // reconnected.
    QCOMPARE(r.code, 1); // a reconnection day beyond the last allowed one
    QCOMPARE(r.err, u"Дата отключения/подключения должна лежать в пределах с 01.01.1940 по 31.12.2089.\n"_s);
    r = runCli(base() + QStringList{u"mass"_s, u"connect"_s, u"--clients"_s, u"1,3,99"_s} + db());
    QCOMPARE(r.code, 0);
    // Skipped clients do not make the run fail. Client 3 was never disconnected, and client 99 has
    // no name to show.
    QCOMPARE(r.out, u"1\tN1 Иван Ильич\tdone\t\n3\tN3 Иван Ильич\tskipped\tКлиент уже подключен\n"
                    "99\t\tskipped\tКлиента с номером 99 нет в базе\n"_s);

    // The new street has a quote, an ampersand, angle brackets and a percent sign. All five
    // clients live on Мира.
    r = runCli(base() + QStringList{u"mass"_s, u"street"_s, u"Мира"_s, u"O'Hara & <Ко> 100%"_s} + db());
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, u"changed\t5\n"_s);
    r = runCli(base() + QStringList{u"mass"_s, u"date"_s, u"--from"_s, u"01.03.2026"_s, u"--to"_s, u"10.03.2026"_s,
                                    u"--set"_s, u"02.03.2026"_s} + db());
    QCOMPARE(r.code, 0);
    // No client has a date between 01.03.2026 and 10.03.2026, so nothing changes and the exit code
    // is still 0.
    QCOMPARE(r.out, u"changed\t0\n"_s);
    auto d = Database::open(m_place->databasePath());
    // The odd street name must come back byte for byte.
    QCOMPARE(d->scalar(u"SELECT count(*) FROM VevoR WHERE Ulitca = ?"_s, {u"O'Hara & <Ко> 100%"_s}).toInt(), 5);
    QVERIFY(journalLines(*d).contains(u"Массовое изменение поля \"Улица\": \"Мира\" на \"O'Hara & <Ко> 100%\", клиентов: 5"_s));
}

void TestCliMass::refusedRunsStoreNothing_data()
{
    QTest::addColumn<QStringList>("args");
    // 1 is a refusal by the command and 2 is a usage error in the arguments.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message"); // the start of standard error
    QTest::newRow("threshold abc") << QStringList{u"--yes"_s, u"mass"_s, u"disconnect"_s, u"--below"_s, u"abc"_s} << 1
                                   << u"Порог баланса должен быть суммой"_s;
    // Without --yes or --no, the question itself goes to standard error and the run stops.
    QTest::newRow("question unanswered") << QStringList{u"mass"_s, u"disconnect"_s, u"--below"_s, u"0"_s} << 1
                                         << u"Изменения коснутся значительного числа пользователей"_s;
    QTest::newRow("answered no") << QStringList{u"--no"_s, u"mass"_s, u"connect"_s, u"--above"_s, u"0"_s} << 1
                                 << u"Ничего не изменено."_s;
    // A mass disconnect needs exactly one way of choosing clients, so both this row and the next
    // fail as usage errors.
    QTest::newRow("neither threshold nor clients") << QStringList{u"mass"_s, u"disconnect"_s} << 2 << u"usage:"_s;
    QTest::newRow("both threshold and clients")
        << QStringList{u"mass"_s, u"disconnect"_s, u"--below"_s, u"0"_s, u"--clients"_s, u"1"_s} << 2 << u"usage:"_s;
    QTest::newRow("client number not a number")
        << QStringList{u"mass"_s, u"disconnect"_s, u"--clients"_s, u"1,1'--"_s} << 1 << u"Номер клиента"_s;
    QTest::newRow("log neither xlsx nor csv")
        << QStringList{u"mass"_s, u"disconnect"_s, u"--clients"_s, u"1"_s, u"--log"_s, u"a.txt"_s} << 1
        << u"Журнал записывается в файл .xlsx или .csv"_s;
    QTest::newRow("missing tariff") << QStringList{u"mass"_s, u"tariff"_s, u"1"_s, u"9"_s} << 1 << u"Варианта оплаты 9 нет"_s;
    // An empty replacement street is refused instead of blanking all the streets.
    QTest::newRow("empty new street") << QStringList{u"mass"_s, u"street"_s, u"Мира"_s, QString()} << 1
                                      << u"На всякий случай, заполните поля, что на что менять?"_s;
    // The 31st of February does not exist, so --from is refused.
    QTest::newRow("bad date") << QStringList{u"mass"_s, u"date"_s, u"--from"_s, u"31.02.2026"_s, u"--to"_s, u"01.03.2026"_s,
                                             u"--set"_s, u"01.03.2026"_s}
                              << 1 << u"Дата 31.02.2026 неверна"_s;
}

void TestCliMass::refusedRunsStoreNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    // This time the snapshot includes the journal, because a refused run must not add a journal
    // line either.
    const QStringList before = state(*Database::open(m_place->databasePath()));
    const CliRun r = runCli(base() + args + db());
    QCOMPARE(r.code, code);
    // The expected text only has to start standard error; the whole of it is printed on failure.
    QVERIFY2(r.err.startsWith(message), qUtf8Printable(r.err));
    QVERIFY2(!r.out.contains(u"changed"_s), qUtf8Printable(r.out)); // no result line for a refused run
    QCOMPARE(state(*Database::open(m_place->databasePath())), before);
}

void TestCliMass::killedMidRunLeavesNothing()
{
    // The five-client place from init is replaced by one with 120000 clients, 60000 of them
    // debtors. That makes the run long enough to be caught half-way.
    m_place = std::make_unique<Workplace>();
    addClients(*Database::open(m_place->databasePath()), 120000);
    QProcess run;
    run.start(program("TARVENA_CLI"),
              base() + QStringList{u"--yes"_s, u"mass"_s, u"disconnect"_s, u"--below"_s, u"0"_s, u"--progress"_s} + db());
    QVERIFY(run.waitForStarted());
    // The run reports its progress while the clients are done inside its transaction.
    QByteArray progress;
    // [1-9]\d? matches 1 to 99 per cent only: 0 never matches, and "100 %" fails because a digit
    // follows "10".
    const QRegularExpression partly(u"Обработано [1-9]\\d? % записей."_s);
    // Standard error is polled every 5 ms until a partial percentage shows up or the process ends
    // by itself.
    while (!partly.match(QString::fromUtf8(progress)).hasMatch() && run.state() == QProcess::Running) {
        run.waitForReadyRead(5);
        progress += run.readAllStandardError();
    }
    // The run must be caught after it has done some work and before it reports finishing.
    QVERIFY2(partly.match(QString::fromUtf8(progress)).hasMatch() && !progress.contains("Обработано 100 % записей."),
             progress.constData());
    run.kill(); // SIGKILL: no chance to roll back or clean up
    QVERIFY(run.waitForFinished());
    QCOMPARE(run.exitStatus(), QProcess::CrashExit);

    auto d = Database::open(m_place->databasePath());
    // After the kill, not one period, disconnected client or disconnection journal line may
    // remain.
    QCOMPARE(d->scalar(u"SELECT count(*) FROM Otkluch"_s).toInt(), 0);
    QCOMPARE(d->scalar(u"SELECT count(*) FROM VevoR WHERE pod = 0"_s).toInt(), 0);
    QCOMPARE(d->scalar(u"SELECT count(*) FROM wint WHERE sob LIKE 'Отключен клиент%'"_s).toInt(), 0);
    // And the next run does the whole job.
    const CliRun again = runCli(base() + QStringList{u"--yes"_s, u"mass"_s, u"disconnect"_s, u"--below"_s, u"0"_s} + db());
    QCOMPARE(again.code, 0);
    // The connection opened before the rerun sees all 60000 disconnections: one period per debtor.
    QCOMPARE(d->scalar(u"SELECT count(*) FROM Otkluch"_s).toInt(), 60000);
    QCOMPARE(d->scalar(u"SELECT count(*) FROM VevoR WHERE pod = 0"_s).toInt(), 60000);
}

QTEST_GUILESS_MAIN(TestCliMass)
#include "tst_cli_mass.moc"
