#include "common/errors.h"
#include "store/exclusiveaccess.h"
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString OperationEnding = QStringLiteral(
    " это действие возможно только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.");
const QString UndoEnding = QStringLiteral(
    " откат возможен только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.");

QString refusalFor(const QString& names, const QString& ending)
{
    return QStringLiteral("К базе присоединены другие пользователи:\r") + names + ending;
}

// Starts a second copy holding the folder; true once it reports its slot.
bool startPeer(QProcess& peer, const QString& folder)
{
    peer.start(TestSupport::program("TARVENA_PEER"),
               {QStringLiteral("hold"), folder, QStringLiteral("tarvena")});
    if (!peer.waitForStarted())
        return false;
    while (!peer.canReadLine()) {
        if (!peer.waitForReadyRead(60000))
            return false;
    }
    return peer.readLine().startsWith("ready ");
}

} // namespace

class TestExclusiveAccess : public QObject {
    Q_OBJECT

private slots:
    void loginNumber_data()
    {
        QTest::addColumn<int>("candidate");
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("alone, nothing stored") << 0 << 0 << 1;
        QTest::newRow("alone, a number stored") << 0 << 7 << 1;
        QTest::newRow("negative candidate") << -2 << 3 << 1;
        QTest::newRow("stored above candidate") << 4 << 5 << 6;
        QTest::newRow("stored equals candidate") << 4 << 4 << 5;
        QTest::newRow("stored below candidate") << 4 << 2 << 4;
        QTest::newRow("one other, nothing stored") << 1 << 0 << 1;
        QTest::newRow("one other, one stored") << 1 << 1 << 2;
    }

    void loginNumber()
    {
        QFETCH(int, candidate);
        QFETCH(int, stored);
        QFETCH(int, expected);
        QCOMPARE(LoginNumber::choose(candidate, stored), expected);
    }

    void passesOnlyWhileAlone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/");

        // No lock file at all.
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        ExclusiveAccess::require(folder);

        auto self = LockRegistry::join(folder, QStringLiteral("Admin"), QStringLiteral("tarvena"));
        QVERIFY(self);
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        QCOMPARE(ExclusiveAccess::refusal(folder, ExclusiveAccess::Wording::Undo), QString());
        ExclusiveAccess::require(folder);

        QProcess peer;
        QVERIFY(startPeer(peer, folder));
        const QString host = LockRegistry::computerName();
        const QString names = host + QStringLiteral(",\n") + host + QStringLiteral(",\n");
        QCOMPARE(ExclusiveAccess::refusal(folder), refusalFor(names, OperationEnding));
        QCOMPARE(ExclusiveAccess::refusal(folder, ExclusiveAccess::Wording::Undo),
                 refusalFor(names, UndoEnding));
        try {
            ExclusiveAccess::require(folder, ExclusiveAccess::Wording::Undo);
            QFAIL("a second copy is connected, yet the check passed");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), refusalFor(names, UndoEnding));
        }

        // A copy that crashed must not block the office: its slot is free the moment it dies.
        peer.kill();
        QVERIFY(peer.waitForFinished());
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        ExclusiveAccess::require(folder);
    }

    void anotherCopyAloneDoesNotBlock()
    {
        // This copy may work unregistered (a read-only folder); one copy connected is still alone.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/");
        QProcess peer;
        QVERIFY(startPeer(peer, folder));
        QCOMPARE(LockRegistry::count(folder), 1);
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished());
    }
};

QTEST_GUILESS_MAIN(TestExclusiveAccess)
#include "tst_exclusiveaccess.moc"
