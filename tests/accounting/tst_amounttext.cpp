// Texts made from amounts: kopecks, numbers in words, the display text and amounts in words.
#include "accounting/amounttext.h"
#include "common/operationscope.h"

#include <QTest>

using namespace AmountText;

// Each pair of slots follows the QTest data-driven pattern: the _data slot declares named columns
// and adds rows, and the slot of the same name fetches those columns by name and runs once per
// row, so a column name changed in one place must be changed in the other.
class TestAmountText : public QObject {
    Q_OBJECT
private slots:
    void kopecks_data();
    void kopecks();
    void numberInWords_data();
    void numberInWords();
    void displayOfText_data();
    void displayOfText();
    void displayOfMoney_data();
    void displayOfMoney();
    void amountInWordsAgrees_data();
    void amountInWordsAgrees();
    void eachRecordsItsOperation();
};

// The rows expect kop to return exactly two digits taken from the text after the comma. One digit
// is read as tens ("123,5" gives "50"), a third digit is dropped without rounding ("123,456" gives
// "45"), and the sign plays no part ("-3,05" gives "05").
void TestAmountText::kopecks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("two digits") << QStringLiteral("123,45") << QStringLiteral("45");
    QTest::newRow("one digit is tens") << QStringLiteral("123,5") << QStringLiteral("50");
    QTest::newRow("third digit cut, not rounded") << QStringLiteral("123,456") << QStringLiteral("45");
    // With no comma, or with nothing after it, the kopecks are "00".
    QTest::newRow("no comma") << QStringLiteral("123") << QStringLiteral("00");
    QTest::newRow("below a rouble") << QStringLiteral("0,5") << QStringLiteral("50");
    QTest::newRow("comma at the end") << QStringLiteral("123,") << QStringLiteral("00");
    // Only a comma separates kopecks here. A point is not recognised, so the whole text counts as
    // roubles.
    QTest::newRow("a point is no comma") << QStringLiteral("123.45") << QStringLiteral("00");
    QTest::newRow("negative") << QStringLiteral("-3,05") << QStringLiteral("05");
}

void TestAmountText::kopecks()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(kop(text), expected);
}

// The rows pin the word forms. Leading zeros are dropped, thousands take the feminine "одна" and
// "две", and the plural of each group word follows the number in front of it: 1 gives one form, 2
// to 4 a second, and 5 and up, 11 to 14 included, a third ("двадцать две тысячи" but "одиннадцать
// тысяч").
void TestAmountText::numberInWords_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("expected");
    // An empty string and any string of zeros give the word for zero rather than an empty result.
    QTest::newRow("empty") << QString() << QStringLiteral("ноль");
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("ноль");
    QTest::newRow("000") << QStringLiteral("000") << QStringLiteral("ноль");
    QTest::newRow("007") << QStringLiteral("007") << QStringLiteral("семь");
    QTest::newRow("1") << QStringLiteral("1") << QStringLiteral("один");
    QTest::newRow("12") << QStringLiteral("12") << QStringLiteral("двенадцать");
    QTest::newRow("21") << QStringLiteral("21") << QStringLiteral("двадцать один");
    QTest::newRow("302") << QStringLiteral("302") << QStringLiteral("триста два");
    QTest::newRow("1000") << QStringLiteral("1000") << QStringLiteral("одна тысяча");
    QTest::newRow("1001") << QStringLiteral("1001") << QStringLiteral("одна тысяча один");
    QTest::newRow("1012") << QStringLiteral("1012") << QStringLiteral("одна тысяча двенадцать");
    QTest::newRow("2000") << QStringLiteral("2000") << QStringLiteral("две тысячи");
    QTest::newRow("4000") << QStringLiteral("4000") << QStringLiteral("четыре тысячи");
    QTest::newRow("5000") << QStringLiteral("5000") << QStringLiteral("пять тысяч");
    QTest::newRow("11000") << QStringLiteral("11000") << QStringLiteral("одиннадцать тысяч");
    QTest::newRow("22000") << QStringLiteral("22000") << QStringLiteral("двадцать две тысячи");
    QTest::newRow("100000") << QStringLiteral("100000") << QStringLiteral("сто тысяч");
    QTest::newRow("1000000") << QStringLiteral("1000000") << QStringLiteral("один миллион");
    QTest::newRow("2000000") << QStringLiteral("2000000") << QStringLiteral("два миллиона");
    QTest::newRow("5000000") << QStringLiteral("5000000") << QStringLiteral("пять миллионов");
    QTest::newRow("11000000") << QStringLiteral("11000000") << QStringLiteral("одиннадцать миллионов");
    // A group of three zeros is skipped entirely, so "3004005" names only the millions, the
    // thousands and the units.
    QTest::newRow("3004005") << QStringLiteral("3004005") << QStringLiteral("три миллиона четыре тысячи пять");
    QTest::newRow("1000001000") << QStringLiteral("1000001000") << QStringLiteral("один миллиард одна тысяча");
    // Twenty-one digits split from the right into seven groups of three,
    // 123|456|789|012|345|678|901, and the highest group is named as quintillions. This is the
    // longest input that is spelled out.
    QTest::newRow("21 digits") << QStringLiteral("123456789012345678901")
                               << QStringLiteral("сто двадцать три квинтиллиона четыреста пятьдесят шесть квадриллионов "
                                                 "семьсот восемьдесят девять триллионов двенадцать миллиардов триста "
                                                 "сорок пять миллионов шестьсот семьдесят восемь тысяч девятьсот один");
    QTest::newRow("one quintillion") << QStringLiteral("1000000000000000000") << QStringLiteral("один квинтиллион");
    // One digit more than twenty-one returns this fixed error text instead of words.
    QTest::newRow("22 digits") << QStringLiteral("1000000000000000000000") << QStringLiteral("Value is too large");
    // A non-digit character gives a null QString, which is distinct from the error text for
    // length.
    QTest::newRow("not digits") << QStringLiteral("12a") << QString();
}

