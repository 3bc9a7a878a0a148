// tarvena-cli tariff and fee: the tariff list kept from a script, with the refusals of the windows.
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

#include <memory>
#include <vector>

using namespace TestSupport;

class TestCliTariff : public QObject {
    Q_OBJECT
private slots:
    void init();
    void addRaiseListAndFee();
    void refusalsStoreNothing_data();
    void refusalsStoreNothing();
    void concurrentAddsKeepOneTariffPerNumber();
    void feeUsageIsGivenOnce_data();
    void feeUsageIsGivenOnce();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{QStringLiteral("--home"), m_home} + args); }
    QString list() { return cli({QStringLiteral("tariff"), QStringLiteral("list")}).out; }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliTariff::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({QStringLiteral("init")}).code, 0);
    // Every test starts from here, because QTest runs init before each test function; a failed
    // "init" stops the test before any tariff command runs.
    const CliRun first = cli({QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--fee"), QStringLiteral("150,50"),
                              QStringLiteral("--name"), QStringLiteral("Базовый")});
    QCOMPARE(first.code, 0);
    // Each test therefore starts with exactly one tariff, number 1 at 150,50, named "Базовый", in
    // a fresh folder.
    QCOMPARE(first.out, QStringLiteral("1\n")); // the number proposed to the first tariff
}

