// tarvena-cli print warning|contract|application|card|expense|cashbook: the papers as a PDF, read
// back with pdftotext, on a database built through the command line itself.
#include "store/database.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// The text of a PDF as pdftotext -layout lays it out.
QString pdfText(const QString& path)
{
    // On failure the error text is returned in place of the PDF text, so the containment checks
    // fail and print it.
    QProcess p;
    p.start(u"pdftotext"_s, {u"-layout"_s, path, u"-"_s});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return u"pdftotext failed: "_s + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Reads the "Pages:" line of pdfinfo. It returns -1 when there is none, which fails any page
// comparison.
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

// Collapses runs of blanks, so that a layout's columns do not decide a comparison.
QString squeezed(QString text) { return text.simplified(); }

} // namespace

// initTestCase builds one home for the whole class, so the tests share it: the expense order and
// Oplata rows added later stay there. The block 9 rows are deleted again within their own test.
class TestCliLetters : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void warningLetters();
    void blockListRefusesAndBinds_data();
    void blockListRefusesAndBinds();
    void contractApplicationAndCard();
    void expenseOrderAndCashBook();
    void unwritablePdf();
    void blockListHeaderOnEverySheet();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    // PDFs are written beside the home, not inside it.
    QString pdf(const QString& name) const { return m_dir.path() + u'/' + name; }
    void sql(const QString& statement)
    {
        auto db = Database::open(m_home + u"/VevoR.mdb"_s);
        db->exec(statement);
    }

    // A plain member, so the folder lasts as long as the test object and every test function uses
    // it.
    QTemporaryDir m_dir;
    QString m_home;
};

void TestCliLetters::initTestCase()
{
    m_home = m_dir.path() + u"/office"_s;
    QCOMPARE(cli({u"init"_s}).code, 0);
    // One tariff, then clients 1 and 2 in block 3 on Мира, and client 3 in block 4. Client 1's
    // surname holds a quote, angle brackets, an ampersand and square brackets.
    for (const QStringList& step : QList<QStringList>{
             {u"tariff"_s, u"add"_s, u"--fee"_s, u"150"_s},
             {u"client"_s, u"add"_s, u"--surname"_s, u"О'Нил <&> [sum]"_s, u"--name"_s, u"Пётр"_s, u"--street"_s, u"Мира"_s,
              u"--house"_s, u"7"_s, u"--block"_s, u"3"_s},
             {u"client"_s, u"add"_s, u"--surname"_s, u"Борисов"_s, u"--street"_s, u"Мира"_s, u"--house"_s, u"9"_s,
              u"--block"_s, u"3"_s},
             {u"client"_s, u"add"_s, u"--surname"_s, u"Власов"_s, u"--block"_s, u"4"_s},
         }) {
        const CliRun r = cli(step);
        QVERIFY2(r.code == 0, qPrintable(step.join(u' ') + u": "_s + r.err));
    }
    // Dolg is -250.5 for client 1, -20 for client 2 and 30 for client 3; the letters and
    // thresholds below rest on these.
    sql(u"UPDATE VevoR SET Dolg = -250.5 WHERE Numba = 1"_s);
    sql(u"UPDATE VevoR SET Dolg = -20 WHERE Numba = 2"_s);
    sql(u"UPDATE VevoR SET Dolg = 30 WHERE Numba = 3"_s);
    sql(u"UPDATE VevoR SET DatDog = NULL WHERE Numba = 2"_s); // no contract date
    // Each text file holds its own name, so the PDF shows which file was used.
    for (const char* name : {"Dogovor.txt", "Dogovor1.txt", "Dogovor2.txt"})
        writeFile(m_home + u'/' + QString::fromLatin1(name), QByteArray("Текст из ") + name);
}

void TestCliLetters::warningLetters()
{
    const CliRun one = cli({u"print"_s, u"warning"_s, u"1"_s, u"--pdf"_s, pdf(u"w1.pdf"_s)});
    QVERIFY2(one.code == 0, qPrintable(one.err));
    const QString text = squeezed(pdfText(pdf(u"w1.pdf"_s)));
    QVERIFY2(text.contains(u"О'НИЛ <&> [SUM] ПЁТР"_s), qPrintable(text)); // as stored, nothing replaced in it
    QVERIFY(text.contains(u"250,50"_s));
    QVERIFY(text.contains(u"Предупреждение о задолженности."_s));
    QVERIFY(text.contains(u"кор. 3, кв."_s));

    // An overpaid client gets no letter, and no file.
    const CliRun none = cli({u"print"_s, u"warning"_s, u"3"_s, u"--pdf"_s, pdf(u"w3.pdf"_s)});
    QCOMPARE(none.code, 1);
    QVERIFY(!QFile::exists(pdf(u"w3.pdf"_s)));

    // --debtors picks clients 1 and 2, whose Dolg is negative: two letters on two pages.
    const CliRun all = cli({u"print"_s, u"warning"_s, u"--debtors"_s, u"--pdf"_s, pdf(u"all.pdf"_s)});
    QVERIFY2(all.code == 0, qPrintable(all.err));
    QCOMPARE(all.out, u"2\t2\n"_s);
    QCOMPARE(pdfPages(pdf(u"all.pdf"_s)), 2);
    // Progress goes to stderr, keeping stdout for the result line.
    QVERIFY(all.err.contains(u"Обработано 100 % записей."_s));
}

