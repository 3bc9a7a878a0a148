// The program itself as a second process: it registers on the database it opens, and a copy
// killed outright stops counting at once.
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <csignal>

using namespace TestSupport;

namespace {
QStringList connections(const QString& home)
{
    return runCli({QStringLiteral("--home"), home, QStringLiteral("connections")}).out.split(u'\n', Qt::SkipEmptyParts);
}
} // namespace

class TestProgram : public QObject {
    Q_OBJECT
private slots:
    void runningProgramIsListedUntilKilled()
    {
        QTemporaryDir dir;
        const QString home = dir.path();
        QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("init")}).code, 0);

        QProcess app;
        app.start(program("TARVENA_APP"), {QStringLiteral("--home"), home});
        QVERIFY(app.waitForStarted(10000));
        const QString appEntry = QStringLiteral("\ttarvena\t") + QString::number(app.processId());
        QTRY_VERIFY_WITH_TIMEOUT(connections(home).join(u'\n').contains(appEntry), 20000);
        QStringList lines = connections(home);
        QCOMPARE(lines.size(), 2); // the program and the asking tarvena-cli

        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(10000));
        lines = connections(home);
        QCOMPARE(lines.size(), 1);
        QVERIFY(!lines.join(u'\n').contains(appEntry));
    }

    void singleCopyLockIsInTheUsersRuntimeFolder()
    {
        // The lock that keeps a second copy view-only must not live where another local user can
        // plant it (the shared temporary folder).
        QTemporaryDir dir;
        const QString home = dir.path() + QStringLiteral("/home");
        const QString runtime = dir.path() + QStringLiteral("/run");
        const QString shared = dir.path() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(runtime) && QDir().mkpath(shared));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("init")}).code, 0);
        SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
        QVERIFY(ini.set(Keys::SecondCopyMayEdit, false));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("TMPDIR"), shared);
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(program("TARVENA_APP"), {QStringLiteral("--home"), home});
        QVERIFY(app.waitForStarted(10000));
        const QString appEntry = QStringLiteral("\ttarvena\t") + QString::number(app.processId());
        // The lock is taken before the database is opened.
        QTRY_VERIFY_WITH_TIMEOUT(connections(home).join(u'\n').contains(appEntry), 20000);
        const QString lockName = QStringLiteral("/TARVENAPROGRAM_CHECKEXIST.lock");
        const bool inRuntime = QFileInfo::exists(runtime + lockName);
        const bool inShared = QFileInfo::exists(shared + lockName);
        ::kill(pid_t(app.processId()), SIGKILL);
        QVERIFY(app.waitForFinished(10000));
        QVERIFY(inRuntime);
        QVERIFY(!inShared);
    }
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
