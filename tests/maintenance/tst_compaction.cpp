// Compacting a database file: sizes reported, damage to indexes alone mended, any other damage
// leaves the file byte for byte as it was.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/compaction.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "sqliteshell.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

namespace {
// Clients with payments, in a database of its own folder.
QString otherDatabase(const QString& folder, int clients, int paymentsEach)
{
    // The inserts run in one transaction that is committed before the path is returned. Client c
    // gets paymentsEach payments with OsPl 100, 101, and so on: 3 clients with 4 payments each
    // give 12 rows summing 3 × 406 = 1218.
    auto db = createDatabase(folder);
    Transaction tx(*db, QStringLiteral("fixture"));
    for (int c = 1; c <= clients; ++c) {
        db->exec(QStringLiteral("INSERT INTO VevoR (Familie, Varopl) VALUES (?, 1)"), {QStringLiteral("Клиент %1").arg(c)});
        for (int p = 0; p < paymentsEach; ++p)
            db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, nazno) VALUES (?, 2025, 'Май', ?, ?)"),
                     {c, 100 + p, QString(200, u'ж')});
    }
    tx.commit();
    return databaseFile(folder);
}

QString technicalRows(const QString& path, int code)
{
    // The tehno rows are read through the sqlite shell, filtered by deistvie; the tests here query
    // code 5.
    return SqliteShell::run(path, QStringLiteral("SELECT putt FROM tehno WHERE deistvie=%1").arg(code));
}
} // namespace

class TestCompaction : public QObject {
    Q_OBJECT
private slots:
    void compactsOwnDatabaseAndReportsSizes();
    void indexOutOfStepIsMended();
    void refusalsLeaveTheFileByteIdentical_data();
    void refusalsLeaveTheFileByteIdentical();
};

