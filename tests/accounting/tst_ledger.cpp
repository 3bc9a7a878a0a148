// Reading a client's charges and payments of a month, and the lateness rule every penalty uses.
#include "accounting/ledger.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;

namespace {
// Dereferences the parsed optional, so only amounts that parse may be given; both comma and point
// are accepted, as the data rows show.
Money rub(const QString& text) { return *Money::parse(text); }
} // namespace

class TestLedger : public QObject {
    Q_OBJECT
private slots:
    void penalty_data();
    void penalty();
    void dueDates();
    void monthOfAClient();
    void summedColumnsReadOnceWhileAScopeLives();
};

void TestLedger::penalty_data()
{
    QTest::addColumn<QString>("due");
    QTest::addColumn<QString>("paid");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    // Due on the 10th, paid on the 12th: two days after, three days counted.
    QTest::newRow("two days after") << "2011-03-10" << "2011-03-12" << "0,1" << "300" << "0.9";
    // The due day itself counts as one day: 1 × 0.1 × 300 / 100 = 0.3, the same formula that gives
    // 3 × 0.1 × 300 / 100 = 0.9 above.
    QTest::newRow("the due day itself") << "2011-03-10" << "2011-03-10" << "0,1" << "300" << "0.3";
    // 1 × 0.05 × 150 / 100 = 0.075, kept to four decimals.
    QTest::newRow("rate with a point") << "2011-03-10" << "2011-03-10" << "0.05" << "150" << "0.075";
    // 1 × 0.07 × 0.33 / 100 = 0.000231: rounded to four decimals.
    QTest::newRow("rounded to four decimals") << "2011-03-10" << "2011-03-10" << "0,07" << "0,33" << "0.0002";
    // 31 December to 30 January is 30 days after the due date, so 31 days are counted: 31 × 1 ×
    // 100 / 100 = 31.
    QTest::newRow("across a year") << "2010-12-31" << "2011-01-30" << "1" << "100" << "31";
    // A rate that does not parse gives no penalty at all, whatever the lateness.
    QTest::newRow("no rate") << "2011-03-10" << "2011-04-10" << "abc" << "100" << "0";
}

void TestLedger::penalty()
{
    QFETCH(QString, due);
    QFETCH(QString, paid);
    QFETCH(QString, rate);
    QFETCH(QString, base);
    QFETCH(QString, expected);
    // Dates come from ISO text; the rate is passed on as text and parsed by the penalty itself.
    const int days = Lateness::daysLate(QDate::fromString(due, Qt::ISODate), QDate::fromString(paid, Qt::ISODate));
    QCOMPARE(Lateness::penalty(days, rate, rub(base)), rub(expected));
}

void TestLedger::dueDates()
{
    // A month's due date falls in the next month on the given day, so December 2010 with day 10
    // gives 10 January 2011.
    QCOMPARE(Lateness::dueDateFor(Period{2010, 12}, 10), QDate(2011, 1, 10));
    QCOMPARE(Lateness::dueDateFor(Period{2011, 1}, 28), QDate(2011, 2, 28));
    // February 2011 has no 31st, so no date is returned instead of one moved to another day.
    QCOMPARE(Lateness::dueDateIn(Period{2011, 2}, 31), std::nullopt);
    // Both previous and next cross the year boundary.
    QCOMPARE(Ledger::previous(Period{2011, 1}), (Period{2010, 12}));
    QCOMPARE(Ledger::next(Period{2010, 12}), (Period{2011, 1}));
}

void TestLedger::monthOfAClient()
{
    QTemporaryDir dir;
    auto db = createDatabase(dir.path());
    db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartira) "
                            "VALUES (1, 'Петров', 'Пётр', 'Петрович', 'Ленина', '5', '12')"));
    db->exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2011, 'Март', 150, 20, 0.1)"));
    db->exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Апрель', 150)"));
    // A NULL penalty and, on the next lines, omitted columns must read as zero.
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Март', 0.1, 5, NULL)"));
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2011, 'Март', 0.2)"));
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2011, 'Апрель', 99)"));

    // Only March's two payments are returned; April's 99 is left out.
    const auto march = Ledger::payments(*db, 1, Period{2011, 3});
    QCOMPARE(march.size(), std::size_t(2));
    QCOMPARE(march.front().base, rub(QStringLiteral("0,2"))); // entered last comes first
    // Without a period, every payment of the client is returned.
    QCOMPARE(Ledger::payments(*db, 1).size(), std::size_t(3));

    const MonthAmounts paid = Ledger::paid(*db, 1, Period{2011, 3});
    QCOMPARE(paid.base, rub(QStringLiteral("0,3"))); // 0.1 + 0.2 exactly
    QCOMPARE(paid.extra, rub(QStringLiteral("5")));
    // Owed is charged minus paid, column by column: 150 - 0.3 = 149.7 base, and 0.1 - 0 penalty,
    // since the NULL reads as 0.
    const MonthAmounts owed = Ledger::charged(*db, 1, Period{2011, 3}) - paid;
    QCOMPARE(owed.base, rub(QStringLiteral("149,7")));
    QCOMPARE(owed.penalty, rub(QStringLiteral("0,1")));
    // A month without charges sums to zero instead of failing.
    QCOMPARE(Ledger::charged(*db, 1, Period{2011, 5}).total(), Money{});
    // The name is surname, first name, patronymic, street, house and flat, joined by blanks; an
    // unknown client gives an empty string.
    QCOMPARE(Ledger::journalName(*db, 1), QStringLiteral("Петров Пётр Петрович Ленина 5 12"));
    QCOMPARE(Ledger::journalName(*db, 2), QString());
}

// A pass over many clients reads the summed custom columns once; rows read inside it are the
// rows read outside, and a column added after it is seen again.
void TestLedger::summedColumnsReadOnceWhileAScopeLives()
{
    QTemporaryDir dir;
    auto db = createDatabase(dir.path());
    // Adds a real column to Nach and registers it in Pola as a summed money field, so charge rows
    // carry it in custom.
    const auto addSummed = [&](const QString& name) {
        db->exec(QStringLiteral("ALTER TABLE Nach ADD COLUMN %1 NUMERIC").arg(name));
        db->exec(QStringLiteral("INSERT INTO Pola (tabl, name, tip, sum) VALUES ('Nach', ?, 'money', 1)"), {name});
    };
    addSummed(QStringLiteral("Usl"));
    db->exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Usl) VALUES (1, 2011, 'Март', 150, 4.25)"));
    const QStringList outside = Ledger::charges(*db, 1).front().custom.keys();
    {
        // While this scope lives, the summed columns are read once; both passes must still see the
        // same keys and value as the read made outside it.
        const Ledger::FieldsOnce once;
        for (int pass = 0; pass < 2; ++pass) {
            const auto rows = Ledger::charges(*db, 1);
            QCOMPARE(rows.front().custom.keys(), outside);
            QCOMPARE(rows.front().custom.value(QStringLiteral("Usl")), rub(QStringLiteral("4,25")));
        }
    }
    // The first scope has ended, so the new column must be picked up by the next read.
    addSummed(QStringLiteral("Usl2"));
    QCOMPARE(Ledger::charges(*db, 1).front().custom.size(), 2);
    // A new scope starts with the current columns, so it sees both.
    const Ledger::FieldsOnce again;
    QCOMPARE(Ledger::charges(*db, 1).front().custom.size(), 2);
}

QTEST_GUILESS_MAIN(TestLedger)
#include "tst_ledger.moc"
