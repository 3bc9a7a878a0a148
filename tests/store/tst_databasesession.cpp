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

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace TestSupport;

namespace {
// Clients with a payment and charge history long enough to fill several pages of each table.
void fillRows(Database& db, int clients)
{
    // Without the explicit transaction each INSERT would commit on its own. With it, the whole
    // fill is written in one commit.
    db.exec(QStringLiteral("BEGIN"));
    for (int c = 1; c <= clients; ++c) {
        // Each client gets a 300-character note, and each payment a 40-character text. This keeps
        // the rows large, so the tables spread over several pages.
        db.exec(QStringLiteral("INSERT INTO VevoR (Familie, Ulitca, Prim) VALUES (?, 'Ленина', ?)"),
                {QStringLiteral("Клиент %1").arg(c), QString(300, u'п')});
        // Each client gets 60 payments and 60 charges. With clients = 3, that is 180 rows in each
        // of Oplata and Nach.
        for (int m = 0; m < 60; ++m) {
            db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, NumPl) VALUES (?, 2026, 'Март', '2026-03-05', 150, ?)"),
                    {c, QString(40, u'н')});
            db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2026, 'Март', 150)"), {c});
        }
    }
    db.exec(QStringLiteral("COMMIT"));
}

// Sets or clears the immutable attribute, which stops even root from writing a file.
bool setImmutable(const QString& path, bool on)
{
    // Read-only access is enough for both ioctl calls. The function returns false if the file
    // cannot be opened, if its flags cannot be read, or if setting them fails, for example without
    // the privilege for the immutable bit or on a file system that lacks it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // Only the immutable bit changes, and every other attribute flag keeps its value.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}
} // namespace

// One temporary folder serves the whole class. Each test therefore works in its own named
// subfolder, and the data-driven tests add the row tag to that name.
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
    void startupNeverCreatesOverBackupCopy();
    void damagedTableFallsBackToBackupCopy_data();
    void damagedTableFallsBackToBackupCopy();
    void backupFolderIsNeverRemembered();
    void copyTheLockFileCannotHoldIsViewOnly_data();
    void copyTheLockFileCannotHoldIsViewOnly();
    void foreignWalFileIsRefusedUntouched();
    void nonRegularFilesAreRefused_data();
    void nonRegularFilesAreRefused();

private:
    // programFolder always gets a trailing slash. The clock is passed by pointer to the member, so
    // the options are valid only while the test object lives.
    SessionOptions options(const QString& folder) const
    {
        SessionOptions o;
        o.programFolder = folder + u'/';
        o.clock = &m_clock;
        return o;
    }
    QTemporaryDir m_dir;
    // Every date rule the sessions apply, such as the connected flag, is judged against this fixed
    // moment rather than the real clock.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
};

void TestDatabaseSession::badFilesAreRefusedUntouched_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("messagePart");
    // The Jet row holds 2048 zero bytes with the Jet text at offset 4.
    QByteArray jet(2048, '\0');
    jet.replace(4, 15, "Standard Jet DB");
    // The damaged row starts with the 16-byte SQLite magic string, including its terminating zero,
    // and is followed by filler. It passes the magic check but has no readable header.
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
    // Spaces in the row tag become underscores, so each row gets its own folder name.
    const QString folder = m_dir.path() + QStringLiteral("/bad_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    const QString path = folder + QStringLiteral("/VevoR.mdb");
    writeFile(path, bytes);
    try {
        DatabaseSession::open(path, options(folder));
        QFAIL("a bad file was opened");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
    }
    // For every row the bytes are unchanged after the refusal. For the empty row this means no
    // database was created in the empty file.
    QCOMPARE(readFile(path), bytes);
}

void TestDatabaseSession::lockedDatabaseSaysSo()
{
    const QString folder = m_dir.path() + QStringLiteral("/locked");
    auto holder = createDatabase(folder);
    // The exclusive transaction keeps the file locked against every other connection until the
    // rollback.
    holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
    Database::Options o;
    // The short busy timeout makes the second open give up quickly instead of waiting for the lock
    // to clear.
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
    // A home folder with only an empty settings file gets a new database, no message, login number
    // 1 and write access.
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
    // The network folder holds one client, so a client count of 1 below shows that this database
    // was opened and not a new one.
    createDatabase(network)->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Сетевой')"));
    QDir().mkpath(home);
    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    QVERIFY(ini.set(Keys::OpenHomeAtStart, false));
    QVERIFY(ini.set(Keys::LastDatabaseFolder, network));
    // With OpenHomeAtStart off, the remembered folder is used. folder() returns it with a trailing
    // slash, and the home database is never created.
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
    // The home file has the SQLite magic but nothing readable after it. The backup in Rezerv holds
    // one valid client.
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
    // The damaged home file is left exactly as it was, even though the backup was opened in its
    // place.
    QCOMPARE(readFile(home + QStringLiteral("/VevoR.mdb")), damaged);
}