void TestCompaction::compactsOwnDatabaseAndReportsSizes()
{
    Workplace place;
    {
        auto db = Database::open(place.databasePath());
        Transaction tx(*db, QStringLiteral("fixture"));
        // 400 payments of 300-character text, of which 360 are then deleted, leave free pages
        // behind. The check below requires more than 10 of them.
        for (int c = 1; c <= 400; ++c)
            db->exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, nazno) VALUES (?, 2025, 'Май', 150, ?)"),
                     {c, QString(300, u'ж')});
        db->exec(QStringLiteral("DELETE FROM Oplata WHERE Num > 40"));
        tx.commit();
    }
    // The Oplata rows are captured through the shell so they can be compared after compaction.
    const QString before = SqliteShell::rows(place.databasePath(), QStringLiteral("Oplata"));
    QVERIFY(SqliteShell::run(place.databasePath(), QStringLiteral("PRAGMA freelist_count")).toInt() > 10);

    ScriptedPrompter prompter(Prompter::Answer::No);
    auto session = place.open();
    // The size is taken just before compacting, with the session already open.
    const qint64 sizeBefore = QFileInfo(place.databasePath()).size();
    const Compaction::Report r = Compaction::compact(*session, place.databasePath(), prompter, Progress::none());
    QVERIFY(prompter.asked.isEmpty()); // no backup folder, no backup question
    QVERIFY(r.done);
    QCOMPARE(r.sizeBefore, sizeBefore);
    QCOMPARE(r.sizeAfter, QFileInfo(place.databasePath()).size());
    QVERIFY(r.sizeAfter < sizeBefore);
    // Sizes in the message are bytes divided by 1024, printed with up to 15 significant digits, so
    // a 40960-byte file reads 40.
    QCOMPARE(r.message, QStringLiteral("Поздравляю! База успешно сжата c %1кбт. до %2кбт.")
                            .arg(double(sizeBefore) / 1024.0, 0, 'g', 15)
                            .arg(double(r.sizeAfter) / 1024.0, 0, 'g', 15));
    // The session is closed before the shell inspects the file.
    session.reset();

    // A zero freelist with an ok integrity check shows the free pages were removed and the data
    // left whole.
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("PRAGMA freelist_count")), QStringLiteral("0"));
    QCOMPARE(SqliteShell::run(place.databasePath(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(SqliteShell::rows(place.databasePath(), QStringLiteral("Oplata")), before);
    QVERIFY(SqliteShell::run(place.databasePath(), QStringLiteral("SELECT quote(sob) FROM wint"))
                .contains(QStringLiteral("' Произведено сжатие и восстановление базы.'")));
    QCOMPARE(technicalRows(place.databasePath(), 5), QDir::toNativeSeparators(place.databasePath()));
}

void TestCompaction::indexOutOfStepIsMended()
{
    Workplace place;
    // The database lives in its own folder, with 3 clients of 4 payments each.
    const QString other = otherDatabase(place.path() + QStringLiteral("/other"), 3, 4);
    // The added payment for Num 2 leaves INUMOPL out of step: integrity_check names it, and a read
    // through it still finds 4 payments.
    SqliteShell::leaveIndexBehind(other, QStringLiteral("INUMOPL"), QStringLiteral("Oplata"), QStringLiteral("Num"),
                                  QStringLiteral("Nach"), QStringLiteral("Numer"),
                                  QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (2, 2026, 'Июнь', 75)"));
    QVERIFY(SqliteShell::run(other, QStringLiteral("PRAGMA integrity_check")).contains(QStringLiteral("INUMOPL")));
    // Read through the index, the new payment is not there.
    QCOMPARE(SqliteShell::run(other, QStringLiteral("SELECT count(*) FROM Oplata INDEXED BY INUMOPL WHERE Num=2")),
             QStringLiteral("4"));

    ScriptedPrompter prompter(Prompter::Answer::Yes);
    auto session = place.open();
    // The file compacted is not the session's own database, yet the journal checked below is the
    // open database's.
    const Compaction::Report r = Compaction::compact(*session, other, prompter, Progress::none());
    QVERIFY(r.done);
    QCOMPARE(r.rebuiltIndexes, QStringList{QStringLiteral("INUMOPL")});
    QVERIFY(!r.findings.isEmpty());
    QVERIFY(r.message.contains(QStringLiteral("INUMOPL")));

    QCOMPARE(SqliteShell::run(other, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    // After the rebuild the index finds 5 payments for Num 2. The total is 13 rows, the 12 from
    // the fixture plus the added one, summing 1218 + 75 = 1293.
    QCOMPARE(SqliteShell::run(other, QStringLiteral("SELECT count(*) FROM Oplata INDEXED BY INUMOPL WHERE Num=2")),
             QStringLiteral("5"));
    QCOMPARE(SqliteShell::run(other, QStringLiteral("SELECT count(*), sum(OsPl) FROM Oplata")), QStringLiteral("13|1293"));
    // The journal of the open database records what was compacted.
    QCOMPARE(technicalRows(place.databasePath(), 5), QDir::toNativeSeparators(other));
}

void TestCompaction::refusalsLeaveTheFileByteIdentical_data()
{
    QTest::addColumn<QString>("damage"); // index, table, both, none
    QTest::addColumn<bool>("peer");      // another copy works on the chosen database
    QTest::addColumn<QString>("user");   // logged in; empty: the administrator
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("journalLine");

    // An empty message accepts any Refusal text, and an empty journalLine adds no journal check.
    const QString failure = Compaction::failureMessage();
    QTest::newRow("damaged table page") << QStringLiteral("table") << false << QString() << failure << QString();
    QTest::newRow("damaged table page beside an index out of step")
        << QStringLiteral("both") << false << QString() << failure << QString();
    QTest::newRow("another copy connected") << QStringLiteral("none") << true << QString() << Compaction::lockedMessage()
                                            << QString();
    // The non-administrator row checks a journal line instead of the refusal text.
    QTest::newRow("not the administrator")
        << QStringLiteral("none") << false << QStringLiteral("Кассир") << QString()
        << QStringLiteral("Попытка выполнить вывод устаревших данных в другую базу без полномочий");
}

void TestCompaction::refusalsLeaveTheFileByteIdentical()
{
    QFETCH(QString, damage);
    QFETCH(bool, peer);
    QFETCH(QString, user);
    QFETCH(QString, message);
    QFETCH(QString, journalLine);

    Workplace place;
    const QString folder = place.path() + QStringLiteral("/other");
    // 30 clients with 10 payments each.
    const QString other = otherDatabase(folder, 30, 10);
    // The added Nach row leaves the INOMER index out of step, for the "both" and "index" cases.
    if (damage == QLatin1String("both") || damage == QLatin1String("index"))
        SqliteShell::leaveIndexBehind(other, QStringLiteral("INOMER"), QStringLiteral("Nach"), QStringLiteral("Numer"),
                                      QStringLiteral("Otkluch"), QStringLiteral("NumerO"),
                                      QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (2, 2026, 'Июнь', 75)"));
    if (damage == QLatin1String("both") || damage == QLatin1String("table"))
        SqliteShell::damageTablePage(other, QStringLiteral("Oplata"));
    std::unique_ptr<Peer> connected;
    if (peer) {
        connected = std::make_unique<Peer>(folder);
        QVERIFY(connected->waitReady() >= 0);
    }
    // The bytes are read after all setup, the peer included, so the comparison covers only what
    // compact did.
    const QByteArray before = readFile(other);

    auto session = place.open();
    if (!user.isEmpty()) {
        // The user gets a Polnom row and a login with all UserRights.
        session->db().exec(QStringLiteral("INSERT INTO Polnom (login, Password, zu1) VALUES (?, '', 1)"), {user});
        session->setLogin(user, UserRights::all());
    }
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    try {
        Compaction::compact(*session, other, prompter, Progress::none());
        QFAIL("compaction should have been refused");
    } catch (const Refusal& e) {
        if (!message.isEmpty())
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    // The session is destroyed before the file and the journal are read back.
    session.reset();
    QVERIFY(readFile(other) == before);
    const QString journal = SqliteShell::run(place.databasePath(), QStringLiteral("SELECT sob FROM wint"));
    QVERIFY(!journal.contains(QStringLiteral("Произведено сжатие")));
    if (!journalLine.isEmpty())
        QVERIFY2(journal.contains(journalLine), qPrintable(journal));
    // A refused compaction must write no technical row of code 5.
    QCOMPARE(technicalRows(place.databasePath(), 5), QString());
}

QTEST_GUILESS_MAIN(TestCompaction)
#include "tst_compaction.moc"
