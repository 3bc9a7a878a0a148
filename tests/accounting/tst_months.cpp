// Month names and the month-number texts of older data, with their odd corners.
#include "accounting/months.h"
#include "common/operationscope.h"

#include <QTest>

class TestMonths : public QObject {
    Q_OBJECT
private slots:
    void everyMonthBothWays_data();
    void everyMonthBothWays();
    void nameToNumberOutsideTheList_data();
    void nameToNumberOutsideTheList();
    void numberToNameOutsideTheList_data();
    void numberToNameOutsideTheList();
    void conversionsNameThemselvesInTheTrail();
};

// Builds one row per month 1 to 12, taking both the row tag and the expected name from index m - 1
// of the same array, so the row "Март" carries 3 and "Март".
void TestMonths::everyMonthBothWays_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("name");
    const char* names[] = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь",
                           "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    for (int m = 1; m <= 12; ++m)
        QTest::newRow(names[m - 1]) << m << QString::fromUtf8(names[m - 1]);
}

// Checks each month both ways: name() and number() directly, nummes() to the zero-padded two-digit
// text (3 gives "03"), and unnummes() back from "03" and from the single digit "3".
void TestMonths::everyMonthBothWays()
{
    QFETCH(int, month);
    QFETCH(QString, name);
    const QString twoDigits = QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
    QCOMPARE(Months::name(month), name);
    QCOMPARE(Months::number(name), month);
    // The message is preset to "stale" so that the isEmpty check proves a successful call clears
    // it rather than leaving it as it was.
    QString message = QStringLiteral("stale");
    QCOMPARE(Months::nummes(name, &message), twoDigits);
    QVERIFY(message.isEmpty());
    message = QStringLiteral("stale");
    QCOMPARE(Months::unnummes(twoDigits, &message), name);
    QVERIFY(message.isEmpty());
    QCOMPARE(Months::unnummes(QString::number(month)), name);
}

// Each row differs from a listed name only by case, a trailing blank, a Latin letter that looks
// Cyrillic, a digit or emptiness; every one must miss the list.
void TestMonths::nameToNumberOutsideTheList_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << QStringLiteral("март");
    QTest::newRow("upper case") << QStringLiteral("МАРТ");
    QTest::newRow("trailing blank") << QStringLiteral("Март ");
    QTest::newRow("Latin look-alike") << QStringLiteral("Mapт");
    QTest::newRow("number") << QStringLiteral("3");
    QTest::newRow("empty") << QString();
}

// An unlisted name gives number() 0, while nummes() falls back to "01" and writes the nonstandard
// prefix followed by the name, which nonstandardMessage(name) must reproduce exactly.
void TestMonths::nameToNumberOutsideTheList()
{
    QFETCH(QString, name);
    QCOMPARE(Months::number(name), 0);
    QString message;
    QCOMPARE(Months::nummes(name, &message), QStringLiteral("01"));
    QCOMPARE(message, QStringLiteral("Нестандартное название месяца ") + name);
    QCOMPARE(Months::nonstandardMessage(name), message);
}

// Only "0" and "-1" step back to December and November without a message. "00", "003", " 3" and
// "-2" are refused even though they read as numbers. Every refused text yields the text "13" with
// a message naming the input.
void TestMonths::numberToNameOutsideTheList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("nonstandard");
    QTest::newRow("0 steps back to December") << QStringLiteral("0") << QStringLiteral("Декабрь") << false;
    QTest::newRow("-1 steps back to November") << QStringLiteral("-1") << QStringLiteral("Ноябрь") << false;
    QTest::newRow("13") << QStringLiteral("13") << QStringLiteral("13") << true;
    QTest::newRow("00") << QStringLiteral("00") << QStringLiteral("13") << true;
    QTest::newRow("-2") << QStringLiteral("-2") << QStringLiteral("13") << true;
    QTest::newRow("leading blank") << QStringLiteral(" 3") << QStringLiteral("13") << true;
    QTest::newRow("three digits") << QStringLiteral("003") << QStringLiteral("13") << true;
    QTest::newRow("a name") << QStringLiteral("Март") << QStringLiteral("13") << true;
    QTest::newRow("empty") << QString() << QStringLiteral("13") << true;
}

// The message starts as "stale" and must come back empty for accepted text, or equal the prefix
// plus the original text.
void TestMonths::numberToNameOutsideTheList()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(bool, nonstandard);
    QString message = QStringLiteral("stale");
    QCOMPARE(Months::unnummes(text, &message), result);
    QCOMPARE(message, nonstandard ? QStringLiteral("Нестандартное название месяца ") + text : QString());
}

// Each conversion opens its own scope labelled with its name and argument. When it returns,
// previous() holds that label and current() is the enclosing "caller" again, which shows the inner
// scope is closed on return.
void TestMonths::conversionsNameThemselvesInTheTrail()
{
    OperationScope outer(QStringLiteral("caller"));
    Months::nummes(QStringLiteral("Май"));
    QCOMPARE(OperationScope::previous(), QStringLiteral("nummes Май"));
    QCOMPARE(OperationScope::current(), QStringLiteral("caller"));
    Months::unnummes(QStringLiteral("-1"));
    QCOMPARE(OperationScope::previous(), QStringLiteral("unnummes -1"));
}

QTEST_GUILESS_MAIN(TestMonths)
#include "tst_months.moc"
