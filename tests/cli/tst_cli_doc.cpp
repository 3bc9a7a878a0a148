// tarvena-cli doc: Word receipts and warnings in save/, the run's numbers kept only on Yes, desks
// numbering at once never sharing a number, and the templates or clients it cannot use.
#include "documents/worddocument.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Every test starts with clients 1 to 3 on one street, each charged 150 for November 2012; the
// receipt counter for 2012 is read back through counter().
class TestCliDoc : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_home = m_dir->path();
        QCOMPARE(cli({u"init"_s}).code, 0);
        addClients(1, 3, u"Ленина"_s);
    }

    // Without an answer the numbers stay free, with --no too; --yes keeps them. LibreOffice reads
    // the batch as pages with names and amounts.
    void receiptRun()
    {
        // Sets the 2012 receipt counter to 15, so the run numbers its three receipts 15 to 17.
        QCOMPARE(cli({u"docnumber"_s, u"--year"_s, u"2012"_s, u"--set"_s, u"15"_s}).code, 0);
        const QStringList run{u"doc"_s, u"receipts"_s, u"--by-address"_s, u"--year"_s, u"2012"_s};
        const CliRun unanswered = cli(run);
        // Without --yes or --no the run exits with 1 and reports the range on err instead of
        // keeping it.
        QCOMPARE(unanswered.code, 1);
        QVERIFY2(unanswered.err.startsWith(u"Были выведены квитанции с номера 15 по номер 17. В количестве 3."_s),
                 qPrintable(unanswered.err));
        QCOMPARE(cli(QStringList{u"--no"_s} + run).code, 0);
        // After --no the counter is still 15, so the numbers stay free.
        QCOMPARE(counter(), 15);
        const CliRun yes = cli(QStringList{u"--yes"_s} + run);
        QCOMPARE(yes.code, 0);
        const QString file = m_home + u"/save/kvitancii1.docx"_s;
        // out gives the file, then the numbers used and the numbers reserved, each as first, last
        // and count.
        QCOMPARE(yes.out, file + u"\nnumbers\t15\t17\t3\nreserved\t15\t17\n"_s);
        // --yes moves the counter past the last number used: 17 + 1 = 18.
        QCOMPARE(counter(), 18);
        // The produced file is converted to PDF and read as text, so the check covers what a
        // reader sees.
        const QString pdf = convertWithLibreOffice(file, u"pdf"_s, m_home + u"/pdf"_s);
        QProcess text;
        text.start(u"pdftotext"_s, {pdf, u"-"_s});
        text.waitForFinished(60000);
        const QString out = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString& who : {u"Клиент1 Иван"_s, u"Клиент2 Иван"_s, u"Клиент3 Иван"_s})
            QVERIFY2(out.contains(who), qPrintable(out));
        // Across the three receipts the charge of 150,00 must appear at least six times.
        QCOMPARE(out.count(u"150,00"_s) >= 6, true);
        // pdftotext separates pages with form feeds, so three form feeds mean three pages.
        QCOMPARE(out.count(u"\f"_s), 3); // one page each
    }

    // Receipts of single clients taken at other desks while a run waits for its answer: every
    // number is given once and the counter passes them all.
    void desksNumberingAtOnce()
    {
        // Clients 4 to 150 on the second street: 147 receipts in the batch.
        addClients(4, 150, u"Мира"_s);
        QCOMPARE(cli({u"docnumber"_s, u"--year"_s, u"2012"_s, u"--set"_s, u"100"_s}).code, 0);
        QProcess run;
        run.setProgram(program("TARVENA_CLI"));
        run.setArguments({u"--home"_s, m_home, u"--yes"_s, u"doc"_s, u"receipts"_s, u"--street"_s, u"Мира"_s,
                          u"--year"_s, u"2012"_s});
        run.start();
        // Four single receipts for clients 1, 2, 3, 1 (1 + i % 3) start while the batch runs.
        QProcess desks[4];
        for (int i = 0; i < 4; ++i) {
            desks[i].setProgram(program("TARVENA_CLI"));
            desks[i].setArguments({u"--home"_s, m_home, u"doc"_s, u"receipt"_s, QString::number(1 + i % 3), u"--year"_s,
                                   u"2012"_s});
            desks[i].start();
        }
        QSet<int> numbers;
        for (QProcess& d : desks) {
            QVERIFY(d.waitForFinished(120000));
            QCOMPARE(d.exitCode(), 0);
            // The second tab column of a single receipt's output is its number.
            numbers.insert(QString::fromUtf8(d.readAllStandardOutput()).trimmed().section(u'\t', 1, 1).toInt());
        }
        QVERIFY(run.waitForFinished(240000));
        QCOMPARE(run.exitCode(), 0);
        const QString out = QString::fromUtf8(run.readAllStandardOutput());
        const QRegularExpressionMatch reserved = QRegularExpression(u"reserved\t(\\d+)\t(\\d+)\n"_s).match(out);
        QVERIFY2(reserved.hasMatch(), qPrintable(out));
        const int first = reserved.captured(1).toInt(), last = reserved.captured(2).toInt();
        // The batch reserved one number per client, 147 in all.
        QCOMPARE(last - first + 1, 147);
        // The four desks got four different numbers.
        QCOMPARE(numbers.size(), 4);
        for (int n = first; n <= last; ++n)
            QVERIFY2(!numbers.contains(n), "a number given twice");
        // What the files say is what was reserved.
        QString xml = QString::fromUtf8(WordDocument::open(m_home + u"/save/kvitancii1.docx"_s).mainXml());
        // Removes the tags so that text split across XML elements can be found as plain text.
        xml.remove(QRegularExpression(u"<[^>]+>"_s));
        QVERIFY(xml.contains(u"Квитанция № %1"_s.arg(first)));
        // The first number and the one 100 later both appear in the document, so it is numbered
        // from the reserved range.
        QVERIFY(xml.contains(u"Квитанция № %1"_s.arg(first + 100)));
        QCOMPARE(counter(), std::max(last, *std::max_element(numbers.begin(), numbers.end())) + 1);
        // 100 + 147 + 4 = 251: the counter ends one past every number handed out.
        QCOMPARE(counter(), 100 + 147 + 4);
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // When true the test replaces the receipt template with an old-format file before running.
        QTest::addColumn<bool>("oldTemplate");
        QTest::newRow("no such client") << QStringList{u"doc"_s, u"receipt"_s, u"999"_s} << 1
                                        << u"отсутствуют необходимые данные"_s << false;
        // Client 1 has a balance of 0, so a warning is refused.
        QTest::newRow("no debt") << QStringList{u"doc"_s, u"warning"_s, u"1"_s} << 1 << u"Долг отсутствует."_s << false;
        QTest::newRow("not a number") << QStringList{u"doc"_s, u"receipt"_s, u"x"_s} << 2 << u"usage"_s << false;
        QTest::newRow("old .doc template") << QStringList{u"doc"_s, u"receipt"_s, u"2"_s} << 1
                                           << u"старом формате Word (.doc)"_s << true;
    }
    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        QFETCH(bool, oldTemplate);
        if (oldTemplate) {
            // Removes the .docx template and writes a file with the .doc name, so only the old
            // format is there.
            QFile::remove(m_home + u"/izveshenie.docx"_s);
            writeFile(m_home + u"/izveshenie.doc"_s, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 old");
        }
        const CliRun r = cli(args);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // No document for client 2 was written to save/.
        QVERIFY(!QFileInfo::exists(m_home + u"/save/izveshenie_2.docx"_s));
    }

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }
    // Reads the counter stored in nastr for param '2012', the one that docnumber --year 2012 sets.
    int counter() { return db()->scalar(u"SELECT intznach FROM nastr WHERE param = '2012'"_s).toInt(); }
    void addClients(int from, int to, const QString& street)
    {
        auto d = db();
        // All inserts are done in one transaction, since desksNumberingAtOnce adds 147 clients at
        // once.
        d->exec(u"BEGIN"_s);
        for (int n = from; n <= to; ++n) {
            d->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Varopl, pod, "
                    "DatPod, Dolg) VALUES (?, ?, 'Иван', 'Иванович', ?, '1', '', ?, 1, 1, '2010-01-01', 0)"_s,
                    {n, u"Клиент%1"_s.arg(n), street, QString::number(n)});
            d->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2012, 'Ноябрь', 150)"_s, {n});
        }
        d->exec(u"COMMIT"_s);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

QTEST_GUILESS_MAIN(TestCliDoc)
#include "tst_cli_doc.moc"
