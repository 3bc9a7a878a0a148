// tarvena-cli print, docnumber and pay --print: documents as PDF files, numbered and recorded, and
// two desks printing at once never sharing a number.
#include "common/money.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Runs the pdfinfo tool on the file and takes the number after the "Pages:" label, which is six
// characters long. It gives -1 when no such line appears, for example when the file is missing,
// the tool cannot start, or the 60 s wait runs out.
int pdfPages(const QString& path)
{
    QProcess p;
    p.start(u"pdfinfo"_s, {path});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"Pages:"_s))
            return line.mid(6).trimmed().toInt();
    return -1;
}
} // namespace

class TestCliPrint : public QObject {
    Q_OBJECT
private slots:
    void init();
    void receiptAndCounter();
    void badInput_data();
    void badInput();
    void payAndPrint();
    void twoDesksNeverShareANumber();
    void killedRunBooksNothing();

private:
    // Every run is pointed at this test's own temporary home, so runs never touch another test's
    // database.
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    // Each call opens a new connection, which is closed when the returned pointer dies. Reads made
    // after a CLI run therefore see what that run committed.
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }
    // Adds clients whose keys run from `from` to `to` inclusive, all on one street. Each client's
    // flat number equals its key. Each also gets a November 2012 charge of 150, so there is an
    // amount to print. Everything goes in one transaction, so a partial batch is never seen.
    void addClients(int from, int to, const QString& street)
    {
        auto d = db();
        d->exec(u"BEGIN"_s);
        for (int n = from; n <= to; ++n) {
            d->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Varopl, pod, "
                    "DatPod) VALUES (?, ?, 'Иван', 'Иванович', ?, '1', '', ?, 1, 1, '2010-01-01')"_s,
                    {n, u"Клиент%1"_s.arg(n), street, QString::number(n)});
            d->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2012, 'Ноябрь', 150)"_s, {n});
        }
        d->exec(u"COMMIT"_s);
    }
    // Counts the rows in plateg, one per numbered document that was recorded.
    int plategRows() { return db()->scalar(u"SELECT count(*) FROM plateg"_s).toInt(); }
    // Reads the stored next document number for 2012. docnumber --year 2012 reports the same
    // value.
    int counter() { return db()->scalar(u"SELECT intznach FROM nastr WHERE param = '2012'"_s).toInt(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

// Qt Test calls init before every test function, so each test gets a fresh folder. Replacing the
// pointer deletes the previous QTemporaryDir and, with it, its folder. The setup is tariff 1 with
// a fee of 150 and clients 1 to 3 on the same street.
void TestCliPrint::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({u"init"_s}).code, 0);
    db()->exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    addClients(1, 3, u"Ленина"_s);
}

void TestCliPrint::receiptAndCounter()
{
    // Output columns are year and next number. Setting the counter to 15 makes the numbers that
    // follow predictable.
    QCOMPARE(cli({u"docnumber"_s, u"--year"_s, u"2012"_s, u"--set"_s, u"15"_s}).out, u"2012\t15\n"_s);
    const QString pdf = m_home + u"/r.pdf"_s;
    const CliRun one = cli({u"print"_s, u"receipt"_s, u"2"_s, u"--charge"_s, u"--month"_s, u"11"_s, u"--year"_s,
                            u"2012"_s, u"--pdf"_s, pdf});
    QCOMPARE(one.code, 0);
    // Each document line is client, document number and year; a pages line comes last. The receipt
    // takes number 15, so the counter moves to 16.
    QCOMPARE(one.out, u"2\t15\t2012\npages\t1\n"_s);
    QCOMPARE(pdfPages(pdf), 1);
    QCOMPARE(cli({u"docnumber"_s, u"--year"_s, u"2012"_s}).out, u"2012\t16\n"_s);

    // The run numbers on; its pages, rows and counter advance agree.
    const CliRun all = cli({u"--yes"_s, u"print"_s, u"all"_s, u"--month"_s, u"Ноябрь"_s, u"--year"_s, u"2012"_s,
                            u"--street"_s, u"Ленина"_s, u"--pdf"_s, pdf});
    QCOMPARE(all.code, 0);
    // The month is given by name here and by number elsewhere, and both select November. Clients 1
    // to 3 take 16, 17 and 18, one page each. plateg then holds 1 + 3 = 4 rows and the counter
    // stands at 19.
    QCOMPARE(all.out, u"1\t16\t2012\n2\t17\t2012\n3\t18\t2012\npages\t3\n"_s);
    QCOMPARE(pdfPages(pdf), 3);
    QCOMPARE(plategRows(), 4);
    QCOMPARE(counter(), 19);

    // A blank receipt records nothing.
    QCOMPARE(cli({u"print"_s, u"receipt"_s, u"1"_s, u"--blank"_s, u"--pdf"_s, pdf}).out, u"1\t\t2026\npages\t1\n"_s.replace(u"2026"_s, QString::number(QDate::currentDate().year())));
    QCOMPARE(plategRows(), 4);

    // The argument is two quote characters, not an empty string. The run fails with code 1 and
    // books nothing.
    const CliRun block = cli({u"print"_s, u"block"_s, u"''"_s, u"--month"_s, u"11"_s, u"--year"_s, u"2012"_s,
                              u"--pdf"_s, pdf});
    QCOMPARE(block.code, 1);
    QCOMPARE(plategRows(), 4);
}