void TestAmountText::numberInWords()
{
    QFETCH(QString, digits);
    QFETCH(QString, expected);
    QCOMPARE(intToWords(digits), expected);
}

// These rows expect curtost on text to round once to two decimals, half away from zero, and to
// write a comma. It accepts either a comma or a point, an exponent, and blanks between digit
// groups, and it returns a null QString for anything it cannot read.
void TestAmountText::displayOfText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("float noise up") << QStringLiteral("149.99999999") << QStringLiteral("150,00");
    QTest::newRow("four decimals up") << QStringLiteral("149,9999") << QStringLiteral("150,00");
    // Rounding the text to four decimals first would make 149,9950 and then 150,00.
    QTest::newRow("no double rounding") << QStringLiteral("149,99499") << QStringLiteral("149,99");
    QTest::newRow("whole") << QStringLiteral("150") << QStringLiteral("150,00");
    QTest::newRow("one decimal") << QStringLiteral("150,5") << QStringLiteral("150,50");
    QTest::newRow("half kopeck up") << QStringLiteral("0,005") << QStringLiteral("0,01");
    QTest::newRow("under half") << QStringLiteral("0,00499999") << QStringLiteral("0,00");
    QTest::newRow("negative half away from zero") << QStringLiteral("-0,005") << QStringLiteral("-0,01");
    // -0,004 rounds to zero, and the result carries no minus sign, so "-0,00" never appears in
    // these rows.
    QTest::newRow("negative to zero has no sign") << QStringLiteral("-0,004") << QStringLiteral("0,00");
    QTest::newRow("negative") << QStringLiteral("-12,345") << QStringLiteral("-12,35");
    // Rounding 9,995 up carries into the roubles: 9,99 plus one kopeck gives 10,00.
    QTest::newRow("carry into roubles") << QStringLiteral("9,995") << QStringLiteral("10,00");
    QTest::newRow("leading point") << QStringLiteral(".5") << QStringLiteral("0,50");
    QTest::newRow("exponent up") << QStringLiteral("1,5E2") << QStringLiteral("150,00");
    QTest::newRow("exponent down") << QStringLiteral("9.999E-3") << QStringLiteral("0,01");
    QTest::newRow("tiny") << QStringLiteral("4.9e-15") << QStringLiteral("0,00");
    QTest::newRow("grouped by blanks") << QStringLiteral("1 234,567") << QStringLiteral("1234,57");
    // The integer part here lies beyond the range of qint64, yet the row still expects the half
    // kopeck to carry through all twenty digits.
    QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999,995")
                                    << QStringLiteral("100000000000000000000,00");
    QTest::newRow("word") << QStringLiteral("abc") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("two commas") << QStringLiteral("1,2,3") << QString();
}

void TestAmountText::displayOfText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(curtost(text), expected);
}