void TestDatabaseSession::startupWithoutAnyDatabaseExplains()
{
    const QString home = m_dir.path() + QStringLiteral("/home4");
    QDir().mkpath(home);
    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    // The results of set are not checked here. The remembered folder does not exist, so there is
    // no session, and the message starts with the standard failure text.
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
    // A view-only session is read-only, and any write to the database's own tables throws DbError.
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
    // Login numbers follow the number of copies already connected: the first copy gets 1 and the
    // second gets 2, and logincount reads 2.
    auto first = DatabaseSession::open(path, options(folder));
    QCOMPARE(first->loginNumber(), 1);
    auto second = DatabaseSession::open(path, options(folder));
    QCOMPARE(second->loginNumber(), 2);
    QCOMPARE(second->params().readInt(QStringLiteral("logincount")), 2);
    // The exclusive refusal depends on who is connected when it is asked. It is non-empty while
    // another copy is open, and empty for the first copy again once the second is gone.
    QVERIFY(!second->exclusiveRefusal().isEmpty());
    second.reset();
    QVERIFY(first->exclusiveRefusal().isEmpty());

    // A copy in another process counts as well, and stops counting when it is killed.
    Peer peer(folder + u'/');
    QVERIFY(peer.waitReady() >= 0);
    auto third = DatabaseSession::open(path, options(folder));
    QCOMPARE(LockRegistry::count(folder + u'/'), 3);
    QCOMPARE(third->loginNumber(), 3); // two others connected, logincount 2
    // Killing the process drops its entry from the count without that copy ever closing.
    peer.kill();
    QCOMPARE(LockRegistry::count(folder + u'/'), 2);
}

void TestDatabaseSession::connectedFlag_data()
{
    // The rows lead to these rules. A break that began on or before the clock's day and ends after
    // it means disconnected. A break ending on the clock's day, or starting after it, means
    // connected. A contract ending before that day means disconnected, and one ending on it, or
    // with no end, means connected.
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
        // pod is stored as the opposite of the expected result, so passing the check proves the
        // open recomputed it. An empty contract end is stored as NULL.
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie, pod, datakondog) VALUES ('Клиент', ?, ?)"),
                 {connected ? 0 : 1, contractEnd.isEmpty() ? QVariant() : QVariant(contractEnd)});
        // A neighbour stored with pod 0 and no break must come out connected. This shows the flag
        // is recomputed for every client, not only the one with a break.
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie, pod) VALUES ('Сосед', 0)"));
        if (!periodFrom.isEmpty())
            db->exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (1, ?, ?)"), {periodFrom, periodTo});
    }
    auto s = DatabaseSession::open(folder + QStringLiteral("/VevoR.mdb"), options(folder));
    // Numba 1 is the first client inserted, the one the break and the contract end belong to.
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT pod FROM VevoR WHERE Numba = 1")).toInt(), connected ? 1 : 0);
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT pod FROM VevoR WHERE Numba = 2")).toInt(), 1);
}

void TestDatabaseSession::startupNeverCreatesOverBackupCopy()
{
    // The home database is gone, its backup copy is there: no new empty database, the backup is
    // shown for viewing with a message.
    const QString home = m_dir.path() + QStringLiteral("/home_missing");
    // Only the backup folder exists, and it holds three clients.
    fillRows(*createDatabase(home + QStringLiteral("/Rezerv")), 3);
    const QByteArray backupBytes = readFile(home + QStringLiteral("/Rezerv/VevoR.mdb"));
    const SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/VevoR.mdb")));
    QVERIFY(s.session);
    QVERIFY(s.backupCopy);
    QVERIFY(s.session->isReadOnly());
    QCOMPARE(s.session->clientCount(), 3);
    QVERIFY2(s.message.contains(QStringLiteral("резервная копия")), qPrintable(s.message));
    // The session is closed before the backup is read again. The identical bytes then show that
    // even a read-only open left the backup unchanged.
    s.session.reset();
    QCOMPARE(readFile(home + QStringLiteral("/Rezerv/VevoR.mdb")), backupBytes);
}

void TestDatabaseSession::damagedTableFallsBackToBackupCopy_data()
{
    QTest::addColumn<QString>("table");
    QTest::newRow("payments") << QStringLiteral("Oplata");
    QTest::newRow("charges") << QStringLiteral("Nach");
    QTest::newRow("clients") << QStringLiteral("VevoR");
}