void TestCliPrint::badInput_data()
{
    // Code 2 marks rejected arguments and code 1 a failure while running. An empty message matches
    // any error text, because every string contains the empty string.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Every row fails before anything is written, so this path is never created.
    const QString pdf = u"/tmp/never-written.pdf"_s;
    QTest::newRow("no pdf") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--debt"_s} << 2 << QString();
    QTest::newRow("two sources") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--debt"_s, u"--balance"_s, u"--pdf"_s, pdf}
                                 << 2 << QString();
    QTest::newRow("bad form") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--debt"_s, u"--form"_s, u"x"_s, u"--pdf"_s, pdf}
                              << 2 << QString();
    QTest::newRow("bad month") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--charge"_s, u"--month"_s, u"13"_s,
                                              u"--year"_s, u"2012"_s, u"--pdf"_s, pdf}
                               << 2 << QString();
    QTest::newRow("unwritable pdf") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--charge"_s, u"--month"_s, u"11"_s,
                                                   u"--year"_s, u"2012"_s, u"--pdf"_s, u"/nonexistent/dir/r.pdf"_s}
                                    << 1 << u"Не удалось записать файл"_s;
    // Clients only have a November charge, so October gives an amount of zero, and the run refuses
    // to print it.
    QTest::newRow("nothing to pay") << QStringList{u"print"_s, u"receipt"_s, u"1"_s, u"--charge"_s, u"--month"_s, u"10"_s,
                                                   u"--year"_s, u"2012"_s, u"--pdf"_s, pdf}
                                    << 1 << u"Нет смысла печатать платежный документ с суммой \"0,00\"!"_s;
    QTest::newRow("docnumber abc") << QStringList{u"docnumber"_s, u"--set"_s, u"abc"_s} << 2 << QString();
    QTest::newRow("docnumber 1.5") << QStringList{u"docnumber"_s, u"--set"_s, u"1.5"_s} << 2 << QString();
}

void TestCliPrint::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const CliRun r = cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refused run must leave both plateg and the counter untouched. The counter reads 0 because
    // init never set it.
    QCOMPARE(plategRows(), 0);
    QCOMPARE(counter(), 0);
}

void TestCliPrint::payAndPrint()
{
    QCOMPARE(cli({u"docnumber"_s, u"--year"_s, u"2012"_s, u"--set"_s, u"15"_s}).code, 0);
    const QString pdf = m_home + u"/p.pdf"_s;
    const CliRun r = cli({u"--yes"_s, u"pay"_s, u"1"_s, u"--month"_s, u"Ноябрь"_s, u"--year"_s, u"2012"_s, u"--base"_s,
                          u"150"_s, u"--date"_s, u"01.12.2012"_s, u"--print"_s, u"order"_s, u"--pdf"_s, pdf});
    QCOMPARE(r.code, 0);
    // The first line is the key of the new Oplata row, and the second is the printed document:
    // client 1, number 15, year 2012.
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines.at(1), u"1\t15\t2012"_s);
    // The payment row stores the number of the document printed for it.
    QCOMPARE(db()->scalar(u"SELECT NumPl FROM Oplata WHERE cluch = ?"_s, {lines.at(0).toLongLong()}).toString(), u"15"_s);
    QCOMPARE(counter(), 16);
    // A failed print keeps the payment and says so.
    const CliRun failed = cli({u"--yes"_s, u"pay"_s, u"2"_s, u"--month"_s, u"Ноябрь"_s, u"--year"_s, u"2012"_s,
                               u"--base"_s, u"150"_s, u"--print"_s, u"receipt"_s, u"--pdf"_s, u"/nonexistent/p.pdf"_s});
    // The payment goes through even though the PDF cannot be written. The exit code is still 1,
    // and the document number is not used up, so the counter stays at 16.
    QCOMPARE(failed.code, 1);
    QVERIFY2(failed.err.contains(u"Оплата внесена, но платежный документ не напечатан"_s), qPrintable(failed.err));
    QCOMPARE(db()->scalar(u"SELECT count(*) FROM Oplata WHERE Num = 2"_s).toInt(), 1);
    QCOMPARE(counter(), 16);
}

