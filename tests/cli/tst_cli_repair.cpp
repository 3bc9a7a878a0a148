// tarvena-cli compact, check, reorganize: the questions they need answered, the check log, and
// runs killed at several moments leaving every file as it was or complete.
#include "maintenance/sqliteshell.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>

using namespace TestSupport;

namespace {
// Returns the folder path with a trailing slash, so callers append file names directly.
QString home(const QTemporaryDir& dir, const QString& name) { return dir.path() + u'/' + name + u'/'; }

// Copies only the plain files, not subfolders. It stops at the first failed copy. QFile::copy does
// not overwrite, so the target folder must not already hold these files.
bool copyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QFileInfo& f : QDir(from).entryInfoList(QDir::Files))
        if (!QFile::copy(f.absoluteFilePath(), to + f.fileName()))
            return false;
    return true;
}

// Counts and sums of the money tables, and the clients' keys, as sqlite3 computes them.
QString totals(const QString& path)
{
    // total() gives 0.0 on an empty table, where sum() would give NULL. The sums of keys show rows
    // that were lost or duplicated even when the counts agree. The result is compared as text.
    return SqliteShell::run(path, QStringLiteral("SELECT count(*), total(Dolg), sum(Numba) FROM VevoR;"
                                                 "SELECT count(*), total(OsPl), sum(cluch) FROM Oplata;"
                                                 "SELECT count(*), total(Os), sum(kluch) FROM Nach;"
                                                 "SELECT count(*) FROM Otkluch; SELECT count(*) FROM chenal;"));
}
} // namespace

class TestCliRepair : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void questionsNeedAnAnswer_data();
    void questionsNeedAnAnswer();
    void checkPrintsItsLog();
    void killedRunLeavesFilesWholeOrDone_data();
    void killedRunLeavesFilesWholeOrDone();

private:
    QTemporaryDir m_dir;
    QString m_demo;
    QString m_before;
};

// Runs once for the whole class. Every test copies this demo folder instead of building its own.
void TestCliRepair::initTestCase()
{
    m_demo = home(m_dir, QStringLiteral("demo"));
    QCOMPARE(runCli({QStringLiteral("--home"), m_demo, QStringLiteral("init")}).code, 0);
    QCOMPARE(runCli({QStringLiteral("--home"), m_demo, QStringLiteral("demo"), QStringLiteral("--clients"), QStringLiteral("3000"),
                     QStringLiteral("--years"), QStringLiteral("2")})
                 .code,
             0);
    // Free pages for the compaction to take away.
    QCOMPARE(SqliteShell::run(m_demo + QStringLiteral("VevoR.mdb"), QStringLiteral("DELETE FROM Nach WHERE god = 2025")), QString());
    // The baseline every later run must reproduce, on the source file or on a complete target.
    m_before = totals(m_demo + QStringLiteral("VevoR.mdb"));
    // sqlite3 separates columns with a pipe, so the line starts with the client count, 3000.
    QVERIFY(m_before.startsWith(QStringLiteral("3000|")));
}

void TestCliRepair::questionsNeedAnAnswer_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("question");
    QTest::newRow("compact beside a backup folder") << QStringList{QStringLiteral("compact")}
                                                    << QStringLiteral("Обновить резервную копию? В случае неудачного");
    QTest::newRow("reorganize without --to")
        << QStringList{QStringLiteral("reorganize")} << QStringLiteral("Заменяем исходный файл реорганизованным?");
}

void TestCliRepair::questionsNeedAnAnswer()
{
    QFETCH(QStringList, args);
    QFETCH(QString, question);
    // Each data row gets its own folder, named from the data tag with spaces replaced by
    // underscores.
    const QString h = home(m_dir, QStringLiteral("ask_") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QVERIFY(copyFolder(m_demo, h));
    // An empty backup folder makes compact ask whether to refresh the backup copy.
    QVERIFY(QDir().mkpath(h + QStringLiteral("Rezerv")));
    const qint64 size = QFileInfo(h + QStringLiteral("VevoR.mdb")).size();

    // With neither --yes nor --no, the question is an error. The run exits with 1, names the
    // question and hints at --yes, and leaves the file size as it was.
    const CliRun refused = runCli(QStringList{QStringLiteral("--home"), h} + args);
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(question), qPrintable(refused.err));
    QVERIFY(refused.err.contains(QStringLiteral("--yes")));
    QCOMPARE(QFileInfo(h + QStringLiteral("VevoR.mdb")).size(), size);

    // With --no, reorganize is also given --to, so it writes new.mdb instead of asking whether to
    // replace the original.
    const CliRun answered = runCli(QStringList{QStringLiteral("--home"), h, QStringLiteral("--no")} + args
                                   + (args.first() == QLatin1String("reorganize")
                                          ? QStringList{QStringLiteral("--to"), h + QStringLiteral("new.mdb")}
                                          : QStringList{}));
    QVERIFY2(answered.code == 0, qPrintable(answered.err));
    QCOMPARE(totals(args.first() == QLatin1String("reorganize") ? h + QStringLiteral("new.mdb") : h + QStringLiteral("VevoR.mdb")),
             m_before);
    // No: the backup copy was not made.
    QVERIFY(!QFileInfo::exists(h + QStringLiteral("Rezerv/VevoR.mdb")));
}

