// tarvena-cli charge … and penalties: the charging of a month from a script, with the refusals of
// the windows; bad input stores nothing.
#include "store/database.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace TestSupport;

namespace {
// Turns UTF-8 literals into a QStringList so data rows can hold Cyrillic text without wrapping
// each word.
QStringList words(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* w : list)
        out << QString::fromUtf8(w);
    return out;
}
} // namespace

class TestCliCharge : public QObject {
    Q_OBJECT
private slots:
    void init();
    void chargeMonthFromScript();
    void badInputStoresNothing_data();
    void badInputStoresNothing();
    void runRefusedWhileAnotherCopyIsConnected();

private:
    // Every call runs against this test's home through the --home prefix.
    CliRun cli(const QStringList& args) { return runCli(QStringList{QStringLiteral("--home"), m_home} + args); }
    // Opens a fresh connection for each query and drops it on return, so it reads what the CLI has
    // committed without holding the file open.
    int count(const QString& sql)
    {
        auto db = Database::open(m_home + QStringLiteral("/VevoR.mdb"));
        return db->scalar(sql).toInt();
    }

    // Replaced in init before each test function, which destroys the previous folder and gives
    // every test an empty home.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

// QTest calls this before each test function. It sets tariff 1 with a fee of 300, two clients on
// that tariff, and one February payment from client 1 dated 12 March.
void TestCliCharge::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({QStringLiteral("init")}).code, 0);
    auto db = Database::open(m_home + QStringLiteral("/VevoR.mdb"));
    db->exec(QStringLiteral("INSERT INTO tarif (Num, abplata) VALUES (1, 300)"));
    db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, DatPod, Varopl) VALUES "
                            "(1, 'Орлов', 'Олег', 'Олегович', '2020-01-01', 1), (2, 'Седых', 'Нина', 'Ивановна', '2020-01-01', 1)"));
    db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES (1, 2026, 'Февраль', "
                            "'2026-03-12', 300, 0, 0)"));
}

void TestCliCharge::chargeMonthFromScript()
{
    const QStringList march{QStringLiteral("--month"), QStringLiteral("Март"), QStringLiteral("--year"), QStringLiteral("2026")};
    // The base uses a comma and the extra uses a dot, and both are accepted as decimal separators.
    // The list shows each as 12,50.
    const CliRun added = cli(QStringList{QStringLiteral("charge"), QStringLiteral("add"), QStringLiteral("1")} + march
                             + QStringList{QStringLiteral("--base"), QStringLiteral("12,5"), QStringLiteral("--extra"),
                                           QStringLiteral("12.5"), QStringLiteral("--purpose"), QStringLiteral("Ремонт")});
    QCOMPARE(added.code, 0);
    // add prints the key of the new charge, and later calls use that key to address it.
    const QString key = added.out.trimmed();
    QCOMPARE(cli({QStringLiteral("charge"), QStringLiteral("list"), QStringLiteral("1")}).out,
             key + QStringLiteral("\t2026\tМарт\t12,50\t12,50\t0,00\tРемонт\n"));

    const CliRun run = cli(QStringList{QStringLiteral("charge"), QStringLiteral("run")} + march);
    QCOMPARE(run.code, 0);
    // Client 1 keeps his fee set by hand; client 2 gets the tariff's.
    QCOMPARE(run.out, QStringLiteral("clients\t2\ntotal\t312,50\n"));

    // The space in "1 200" is read as a thousands separator, giving 1200,00.
    const CliRun edited = cli({QStringLiteral("charge"), QStringLiteral("edit"), key, QStringLiteral("--base"), QStringLiteral("1 200")});
    QCOMPARE(edited.code, 0);
    QCOMPARE(edited.out, key + QStringLiteral("\t2026\tМарт\t1200,00\t12,50\t0,00\tРемонт\n"));

    // Penalties for March: client 1 paid February on the 12th (due on the 11th by default, 0,05 % a day).
    const CliRun penalties = cli(QStringList{QStringLiteral("--yes"), QStringLiteral("penalties"), QStringLiteral("--json")} + march);
    QCOMPARE(penalties.code, 0);
    const QJsonObject p = QJsonDocument::fromJson(penalties.out.toUtf8()).object();
    QCOMPARE(p.value(QStringLiteral("penalised")).toInt(), 1);
    QCOMPARE(p.value(QStringLiteral("total")).toString(), QStringLiteral("0,30"));
    QCOMPARE(p.value(QStringLiteral("withoutPayment")).toInt(), 1);

    const QJsonArray rows = QJsonDocument::fromJson(
                                cli({QStringLiteral("charge"), QStringLiteral("list"), QStringLiteral("1"), QStringLiteral("--json")})
                                    .out.toUtf8())
                                .array();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("penalty")).toString(), QStringLiteral("0,30"));
    // The balance is 1200,00 + 12,50 + 0,30 charged minus the 300 paid, which gives -912,80.
    QCOMPARE(cli({QStringLiteral("balance"), QStringLiteral("--client"), QStringLiteral("1")}).out,
             QStringLiteral("1\t-912,80\n"));

    QCOMPARE(cli({QStringLiteral("--yes"), QStringLiteral("charge"), QStringLiteral("delete"), key}).code, 0);
    // Client 1's charge is already gone, so deleting March removes only client 2's row, and the
    // command prints 1.
    const CliRun month = cli(QStringList{QStringLiteral("charge"), QStringLiteral("delete-month"), QStringLiteral("--what"),
                                         QStringLiteral("all"), QStringLiteral("--yes")}
                             + march);
    QCOMPARE(month.code, 0);
    QCOMPARE(month.out, QStringLiteral("1\n"));
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Nach")), 0);
}

