// tarvena-cli expense: the expense orders kept from a script, proposing the next number as the
// window does and refusing what the window refuses, with nothing stored.
#include "store/database.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test function gets a fresh home from init and drives everything through the command-line
// program. It reads results back through `expense list` or through the journal lines stored in the
// database.
class TestCliExpense : public QObject {
    Q_OBJECT
private slots:
    void init();
    void addEditDeleteAndList();
    void badInputStoresNothing_data();
    void badInputStoresNothing();

private:
    // Puts --home first so that every run works on this test's folder and not on a default one.
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    // Only stdout is kept, one tab-separated row per stored order.
    QString list() { return cli({u"expense"_s, u"list"_s}).out; }
    QStringList journal()
    {
        // The database file is opened anew on each call, so the lines include whatever the last
        // run committed.
        auto db = Database::open(m_home + u"/VevoR.mdb"_s);
        return journalLines(*db);
    }

    // A pointer so that init can replace the folder before each test function; the old folder goes
    // when the old object is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliExpense::init()
{
    // QTest runs init before each test function and before each data row of badInputStoresNothing,
    // so no row sees another row's orders.
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    // Every expense command needs an initialised home, so a failed init stops the test here and
    // not in a confusing later check.
    QCOMPARE(cli({u"init"_s}).code, 0);
}

void TestCliExpense::addEditDeleteAndList()
{
    // The amount uses a decimal comma and the date is given as dd.MM.yyyy; the list prints them
    // back as 12,50 and 05.03.2012.
    const CliRun first = cli({u"expense"_s, u"add"_s, u"--number"_s, u"41"_s, u"--account"_s, u"71.1"_s, u"--recipient"_s,
                              u"Сидоров"_s, u"--amount"_s, u"12,5"_s, u"--date"_s, u"05.03.2012"_s, u"--note"_s, u"кабель"_s});
    QVERIFY2(first.code == 0, qPrintable(first.err));
    // add prints the new row's id, which is 1 for the first order in an empty home.
    QCOMPARE(first.out, u"1\n"_s);
    // The second order takes the next number, account and recipient the first one left.
    const CliRun second = cli({u"expense"_s, u"add"_s, u"--date"_s, u"2012-03-06"_s});
    QVERIFY2(second.code == 0, qPrintable(second.err));
    QStringList rows = list().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    // Rows are id, number, account, amount, recipient and date, with the note last. Prefix and
    // suffix checks leave the fields between them unpinned.
    QVERIFY2(rows.at(0).startsWith(u"1\t41\t71.1\t12,50\tСидоров\t05.03.2012\t"_s), qPrintable(rows.at(0)));
    QVERIFY(rows.at(0).endsWith(u"\tкабель"_s));
    QVERIFY2(rows.at(1).startsWith(u"2\t42\t71.1\t0,00\tСидоров\t06.03.2012\t"_s), qPrintable(rows.at(1)));

    // edit targets id 2 and changes only the options named; number 42 and the date stay as they
    // were.
    QCOMPARE(cli({u"expense"_s, u"edit"_s, u"2"_s, u"--amount"_s, u"7"_s, u"--recipient"_s, u"Козлов"_s}).code, 0);
    QVERIFY(list().contains(u"2\t42\t71.1\t7,00\tКозлов\t06.03.2012\t"_s));
    // A change does not move the next number.
    QVERIFY(cli({u"expense"_s, u"add"_s, u"--date"_s, u"2012-03-06"_s}).code == 0);
    // The third order gets 43, one past the last number proposed. It takes Козлов, the recipient
    // just set by the edit.
    QVERIFY(list().contains(u"3\t43\t71.1\t0,00\tКозлов\t"_s));

    // Without --yes, the delete confirmation turns into a refusal: exit code 1 with the question
    // on stderr.
    const CliRun unasked = cli({u"expense"_s, u"delete"_s, u"1"_s});
    QCOMPARE(unasked.code, 1);
    QVERIFY(unasked.err.contains(u"Вы точно хотите удалить расходный ордер?"_s));
    QCOMPARE(cli({u"--yes"_s, u"expense"_s, u"delete"_s, u"1"_s}).code, 0);
    QVERIFY(!list().contains(u"\t41\t"_s));
    const QStringList lines = journal();
    // Nobody logged in: the user after the two blanks is empty.
    QVERIFY(lines.contains(u"Добавлен или изменен расходный ордер 41 71.1 12,50 Сидоров 05.03.2012 кабель  "_s));
    // Only the start of the deletion line is fixed, up to the recipient.
    QVERIFY(std::any_of(lines.begin(), lines.end(),
                        [](const QString& l) { return l.startsWith(u"Удален расходный ордер 41 71.1 12,50 Сидоров"_s); }));
}

void TestCliExpense::badInputStoresNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    const QStringList add{u"expense"_s, u"add"_s};
    // Each row pairs an argument list with a fragment expected on stderr; the code is always 1.
    QTest::newRow("amount abc") << add + QStringList{u"--amount"_s, u"abc"_s} << u"Сумма расходного ордера введена неверно"_s;
    QTest::newRow("amount -5") << add + QStringList{u"--amount"_s, u"-5"_s} << u"не может быть отрицательной"_s;
    QTest::newRow("number 1.5") << add + QStringList{u"--number"_s, u"1.5"_s} << u"должен быть целым числом"_s;
    // 31.02.2012 has the right shape but is not a real date, so this checks the calendar and not
    // just the format.
    QTest::newRow("31.02") << add + QStringList{u"--date"_s, u"31.02.2012"_s} << u"Дата расхода введена неверно"_s;
    // The same whole-number rule is checked on edit, against order 1, which badInputStoresNothing
    // adds before each row.
    QTest::newRow("edit 1.5") << QStringList{u"expense"_s, u"edit"_s, u"1"_s, u"--number"_s, u"1.5"_s}
                              << u"должен быть целым числом"_s;
}

void TestCliExpense::badInputStoresNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A stored order gives the edit row a target and gives the comparisons a non-empty state to
    // hold.
    QCOMPARE(cli({u"expense"_s, u"add"_s, u"--amount"_s, u"1"_s}).code, 0);
    const QString before = list();
    // The settings file is compared byte for byte, so a refused run must not rewrite it at all.
    const QByteArray ini = readFile(m_home + u"/Tarvena.ini"_s);
    const int journalBefore = journal().size();
    const CliRun r = cli(args);
    // Code 1 marks a value refused after parsing; only then are the list, the settings and the
    // journal length compared.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(list(), before);
    QCOMPARE(readFile(m_home + u"/Tarvena.ini"_s), ini);
    QCOMPARE(journal().size(), journalBefore);
}

QTEST_GUILESS_MAIN(TestCliExpense)
#include "tst_cli_expense.moc"
