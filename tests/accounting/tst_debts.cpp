// Which months a client owes or overpaid: the display breakdown, the breakdown a lump sum is
// spread over, and the month the cashier is sent to.
#include "accounting/debts.h"
#include "accounting/months.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/statement.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Every session in this file opens with this fixed clock at 20 July 2011, so "this month" is July
// 2011, as the "never paid: this month" row of monthAfterTheLatestPaid expects.
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(10, 0)));

// "C 2011 Март 150 10 0" is a charge, "P 2011 Март 150 10 0" a payment: year, month, base,
// additional, penalty.
void insert(Database& db, int client, const QStringList& lines)
{
    for (const QString& line : lines) {
        const QStringList f = line.split(u' ');
        // Only a leading "C" makes a charge; any other first field is stored as a payment, always
        // with the same payment date.
        const QString table = f[0] == u"C" ? QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, ?, ?)")
                                           : QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat) "
                                                            "VALUES (?, ?, ?, ?, ?, ?, '2011-01-05')");
        // The six values bind in placeholder order: client, year, month by name, then the three
        // amounts; for a payment the third amount lands in Ostatok.
        db.exec(table, {client, f[1].toInt(), f[2], f[3].toDouble(), f[4].toDouble(), f[5].toDouble()});
    }
}

// Produces the same shape as the expected strings, with amounts from toDisplay, so -50 reads
// "-50,00" with a comma and two decimals.
QString text(const Debts::Row& r)
{
    return QStringLiteral("%1 %2 %3 %4 %5").arg(r.period.year).arg(r.monthName, r.base.toDisplay(),
                                                                     r.extra.toDisplay(), r.penalty.toDisplay());
}

// Keeps the breakdown's row order, so every comparison also checks that rows come out in the
// expected order.
QStringList texts(const Debts::Breakdown& b)
{
    QStringList out;
    for (const Debts::Row& r : b.rows)
        out << text(r);
    return out;
}

// The work table as the documents read it: "select * FROM temp N Order by Godt, vtt".
QStringList workTable(DatabaseSession& s)
{
    // The table name comes from the session's login number, and rows are read back by godt then
    // Vtt, so the displayed rows must match the table's rows one for one and in the same order.
    Statement q(s.db(), QStringLiteral("SELECT godt, mest, Ost, Dopt, Penit, naznt FROM temp.%1 ORDER BY godt, Vtt")
                            .arg(Schema::loginTableName(s.loginNumber())));
    QStringList out;
    while (q.next())
        out << QStringLiteral("%1 %2 %3 %4 %5").arg(q.toInt(0)).arg(q.toString(1), q.toMoney(2).toDisplay(),
                                                                     q.toMoney(3).toDisplay(), q.toMoney(4).toDisplay());
    return out;
}

// One tariff with fee 100. Client 1 is connected from 2010-01-01, client 2 from 2011-03-01, client
// 3 has pod 0, and client 4 has Varopl 7, which matches no tariff row.
void makeOffice(Database& db)
{
    db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"));
    db.exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, DatPod, Varopl, pod) VALUES "
                           "(1, 'Иванов', 'Иван', 'Иванович', '2010-01-01', 1, 1),"
                           " (2, 'Петров', 'Пётр', 'Петрович', '2011-03-01', 1, 1),"
                           " (3, 'Сидоров', 'Сидор', 'Сидорович', '2010-01-01', 1, 0),"
                           " (4, 'Орлов', 'Олег', 'Олегович', '2010-01-01', 7, 1)"));
}
} // namespace

class TestDebts : public QObject {
    Q_OBJECT
private slots:
    void displayBreakdown_data();
    void displayBreakdown();
    void totalsAndWorkTable();
    void oldestDebtIsOpenedFirst();
    void monthAfterTheLatestPaid_data();
    void monthAfterTheLatestPaid();
    void lumpSumBreakdown_data();
    void lumpSumBreakdown();
};