void TestCliLetters::blockListRefusesAndBinds_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("threshold");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected"); // in the PDF, or in the error
    // With -50, client 1 (-250,50) is listed and client 2 (-20) is not.
    QTest::newRow("owing more than 50") << u"3"_s << u"-50"_s << 0 << u"квартал 3"_s;
    QTest::newRow("letters") << u"3"_s << u"abc"_s << 1 << u"Вы неправильно ввели сумму задолженности!"_s;
    // A threshold with kopecks is refused just as letters are, and no file is left.
    QTest::newRow("kopecks") << u"3"_s << u"-50,5"_s << 1 << u"Вы неправильно ввели сумму задолженности!"_s;
    // The quoted text only appears in the heading and matches no client's block. No letter is
    // counted, and Власов of block 4 is not drawn in.
    QTest::newRow("injection") << u"1' or '1'='1"_s << u"0"_s << 0 << u"квартал 1' or '1'='1"_s;
}

void TestCliLetters::blockListRefusesAndBinds()
{
    QFETCH(QString, block);
    QFETCH(QString, threshold);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const QString file = pdf(u"block.pdf"_s);
    // Clears the previous row's file, so the non-existence check on refusal means something.
    QFile::remove(file);
    const CliRun r = cli({u"print"_s, u"warning"_s, u"--block"_s, block, u"--threshold"_s, threshold, u"--pdf"_s, file});
    QCOMPARE(r.code, code);
    if (code != 0) {
        QVERIFY2(r.err.contains(expected), qPrintable(r.err));
        QVERIFY(!QFile::exists(file));
        return;
    }
    const QString text = squeezed(pdfText(file));
    QVERIFY2(text.contains(expected), qPrintable(text));
    const bool first = block == u"3"_s;
    QCOMPARE(text.contains(u"О'НИЛ"_s), first);   // owes 250,50
    QVERIFY(!text.contains(u"БОРИСОВ"_s));         // owes only 20
    QVERIFY(!text.contains(u"ВЛАСОВ"_s));          // another block, not injected in
    // The second tab-separated field of stdout is the number of clients listed: 1 for block 3, 0
    // otherwise.
    QCOMPARE(r.out.section(u'\t', 1, 1).toInt(), first ? 1 : 0);
}

void TestCliLetters::contractApplicationAndCard()
{
    // Client 2 has no contract date, so the date prints as blanks with "20__г.", and the text of
    // Dogovor1.txt appears.
    const CliRun contract = cli({u"print"_s, u"contract"_s, u"2"_s, u"--pdf"_s, pdf(u"c.pdf"_s)});
    QVERIFY2(contract.code == 0, qPrintable(contract.err));
    QString text = squeezed(pdfText(pdf(u"c.pdf"_s)));
    QCOMPARE(text.count(u"Договор № "_s), 2); // twice on one print
    QCOMPARE(text.count(u"Текст из Dogovor1.txt"_s), 2);
    QVERIFY(text.contains(u"\"___\"____________ 20__г."_s));
    QVERIFY(text.contains(u"___________БОРИСОВ"_s));

    const CliRun blank = cli({u"print"_s, u"contract"_s, u"--blank"_s, u"--pdf"_s, pdf(u"cb.pdf"_s)});
    QVERIFY2(blank.code == 0, qPrintable(blank.err));
    text = squeezed(pdfText(pdf(u"cb.pdf"_s)));
    // The blank form uses three underscores in the year and names no client.
    QVERIFY(text.contains(u"\"___\"____________ 20___г."_s));
    QVERIFY(!text.contains(u"БОРИСОВ"_s));

    const CliRun application = cli({u"print"_s, u"application"_s, u"2"_s, u"--pdf"_s, pdf(u"a.pdf"_s)});
    QVERIFY2(application.code == 0, qPrintable(application.err));
    QVERIFY(squeezed(pdfText(pdf(u"a.pdf"_s))).contains(u"от БОРИСОВ"_s));

    // One Zayvka row for client 2, whose text and name must show on the card.
    sql(u"INSERT INTO Zayvka (NumbaZ, DatZ, ZA, master) VALUES (2, '2012-02-01 10:00:00.000', 'Нет сигнала', 'Козлов')"_s);
    const CliRun card = cli({u"print"_s, u"card"_s, u"2"_s, u"--pdf"_s, pdf(u"k.pdf"_s)});
    QVERIFY2(card.code == 0, qPrintable(card.err));
    text = squeezed(pdfText(pdf(u"k.pdf"_s)));
    QVERIFY2(text.contains(u"Нет сигнала"_s) && text.contains(u"Козлов"_s), qPrintable(text));

    // A missing text file is named.
    QFile::rename(m_home + u"/Dogovor2.txt"_s, m_home + u"/Dogovor2.bak"_s);
    const CliRun missing = cli({u"print"_s, u"contract"_s, u"2"_s, u"--pdf"_s, pdf(u"c2.pdf"_s)});
    QFile::rename(m_home + u"/Dogovor2.bak"_s, m_home + u"/Dogovor2.txt"_s);
    QCOMPARE(missing.code, 1);
    QVERIFY2(missing.err.contains(u"Dogovor2.txt"_s), qPrintable(missing.err));
}

