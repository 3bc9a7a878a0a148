// tarvena-cli as a script or a scheduled job runs it: exit codes, output, refusals.
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace TestSupport;

// Each test slot makes its own home folder under m_dir with a different subfolder name, so the
// slots share one temporary directory but never a database.
class TestCli : public QObject {
    Q_OBJECT
private slots:
    void initCreatesOnceAndInfoDescribes();
    void usageErrors_data();
    void usageErrors();
    void refusesAFileThatIsNotOurs();
    void connectionsListsEveryConnectedCopy();

private:
    // This lives as long as the test object, so every home folder made in it stays on disk until
    // the whole test binary ends.
    QTemporaryDir m_dir;
};

void TestCli::initCreatesOnceAndInfoDescribes()
{
    const QString home = m_dir.path() + QStringLiteral("/h1");
    // On success, init prints the full path of the database it created on stdout.
    const CliRun first = runCli({QStringLiteral("--home"), home, QStringLiteral("init")});
    QCOMPARE(first.code, 0);
    QCOMPARE(first.out.trimmed(), home + QStringLiteral("/VevoR.mdb"));
    const QByteArray created = readFile(home + QStringLiteral("/VevoR.mdb"));
    // The created file must be an SQLite database, which is recognised by the header text at the
    // start of the file.
    QVERIFY(created.startsWith("SQLite format 3"));

    // A second init on a folder that already holds the database must still exit 0, so a script can
    // run init again without checking first.
    const CliRun again = runCli({QStringLiteral("--home"), home, QStringLiteral("init")});
    QCOMPARE(again.code, 0);

    // The CLI's own connection to the database is counted by info, so a single entry with a
    // positive pid is expected even though no other process is running.
    const CliRun info = runCli({QStringLiteral("--home"), home, QStringLiteral("info"), QStringLiteral("--json")});
    QCOMPARE(info.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(info.out.toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("database")).toString(), home + QStringLiteral("/VevoR.mdb"));
    QCOMPARE(o.value(QStringLiteral("ver")).toInt(), 3320);
    QCOMPARE(o.value(QStringLiteral("clients")).toInt(), 0);
    QVERIFY(o.value(QStringLiteral("login")).toInt() >= 1);
    const QJsonArray conns = o.value(QStringLiteral("connections")).toArray();
    QCOMPARE(conns.size(), 1); // itself
    QCOMPARE(conns.at(0).toObject().value(QStringLiteral("pid")).toInteger() > 0, true);
}

// Each row is a malformed command line. usageErrors puts "--home <folder>" in front of every row.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")};
    // With the prefix, this row becomes "--home <folder> --home", so the second --home has no
    // value after it.
    QTest::newRow("home without folder") << QStringList{QStringLiteral("--home")};
    QTest::newRow("extra argument") << QStringList{QStringLiteral("init"), QStringLiteral("extra")};
    QTest::newRow("demo without sizes") << QStringList{QStringLiteral("demo")};
    QTest::newRow("demo with a word") << QStringList{QStringLiteral("demo"), QStringLiteral("--clients"), QStringLiteral("many"),
                                                      QStringLiteral("--years"), QStringLiteral("1")};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, args);
    const CliRun r = runCli(QStringList{QStringLiteral("--home"), m_dir.path() + QStringLiteral("/usage")} + args);
    // Usage errors must exit with 2, which keeps them apart from refusals. Refusals exit with 1,
    // as refusesAFileThatIsNotOurs checks.
    QCOMPARE(r.code, 2);
    QVERIFY(!r.err.isEmpty());
}

void TestCli::refusesAFileThatIsNotOurs()
{
    const QString home = m_dir.path() + QStringLiteral("/jet");
    // The file is 4096 zero bytes with 15 characters of another format's signature written at
    // offset 4, so it does not begin with the SQLite header.
    QByteArray jet(4096, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    writeFile(home + QStringLiteral("/VevoR.mdb"), jet);
    // The three commands must each refuse the file on their own. None of them may treat it as a
    // new or empty home.
    for (const QString& command : {QStringLiteral("init"), QStringLiteral("info"), QStringLiteral("connections")}) {
        const CliRun r = runCli({QStringLiteral("--home"), home, command});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("старого формата")), qPrintable(r.err));
    }
    // The file must be byte-for-byte unchanged afterwards, so init in particular must not
    // overwrite it.
    QCOMPARE(readFile(home + QStringLiteral("/VevoR.mdb")), jet);
}

void TestCli::connectionsListsEveryConnectedCopy()
{
    const QString home = m_dir.path() + QStringLiteral("/conn");
    QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("init")}).code, 0);
    // A second program copy connects to the same home. A non-negative result from waitReady means
    // it is up before connections runs.
    Peer peer(home + u'/');
    QVERIFY(peer.waitReady() >= 0);
    CliRun r = runCli({QStringLiteral("--home"), home, QStringLiteral("connections")});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // The output has one tab-separated line per connection: the peer's line carries "tarvena" and
    // its pid, and the CLI's own line carries "cli".
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).contains(QStringLiteral("\ttarvena\t") + QString::number(peer.pid())));
    QVERIFY(lines.at(1).contains(QStringLiteral("\tcli\t")));
    peer.kill();
    r = runCli({QStringLiteral("--home"), home, QStringLiteral("connections")});
    // Once the peer is killed, only the CLI's own line remains, so a dead process is no longer
    // listed.
    QCOMPARE(r.out.split(u'\n', Qt::SkipEmptyParts).size(), 1);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