void TestDebts::displayBreakdown_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("penaltyShown");
    QTest::addColumn<QStringList>("expected");
    // A month whose payments equal its charges leaves no row, whether it was paid at once or, as
    // in the next row, in 100 + 50.
    QTest::newRow("150 in one payment") << QStringList{u"C 2011 Март 150 0 0"_s, u"P 2011 Март 150 0 0"_s} << true
                                        << QStringList{};
    QTest::newRow("100 + 50") << QStringList{u"C 2011 Март 150 0 0"_s, u"P 2011 Март 100 0 0"_s, u"P 2011 Март 50 0 0"_s}
                              << true << QStringList{};
    // Amounts are paid minus charged: 100 paid against 150 base and 20 additional gives -50 and
    // -20, so a debt is negative.
    QTest::newRow("partly paid") << QStringList{u"C 2011 Март 150 20 0"_s, u"P 2011 Март 100 0 0"_s} << true
                                 << QStringList{u"2011 Март -50,00 -20,00 0,00"_s};
    // 100 + 80 paid against 150 charged gives +30; an overpaid month is a row with a positive
    // amount.
    QTest::newRow("overpaid") << QStringList{u"C 2011 Март 150 0 0"_s, u"P 2011 Март 100 0 0"_s, u"P 2011 Март 80 0 0"_s}
                              << true << QStringList{u"2011 Март 30,00 0,00 0,00"_s};
    QTest::newRow("payment without charge") << QStringList{u"P 2011 Апрель 70 5 1"_s} << true
                                            << QStringList{u"2011 Апрель 70,00 5,00 1,00"_s};
    // Two payments without a charge for April stay as two rows of 70 and 30 instead of one row of
    // 100.
    QTest::newRow("each payment without charge is a row")
        << QStringList{u"P 2011 Апрель 70 0 0"_s, u"P 2011 Апрель 30 0 0"_s} << true
        << QStringList{u"2011 Апрель 70,00 0,00 0,00"_s, u"2011 Апрель 30,00 0,00 0,00"_s};
    // A month charged zero and never paid has nothing to show.
    QTest::newRow("never charged, never paid") << QStringList{u"C 2011 Март 0 0 0"_s} << true << QStringList{};
    QTest::newRow("penalty owed, column shown")
        << QStringList{u"C 2011 Март 150 10 5"_s, u"P 2011 Март 150 10 0"_s} << true
        << QStringList{u"2011 Март 0,00 0,00 -5,00"_s};
    // With the penalty column hidden, a month whose only difference is an owed penalty of 5 drops
    // out of the breakdown altogether.
    QTest::newRow("penalty owed, column hidden")
        << QStringList{u"C 2011 Март 150 10 5"_s, u"P 2011 Март 150 10 0"_s} << false << QStringList{};
    // 0.1 + 0.2 against 0.3 must cancel to zero exactly, or a row of a fraction of a kopeck would
    // appear.
    QTest::newRow("kopecks add up exactly")
        << QStringList{u"C 2011 Март 0.3 0 0"_s, u"P 2011 Март 0.1 0 0"_s, u"P 2011 Март 0.2 0 0"_s} << true << QStringList{};
    // Charges are entered newest first; the rows must come out by year, then by calendar position
    // of the month name rather than alphabetically.
    QTest::newRow("years ascending, months in calendar order")
        << QStringList{u"C 2011 Февраль 100 0 0"_s, u"C 2011 Январь 100 0 0"_s, u"C 2010 Декабрь 100 0 0"_s, u"C 2010 Май 100 0 0"_s}
        << true
        << QStringList{u"2010 Май -100,00 0,00 0,00"_s, u"2010 Декабрь -100,00 0,00 0,00"_s,
                       u"2011 Январь -100,00 0,00 0,00"_s, u"2011 Февраль -100,00 0,00 0,00"_s};
}

void TestDebts::displayBreakdown()
{
    QFETCH(QStringList, entries);
    QFETCH(bool, penaltyShown);
    QFETCH(QStringList, expected);
    Workplace w;
    auto s = w.open(Clock2011);
    makeOffice(s->db());
    insert(s->db(), 1, entries);
    insert(s->db(), 2, {u"C 2011 Март 999 0 0"_s}); // another client's debt stays out
    // The breakdown is asked for client 1 only, with the penalty column shown or hidden as the
    // data row says.
    const Debts::Breakdown b = Debts::display(*s, 1, penaltyShown);
    QCOMPARE(texts(b), expected);
    // The breakdown also writes its rows to the work table, which must hold exactly what was
    // returned.
    QCOMPARE(workTable(*s), expected);
}

