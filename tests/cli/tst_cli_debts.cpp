// tarvena-cli debts: the months a client owes or overpaid, from a script.
#include "store/database.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// init writes the data through SQL so the months are known exactly: client 1 has charges for
// December 2010 and January and February 2011 with partial payments, and client 2 has paid every
// month up to March 2011.
class TestCliDebts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void debtsAsTextAndJson();
    void debtsRefusals_data();
    void debtsRefusals();
    void lumpSpreadsTheSum();
    void lumpRefusals_data();
    void lumpRefusals();
    void carryForwardMovesTheSurplus();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliDebts::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({u"init"_s}).code, 0);
    auto d = db();
    // Tariff 1 with a fee of 100, used by both clients.
    d->exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"_s);
    d->exec(u"INSERT INTO VevoR (Numba, Familie, DatPod, Varopl, pod) VALUES (1, 'Иванов', '2010-01-01', 1, 1)"_s);
    // February carries an extra charge of 15 with the text 'Ремонт'; the charges are inserted out
    // of month order.
    d->exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (1, 2011, 'Февраль', 100, 15, 0, 'Ремонт'),"
            " (1, 2011, 'Январь', 100, 0, 0, NULL), (1, 2010, 'Декабрь', 100, 0, 0, NULL)"_s);
    // December is paid in two rows, 60 + 50 = 110 against 100 charged; January is paid exactly.
    d->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Январь', 100, 0, 0),"
            " (1, 2010, 'Декабрь', 60, 0, 0), (1, 2010, 'Декабрь', 50, 0, 0)"_s);
    // Client 2 has paid up to March 2011.
    d->exec(u"INSERT INTO VevoR (Numba, Familie, DatPod, Varopl, pod) VALUES (2, 'Петров', '2010-01-01', 1, 1)"_s);
    d->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (2, 2011, 'Январь', 100), (2, 2011, 'Февраль', 100),"
            " (2, 2011, 'Март', 100)"_s);
    d->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (2, 2011, 'Январь', 100, 0, 0),"
            " (2, 2011, 'Февраль', 100, 0, 0), (2, 2011, 'Март', 100, 0, 0)"_s);
}

void TestCliDebts::debtsAsTextAndJson()
{
    const CliRun text = cli({u"debts"_s, u"1"_s});
    QCOMPARE(text.code, 0);
    // December shows +10,00 (110 paid minus 100), January is settled and left out, and February
    // owes -100,00 base and -15,00 extra, with its text as the last column.
    QCOMPARE(text.out, u"2010\tДекабрь\t10,00\t0,00\t0,00\t\n2011\tФевраль\t-100,00\t-15,00\t0,00\tРемонт\n"_s);

    const CliRun json = cli({u"debts"_s, u"1"_s, u"--json"_s});
    QCOMPARE(json.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    const QJsonArray months = o.value(u"months"_s).toArray();
    QCOMPARE(months.size(), 2);
    QCOMPARE(months.at(1).toObject().value(u"month"_s).toString(), u"Февраль"_s);
    // owed is true for the month with a negative amount and false for December's surplus.
    QCOMPARE(months.at(1).toObject().value(u"owed"_s).toBool(), true);
    QCOMPARE(months.at(0).toObject().value(u"owed"_s).toBool(), false);
    // Total -105,00 = 10 - 100 - 15.
    QCOMPARE(o.value(u"totals"_s).toObject().value(u"total"_s).toString(), u"-105,00"_s);
}

void TestCliDebts::debtsRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Wrong arguments exit with 2, a client number that is not in the base with 1.
    QTest::newRow("no client") << QStringList{u"debts"_s} << 2 << u"usage"_s;
    QTest::newRow("client as text") << QStringList{u"debts"_s, u"abc"_s} << 2 << u"целым положительным"_s;
    QTest::newRow("two clients") << QStringList{u"debts"_s, u"1"_s, u"2"_s} << 2 << u"usage"_s;
    QTest::newRow("unknown client") << QStringList{u"debts"_s, u"99"_s} << 1 << u"99"_s;
}

void TestCliDebts::debtsRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const CliRun r = cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refusal prints nothing to out.
    QVERIFY(r.out.isEmpty());
}

