// Whole numbers in Russian words, compared with an independent implementation (num2words of
// Python) over every number up to a million, random numbers up to a trillion and every boundary
// between groups of three digits.
#include "accounting/amounttext.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

class TestIntToWords : public QObject {
    Q_OBJECT
private slots:
    void agreesWithNum2words();
};

void TestIntToWords::agreesWithNum2words()
{
    QList<qint64> numbers;
    for (qint64 n = 0; n <= 1000000; ++n)
        numbers << n;
    QRandomGenerator random(2012);
    for (int i = 0; i < 100000; ++i)
        numbers << qint64(random.bounded(quint64(1000000000000ULL) + 1));
    // Each power of ten up to 10^12, its neighbours, and the group boundaries with every leading digit.
    qint64 power = 1;
    for (int k = 0; k <= 12; ++k, power *= 10)
        for (qint64 lead = 1; lead <= 9; ++lead)
            for (qint64 d : {-1, 0, 1})
                if (lead * power + d >= 0 && lead * power + d <= 1000000000000LL)
                    numbers << lead * power + d;

    QByteArray input;
    input.reserve(numbers.size() * 10);
    for (qint64 n : numbers)
        input += QByteArray::number(n) + '\n';
    QProcess python;
    python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s, u"import sys\nfrom num2words import num2words\n"
                           "sys.stdout.write(''.join(num2words(int(l), lang='ru') + '\\n' for l in sys.stdin))"_s});
    QVERIFY(python.waitForStarted());
    python.write(input);
    python.closeWriteChannel();
    QVERIFY(python.waitForFinished(280000));
    QCOMPARE(python.exitCode(), 0);
    const QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(expected.size(), numbers.size());

    QStringList wrong;
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        const QString ours = AmountText::intToWords(QString::number(numbers.at(i))).simplified();
        if (ours != expected.at(i) && wrong.size() < 20)
            wrong << QString::number(numbers.at(i)) + u": "_s + ours + u" / "_s + expected.at(i);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestIntToWords)
#include "tst_inttowords.moc"
