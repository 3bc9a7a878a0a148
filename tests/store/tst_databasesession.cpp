// Opening databases: bad files, the backup copy, login numbers and the connected flag.
#include "common/errors.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

class TestDatabaseSession : public QObject {
    Q_OBJECT
private slots:
    void badFilesAreRefusedUntouched_data();
    void badFilesAreRefusedUntouched();
    void lockedDatabaseSaysSo();
    void startupCreatesHomeDatabase();
    void startupUsesLastFolderWhenAsked();
    void startupFallsBackToBackupCopy();
    void startupWithoutAnyDatabaseExplains();
    void viewOnlyCannotWrite();
    void loginNumbersOfConcurrentCopies();
    void connectedFlag_data();
    void connectedFlag();

private:
    SessionOptions options(const QString& folder) const
    {
        SessionOptions o;
        o.programFolder = folder + u'/';
        o.clock = &m_clock;
        return o;
    }
    QTemporaryDir m_dir;
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
};

void TestDatabaseSession::badFilesAreRefusedUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("messagePart");
    QByteArray jet(2048, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    QByteArray damaged("SQLite format 3");
    damaged.append('\0');
    damaged.append(QByteArray(4080, '\x5a'));
    QTest::newRow("old Jet file") << jet << QStringLiteral("старого формата");
    QTest::newRow("text file") << QByteArray("not a database at all\n") << QStringLiteral("не является базой");
    QTest::newRow("damaged") << damaged << QStringLiteral("повреждён");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("пуст");
}

void TestDatabaseSession::badFilesAreRefusedUntouched()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, messagePart);
    const QString folder = m_dir.path() + QStringLiteral("/bad_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    const QString path = folder + QStringLiteral("/VevoR.mdb");
    writeFile(path, bytes);
    try {
        DatabaseSession::open(path, options(folder));
        QFAIL("a bad file was opened");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
    }
    QCOMPARE(readFile(path), bytes);
}

void TestDatabaseSession::lockedDatabaseSaysSo()
{
    const QString folder = m_dir.path() + QStringLiteral("/locked");
    auto holder = createDatabase(folder);
    holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    Database::Options o;
    o.busyTimeoutMs = 100;
    try {
        Database::open(folder + QStringLiteral("/VevoR.mdb"), o);
        QFAIL("opened a database another connection holds exclusively");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QStringLiteral("занята")), qPrintable(e.message()));
    }
    holder->exec(QStringLiteral("ROLLBACK"));
}

void TestDatabaseSession::startupCreatesHomeDatabase()
{
    const QString home = m_dir.path() + QStringLiteral("/home1");
    QDir().mkpath(home);
    const SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY2(s.session, qPrintable(s.message));
    QVERIFY(s.message.isEmpty());
    QCOMPARE(s.session->path(), home + QStringLiteral("/VevoR.mdb"));
    QCOMPARE(s.session->version(), 3320);
    QCOMPARE(s.session->loginNumber(), 1);
    QVERIFY(!s.session->isReadOnly());
}

void TestDatabaseSession::startupUsesLastFolderWhenAsked()
{
    const QString home = m_dir.path() + QStringLiteral("/home2");
    const QString network = m_dir.path() + QStringLiteral("/net2");
    createDatabase(network)->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Сетевой')"));
    QDir().mkpath(home);
    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    QVERIFY(ini.set(Keys::OpenHomeAtStart, false));
    QVERIFY(ini.set(Keys::LastDatabaseFolder, network));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY2(s.session, qPrintable(s.message));
    QCOMPARE(s.session->folder(), network + u'/');
    QCOMPARE(s.session->clientCount(), 1);
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/VevoR.mdb")));
}

void TestDatabaseSession::startupFallsBackToBackupCopy()
{
    const QString home = m_dir.path() + QStringLiteral("/home3");
    createDatabase(home + QStringLiteral("/Rezerv"))->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Резервный')"));
    const QByteArray damaged = QByteArray("SQLite format 3") + '\0' + QByteArray(4000, '\x33');
    writeFile(home + QStringLiteral("/VevoR.mdb"), damaged);
    const SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY(s.session);
    QVERIFY(s.backupCopy);
    QVERIFY(s.session->isBackupCopy());
    QVERIFY(s.session->isReadOnly());
    QVERIFY(s.message.contains(QStringLiteral("резервная копия")));
    QCOMPARE(s.session->clientCount(), 1);
    QCOMPARE(readFile(home + QStringLiteral("/VevoR.mdb")), damaged);
}

