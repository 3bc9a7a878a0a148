/*
 * Tests LockRegistry, which records each running copy connected to a folder as a fixed-size slot
 * in a lock file kept there. join takes the lowest free slot and fills it with this computer,
 * user, program and process id; destroying the returned object clears the slot. connected, count
 * and listText report the held slots. A slot counts as held only while its owner is alive: a
 * killed peer's bytes stay in the file but are ignored, and its slot can be taken again. Peers are
 * separate processes from TestSupport, so these checks cross process boundaries.
 */
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using TestSupport::Peer;

namespace {

// Lists the slot numbers in the order connected returns them, which the tests expect to be
// ascending.
QList<int> heldSlots(const QString& folder)
{
    QList<int> out;
    for (const ConnectedCopy& c : LockRegistry::connected(folder))
        out.append(c.slot);
    return out;
}

} // namespace

class TestLockRegistry : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so each gets a fresh empty folder; replacing the pointer
    // deletes the previous test's folder.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_folder = m_dir->path() + QStringLiteral("/");
    }

    void noLockFileMeansNobody()
    {
        QVERIFY(LockRegistry::connected(m_folder).isEmpty());
        QCOMPARE(LockRegistry::count(m_folder), 0);
        QCOMPARE(LockRegistry::listText(m_folder), QString());
        // Querying must not create the lock file.
        QVERIFY(!QFile::exists(m_folder + LockRegistry::lockFileName()));
    }

    void entryDescribesThisCopy_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("storedUser");
        QTest::addColumn<QString>("storedProgram");
        QTest::newRow("short") << QStringLiteral("Admin") << QStringLiteral("tarvena")
                               << QStringLiteral("Admin") << QStringLiteral("tarvena");
        // Eight Cyrillic letters take 16 bytes in UTF-8 and fill the user field exactly; eight
        // ASCII letters fill the program field exactly.
        QTest::newRow("exactly full") << QStringLiteral("Админист") << QStringLiteral("tarvena1")
                                      << QStringLiteral("Админист") << QStringLiteral("tarvena1");
        // Longer names are cut to the field size: the user keeps its first 16 bytes, which here
        // end between two letters, and the program keeps tarvena-.
        QTest::newRow("cut between letters")
            << QStringLiteral("Администратор") << QStringLiteral("tarvena-cli")
            << QStringLiteral("Админист") << QStringLiteral("tarvena-");
        // 15 bytes fit, the next letter would need bytes 16 and 17: it is dropped whole.
        QTest::newRow("cut inside a letter")
            << QStringLiteral("xАдминистратор") << QStringLiteral("tarvena")
            << QStringLiteral("xАдминис") << QStringLiteral("tarvena");
        QTest::newRow("empty") << QString() << QStringLiteral("tarvena") << QString()
                               << QStringLiteral("tarvena");
    }

    void entryDescribesThisCopy()
    {
        QFETCH(QString, user);
        QFETCH(QString, program);
        QFETCH(QString, storedUser);
        QFETCH(QString, storedProgram);

        auto reg = LockRegistry::join(m_folder, user, program);
        QVERIFY(reg);
        QCOMPARE(reg->slot(), 0);
        QList<ConnectedCopy> copies = LockRegistry::connected(m_folder);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0).slot, 0);
        QCOMPARE(copies.at(0).computer, LockRegistry::computerName());
        QCOMPARE(copies.at(0).user, storedUser);
        QCOMPARE(copies.at(0).program, storedProgram);
        QCOMPARE(copies.at(0).pid, QCoreApplication::applicationPid());
        // With only slot 0 in use, the file is exactly one slot long.
        QCOMPARE(QFileInfo(m_folder + LockRegistry::lockFileName()).size(), LockRegistry::SlotSize);

        // After a log-in only the user changes, whatever length the old name had.
        reg->setUser(QStringLiteral("Кассир"));
        copies = LockRegistry::connected(m_folder);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0).user, QStringLiteral("Кассир"));
        QCOMPARE(copies.at(0).computer, LockRegistry::computerName());
        QCOMPARE(copies.at(0).program, storedProgram);
        QCOMPARE(copies.at(0).pid, QCoreApplication::applicationPid());
    }

    void leavingClearsTheSlot()
    {
        auto reg = join(QStringLiteral("Admin"));
        QVERIFY(reg);
        // Destroying the registration zeroes its slot but leaves the file at its full size.
        reg.reset();
        QCOMPARE(LockRegistry::count(m_folder), 0);
        QCOMPARE(TestSupport::readFile(m_folder + LockRegistry::lockFileName()),
                 QByteArray(LockRegistry::SlotSize, '\0'));
    }

    void registrationsOfOneProcessTakeOwnSlots()
    {
        auto first = join(QStringLiteral("a"));
        auto second = join(QStringLiteral("b"));
        QVERIFY(first && second);
        QCOMPARE(first->slot(), 0);
        QCOMPARE(second->slot(), 1);
        QCOMPARE(heldSlots(m_folder), (QList<int>{0, 1}));

        // Freeing slot 0 leaves slot 1 as it was, and the next join reuses slot 0 instead of
        // adding slot 2.
        first.reset();
        QCOMPARE(heldSlots(m_folder), QList<int>{1});
        auto third = join(QStringLiteral("c"));
        QVERIFY(third);
        QCOMPARE(third->slot(), 0);
        QCOMPARE(LockRegistry::connected(m_folder).at(0).user, QStringLiteral("c"));
    }

    void closingAnotherDescriptorKeepsTheRegistration()
    {
        auto reg = join(QStringLiteral("Admin"));
        QVERIFY(reg);
        const QString path = m_folder + LockRegistry::lockFileName();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(!f.readAll().isEmpty());
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        QVERIFY(fd >= 0);
        ::close(fd);

        // Another process must still find slot 0 taken.
        Peer peer(m_folder, QStringLiteral("peer"));
        // waitReady gives the peer's slot number, and 1 is the answer only if slot 0 is still
        // held.
        QCOMPARE(peer.waitReady(), 1);
        QCOMPARE(heldSlots(m_folder), (QList<int>{0, 1}));
    }

    void otherProcessIsSeenUntilItEnds()
    {
        auto self = join(QStringLiteral("Admin"));
        QVERIFY(self);

        Peer peer(m_folder, QStringLiteral("tarvena-cli"));
        QCOMPARE(peer.waitReady(), 1);
        const QList<ConnectedCopy> copies = LockRegistry::connected(m_folder);
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies.at(1).slot, 1);
        QCOMPARE(copies.at(1).user, QStringLiteral("peer"));
        // The peer's program name tarvena-cli is stored cut to its first eight characters.
        QCOMPARE(copies.at(1).program, QStringLiteral("tarvena-"));
        QCOMPARE(copies.at(1).pid, peer.pid());
        QCOMPARE(copies.at(1).computer, copies.at(0).computer);
        // listText puts each copy's computer name followed by a comma and newline, in slot order.
        QCOMPARE(LockRegistry::listText(m_folder), copies.at(0).computer + QStringLiteral(",\n")
                     + copies.at(1).computer + QStringLiteral(",\n"));

        QVERIFY(peer.finish());
        QCOMPARE(heldSlots(m_folder), QList<int>{0});
        const QByteArray bytes = TestSupport::readFile(m_folder + LockRegistry::lockFileName());
        // After a clean exit, the peer's slot, the second SlotSize bytes, is zeroed, unlike a
        // killed copy's slot.
        QCOMPARE(bytes.mid(LockRegistry::SlotSize), QByteArray(LockRegistry::SlotSize, '\0'));
    }

    void killedProcessFreesItsSlotAtOnce()
    {
        auto self = join(QStringLiteral("Admin"));
        QVERIFY(self);
        Peer peer(m_folder, QStringLiteral("tarvena"));
        QCOMPARE(peer.waitReady(), 1);
        QCOMPARE(LockRegistry::count(m_folder), 2);

        QVERIFY(peer.kill());
        QCOMPARE(heldSlots(m_folder), QList<int>{0});
        // The dead copy's bytes are still there, yet they count for nothing ...
        const QByteArray stale = TestSupport::readFile(m_folder + LockRegistry::lockFileName());
        // Whether a slot is held therefore cannot depend on the slot's contents.
        QVERIFY(stale.mid(LockRegistry::SlotSize).contains("peer"));

        // ... and the next copy takes the slot over.
        auto next = join(QStringLiteral("Kassa"));
        QVERIFY(next);
        // Slot 0 is held by this copy, so the freed slot 1 is the lowest free one.
        QCOMPARE(next->slot(), 1);
        const QList<ConnectedCopy> copies = LockRegistry::connected(m_folder);
        QCOMPARE(copies.size(), 2);
        QCOMPARE(copies.at(1).user, QStringLiteral("Kassa"));
        QCOMPARE(copies.at(1).pid, QCoreApplication::applicationPid());
    }

    void readOnlyLockFileCanBeInspected()
    {
        auto self = join(QStringLiteral("Admin"));
        QVERIFY(self);
        const QString path = m_folder + LockRegistry::lockFileName();
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        // If the file is still writable, permissions are not enforced for this user and the checks
        // below would prove nothing.
        if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
            QSKIP("running with rights that ignore file permissions");
        QCOMPARE(LockRegistry::count(m_folder), 1);
        // Joining fails on a read-only lock file and gives an empty pointer, while counting still
        // works.
        QVERIFY(!join(QStringLiteral("b")));
        // Write access is given back before self is destroyed at the end of the test, when its
        // slot gets cleared.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    }

private:
    // Joins with the fixed program name tarvena, so the tests vary only the user.
    std::unique_ptr<LockRegistry> join(const QString& user)
    {
        return LockRegistry::join(m_folder, user, QStringLiteral("tarvena"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_folder;
};

QTEST_GUILESS_MAIN(TestLockRegistry)
#include "tst_lockregistry.moc"
