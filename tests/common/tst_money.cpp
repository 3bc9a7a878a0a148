// Amounts are exact to the ten-thousandth and shown to the kopeck.
#include "common/money.h"

#include <QTest>

class TestMoney : public QObject {
    Q_OBJECT
private slots:
    void parseAndShow_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qlonglong>("units");
        QTest::addColumn<QString>("shown");
        // Amounts are held in ten-thousandths of a ruble, so 12,50 is 125000 units.
        QTest::newRow("comma") << QStringLiteral("12,50") << true << 125000LL << QStringLiteral("12,50");
        QTest::newRow("point") << QStringLiteral("12.5") << true << 125000LL << QStringLiteral("12,50");
        QTest::newRow("negative") << QStringLiteral("-50") << true << -500000LL << QStringLiteral("-50,00");
        // Blanks inside the number are dropped: " 1 234,56 " gives 12345600 units, shown without
        // the thousands gap.
        QTest::newRow("blanks") << QStringLiteral(" 1 234,56 ") << true << 12345600LL << QStringLiteral("1234,56");
        // Four decimals are kept exactly, but the display rounds to kopecks: 49 units shows as
        // 0,00.
        QTest::newRow("four decimals") << QStringLiteral("0,0049") << true << 49LL << QStringLiteral("0,00");
        // Half a kopeck rounds away from zero on display: -50 units shows as -0,01.
        QTest::newRow("half kopeck rounds away") << QStringLiteral("-0,005") << true << -50LL << QStringLiteral("-0,01");
        // Only a fifth decimal is rounded on parsing: 1,00005 gives 10001 units.
        QTest::newRow("fifth decimal rounds") << QStringLiteral("1,00005") << true << 10001LL << QStringLiteral("1,00");
        QTest::newRow("only fraction") << QStringLiteral(",5") << true << 5000LL << QStringLiteral("0,50");
        QTest::newRow("double minus") << QStringLiteral("--5") << false << 0LL << QString();
        QTest::newRow("letters") << QStringLiteral("12р") << false << 0LL << QString();
        QTest::newRow("two separators") << QStringLiteral("1,2,3") << false << 0LL << QString();
        QTest::newRow("empty") << QString() << false << 0LL << QString();
        QTest::newRow("lone minus") << QStringLiteral("-") << false << 0LL << QString();
    }
    void parseAndShow()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qlonglong, units);
        QFETCH(QString, shown);
        const auto m = Money::parse(text);
        QCOMPARE(m.has_value(), valid);
        if (valid) {
            QCOMPARE(qlonglong(m->units()), units);
            QCOMPARE(m->toDisplay(), shown);
            // Parsing the SQL text again must give back the same value.
            QCOMPARE(Money::parse(m->toSqlText()), m); // what is written can be read back
        }
    }

    void databaseValuesRoundToFourDecimals()
    {
        // 0.1 + 0.2 as a double is not exactly 0.3, but rounding to four decimals gives 3000
        // units, the same as parsing "0.3".
        QCOMPARE(Money::fromDb(QVariant(0.1 + 0.2)), *Money::parse(QStringLiteral("0.3")));
        // An integer from the database is read as rubles: 150 gives 15000 kopecks.
        QCOMPARE(Money::fromDb(QVariant(150)), Money::fromKopecks(15000));
        QCOMPARE(Money::fromDb(QVariant(QStringLiteral("99,99"))), Money::fromKopecks(9999));
        QCOMPARE(Money::fromDb(QVariant()), Money());
        // -0.00004 rounds to zero units at four decimals.
        QVERIFY(Money::fromDb(QVariant(-0.00004)).isZero());
    }

    void sumsAreExact()
    {
        Money total;
        // Adding 0.01 a thousand times as doubles would drift; here each value is rounded to units
        // first, so the total is exactly 10,00.
        for (int i = 0; i < 1000; ++i)
            total += Money::fromDb(QVariant(0.01));
        QCOMPARE(total, Money::fromKopecks(1000));
        QCOMPARE(total.toDisplay(), QStringLiteral("10,00"));
    }
};

QTEST_GUILESS_MAIN(TestMoney)
#include "tst_money.moc"