void TestDebts::totalsAndWorkTable()
{
    Workplace w;
    auto s = w.open(Clock2011);
    makeOffice(s->db());
    // January owes 50 base, 20 additional and 1.5 penalty; the May payment of 30 has no charge and
    // makes a row of +30.
    insert(s->db(), 1, {u"C 2011 Январь 100 20 1.5"_s, u"P 2011 Январь 50 0 0"_s, u"P 2011 Май 30 0 0"_s});
    // Every charge row gets this purpose, so January's row must carry it through to the breakdown
    // and the work table.
    s->db().exec(QStringLiteral("UPDATE Nach SET naznn = 'Ремонт'"));
    // A breakdown replaces the last one in the work table.
    Debts::display(*s, 2, true);
    const Debts::Breakdown b = Debts::display(*s, 1, true);
    // Base sums the rows: -50 + 30 = -20; additional is -20, penalty -1.5, and the total is -20 -
    // 20 - 1.5 = -41.5.
    QCOMPARE(b.base(), *Money::parse(QStringLiteral("-20")));
    QCOMPARE(b.extra(), *Money::parse(QStringLiteral("-20")));
    QCOMPARE(b.penalty(), *Money::parse(QStringLiteral("-1,5")));
    QCOMPARE(b.total(), *Money::parse(QStringLiteral("-41,5")));
    // The first row is January, the month that has a charge and hence a purpose.
    QCOMPARE(b.rows.front().purpose, QStringLiteral("Ремонт"));
    const QString table = Schema::loginTableName(s->loginNumber());
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT count(*) FROM temp.%1 WHERE Numert = 1").arg(table)).toInt(), 2);
    // Both counts are 2: every row left in the table belongs to client 1, so nothing from the
    // client 2 breakdown remains.
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT count(*) FROM temp.%1").arg(table)).toInt(), 2);
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT naznt FROM temp.%1 WHERE Vtt = 1").arg(table)).toString(),
             QStringLiteral("Ремонт"));
}

void TestDebts::oldestDebtIsOpenedFirst()
{
    Workplace w;
    auto s = w.open(Clock2011);
    makeOffice(s->db());
    // Entered out of order, with an overpaid month before both debts in the list.
    insert(s->db(), 1, {u"C 2011 Февраль 100 0 0"_s, u"C 2011 Январь 100 0 0"_s, u"C 2010 Декабрь 100 0 0"_s,
                        u"P 2010 Декабрь 120 0 0"_s});
    const Debts::Breakdown b = Debts::display(*s, 1, true);
    // The rows are December 2010 (+20, overpaid by 120 - 100), then January and February 2011
    // (-100 each).
    QCOMPARE(b.rows.size(), std::size_t(3));
    // Index 1 is January: December comes first in the list but is overpaid, so it is not a debt.
    QCOMPARE(b.oldestDebt(), std::optional<std::size_t>(1));
    // With a debt present, the cashier is sent to the oldest owed month.
    QCOMPARE(Debts::monthToPay(*s, b), (Period{2011, 1}));
    // Without a debt there is no oldest one.
    insert(s->db(), 1, {u"P 2011 Январь 100 0 0"_s, u"P 2011 Февраль 100 0 0"_s});
    // January and February are now paid in full, leaving only the overpaid December row, which is
    // not a debt.
    QCOMPARE(Debts::display(*s, 1, true).oldestDebt(), std::nullopt);
}

void TestDebts::monthAfterTheLatestPaid_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::newRow("after March comes April")
        << QStringList{u"C 2011 Март 100 0 0"_s, u"P 2011 Март 100 0 0"_s, u"P 2011 Январь 100 0 0"_s} << 2011 << 4;
    QTest::newRow("after December comes January")
        << QStringList{u"P 2011 Декабрь 100 0 0"_s, u"P 2010 Декабрь 100 0 0"_s} << 2012 << 1;
    // With no entries at all the answer is the clock's month, July 2011.
    QTest::newRow("never paid: this month") << QStringList{} << 2011 << 7;
}

