// The program itself as a second process: it registers on the database it opens, and a copy
// killed outright stops counting at once.
#include "support/testsupport.h"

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
};

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
