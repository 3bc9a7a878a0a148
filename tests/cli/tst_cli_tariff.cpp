// tarvena-cli tariff and fee: the tariff list kept from a script, with the refusals of the windows.
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;

class TestCliTariff : public QObject {
    Q_OBJECT
private slots:
    void init();
    void addRaiseListAndFee();
    void refusalsStoreNothing_data();
    void refusalsStoreNothing();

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
    const CliRun first = cli({QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--fee"), QStringLiteral("150,50"),
                              QStringLiteral("--name"), QStringLiteral("Базовый")});
    QCOMPARE(first.code, 0);
    QCOMPARE(first.out, QStringLiteral("1\n")); // the number proposed to the first tariff
}

void TestCliTariff::addRaiseListAndFee()
{
    QCOMPARE(cli({QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--num"), QStringLiteral("7"),
                  QStringLiteral("--fee"), QStringLiteral("99.9")})
                 .code,
             0);
    const CliRun raise = cli({QStringLiteral("tariff"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("--month"),
                              QStringLiteral("Март"), QStringLiteral("--year"), QStringLiteral("2026"), QStringLiteral("--fee"),
                              QStringLiteral("200")});
    QCOMPARE(raise.code, 0);
    QCOMPARE(list(), QStringLiteral("1\t150,50\tБазовый\tМарт\t2026\t200,00\n"
                                    "7\t99,90\t\t\t\t\n"));

    const auto fee = [this](const char* month, const char* year) {
        const CliRun r = cli({QStringLiteral("fee"), QStringLiteral("--tariff"), QStringLiteral("1"), QStringLiteral("--month"),
                              QString::fromUtf8(month), QStringLiteral("--year"), QString::fromLatin1(year)});
        return r.code == 0 ? r.out.trimmed() : QStringLiteral("exit %1").arg(r.code);
    };
    QCOMPARE(fee("Февраль", "2026"), QStringLiteral("150,50"));
    QCOMPARE(fee("Март", "2026"), QStringLiteral("200,00"));
    QCOMPARE(fee("Январь", "2027"), QStringLiteral("200,00"));
    QCOMPARE(fee("март", "2026"), QStringLiteral("exit 2"));

    QCOMPARE(cli({QStringLiteral("tariff"), QStringLiteral("unraise"), QStringLiteral("1"), QStringLiteral("--yes")}).code, 0);
    QCOMPARE(fee("Март", "2026"), QStringLiteral("150,50"));
}

void TestCliTariff::refusalsStoreNothing_data()
{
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
    QTest::newRow("year beyond the chooser")
        << QStringList{QStringLiteral("tariff"), QStringLiteral("raise"), QStringLiteral("1"), QStringLiteral("--month"),
                       QStringLiteral("Май"), QStringLiteral("--year"), QStringLiteral("2999"), QStringLiteral("--fee"),
                       QStringLiteral("10")}
        << QStringLiteral("Год должен быть от 1990 до");
}

void TestCliTariff::refusalsStoreNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const QString before = list();
    const CliRun r = cli(args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(list(), before);
}

QTEST_GUILESS_MAIN(TestCliTariff)
#include "tst_cli_tariff.moc"
