// A month of an office from the command line, end to end, on a demo database: the month is
// charged, paid by single payments and lump sums, corrected, penalised and carried forward, and
// after every step each client's stored balance is exactly his payments minus his charges.
#include "accounting/months.h"
#include "common/money.h"
#include "store/database.h"
#include "store/statement.h"
#include "support/testsupport.h"

#include <QMap>
#include <QTest>

#include <memory>

using namespace TestSupport;
using namespace Qt::StringLiterals;

class TestCliMonthEnd : public QObject {
    Q_OBJECT
private slots:
    void monthEndToEnd();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_dir.path()} + args); }
    std::unique_ptr<Database> db() { return Database::open(m_dir.path() + u"/VevoR.mdb"_s); }
    // Clients whose stored balance differs from payments minus charges, as "number: stored ≠ sum".
    QStringList wrongBalances();
    QTemporaryDir m_dir;
};

QStringList TestCliMonthEnd::wrongBalances()
{
    auto d = db();
    QMap<int, Money> sums;
    {
        Statement q(*d, u"SELECT Num, OsPl, DopPl, Ostatok FROM Oplata"_s);
        while (q.next())
            sums[q.toInt(0)] += q.toMoney(1) + q.toMoney(2) + q.toMoney(3);
    }
    {
        Statement q(*d, u"SELECT Numer, Os, Dop, Peni FROM Nach"_s);
        while (q.next())
            sums[q.toInt(0)] -= q.toMoney(1) + q.toMoney(2) + q.toMoney(3);
    }
    QStringList wrong;
    Statement q(*d, u"SELECT Numba, Dolg FROM VevoR"_s);
    while (q.next())
        if (q.toMoney(1) != sums.value(q.toInt(0)))
            wrong << u"%1: %2 ≠ %3"_s.arg(q.toInt(0)).arg(q.toMoney(1).toDisplay(), sums.value(q.toInt(0)).toDisplay());
    return wrong;
}

void TestCliMonthEnd::monthEndToEnd()
{
    QCOMPARE(cli({u"init"_s}).code, 0);
    CliRun r = cli({u"demo"_s, u"--clients"_s, u"40"_s, u"--years"_s, u"2"_s, u"--seed"_s, u"7"_s});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(wrongBalances().isEmpty(), qPrintable(wrongBalances().join(u'\n')));

    // The month after the demo history, and the one after it for the penalties.
    const QDate next = QDate::currentDate().addMonths(1);
    const QString month = Months::name(next.month());
    const QString year = QString::number(next.year());
    const QDate after = next.addMonths(1);

    struct Step {
        const char* what;
        QStringList args;
    };
    const QList<Step> steps = {
        {"charging run", {u"charge"_s, u"run"_s, u"--month"_s, month, u"--year"_s, year}},
        {"a second run", {u"charge"_s, u"run"_s, u"--month"_s, month, u"--year"_s, year}},
        {"payment as proposed", {u"pay"_s, u"1"_s, u"--month"_s, month, u"--year"_s, year}},
        {"part payment", {u"pay"_s, u"2"_s, u"--month"_s, month, u"--year"_s, year, u"--base"_s, u"10,5"_s}},
        {"overpayment", {u"pay"_s, u"3"_s, u"--month"_s, month, u"--year"_s, year, u"--base"_s, u"1000"_s}},
        {"lump sum", {u"lump"_s, u"4"_s, u"777,77"_s}},
        {"penalties", {u"--yes"_s, u"penalties"_s, u"--month"_s, Months::name(after.month()), u"--year"_s,
                       QString::number(after.year())}},
        {"carry-forward", {u"--yes"_s, u"carry-forward"_s, u"--month"_s, month, u"--year"_s, year}},
    };
    for (const Step& s : steps) {
        r = cli(s.args);
        QVERIFY2(r.code == 0, qPrintable(QString::fromUtf8(s.what) + u": "_s + r.err));
        const QStringList wrong = wrongBalances();
        QVERIFY2(wrong.isEmpty(), qPrintable(QString::fromUtf8(s.what) + u"\n"_s + wrong.join(u'\n')));
    }

    // The month was charged, the overpayment went on to the following month, and the payment as
    // proposed left nothing owed.
    auto d = db();
    QVERIFY(d->scalar(u"SELECT count(*) FROM Nach WHERE mes = ? AND god = ? AND Os > 0"_s, {month, next.year()}).toInt()
            > 20);
    QCOMPARE(d->scalar(u"SELECT count(*) FROM Oplata WHERE Num = 3 AND Mes = ? AND God = ?"_s,
                       {Months::name(after.month()), after.year()})
                 .toInt(),
             1);
    QCOMPARE(Money::fromDb(d->scalar(u"SELECT SUM(OsPl) FROM Oplata WHERE Num = 1 AND Mes = ? AND God = ?"_s,
                                     {month, next.year()})),
             Money::fromDb(d->scalar(u"SELECT SUM(Os) FROM Nach WHERE Numer = 1 AND mes = ? AND god = ?"_s,
                                     {month, next.year()})));

    // A correction and a deletion keep every balance right too.
    const QString key = d->scalar(u"SELECT MAX(cluch) FROM Oplata WHERE Num = 2"_s).toString();
    r = cli({u"payment"_s, u"edit"_s, key, u"--base"_s, u"20"_s});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(wrongBalances().isEmpty(), qPrintable(wrongBalances().join(u'\n')));
    r = cli({u"--yes"_s, u"payment"_s, u"delete"_s, key});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(wrongBalances().isEmpty(), qPrintable(wrongBalances().join(u'\n')));
}

QTEST_GUILESS_MAIN(TestCliMonthEnd)
#include "tst_cli_monthend.moc"