// A unit is a ten-thousandth of a rouble, as the rows show: 1500000 units is 150,0000, shown as
// "150,00", and 1234567 units is 123,4567, shown as "123,46". 50 units is 0,0050, exactly half a
// kopeck, and rounds away from zero.
void TestAmountText::displayOfMoney_data()
{
    QTest::addColumn<qint64>("units");
    QTest::addColumn<QString>("expected");
    QTest::newRow("whole") << qint64(1500000) << QStringLiteral("150,00");
    QTest::newRow("four decimals") << qint64(1234567) << QStringLiteral("123,46");
    QTest::newRow("half kopeck") << qint64(50) << QStringLiteral("0,01");
    QTest::newRow("negative half kopeck") << qint64(-50) << QStringLiteral("-0,01");
    // -49 units is -0,0049, which is below half a kopeck, so it shows as an unsigned "0,00".
    QTest::newRow("negative below half") << qint64(-49) << QStringLiteral("0,00");
    QTest::newRow("large") << qint64(123456789012345) << QStringLiteral("12345678901,23");
}

void TestAmountText::displayOfMoney()
{
    QFETCH(qint64, units);
    QFETCH(QString, expected);
    const Money amount = Money::fromUnits(units);
    const QString shown = curtost(amount);
    QCOMPARE(shown, expected);
    // What callers do with it: read it back, take its kopecks, split it at the comma.
    QCOMPARE(Money::parse(shown), std::optional<Money>(amount.roundedToKopecks()));
    // In each row the display has exactly two digits after its comma, so kop of the display equals
    // the part after the comma.
    QCOMPARE(kop(shown), shown.section(u',', 1));
    // The text overload applied to the amount's SQL text must give the same display as the Money
    // overload.
    QCOMPARE(curtost(amount.toSqlText()), shown);
}

// The rouble word must agree with the number: "рубль" after 21, "рубля" after 2, "рублей" after
// 11, 112 and 150. The kopecks stay as two digits with the matching form of their word. A negative
// amount is prefixed with "минус", and 0,995 is rounded up to one rouble before it is spelled.
void TestAmountText::amountInWordsAgrees_data()
{
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("expected");
    QTest::newRow("150,50") << QStringLiteral("150,50") << QStringLiteral("сто пятьдесят рублей 50 копеек");
    QTest::newRow("21,01") << QStringLiteral("21,01") << QStringLiteral("двадцать один рубль 01 копейка");
    QTest::newRow("2,22") << QStringLiteral("2,22") << QStringLiteral("два рубля 22 копейки");
    QTest::newRow("11,11") << QStringLiteral("11,11") << QStringLiteral("одиннадцать рублей 11 копеек");
    QTest::newRow("112,14") << QStringLiteral("112,14") << QStringLiteral("сто двенадцать рублей 14 копеек");
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("ноль рублей 00 копеек");
    QTest::newRow("1000") << QStringLiteral("1000") << QStringLiteral("одна тысяча рублей 00 копеек");
    QTest::newRow("2000000,03") << QStringLiteral("2000000,03") << QStringLiteral("два миллиона рублей 03 копейки");
    QTest::newRow("rounded up to a rouble") << QStringLiteral("0,995") << QStringLiteral("один рубль 00 копеек");
    QTest::newRow("negative") << QStringLiteral("-5") << QStringLiteral("минус пять рублей 00 копеек");
}

void TestAmountText::amountInWordsAgrees()
{
    QFETCH(QString, amount);
    QFETCH(QString, expected);
    // The parse result is dereferenced without a check, so every amount in the table must be text
    // that Money::parse accepts.
    QCOMPARE(amountInWords(*Money::parse(amount)), expected);
}

// Each call should leave its label in OperationScope::previous(). The results of the calls are not
// checked here.
void TestAmountText::eachRecordsItsOperation()
{
    kop(QStringLiteral("1,5"));
    // The kop label includes its argument text.
    QCOMPARE(OperationScope::previous(), QStringLiteral("kop 1,5"));
    intToWords(QStringLiteral("21"));
    QCOMPARE(OperationScope::previous(), QStringLiteral("IntToWords 21"));
    shortNum(5, 1);
    // The shortNum label is the bare name, without its arguments.
    QCOMPARE(OperationScope::previous(), QStringLiteral("ShortNum"));
}

// Creates a QCoreApplication with no GUI and runs every private slot in order of declaration.
QTEST_GUILESS_MAIN(TestAmountText)
#include "tst_amounttext.moc"