void TestCliPrint::twoDesksNeverShareANumber()
{
    // Keys 4 to 300 give 297 clients on one street, and keys 301 to 600 give 300 on the other.
    addClients(4, 300, u"Мира"_s);
    addClients(301, 600, u"Садовая"_s);
    QProcess desks[2];
    const QString streets[2] = {u"Мира"_s, u"Садовая"_s};
    // Both processes are started before either is waited on, so their print runs overlap on the
    // same database.
    for (int i = 0; i < 2; ++i) {
        desks[i].setProgram(program("TARVENA_CLI"));
        desks[i].setArguments({u"--home"_s, m_home, u"--yes"_s, u"print"_s, u"all"_s, u"--month"_s, u"11"_s, u"--year"_s,
                               u"2012"_s, u"--street"_s, streets[i], u"--pdf"_s, m_home + u"/desk%1.pdf"_s.arg(i)});
        desks[i].start();
    }
    for (QProcess& d : desks) {
        QVERIFY(d.waitForFinished(240000));
        QCOMPARE(d.exitCode(), 0);
    }
    QSet<int> numbers;
    for (int i = 0; i < 2; ++i) {
        const QStringList lines = QString::fromUtf8(desks[i].readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        for (const QString& line : lines)
            if (!line.startsWith(u"pages"_s))
                numbers.insert(line.section(u'\t', 1, 1).toInt());
        QCOMPARE(pdfPages(m_home + u"/desk%1.pdf"_s.arg(i)), i == 0 ? 297 : 300);
    }
    // 597 distinct numbers with a maximum of 597 means the two desks together used exactly 1 to
    // 597, with no gap and no duplicate. The counter then points to 598.
    QCOMPARE(numbers.size(), 597);
    QCOMPARE(db()->scalar(u"SELECT count(DISTINCT nomerpp) FROM plateg"_s).toInt(), 597);
    QCOMPARE(*std::max_element(numbers.begin(), numbers.end()), 597);
    QCOMPARE(counter(), 598);
}

void TestCliPrint::killedRunBooksNothing()
{
    // 597 more clients on the same street make a run long enough to be killed part way through.
    addClients(4, 600, u"Ленина"_s);
    const QString pdf = m_home + u"/killed.pdf"_s;
    QProcess run;
    run.setProgram(program("TARVENA_CLI"));
    run.setArguments({u"--home"_s, m_home, u"--yes"_s, u"print"_s, u"all"_s, u"--month"_s, u"11"_s, u"--year"_s,
                      u"2012"_s, u"--pdf"_s, pdf});
    run.start();
    QVERIFY(run.waitForStarted());
    // Killed while it is making its documents: the output is not there, so nothing may be recorded.
    run.waitForFinished(300);
    run.kill();
    // After kill the process is reaped, so its writes and locks are gone before the database is
    // read.
    run.waitForFinished(10000);
    // The PDF file is the sign of how far the run got. Either every page it holds was booked, or
    // nothing was.
    if (QFile::exists(pdf)) {
        // It was faster than the kill: then everything it shows is recorded.
        QCOMPARE(plategRows(), pdfPages(pdf));
    } else {
        QCOMPARE(plategRows(), 0);
        QCOMPARE(counter(), 0);
    }
    // The desk prints on as if nothing had happened.
    const CliRun again = cli({u"--yes"_s, u"print"_s, u"all"_s, u"--month"_s, u"11"_s, u"--year"_s, u"2012"_s,
                              u"--street"_s, u"Ленина"_s, u"--surname"_s, u"Клиент1"_s, u"--pdf"_s, pdf});
    QCOMPARE(again.code, 0);
    QCOMPARE(plategRows() > 0, true);
}

QTEST_GUILESS_MAIN(TestCliPrint)
#include "tst_cli_print.moc"
