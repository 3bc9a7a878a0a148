// tarvena-cli import: the report first, writing only after --yes, a LibreOffice-made .xls of
// payments with the balances following, declining that keeps the old undo snapshot, and a run
// killed while it writes that leaves nothing.
#include "common/money.h"
#include "exchange/sheetfixture.h"
#include "store/database.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test builds its spreadsheets in the temporary folder and imports them into a home one level
// below it. The checks open the database and the settings file directly.
class TestCliImport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void clientsIntoNewHome();
    void paymentsFromXlsAfterReport();
    void usage_data();
    void usage();
    void killedWhileWritingLeavesNothing();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }
    // Opens the database anew, so the count reflects only what runs have committed.
    int count(const QString& table) { return db()->scalar(u"SELECT COUNT(*) FROM "_s + table).toInt(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliImport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // The home lies inside the temporary folder, so fixture files sit beside it and not in it.
    m_home = m_dir->path() + u"/home"_s;
    QCOMPARE(cli({u"init"_s}).code, 0);
}

// Removes the folder after each test so that no test sees the files of another.
void TestCliImport::cleanup() { m_dir.reset(); }

void TestCliImport::clientsIntoNewHome()
{
    const QString file = SheetFixture::made(
        m_dir->path(), u"clients"_s,
        {{u"Клиенты"_s},
         {u"Фамилия"_s},
         {u"Петров"_s, u"Пётр"_s, u""_s, u""_s, u"Мира"_s, u""_s, u"1"_s, u"2"_s, u"@2010-03-01"_s, u""_s, u"007"_s},
         {u"Орлов"_s, u""_s, u""_s, u""_s, u"Мира"_s, u""_s, u"1"_s, u"3"_s, u""_s, u""_s, u"008"_s},
         {u"ИТОГО:"_s}},
        u"ods"_s);
    // Without --yes the run prints its report and stops with code 1, writing nothing.
    const CliRun asked = cli({u"import"_s, u"clients"_s, file});
    QCOMPARE(asked.code, 1);
    // One report line per data row: sheet row, verdict, column and reason. The title, header and
    // ИТОГО rows get none.
    QCOMPARE(asked.out, u"3\tпринята\t\t\n4\tотказ\tI\tне заполнен обязательный столбец (A, I или K)\n"_s);
    QVERIFY2(asked.err.contains(u"Будут внесены в базу: 1, отказано: 1"_s), qUtf8Printable(asked.err));
    QCOMPARE(count(u"VevoR"_s), 0);

    // With a backup folder, the copy is brought up to date before anything is written.
    QVERIFY(QDir().mkpath(m_home + u"/Rezerv"_s));
    const CliRun done = cli({u"--yes"_s, u"import"_s, u"clients"_s, file});
    QCOMPARE(done.code, 0);
    QVERIFY(done.out.endsWith(u"written\t1\n"_s));
    // The backup copy holds the state from before the import, so it still has 0 clients.
    QCOMPARE(Database::open(m_home + u"/Rezerv/VevoR.mdb"_s)->scalar(u"SELECT COUNT(*) FROM VevoR"_s).toInt(), 0);
    // Names are stored upper-cased with ё kept, and the contract number keeps its leading zeros.
    QCOMPARE(db()->scalar(u"SELECT Familie || '|' || Ime || '|' || Numdog || '|' || DatPod FROM VevoR"_s).toString(),
             u"ПЕТРОВ|ПЁТР|007|2010-03-01"_s);
}

// A LibreOffice-made .xls of payments: the report, nothing written on --no (and the snapshot of
// the run before kept), then --yes books them and the balances follow.
void TestCliImport::paymentsFromXlsAfterReport()
{
    {
        // The block closes this connection before the CLI runs.
        auto d = db();
        d->exec(u"INSERT INTO VevoR (Familie, Ime, Numdog, Varopl, DatPod, Dolg, pod) VALUES ('ПЕТРОВ', '', '1', 1, "
                "'2010-01-01', 0, 1)"_s);
        d->exec(u"INSERT INTO VevoR (Familie, Ime, Numdog, Varopl, DatPod, Dolg, pod) VALUES ('ОРЛОВ', '', '2', 1, "
                "'2010-01-01', 0, 1)"_s);
    }
    // A 300 charge for Петров in March 2011. It is imported with --undo so that a snapshot, and
    // its hint in Tarvena.ini, exist before the payments.
    const QString charges = SheetFixture::csv(m_dir->path(), u"n"_s, {{u"x"_s}, {u"Петров"_s, u"300"_s}});
    QCOMPARE(cli({u"--yes"_s, u"--undo"_s, u"import"_s, u"charges"_s, charges, u"--month"_s, u"Март"_s, u"--year"_s,
                  u"2011"_s})
                 .code,
             0);
    const IniFile ini(m_home + u"/Tarvena.ini"_s);
    const QString hint = ini.readString(u"Otkat"_s, u"hint"_s, {});
    QCOMPARE(hint, u"Импорт начисления платы за Март 2011"_s);

    // Петров pays 100 and 20 with a bank name and a date. "орлов" is lower-case, and Сидоров has
    // no client record.
    const QString file = SheetFixture::made(m_dir->path(), u"pay"_s,
                                            {{u"Оплата"_s},
                                             {u"Петров"_s, u"#100"_s, u"#20"_s, u""_s, u"Сбербанк"_s, u"@2011-03-02"_s},
                                             {u"орлов"_s, u"#50"_s},
                                             {u"Сидоров"_s, u"#1"_s}},
                                            u"xls"_s);
    const QStringList args{u"import"_s, u"payments"_s, file, u"--month"_s, u"Март"_s, u"--year"_s, u"2011"_s};
    // --no declines after the report; --undo is passed as well, to prove that a declined run does
    // not replace the snapshot.
    const CliRun declined = cli(QStringList{u"--no"_s, u"--undo"_s} + args);
    QCOMPARE(declined.code, 1);
    // Three report lines, one per data row, including the refused Сидоров.
    QCOMPARE(declined.out.split(u'\n', Qt::SkipEmptyParts).size(), 3);
    QVERIFY(declined.out.contains(u"4\tотказ\tA\tКлиент Сидоров строка 4 не найден в базе"_s));
    QCOMPARE(count(u"Oplata"_s), 0);
    // An unchanged hint shows that no new snapshot was taken.
    QCOMPARE(IniFile(m_home + u"/Tarvena.ini"_s).readString(u"Otkat"_s, u"hint"_s, {}), hint);

    const CliRun done = cli(QStringList{u"--yes"_s} + args);
    QCOMPARE(done.code, 0);
    // Two rows: Петров's single Oplata row and Орлов's; the Сидоров row is refused.
    QCOMPARE(count(u"Oplata"_s), 2);
    auto d = db();
    // Петров owes the 300 charge less 100 + 20 paid, so -300 + 120 = -180,00. Орлов goes from 0 to
    // 50,00.
    QCOMPARE(Money::fromDb(d->scalar(u"SELECT Dolg FROM VevoR WHERE Familie = 'ПЕТРОВ'"_s)).toDisplay(), u"-180,00"_s);
    QCOMPARE(Money::fromDb(d->scalar(u"SELECT Dolg FROM VevoR WHERE Familie = 'ОРЛОВ'"_s)).toDisplay(), u"50,00"_s);
    // The row with DopPl 20 is Петров's and carries the date and bank name from the sheet.
    QCOMPARE(d->scalar(u"SELECT Dat || '|' || PorPl FROM Oplata WHERE DopPl = 20"_s).toString(), u"2011-03-02|Сбербанк"_s);
}

void TestCliImport::usage_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    // "f.csv" does not exist; these argument errors are reported with code 2 without the file
    // being looked at.
    QTest::newRow("no month") << QStringList{u"payments"_s, u"f.csv"_s} << 2 << u"usage"_s;
    QTest::newRow("month and spread")
        << QStringList{u"payments"_s, u"f.csv"_s, u"--spread"_s, u"--month"_s, u"Май"_s, u"--year"_s, u"2011"_s} << 2
        << u"usage"_s;
    QTest::newRow("charges spread") << QStringList{u"charges"_s, u"f.csv"_s, u"--spread"_s} << 2 << u"usage"_s;
    // The arguments parse, but the month name is refused afterwards with code 1.
    QTest::newRow("bad month") << QStringList{u"charges"_s, u"f.csv"_s, u"--month"_s, u"Мая"_s, u"--year"_s, u"2011"_s}
                               << 1 << u"Неизвестный месяц"_s;
    // The refusal quotes the missing file's name.
    QTest::newRow("missing file") << QStringList{u"clients"_s, u"nowhere.xlsx"_s} << 1 << u"nowhere.xlsx\" не найден."_s;
}