void TestDatabaseSession::startupWithoutAnyDatabaseExplains()
{
    const QString home = m_dir.path() + QStringLiteral("/home4");
    QDir().mkpath(home);
    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    ini.set(Keys::OpenHomeAtStart, false);
    ini.set(Keys::LastDatabaseFolder, m_dir.path() + QStringLiteral("/nowhere"));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY(!s.session);
    QVERIFY(s.message.startsWith(StartupOpening::failureMessage()));
}

void TestDatabaseSession::viewOnlyCannotWrite()
{
    const QString folder = m_dir.path() + QStringLiteral("/viewonly");
    createDatabase(folder);
    SessionOptions o = options(folder);
    o.viewOnly = true;
    auto s = DatabaseSession::open(folder + QStringLiteral("/VevoR.mdb"), o);
    QVERIFY(s->isReadOnly());
    QVERIFY_THROWS_EXCEPTION(DbError, s->db().exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('x')")));
    // Its own login work table still works: it is not part of the file.
    s->db().exec(QStringLiteral("INSERT INTO %1 (Numert) VALUES (1)").arg(Schema::loginTableName(s->loginNumber())));
}

void TestDatabaseSession::loginNumbersOfConcurrentCopies()
{
    const QString folder = m_dir.path() + QStringLiteral("/logins");
    createDatabase(folder);
    const QString path = folder + QStringLiteral("/VevoR.mdb");
    auto first = DatabaseSession::open(path, options(folder));
    QCOMPARE(first->loginNumber(), 1);
    auto second = DatabaseSession::open(path, options(folder));
    QCOMPARE(second->loginNumber(), 2);
    QCOMPARE(second->params().readInt(QStringLiteral("logincount")), 2);
    QVERIFY(!second->exclusiveRefusal().isEmpty());
    second.reset();
    QVERIFY(first->exclusiveRefusal().isEmpty());

    // A copy in another process counts as well, and stops counting when it is killed.
    Peer peer(folder + u'/');
    QVERIFY(peer.waitReady() >= 0);
    auto third = DatabaseSession::open(path, options(folder));
    QCOMPARE(LockRegistry::count(folder + u'/'), 3);
    QCOMPARE(third->loginNumber(), 3); // two others connected, logincount 2
    peer.kill();
    QCOMPARE(LockRegistry::count(folder + u'/'), 2);
}

void TestDatabaseSession::connectedFlag_data()
{
    QTest::addColumn<QString>("periodFrom");
    QTest::addColumn<QString>("periodTo");
    QTest::addColumn<QString>("contractEnd");
    QTest::addColumn<bool>("connected");
    // Today is 2026-05-15.
    QTest::newRow("no period") << QString() << QString() << QStringLiteral("9999-12-31") << true;
    QTest::newRow("open period") << QStringLiteral("2026-01-10") << QStringLiteral("9999-12-31") << QStringLiteral("9999-12-31") << false;
    QTest::newRow("starts today") << QStringLiteral("2026-05-15") << QStringLiteral("9999-12-31") << QStringLiteral("9999-12-31") << false;
    QTest::newRow("reconnected today") << QStringLiteral("2026-05-01") << QStringLiteral("2026-05-15") << QStringLiteral("9999-12-31") << true;
    QTest::newRow("reconnects tomorrow") << QStringLiteral("2026-05-01") << QStringLiteral("2026-05-16") << QStringLiteral("9999-12-31") << false;
    QTest::newRow("future period") << QStringLiteral("2026-06-01") << QStringLiteral("9999-12-31") << QStringLiteral("9999-12-31") << true;
    QTest::newRow("contract ended") << QString() << QString() << QStringLiteral("2026-05-14") << false;
    QTest::newRow("contract ends today") << QString() << QString() << QStringLiteral("2026-05-15") << true;
    QTest::newRow("no contract end") << QString() << QString() << QString() << true;
}

void TestDatabaseSession::connectedFlag()
{
    QFETCH(QString, periodFrom);
    QFETCH(QString, periodTo);
    QFETCH(QString, contractEnd);
    QFETCH(bool, connected);
    const QString folder = m_dir.path() + QStringLiteral("/flag_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    {
        auto db = createDatabase(folder);
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie, pod, datakondog) VALUES ('Клиент', ?, ?)"),
                 {connected ? 0 : 1, contractEnd.isEmpty() ? QVariant() : QVariant(contractEnd)});
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie, pod) VALUES ('Сосед', 0)"));
        if (!periodFrom.isEmpty())
            db->exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, ?, ?)"), {periodFrom, periodTo});
    }
    auto s = DatabaseSession::open(folder + QStringLiteral("/VevoR.mdb"), options(folder));
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT pod FROM VevoR WHERE Numba = 1")).toInt(), connected ? 1 : 0);
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT pod FROM VevoR WHERE Numba = 2")).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestDatabaseSession)
#include "tst_databasesession.moc"
