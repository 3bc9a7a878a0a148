// tarvena-cli and the database file: what it creates, what it refuses to open, and a copy the
// lock file cannot hold.
#include "store/database.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <sys/stat.h>

using namespace TestSupport;

class TestCliStore : public QObject {
    Q_OBJECT
private slots:
    void initAsksBeforeCreatingBesideABackupCopy();
    void unseenCopyRefusesToWrite_data();
    void unseenCopyRefusesToWrite();
    void badFilesAreRefusedUntouched_data();
    void badFilesAreRefusedUntouched();
    void oversizeSettingsFileIsLeftAlone();

private:
    QTemporaryDir m_dir;
};

void TestCliStore::initAsksBeforeCreatingBesideABackupCopy()
{
    const QString home = m_dir.path() + QStringLiteral("/lost");
    // The backup database holds one client, so creating an empty database beside it would hide
    // that data.
    createDatabase(home + QStringLiteral("/Rezerv"))->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Сохранённый')"));
    // Without --yes, init refuses, mentions the backup copy, and creates no database.
    const CliRun refused = runCli({QStringLiteral("--home"), home, QStringLiteral("init")});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("резервная копия")), qPrintable(refused.err));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/VevoR.mdb")));

    // Said on purpose, the empty database is made.
    const CliRun confirmed = runCli({QStringLiteral("--home"), home, QStringLiteral("--yes"), QStringLiteral("init")});
    QCOMPARE(confirmed.code, 0);
    QVERIFY(Database::inspect(home + QStringLiteral("/VevoR.mdb")) == Database::FileKind::Sqlite);
}

void TestCliStore::unseenCopyRefusesToWrite_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::newRow("client add") << QStringList{QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"),
                                               QStringLiteral("Новый")};
    QTest::newRow("balance --all") << QStringList{QStringLiteral("balance"), QStringLiteral("--all")};
    QTest::newRow("field add") << QStringList{QStringLiteral("field"), QStringLiteral("add"), QStringLiteral("VevoR"),
                                              QStringLiteral("extra"), QStringLiteral("string")};
}

void TestCliStore::unseenCopyRefusesToWrite()
{
    QFETCH(QStringList, command);
    const QString home = m_dir.path() + QStringLiteral("/unseen_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_');
    // A stale balance, so that recomputing it has something to write.
    createDatabase(home)->exec(QStringLiteral("INSERT INTO VevoR (Familie, Dolg, Varopl) VALUES ('Старый', 500, 1)"));
    // A folder where the lock file should be: no copy can take a slot, none is seen.
    QVERIFY(QDir().mkpath(home + QStringLiteral("/VevoR.ldb")));
    const QByteArray before = readFile(home + QStringLiteral("/VevoR.mdb"));

    // --yes answers every question, so only the missing lock can stop the write.
    const CliRun run = runCli(QStringList{QStringLiteral("--home"), home, QStringLiteral("--yes")} + command);
    QCOMPARE(run.code, 1);
    // The error names the lock file and says the file is open for viewing only. The database bytes
    // stay identical.
    QVERIFY2(run.err.contains(QStringLiteral("VevoR.ldb")) && run.err.contains(QStringLiteral("только для просмотра")),
             qPrintable(run.err));
    QCOMPARE(readFile(home + QStringLiteral("/VevoR.mdb")), before);

    // Reading still works.
    const CliRun info = runCli({QStringLiteral("--home"), home, QStringLiteral("info")});
    QCOMPARE(info.code, 0);
    QVERIFY(info.out.contains(QStringLiteral("clients\t1")));
}

void TestCliStore::badFilesAreRefusedUntouched_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("FIFO") << QStringLiteral("fifo") << QStringLiteral("обычные файлы");
    QTest::newRow("foreign file in WAL mode") << QStringLiteral("wal") << QStringLiteral("Конвертировать базу");
}

void TestCliStore::badFilesAreRefusedUntouched()
{
    QFETCH(QString, kind);
    QFETCH(QString, messagePart);
    const QString folder = m_dir.path() + QStringLiteral("/bad_") + kind;
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/other.db");
    if (kind == QLatin1String("fifo")) {
        // A named pipe with owner-only read and write permission. mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        Database::Options o;
        o.create = true;
        auto db = Database::open(path, o);
        // SQLite answers with the new journal mode, so "wal" confirms the switch took effect.
        QCOMPARE(db->scalar(QStringLiteral("PRAGMA journal_mode=WAL")).toString(), QStringLiteral("wal"));
        db->exec(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"));
        db->exec(QStringLiteral("INSERT INTO notes (text) VALUES ('чужие данные')"));
    }
    // The FIFO is not read, because reading it would block with no writer.
    const QByteArray before = kind == QLatin1String("fifo") ? QByteArray() : readFile(path);
    // A FIFO must be refused at once: opening it for reading would wait for a writer forever.
    const CliRun run = runCli({QStringLiteral("--home"), folder, QStringLiteral("info"), QStringLiteral("--db"), path});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(messagePart), qPrintable(run.err));
    if (kind == QLatin1String("wal")) {
        QCOMPARE(readFile(path), before);
        // In the SQLite header, bytes 18 and 19 are the write and read versions, and 2 in both
        // means WAL. The file was neither opened for writing nor converted.
        QCOMPARE(before.mid(18, 2), QByteArray("\x02\x02"));
    }
}

void TestCliStore::oversizeSettingsFileIsLeftAlone()
{
    const QString home = m_dir.path() + QStringLiteral("/bigini");
    QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("init")}).code, 0);
    // A valid section and key followed by 2 MiB (2,097,152 bytes) of 0x07 bytes.
    const QByteArray junk = QByteArray("[Nastr]\nCheckBox1=0\n") + QByteArray(2 * 1024 * 1024, '\x07');
    writeFile(home + QStringLiteral("/Tarvena.ini"), junk);
    const CliRun run = runCli({QStringLiteral("--home"), home, QStringLiteral("client"), QStringLiteral("add"),
                               QStringLiteral("--surname"), QStringLiteral("Новый")});
    // The command still succeeds. It warns that the settings file is too large and leaves that
    // file byte for byte as it was.
    QCOMPARE(run.code, 0);
    QVERIFY2(run.err.contains(QStringLiteral("слишком велик")), qPrintable(run.err));
    QCOMPARE(readFile(home + QStringLiteral("/Tarvena.ini")), junk);
}

QTEST_GUILESS_MAIN(TestCliStore)
#include "tst_cli_store.moc"