void TestCliImport::usage()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, err);
    const CliRun run = cli(QStringList{u"import"_s} + args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(err), qUtf8Printable(run.err));
}

// Killed while it writes thousands of payments: the database holds none of them, and the next
// run books them all.
void TestCliImport::killedWhileWritingLeavesNothing()
{
    {
        auto d = db();
        d->exec(u"INSERT INTO VevoR (Familie, Ime, Numdog, Varopl, DatPod, Dolg, pod) VALUES ('ПЕТРОВ', '', '1', 1, "
                "'2010-01-01', 0, 1)"_s);
    }
    // 6000 one-line payments for the only client, so the writing lasts long enough to be
    // interrupted.
    QList<QStringList> rows{{u"Оплата"_s}};
    for (int i = 0; i < 6000; ++i)
        rows << QStringList{u"Петров"_s, u"1"_s};
    const QString file = SheetFixture::csv(m_dir->path(), u"big"_s, rows);
    QProcess run;
    // Started through QProcess and not runCli, so the test can kill it while it runs.
    run.setProgram(program("TARVENA_CLI"));
    run.setArguments({u"--home"_s, m_home, u"--yes"_s, u"import"_s, u"payments"_s, file, u"--month"_s, u"Май"_s,
                      u"--year"_s, u"2011"_s});
    run.start();
    QVERIFY(run.waitForStarted());
    // The report comes first; the writing starts once it is all out.
    QByteArray out;
    // Reads until all 6000 report lines have arrived or the process has ended. Per the comment
    // above, writing begins only after the report.
    while (out.count('\n') < 6000 && run.state() == QProcess::Running) {
        run.waitForReadyRead(1000);
        out += run.readAllStandardOutput();
    }
    // A short pause so that the kill lands while the payments are most likely being written.
    QTest::qWait(100);
    run.kill();
    run.waitForFinished(10000);
    const int written = count(u"Oplata"_s);
    // All or nothing: 0 if killed before the commit, 6000 if it had already finished.
    QVERIFY2(written == 0 || written == 6000, qUtf8Printable(QString::number(written)));
    // The kill must leave the database file uncorrupted.
    QCOMPARE(db()->scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
    // When nothing was written, a second full run books all 6000, so the killed run does not stand
    // in the way of the next one.
    if (written == 0) {
        QCOMPARE(cli({u"--yes"_s, u"import"_s, u"payments"_s, file, u"--month"_s, u"Май"_s, u"--year"_s, u"2011"_s}).code,
                 0);
        QCOMPARE(count(u"Oplata"_s), 6000);
    }
}

QTEST_GUILESS_MAIN(TestCliImport)
#include "tst_cli_import.moc"