void TestDatabaseSession::damagedTableFallsBackToBackupCopy()
{
    QFETCH(QString, table);
    const QString home = m_dir.path() + QStringLiteral("/damaged_") + table;
    int pageSize = 0;
    int rootPage = 0;
    {
        auto db = createDatabase(home);
        fillRows(*db, 3);
        fillRows(*createDatabase(home + QStringLiteral("/Rezerv")), 2);
        pageSize = db->scalar(QStringLiteral("PRAGMA page_size")).toInt();
        rootPage = db->scalar(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = ?"), {table}).toInt();
    }
    // Page 1 holds the file header and the schema, so overwriting it would break the whole file
    // rather than the one table under test.
    QVERIFY(rootPage > 1);
    const QString path = home + QStringLiteral("/VevoR.mdb");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Pages are numbered from 1, so page n starts at (n - 1) × page size. For example, a root
        // page of 3 with a page size of 4096 starts at byte 8192.
        QVERIFY(f.seek(qint64(rootPage - 1) * pageSize));
        // Only that table's root page is overwritten, with 0xff bytes. Every other table stays
        // readable.
        QCOMPARE(f.write(QByteArray(pageSize, '\xff')), qint64(pageSize));
    }
    const QByteArray damaged = readFile(path);

    const SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    StartupOpening s = StartupOpening::run(ini, options(home), true);
    QVERIFY(s.session);
    QVERIFY(s.backupCopy);
    QVERIFY(s.session->isReadOnly());
    // The damaged file holds three clients and the backup holds two, so a count of 2 proves the
    // backup was opened.
    QCOMPARE(s.session->clientCount(), 2);
    QVERIFY2(s.message.contains(QStringLiteral("повреждён: не читается таблица ") + table), qPrintable(s.message));
    // The message names the unreadable table in the program's own words and never passes on the
    // engine's English "malformed" text.
    QVERIFY2(!s.message.contains(QLatin1String("malformed")), qPrintable(s.message));
    s.session.reset();
    QCOMPARE(readFile(path), damaged);
}

void TestDatabaseSession::backupFolderIsNeverRemembered()
{
    const QString home = m_dir.path() + QStringLiteral("/remember");
    createDatabase(home + QStringLiteral("/Rezerv"));
    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    QVERIFY(ini.set(Keys::OpenHomeAtStart, false));
    // A backup folder remembered by an older version stands for its database folder.
    QVERIFY(ini.set(Keys::LastDatabaseFolder, QDir::toNativeSeparators(home + QStringLiteral("/Rezerv/"))));
    QCOMPARE(StartupOpening::chosenFolder(ini, home + u'/'), home + u'/');
    // The lower-case form without a trailing slash resolves to the home folder as well.
    QVERIFY(ini.set(Keys::LastDatabaseFolder, home + QStringLiteral("/rezerv")));
    QCOMPARE(StartupOpening::chosenFolder(ini, home + u'/'), home + u'/');

    // Neither the fallback copy nor a backup copy opened on purpose is remembered.
    QVERIFY(ini.set(Keys::LastDatabaseFolder, QStringLiteral("/elsewhere/")));
    QVERIFY(ini.set(Keys::OpenHomeAtStart, true));
    // With OpenHomeAtStart on and no home database, the run falls back to the Rezerv copy.
    StartupOpening fallback = StartupOpening::run(ini, options(home), true);
    QVERIFY(fallback.backupCopy);
    // remember reports success but leaves the stored folder unchanged for the fallback copy. The
    // same holds for the Rezerv copy opened directly, even though that one is not flagged as a
    // backup copy.
    QVERIFY(StartupOpening::remember(ini, *fallback.session));
    fallback.session.reset();
    auto opened = DatabaseSession::open(home + QStringLiteral("/Rezerv/VevoR.mdb"), options(home));
    QVERIFY(!opened->isBackupCopy());
    QVERIFY(StartupOpening::remember(ini, *opened));
    QCOMPARE(ini.get(Keys::LastDatabaseFolder), QStringLiteral("/elsewhere/"));

    const QString network = m_dir.path() + QStringLiteral("/remember_net");
    createDatabase(network);
    auto other = DatabaseSession::open(network + QStringLiteral("/VevoR.mdb"), options(home));
    QVERIFY(StartupOpening::remember(ini, *other));
    // An ordinary folder is remembered with native separators and a trailing slash.
    QCOMPARE(ini.get(Keys::LastDatabaseFolder), QDir::toNativeSeparators(network + u'/'));
}