void TestCliDebts::lumpSpreadsTheSum()
{
    // Client 2 has paid up to March at a fee of 100, so 300 becomes April, May and June.
    const CliRun r = cli({u"lump"_s, u"2"_s, u"300"_s});
    QCOMPARE(r.code, 0);
    QStringList months;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
        months << line.section(u'\t', 1, 5);
    QCOMPARE(months, (QStringList{u"2011\tАпрель\t100,00\t0,00\t0,00"_s, u"2011\tМай\t100,00\t0,00\t0,00"_s,
                                  u"2011\tИюнь\t100,00\t0,00\t0,00"_s}));
    // The summary goes to err and starts with the amount entered.
    QVERIFY(r.err.startsWith(u"Введено 300,00"_s));
    // The keys printed are the stored rows.
    auto d = db();
    // Column 0 is the cluch key of each new Oplata row, and that row's month must equal column 2.
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts))
        QCOMPARE(d->scalar(u"SELECT Mes FROM Oplata WHERE cluch = ?"_s, {line.section(u'\t', 0, 0).toLongLong()}).toString(),
                 line.section(u'\t', 2, 2));
    // Client 1 owes February 115: a sum of 100 goes there in full and ends with it.
    const CliRun json = cli({u"lump"_s, u"1"_s, u"100"_s, u"--json"_s});
    QCOMPARE(json.code, 0);
    const QJsonArray made = QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"payments"_s).toArray();
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.at(0).toObject().value(u"month"_s).toString(), u"Февраль"_s);
    // The extra 15 is covered in full and the remaining 85 of the 100 goes to the base charge.
    QCOMPARE(made.at(0).toObject().value(u"base"_s).toString(), u"85,00"_s);
    QCOMPARE(made.at(0).toObject().value(u"extra"_s).toString(), u"15,00"_s);
}

void TestCliDebts::lumpRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Zero, text and negative amounts are all refused with exit 1, and the message quotes the
    // input.
    QTest::newRow("zero") << QStringList{u"lump"_s, u"2"_s, u"0"_s} << 1 << u"больше нуля: 0"_s;
    QTest::newRow("text") << QStringList{u"lump"_s, u"2"_s, u"abc"_s} << 1 << u"больше нуля: abc"_s;
    QTest::newRow("negative") << QStringList{u"lump"_s, u"2"_s, u"-5"_s} << 1 << u"больше нуля: -5"_s;
    QTest::newRow("unknown client") << QStringList{u"lump"_s, u"99"_s, u"100"_s} << 1 << u"99"_s;
    // A missing amount is a usage error, exit 2.
    QTest::newRow("no amount") << QStringList{u"lump"_s, u"2"_s} << 2 << u"usage"_s;
}

void TestCliDebts::lumpRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const CliRun r = cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // 6 is the three payment rows of each client from init, so no refusal added a payment.
    QCOMPARE(db()->scalar(u"SELECT count(*) FROM Oplata"_s).toInt(), 6);
}

void TestCliDebts::carryForwardMovesTheSurplus()
{
    // A second March payment of 30 base and 5 extra for client 2, on top of the full March payment
    // from init.
    db()->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) VALUES (2, 2011, 'Март', 30, 5, 0, '2011-03-09')"_s);
    const CliRun r = cli({u"carry-forward"_s, u"--month"_s, u"Март"_s, u"--year"_s, u"2011"_s});
    QCOMPARE(r.code, 0);
    // Of the two clients, only client 2 changed: one row moved, and 30,00 of base was carried.
    QCOMPARE(r.out, u"clients\t2\nchanged\t1\ncut\t0\nmoved\t1\nentered\t1\ncarried\t30,00\n"_s);
    auto d = db();
    // The surplus row now sits in April with base 30 and extra 5.
    QCOMPARE(d->scalar(u"SELECT DopPl FROM Oplata WHERE Num = 2 AND Mes = 'Апрель' AND God = 2011 AND OsPl = 30"_s).toDouble(),
             5.0);
    // March keeps only its original payment row.
    QCOMPARE(d->scalar(u"SELECT count(*) FROM Oplata WHERE Num = 2 AND Mes = 'Март'"_s).toInt(), 1);
    // Run again: nothing left to carry.
    const CliRun again = cli({u"carry-forward"_s, u"--month"_s, u"3"_s, u"--year"_s, u"2011"_s, u"--json"_s});
    QCOMPARE(again.code, 0);
    QCOMPARE(QJsonDocument::fromJson(again.out.toUtf8()).object().value(u"clientsChanged"_s).toInt(), 0);
    // A month name that does not exist exits with 2.
    const CliRun bad = cli({u"carry-forward"_s, u"--month"_s, u"Мартобрь"_s, u"--year"_s, u"2011"_s});
    QCOMPARE(bad.code, 2);
    QVERIFY(bad.err.contains(u"неверный месяц"_s));
}

QTEST_GUILESS_MAIN(TestCliDebts)
#include "tst_cli_debts.moc"