void TestCliTariff::addRaiseListAndFee()
{
    // Number 7 is given explicitly, and its fee uses a point as the separator; the list below
    // shows it with a comma as 99,90.
    QCOMPARE(cli({QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--num"), QStringLiteral("7"),
                  QStringLiteral("--fee"), QStringLiteral("99.9")})
                 .code,
             0);
    // The raise changes tariff 1 to 200 from March 2026 on, while its base fee stays 150,50.
    const CliRun raise = cli({QStringLiteral("tariff"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("--month"),
                              QStringLiteral("Март"), QStringLiteral("--year"), QStringLiteral("2026"), QStringLiteral("--fee"),
                              QStringLiteral("200")});
    QCOMPARE(raise.code, 0);
    // Each row holds the number, the fee, the name, the raise month, the raise year and the raised
    // fee, separated by tabs; tariff 7 has no name and no raise, so four empty fields follow its
    // fee.
    QCOMPARE(list(), QStringLiteral("1\t150,50\tБазовый\tМарт\t2026\t200,00\n"
                                    "7\t99,90\t\t\t\t\n"));

    // Returns the trimmed output on success and "exit N" otherwise, so a refused call still
    // compares as a plain string.
    const auto fee = [this](const char* month, const char* year) {
        const CliRun r = cli({QStringLiteral("fee"), QStringLiteral("--tariff"), QStringLiteral("1"), QStringLiteral("--month"),
                              QString::fromUtf8(month), QStringLiteral("--year"), QString::fromLatin1(year)});
        return r.code == 0 ? r.out.trimmed() : QStringLiteral("exit %1").arg(r.code);
    };
    // February 2026 is before the raise month, so the base fee applies; March 2026 and any later
    // month, such as January 2027, give the raised fee.
    QCOMPARE(fee("Февраль", "2026"), QStringLiteral("150,50"));
    QCOMPARE(fee("Март", "2026"), QStringLiteral("200,00"));
    QCOMPARE(fee("Январь", "2027"), QStringLiteral("200,00"));
    // The month name is matched exactly, so a lower-case "март" is a usage error with code 2
    // rather than a refusal with code 1.
    QCOMPARE(fee("март", "2026"), QStringLiteral("exit 2"));

    // Without "--yes" the unraise would not run; once the raise is removed, March 2026 falls back
    // to the base fee.
    QCOMPARE(cli({QStringLiteral("tariff"), QStringLiteral("unraise"), QStringLiteral("1"), QStringLiteral("--yes")}).code, 0);
    QCOMPARE(fee("Март", "2026"), QStringLiteral("150,50"));
}

void TestCliTariff::refusalsStoreNothing_data()
{
    // Each row holds the arguments of one refused command and a fragment its standard error must
    // contain.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("fee a word") << QStringList{QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--num"),
                                               QStringLiteral("8"), QStringLiteral("--fee"), QStringLiteral("abc")}
                                << QStringLiteral("Вы неправильно ввели размер абонентской платы!");
    QTest::newRow("number taken") << QStringList{QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--num"),
                                                 QStringLiteral("1"), QStringLiteral("--fee"), QStringLiteral("5")}
                                  << QStringLiteral("Такой вариант тарифа уже существует");
    QTest::newRow("edit a bad fee") << QStringList{QStringLiteral("tariff"), QStringLiteral("edit"), QStringLiteral("1"),
                                                   QStringLiteral("--fee"), QStringLiteral("1,2,3")}
                                    << QStringLiteral("Вы неправильно ввели размер абонентской платы!");
    QTest::newRow("delete without --yes") << QStringList{QStringLiteral("tariff"), QStringLiteral("delete"), QStringLiteral("1")}
                                          << QStringLiteral("Вы точно хотите удалить тариф номер 1?");
    // Only the start of the message is checked, so the test does not depend on the upper year
    // bound the program prints.
    QTest::newRow("year beyond the chooser")
        << QStringList{QStringLiteral("tariff"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("--month"),
                       QStringLiteral("Май"), QStringLiteral("--year"), QStringLiteral("2999"), QStringLiteral("--fee"),
                       QStringLiteral("10")}
        << QStringLiteral("Год должен быть от 1990 до");
    // Builds "tariff add --num N --fee F" for the rows below.
    const auto add = [](const char* number, const char* fee) {
        return QStringList{QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--num"), QString::fromUtf8(number),
                           QStringLiteral("--fee"), QString::fromUtf8(fee)};
    };
    const QString wrongFee = QStringLiteral("Вы неправильно ввели размер абонентской платы!");
    const QString wrongNumber = QStringLiteral("Вы неправильно ввели номер тарифа!");
    // The fee must be non-negative and a whole number of kopecks: "0,00001" and "10.005" are both
    // refused, even though they are valid numbers.
    QTest::newRow("negative fee") << add("8", "-5") << wrongFee;
    QTest::newRow("fee below a kopeck") << add("8", "0,00001") << wrongFee;
    QTest::newRow("fee in tenths of a kopeck") << add("8", "10.005") << wrongFee;
    // A wrong number gets its own message: 0 and negative numbers are refused just as a bad fee
    // is.
    QTest::newRow("number 0") << add("0", "5") << wrongNumber;
    QTest::newRow("negative number") << add("-1", "5") << wrongNumber;
    // A raise is held to the same fee rule as an add.
    QTest::newRow("raise to a negative fee")
        << QStringList{QStringLiteral("tariff"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("--month"),
                       QStringLiteral("Май"), QStringLiteral("--year"), QStringLiteral("2026"), QStringLiteral("--fee"),
                       QStringLiteral("-1")}
        << wrongFee;
}

void TestCliTariff::concurrentAddsKeepOneTariffPerNumber()
{
    // Several scripts adding the same number at the same moment: exactly one of them stores it,
    // the others are refused, in every round.
    constexpr int Rounds = 15;
    // All writers are started before any of them is awaited, so their adds of one number overlap
    // in time.
    constexpr int Writers = 5;
    for (int round = 0; round < Rounds; ++round) {
        // Each round uses a fresh number (100, 101, …, 114), so rounds never collide with each
        // other or with tariff 1.
        const QString number = QString::number(100 + round);
        std::vector<std::unique_ptr<QProcess>> writers;
        for (int w = 0; w < Writers; ++w) {
            auto p = std::make_unique<QProcess>();
            p->start(program("TARVENA_CLI"), {QStringLiteral("--home"), m_home, QStringLiteral("tariff"), QStringLiteral("add"),
                                              QStringLiteral("--num"), number, QStringLiteral("--fee"), QStringLiteral("1")});
            writers.push_back(std::move(p));
        }
        int stored = 0;
        for (auto& p : writers) {
            // Each writer gets up to two minutes to finish, which leaves room for waiting on a
            // locked database.
            QVERIFY(p->waitForFinished(120000));
            const QString err = QString::fromUtf8(p->readAllStandardError());
            // Any non-zero exit must carry the duplicate message, so a crash or a lock error fails
            // the test instead of passing as an ordinary refusal.
            if (p->exitCode() == 0)
                ++stored;
            else
                QVERIFY2(err.contains(QStringLiteral("Такой вариант тарифа уже существует")), qPrintable(err));
        }
        QCOMPARE(stored, 1);
    }
    // Counted in the database itself, not from what the runs said.
    QStringList rows;
    // The first tab field of each listed line is the tariff number; after 15 rounds the list must
    // read 1, then 100 through 114 in order, each exactly once.
    for (const QString& line : list().split(u'\n', Qt::SkipEmptyParts))
        rows << line.section(u'\t', 0, 0);
    QStringList expected{QStringLiteral("1")};
    for (int round = 0; round < Rounds; ++round)
        expected << QString::number(100 + round);
    QCOMPARE(rows, expected);
}

void TestCliTariff::refusalsStoreNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // A snapshot of the list before the command; after the refusal the list must match it exactly.
    const QString before = list();
    const CliRun r = cli(args);
    // Refusals end with code 1, which tells them apart from usage errors with code 2.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(list(), before);
}

void TestCliTariff::feeUsageIsGivenOnce_data()
{
    QTest::addColumn<QStringList>("args");
    // The three rows are no options at all, a missing month, and a tariff and a client both given.
    QTest::newRow("nothing") << QStringList{QStringLiteral("fee")};
    QTest::newRow("no month") << QStringList{QStringLiteral("fee"), QStringLiteral("--tariff"), QStringLiteral("1"),
                                             QStringLiteral("--year"), QStringLiteral("2026")};
    QTest::newRow("tariff and client") << QStringList{QStringLiteral("fee"), QStringLiteral("--tariff"), QStringLiteral("1"),
                                                      QStringLiteral("--client"), QStringLiteral("1"), QStringLiteral("--month"),
                                                      QStringLiteral("Май"), QStringLiteral("--year"), QStringLiteral("2026")};
}

void TestCliTariff::feeUsageIsGivenOnce()
{
    QFETCH(QStringList, args);
    const CliRun r = cli(args);
    QCOMPARE(r.code, 2);
    // The usage text must be printed exactly once, even when more than one thing is wrong with the
    // arguments.
    QCOMPARE(r.err.count(QStringLiteral("usage:")), 1);
    QVERIFY2(r.err.contains(QStringLiteral("--tariff N|--client N --month NAME --year Y")), qPrintable(r.err));
}

QTEST_GUILESS_MAIN(TestCliTariff)
#include "tst_cli_tariff.moc"
