// Updating the backup copy: a copy that holds more than the database is not replaced unasked.
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backupcopy.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTest>

using namespace TestSupport;

namespace {
void addRows(Database& db, int clients, int payments)
{
    for (int c = 0; c < clients; ++c)
        db.exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES (?)"), {QStringLiteral("Клиент %1").arg(c)});
    for (int p = 0; p < payments; ++p)
        db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2026, 'Май', 150)"));
}

qint64 count(const QString& path, const QString& table)
{
    return Database::open(path)->scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
}
} // namespace

class TestBackupCopy : public QObject {
    Q_OBJECT
private slots:
    void biggerCopyIsReplacedOnlyWhenConfirmed_data();
    void biggerCopyIsReplacedOnlyWhenConfirmed();
};

void TestBackupCopy::biggerCopyIsReplacedOnlyWhenConfirmed_data()
{
    QTest::addColumn<int>("liveClients");
    QTest::addColumn<int>("livePayments");
    QTest::addColumn<int>("copyClients");
    QTest::addColumn<int>("copyPayments");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("question"); // empty: no question
    QTest::addColumn<bool>("replaced");

    const QString more = QStringLiteral("В резервной копии больше данных, чем в базе, которая будет в неё записана: ");
    QTest::newRow("copy has more clients, No") << 1 << 5 << 40 << 5 << false
                                               << more + QStringLiteral("клиентов 40 (в базе 1), оплат 5 (в базе 5)") << false;
    QTest::newRow("copy has more clients, Yes") << 1 << 5 << 40 << 5 << true
                                                << more + QStringLiteral("клиентов 40 (в базе 1), оплат 5 (в базе 5)") << true;
    QTest::newRow("copy has more payments, No") << 3 << 2 << 3 << 9 << false
                                                << more + QStringLiteral("клиентов 3 (в базе 3), оплат 9 (в базе 2)") << false;
    QTest::newRow("empty database over a full copy") << 0 << 0 << 40 << 12 << false
                                                     << more + QStringLiteral("клиентов 40 (в базе 0), оплат 12 (в базе 0)") << false;
    QTest::newRow("copy has less") << 5 << 5 << 4 << 5 << false << QString() << true;
    QTest::newRow("copy has the same") << 5 << 5 << 5 << 5 << false << QString() << true;
}

void TestBackupCopy::biggerCopyIsReplacedOnlyWhenConfirmed()
{
    QFETCH(int, liveClients);
    QFETCH(int, livePayments);
    QFETCH(int, copyClients);
    QFETCH(int, copyPayments);
    QFETCH(bool, answerYes);
    QFETCH(QString, question);
    QFETCH(bool, replaced);

    Workplace place;
    addRows(*Database::open(place.databasePath()), liveClients, livePayments);
    const QString copyPath = place.folder() + QStringLiteral("Rezerv/VevoR.mdb");
    addRows(*createDatabase(place.folder() + QStringLiteral("Rezerv")), copyClients, copyPayments);
    const QByteArray copyBefore = readFile(copyPath);

    ScriptedPrompter prompter(answerYes ? Prompter::Answer::Yes : Prompter::Answer::No);
    {
        auto session = place.open();
        QCOMPARE(BackupCopy::update(*session, Progress::none(), prompter), replaced);
    }
    if (question.isEmpty()) {
        QVERIFY(prompter.asked.isEmpty());
    } else {
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY2(prompter.asked.first().startsWith(question), qPrintable(prompter.asked.first()));
    }
    if (replaced) {
        QCOMPARE(count(copyPath, QStringLiteral("VevoR")), qint64(liveClients));
        QCOMPARE(count(copyPath, QStringLiteral("Oplata")), qint64(livePayments));
    } else {
        QCOMPARE(readFile(copyPath), copyBefore);
    }
}

QTEST_GUILESS_MAIN(TestBackupCopy)
#include "tst_backupcopy.moc"