void TestCliRepair::checkPrintsItsLog()
{
    const QString h = home(m_dir, QStringLiteral("check"));
    QVERIFY(copyFolder(m_demo, h));
    QCOMPARE(SqliteShell::run(h + QStringLiteral("VevoR.mdb"), QStringLiteral("UPDATE VevoR SET Familie = NULL WHERE Numba = 17")),
             QString());
    // The surname of client 17 was set to NULL. check must report that record and repair it.
    const CliRun r = runCli({QStringLiteral("--home"), h, QStringLiteral("check")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral(" фамилия отсутствует,  номер записи 17\nзапись 17 исправлена\n")), qPrintable(r.out));
    // The log file holds the same text as standard output, with Windows line ends.
    QCOMPARE(QString::fromUtf8(readFile(h + QStringLiteral("error.txt"))), QString(r.out).replace(u'\n', QStringLiteral("\r\n")));
    // The repair stores an empty string, which quote() shows as two single quotes.
    QCOMPARE(SqliteShell::run(h + QStringLiteral("VevoR.mdb"), QStringLiteral("SELECT quote(Familie) FROM VevoR WHERE Numba = 17")),
             QStringLiteral("''"));

    const CliRun again = runCli({QStringLiteral("--home"), h, QStringLiteral("check")});
    QCOMPARE(again.code, 0);
    QVERIFY(again.out.startsWith(QStringLiteral("Предположительно, ошибок не найдено.")));
}

void TestCliRepair::killedRunLeavesFilesWholeOrDone_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("toOtherFile");
    const QStringList compact{QStringLiteral("compact")};
    const QStringList replace{QStringLiteral("--yes"), QStringLiteral("reorganize")};
    const QStringList elsewhere{QStringLiteral("reorganize"), QStringLiteral("--standard"), QStringLiteral("--to")};
    // There are 6 delays and 3 command forms, giving 18 rows. A delay of 0 kills at once, and the
    // longer ones may let the run finish.
    for (int ms : {0, 60, 200, 450, 800, 1300}) {
        QTest::addRow("compact killed after %d ms", ms) << compact << false;
        QTest::addRow("reorganize killed after %d ms", ms) << replace << false;
        QTest::addRow("reorganize --to killed after %d ms", ms) << elsewhere << true;
    }
}

void TestCliRepair::killedRunLeavesFilesWholeOrDone()
{
    QFETCH(QStringList, args);
    QFETCH(bool, toOtherFile);
    // Takes the second-to-last word of the tag, for example "450" from "compact killed after 450
    // ms".
    const int ms = QString::fromLatin1(QTest::currentDataTag()).section(u' ', -2, -2).toInt();
    // A hash of the tag gives each row its own folder.
    const QString h = home(m_dir, QStringLiteral("kill_") + QString::number(qHash(QString::fromLatin1(QTest::currentDataTag()))));
    QVERIFY(copyFolder(m_demo, h));
    const QString target = h + QStringLiteral("out/VevoR.mdb");
    QVERIFY(QDir().mkpath(h + QStringLiteral("out")));
    // args is this function's copy, so appending the target does not change the data row.
    if (toOtherFile)
        args << target;

    QProcess p;
    p.start(program("TARVENA_CLI"), QStringList{QStringLiteral("--home"), h} + args);
    QVERIFY(p.waitForStarted());
    QThread::msleep(ulong(ms));
    const bool killed = p.state() == QProcess::Running;
    if (killed)
        ::kill(pid_t(p.processId()), SIGKILL);
    QVERIFY(p.waitForFinished(120000));
    // A run that ended before the kill must have succeeded.
    if (!killed)
        QCOMPARE(p.exitCode(), 0);

    const QString database = h + QStringLiteral("VevoR.mdb");
    // Whatever the moment, the original database must pass the integrity check and keep its
    // totals.
    QCOMPARE(SqliteShell::run(database, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(totals(database), m_before);
    if (QFileInfo::exists(target)) {
        QCOMPARE(SqliteShell::run(target, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(totals(target), m_before);
    } else {
        // A missing target is allowed only when the run was cut off.
        QVERIFY(killed);
    }
}

QTEST_GUILESS_MAIN(TestCliRepair)
#include "tst_cli_repair.moc"
