/*
 * Checks the rule that decides whether this copy has a data folder to itself.
 * ExclusiveAccess::refusal returns an empty string while at most one copy is registered in the
 * folder's lock registry. Otherwise it returns a message listing the connected computers, and
 * require throws Refusal carrying that same message. LoginNumber::choose is checked separately
 * against a table of inputs. Other copies are real processes started through TestSupport::Peer, so
 * killing one shows at once how a crashed copy affects the check.
 */
#include "common/errors.h"
#include "store/exclusiveaccess.h"
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

const QString OperationEnding = QStringLiteral(
    " это действие возможно только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.");
const QString UndoEnding = QStringLiteral(
    " откат возможен только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.");

// Builds the whole expected refusal: a fixed opening, a carriage return, the list of computers
// with a comma and newline after each, then the ending for the chosen wording.
QString refusalFor(const QString& names, const QString& ending)
{
    return QStringLiteral("К базе присоединены другие пользователи:\r") + names + ending;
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
        // Read together, the rows require 1 when the candidate is zero or below, stored plus one
        // when stored is at least the candidate, and the candidate otherwise; for example 4 and 5
        // give 6, while 4 and 2 give 4.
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

        TestSupport::Peer peer(folder);
        QVERIFY(peer.waitReady() >= 0);
        const QString host = LockRegistry::computerName();
        // Both copies run on this machine, so the list holds the same computer name twice, each
        // followed by a comma and newline.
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
        QVERIFY(peer.kill());
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        ExclusiveAccess::require(folder);
    }

    void anotherCopyAloneDoesNotBlock()
    {
        // This copy may work unregistered (a read-only folder); one copy connected is still alone.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path() + QStringLiteral("/");
        TestSupport::Peer peer(folder);
        QVERIFY(peer.waitReady() >= 0);
        // The count of one belongs to the peer, which shows that this process never joined.
        QCOMPARE(LockRegistry::count(folder), 1);
        QCOMPARE(ExclusiveAccess::refusal(folder), QString());
        QVERIFY(peer.finish());
    }
};

QTEST_GUILESS_MAIN(TestExclusiveAccess)
#include "tst_exclusiveaccess.moc"