void TestDatabaseSession::copyTheLockFileCannotHoldIsViewOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder in its place") << QStringLiteral("folder") << QStringLiteral("папка");
    QTest::newRow("file not writable") << QStringLiteral("readonly") << QStringLiteral("нет права записи");
    QTest::newRow("full disk") << QStringLiteral("full") << QStringLiteral("нет места");
}

void TestDatabaseSession::copyTheLockFileCannotHoldIsViewOnly()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    // The lock file's path is VevoR.ldb beside the database. Each row makes that path unusable in
    // a different way: a folder in its place, a read-only file, or a link to a device where every
    // write fails.
    const QString folder = m_dir.path() + QStringLiteral("/ldb_") + kind;
    fillRows(*createDatabase(folder), 1);
    const QString ldb = folder + QStringLiteral("/VevoR.ldb");
    bool immutable = false;
    if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(ldb));
    } else if (kind == QLatin1String("readonly")) {
        writeFile(ldb, QByteArray());
        QVERIFY(QFile::setPermissions(ldb, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Root writes any file whatever its mode; the immutable attribute stops root as well.
        if (::geteuid() == 0) {
            immutable = setImmutable(ldb, true);
            if (!immutable)
                QSKIP("running as root on a file system without the immutable attribute");
        }
    } else {
        // Every write to /dev/full fails as on a full disk.
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), ldb));
    }
    // The database bytes are taken before the open and compared after the session is closed, to
    // show that nothing was written.
    const QByteArray before = readFile(folder + QStringLiteral("/VevoR.mdb"));
    {
        auto s = DatabaseSession::open(folder + QStringLiteral("/VevoR.mdb"), options(folder));
        QVERIFY(s->isReadOnly());
        const QString notice = s->readOnlyNotice();
        QVERIFY2(notice.contains(QStringLiteral("VevoR.ldb")) && notice.contains(reason), qPrintable(notice));
        QVERIFY2(notice.contains(QStringLiteral("только для просмотра")), qPrintable(notice));
        // A write is refused with that reason, not the engine's words.
        try {
            s->db().exec(QStringLiteral("UPDATE VevoR SET Prim = 'x'"));
            QFAIL("a copy the others cannot see wrote to the database");
        } catch (const DbError& e) {
            // The refused write carries exactly the read-only notice as its message.
            QCOMPARE(e.message(), notice);
        }
    }
    // The immutable bit is cleared again, because an immutable file cannot be removed and would
    // block the cleanup of the temporary folder.
    if (immutable)
        QVERIFY(setImmutable(ldb, false));
    QCOMPARE(readFile(folder + QStringLiteral("/VevoR.mdb")), before);
}

void TestDatabaseSession::foreignWalFileIsRefusedUntouched()
{
    const QString folder = m_dir.path() + QStringLiteral("/foreign");
    const QString path = folder + QStringLiteral("/VevoR.mdb");
    {
        QDir().mkpath(folder);
        Database::Options o;
        o.create = true;
        auto db = Database::open(path, o);
        // The setting returns "wal" once the file is in WAL mode. Bytes 18 and 19 of the SQLite
        // header then both read 2, which is what the check below looks for.
        QCOMPARE(db->scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
        db->exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
        db->exec(QStringLiteral("INSERT INTO notes (text) VALUES ('чужие данные')"));
    }
    const QByteArray before = readFile(path);
    QCOMPARE(before.mid(18, 2), QByteArray("\x02\x02"));
    try {
        DatabaseSession::open(path, options(folder));
        QFAIL("a foreign file was opened");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Конвертировать базу")), qPrintable(e.message()));
    }
    // The file is unchanged and no VevoR.ldb exists, so the refusal comes before any lock file is
    // made.
    QCOMPARE(readFile(path), before);
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/VevoR.ldb")));
}

void TestDatabaseSession::nonRegularFilesAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TestDatabaseSession::nonRegularFilesAreRefused()
{
    QFETCH(QString, kind);
    const QString folder = m_dir.path() + QStringLiteral("/special_") + kind;
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/VevoR.mdb");
    // The FIFO case makes a named pipe at the database path, and the folder case makes a directory
    // there.
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkpath(path));
    // inspect classes both kinds as not regular, without reading from them.
    QCOMPARE(Database::inspect(path), Database::FileKind::NotRegular);
    try {
        // Opening a FIFO for reading would wait for a writer forever.
        DatabaseSession::open(path, options(folder));
        QFAIL("a special file was opened");
    } catch (const Refusal& e) {
        // The refusal names regular files as the only ones accepted.
        QVERIFY2(e.message().contains(QStringLiteral("обычные файлы")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestDatabaseSession)
#include "tst_databasesession.moc"