void TestCliCharge::badInputStoresNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    // Each "add" row charges client 2, who exists but has no charge yet.
    const auto add = [](const QStringList& more) {
        return QStringList{QStringLiteral("charge"), QStringLiteral("add"), QStringLiteral("2")} + more;
    };
    const QStringList march{QStringLiteral("--month"), QStringLiteral("Март"), QStringLiteral("--year"), QStringLiteral("2026")};
    QTest::newRow("negative") << add(march + words({"--base", "-5"})) << 1 << "сумма не может быть отрицательной";
    QTest::newRow("letters") << add(march + words({"--extra", "abc"})) << 1 << "\"abc\" не является суммой";
    QTest::newRow("unknown month") << add(words({"--month", "Мартобрь", "--year", "2026"})) << 1 << "Неизвестный месяц \"Мартобрь\"";
    QTest::newRow("year 1899") << add(words({"--month", "Март", "--year", "1899"})) << 1
                               << "Значения года или месяца определены неверно.";
    QTest::newRow("no such client") << words({"charge", "add", "99", "--month", "Март", "--year", "2026"}) << 1
                                    << "Клиента с номером 99 нет в базе.";
    // The January 2026 row this refusal relies on is inserted by badInputStoresNothing before the
    // run, with key 1 for client Орлов.
    QTest::newRow("month already charged") << words({"charge", "add", "1", "--month", "Январь", "--year", "2026"}) << 1
                                           << "Начисление за этот месяц произведено ранее";
    QTest::newRow("delete without an answer") << words({"charge", "delete", "1"}) << 1
                                              << "Вы точно хотите удалить начисление клиента Орлов Олег Олегович за Январь 2026 года";
    QTest::newRow("delete answered no") << words({"charge", "delete", "1", "--no"}) << 1 << "Начисление не удалено.";
    QTest::newRow("penalties without an answer") << words({"penalties", "--month", "Март", "--year", "2026"}) << 1
                                                 << "Вы точно хотите начислить пеню?";
    QTest::newRow("month deletion without an answer")
        << words({"charge", "delete-month", "--what", "base", "--month", "Январь", "--year", "2026"}) << 1
        << "Вы удаляете начисление основной платы.";
    // An unknown value for --what is a usage error, so it exits with 2. Every other row is a
    // refusal and exits with 1.
    QTest::newRow("unknown part") << words({"charge", "delete-month", "--what", "half", "--month", "Январь", "--year", "2026"})
                                  << 2 << "usage:";
}

void TestCliCharge::badInputStoresNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    auto db = Database::open(m_home + QStringLiteral("/VevoR.mdb"));
    db->exec(QStringLiteral("INSERT INTO Nach (kluch, Numer, god, mes, Os, Dop, Peni) VALUES (1, 1, 2026, 'Январь', 300, 5, 0)"));
    // The connection is closed before the CLI runs, so only the CLI's process holds the database
    // during the run.
    db.reset();
    const CliRun r = cli(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The one row must survive with its sums intact: 300 + 5 + 0 = 305.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Nach")), 1);
    QCOMPARE(count(QStringLiteral("SELECT sum(Os + Dop + Peni) FROM Nach")), 305);
}

void TestCliCharge::runRefusedWhileAnotherCopyIsConnected()
{
    // Another program copy stays connected to the database while charge run is attempted.
    Peer peer(m_home);
    QVERIFY(peer.waitReady() >= 0);
    const CliRun r = cli({QStringLiteral("charge"), QStringLiteral("run"), QStringLiteral("--month"), QStringLiteral("Март"),
                          QStringLiteral("--year"), QStringLiteral("2026")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("К базе присоединены другие пользователи:")), qPrintable(r.err));
    // The refusal must come before any charge is written.
    QCOMPARE(count(QStringLiteral("SELECT count(*) FROM Nach")), 0);
}

QTEST_GUILESS_MAIN(TestCliCharge)
#include "tst_cli_charge.moc"