void TestDebts::monthAfterTheLatestPaid()
{
    QFETCH(QStringList, entries);
    QFETCH(int, year);
    QFETCH(int, month);
    Workplace w;
    auto s = w.open(Clock2011);
    makeOffice(s->db());
    insert(s->db(), 1, entries);
    const Debts::Breakdown b = Debts::display(*s, 1, true);
    // Each row has no debt, so monthToPay must go by the payments rather than by an oldest debt.
    QCOMPARE(b.oldestDebt(), std::nullopt);
    QCOMPARE(Debts::monthToPay(*s, b), (Period{year, month}));
}

void TestDebts::lumpSumBreakdown_data()
{
    QTest::addColumn<int>("client");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("amount");
    // For client 2, 250 at the fee of 100 lists March, April and May, each at the whole -100 fee.
    // For client 1, January's 3 of penalty is ignored, February is overpaid, and March and April
    // are owed, so May follows April.
    QTest::addColumn<QStringList>("expected");
    // Connected in March 2011, nothing charged or paid: the months from the connection on at the fee.
    QTest::newRow("newly connected") << 2 << QStringList{} << u"250"_s
                                     << QStringList{u"2011 Март -100,00 0,00 0,00"_s, u"2011 Апрель -100,00 0,00 0,00"_s,
                                                    u"2011 Май -100,00 0,00 0,00"_s};
    // One payment of the base and additional fee settles a month whatever its penalty; the advance
    // starts after the latest owed month.
    QTest::newRow("only owed months, then in advance")
        << 1 << QStringList{u"C 2011 Январь 100 0 3"_s, u"P 2011 Январь 100 0 0"_s, u"C 2011 Февраль 100 0 0"_s,
                            u"P 2011 Февраль 120 0 0"_s, u"C 2011 Апрель 100 0 0"_s, u"C 2011 Март 100 0 0"_s}
        << u"100"_s << QStringList{u"2011 Март -100,00 0,00 0,00"_s, u"2011 Апрель -100,00 0,00 0,00"_s,
                                u"2011 Май -100,00 0,00 0,00"_s};
    // Client 3 has pod 0: only January's debt is listed, although 500 would cover more months.
    QTest::newRow("disconnected: no months in advance")
        << 3 << QStringList{u"C 2011 Январь 100 0 0"_s} << u"500"_s << QStringList{u"2011 Январь -100,00 0,00 0,00"_s};
    // Client 4's tariff number matches no tariff row, so the fee ahead is 0 and the list ends
    // after January's debt.
    QTest::newRow("fee 0 ends the advance") << 4 << QStringList{u"C 2011 Январь 100 0 0"_s} << u"500"_s
                                            << QStringList{u"2011 Январь -100,00 0,00 0,00"_s};
    // No debt: the earliest paid month first gets what it still lacks.
    QTest::newRow("additional fee of the first paid month")
        << 1 << QStringList{u"C 2011 Январь 100 30 0"_s, u"P 2011 Январь 100 30 0"_s, u"P 2011 Январь 0 -10 0"_s} << u"50"_s
        << QStringList{u"2011 Январь 0,00 -10,00 0,00"_s, u"2011 Февраль -100,00 0,00 0,00"_s};
}

void TestDebts::lumpSumBreakdown()
{
    QFETCH(int, client);
    QFETCH(QStringList, entries);
    QFETCH(QString, amount);
    QFETCH(QStringList, expected);
    Workplace w;
    auto s = w.open(Clock2011);
    makeOffice(s->db());
    insert(s->db(), client, entries);
    // Money::parse returns an optional that is dereferenced, so each amount in the data must
    // parse.
    const Debts::Breakdown b = Debts::lumpSum(*s, client, *Money::parse(amount));
    QCOMPARE(texts(b), expected);
    // A lump-sum breakdown fills the same work table as a display breakdown.
    QCOMPARE(workTable(*s), expected);
}

QTEST_GUILESS_MAIN(TestDebts)
#include "tst_debts.moc"