void TestCliLetters::expenseOrderAndCashBook()
{
    // The first order in this home, so it gets id 1: number 31 for 2021,05 on 05.03.2012.
    QCOMPARE(cli({u"expense"_s, u"add"_s, u"--number"_s, u"31"_s, u"--recipient"_s, u"Сидоров"_s, u"--amount"_s, u"2021,05"_s,
                  u"--date"_s, u"05.03.2012"_s})
                 .code,
             0);
    const CliRun order = cli({u"print"_s, u"expense"_s, u"1"_s, u"--pdf"_s, pdf(u"r.pdf"_s)});
    QVERIFY2(order.code == 0, qPrintable(order.err));
    QString text = squeezed(pdfText(pdf(u"r.pdf"_s)));
    QVERIFY2(text.contains(u"две тысячи двадцать один руб. 05 коп."_s), qPrintable(text));
    QVERIFY(text.contains(u"Сидоров"_s));

    // Document 15 in three rows, one without a number, and one of another day.
    sql(u"INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl) VALUES "
        "(2, 2012, 'Январь', '2012-03-05', 100, NULL, 1.5, '15'), (2, 2012, 'Февраль', '2012-03-05', 100, 20, 0, '15'), "
        "(2, 2012, 'Март', '2012-03-05', NULL, 30.25, 0, '15'), (1, 2012, 'Март', '2012-03-05', 500, 0, 0, ''), "
        "(1, 2012, 'Март', '2012-03-06', 500, 0, 0, '16')"_s);
    // Only document 15's rows count toward income: 100 + 1.5 + 100 + 20 + 30.25 = 251.75. The
    // unnumbered 500 and the 06.03 row stay out. Closing is 1000 + 251.75 - 2021.05 = -769.30.
    const CliRun book = cli({u"print"_s, u"cashbook"_s, u"--date"_s, u"05.03.2012"_s, u"--opening"_s, u"1000"_s, u"--pdf"_s,
                             pdf(u"k.pdf"_s)});
    QVERIFY2(book.code == 0, qPrintable(book.err));
    QCOMPARE(book.out, u"1\t1\t251,75\t2021,05\t-769,30\t1\n"_s);
    text = squeezed(pdfText(pdf(u"k.pdf"_s)));
    // The three rows of document 15 print as one line with their total.
    QVERIFY2(text.contains(u"15 БОРИСОВ 60.1 251,75"_s), qPrintable(text));
    QCOMPARE(text.count(u"251,75"_s), 2); // its line and the day's income
    QVERIFY(text.contains(u"один приходных и один расходных получил."_s));
}

void TestCliLetters::unwritablePdf()
{
    // No file can be created under this path, so the run must fail with code 1 and say something
    // on stderr.
    const CliRun r = cli({u"print"_s, u"contract"_s, u"--blank"_s, u"--pdf"_s, u"/proc/no/such/dir/x.pdf"_s});
    QCOMPARE(r.code, 1);
    QVERIFY(!r.err.isEmpty());
}

void TestCliLetters::blockListHeaderOnEverySheet()
{
    // A block with enough debtors to run over several sheets: each sheet names the block and
    // carries its own number.
    for (int i = 0; i < 24; ++i)
        sql(u"INSERT INTO VevoR (Familie, Ulitca, Dom, kvartal, kvartira, Numdog, Dolg) "
            "VALUES ('Должник%1', 'Лесная', '1', '9', '%1', '', -100)"_s.arg(i));
    const QString file = pdf(u"long.pdf"_s);
    const CliRun r = cli({u"print"_s, u"warning"_s, u"--block"_s, u"9"_s, u"--threshold"_s, u"0"_s, u"--pdf"_s, file});
    sql(u"DELETE FROM VevoR WHERE kvartal = '9'"_s);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const int pages = pdfPages(file);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    // pdftotext separates pages with form feeds, so the split must give exactly one piece per
    // page.
    const QStringList sheets = pdfText(file).split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), pages);
    for (int i = 0; i < pages; ++i) {
        const QString text = squeezed(sheets.at(i));
        QVERIFY2(text.startsWith(u"квартал 9"_s), qPrintable(text.left(80)));
        QVERIFY2(text.contains(u"Страница %1"_s.arg(i + 1)), qPrintable(text.left(80)));
    }
    // Every debtor appears exactly once across all the sheets.
    QCOMPARE(squeezed(pdfText(file)).count(u"Адрес:"_s), 24);
}

QTEST_GUILESS_MAIN(TestCliLetters)
#include "tst_cli_letters.moc"
