// The daily maintenance job on a real database file: once a day even with two connections
// racing, the journal trimming, the connected flags of the day, its own thread and connection,
// and failures that are reported and leave the day to the next start.
#include "common/errors.h"
#include "connection/maintenancejob.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/paramstore.h"
#include "support/testsupport.h"

#include <QMutex>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWaitCondition>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Runs MaintenanceJob on a Workplace database file, both synchronously through runNow and on its
// own thread through start. The tests check the day mark otkl in ParamStore, the sberbank fail
// counter in Tarvena.ini, the trimming of wint and tehno, and the pod flags. runNow runs at most
// once per marked day unless Mode::Now is passed, and a run that throws leaves the mark unchanged.
// Two threads, each with its own connection, race through 25 days in step behind a Barrier, and
// every day must run exactly once in total.
const QDate Today(2026, 5, 15);

// n adds milliseconds, so stamp(d, 00:00, 1000) is one second past midnight; the output keeps the
// milliseconds.
QString stamp(const QDate& day, const QTime& time, int n = 0)
{
    return QDateTime(day, time).addMSecs(n).toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
}

// contractEnd goes into datakondog, and last_insert_rowid on the same connection yields the new
// Numba.
int addClient(Database& db, const QString& surname, bool pod, const QString& contractEnd = u"9999-12-31"_s)
{
    db.exec(u"INSERT INTO VevoR (Familie, pod, datakondog) VALUES (?, ?, ?)"_s, {surname, pod ? 1 : 0, contractEnd});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

bool pod(Database& db, int client) { return db.scalar(u"SELECT pod FROM VevoR WHERE Numba = ?"_s, {client}).toInt() == 1; }

// Lets several threads start a round together.
class Barrier {
public:
    explicit Barrier(int parties) : m_parties(parties) {}
    void arrive()
    {
        QMutexLocker lock(&m_mutex);
        const int generation = m_generation;
        // With two parties, the second arrival releases the first and returns at once.
        if (++m_waiting == m_parties) {
            m_waiting = 0;
            ++m_generation;
            m_all.wakeAll();
            return;
        }
        while (generation == m_generation)
            m_all.wait(&m_mutex);
    }

private:
    QMutex m_mutex;
    QWaitCondition m_all;
    int m_parties;
    int m_waiting = 0;
    int m_generation = 0;
};

} // namespace

class TestMaintenanceJob : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void runsOnceADay();
    void racingConnectionsRunItOnce();
    void trimsTheJournals_data();
    void trimsTheJournals();
    void bringsTheFlagsUpToDate();
    void failureGivesTheDayBack();
    void threadUsesItsOwnConnection();
    void threadReportsFailure();

private:
    QString path() const { return m_place->databasePath(); }
    std::unique_ptr<Workplace> m_place;
};

void TestMaintenanceJob::init()
{
    m_place = std::make_unique<Workplace>();
}

void TestMaintenanceJob::cleanup() { m_place.reset(); }

void TestMaintenanceJob::runsOnceADay()
{
    auto db = Database::open(path());
    // The counter is seeded at 7; a run resets it to 1, and a skipped run leaves it at 7.
    IniFile(m_place->folder() + u"Tarvena.ini"_s).writeInt(u"sberbank"_s, u"fail"_s, 7);
    MaintenanceJob::Report r = MaintenanceJob::runNow(*db, Today);
    QVERIFY(r.ran);
    QCOMPARE(r.previousMark, QString());
    QCOMPARE(ParamStore(db.get()).readString(u"otkl"_s), u"15.05.2026"_s);
    QCOMPARE(IniFile(m_place->folder() + u"Tarvena.ini"_s).readInt(u"sberbank"_s, u"fail"_s, 0), 1);

    IniFile(m_place->folder() + u"Tarvena.ini"_s).writeInt(u"sberbank"_s, u"fail"_s, 7);
    r = MaintenanceJob::runNow(*db, Today);
    // The mark already reads 15.05.2026, so the same day does not run again.
    QVERIFY(!r.ran);
    QCOMPARE(IniFile(m_place->folder() + u"Tarvena.ini"_s).readInt(u"sberbank"_s, u"fail"_s, 0), 7);

    // Asked for explicitly, it runs whatever the mark says.
    QVERIFY(MaintenanceJob::runNow(*db, Today, MaintenanceJob::Mode::Now).ran);

    // The next day runs and reports the mark it replaced.
    r = MaintenanceJob::runNow(*db, Today.addDays(1));
    QVERIFY(r.ran);
    QCOMPARE(r.previousMark, u"15.05.2026"_s);
    QCOMPARE(ParamStore(db.get()).readString(u"otkl"_s), u"16.05.2026"_s);
}

void TestMaintenanceJob::racingConnectionsRunItOnce()
{
    constexpr int Days = 25;
    Barrier barrier(2);
    // Each thread writes only its own slot, and the slots are read only after both wait() calls
    // return.
    QList<int> ran[2];
    QString failures[2];
    auto worker = [&](int me) {
        try {
            auto db = Database::open(path());
            for (int day = 0; day < Days; ++day) {
                // Both threads call runNow for the same day at the same moment, so exactly one of
                // them must find the mark not yet set.
                barrier.arrive();
                if (MaintenanceJob::runNow(*db, Today.addDays(day)).ran)
                    ran[me] << day;
            }
        } catch (const TarvenaError& e) {
            failures[me] = e.message();
        }
    };
    std::unique_ptr<QThread> a(QThread::create(worker, 0));
    std::unique_ptr<QThread> b(QThread::create(worker, 1));
    a->start();
    b->start();
    QVERIFY(a->wait());
    QVERIFY(b->wait());
    QCOMPARE(failures[0], QString());
    QCOMPARE(failures[1], QString());
    // Merged and sorted, the run days must be 0 to 24 with each appearing once: no day is missed
    // and none runs twice.
    QList<int> all = ran[0] + ran[1];
    std::sort(all.begin(), all.end());
    QList<int> each;
    for (int day = 0; day < Days; ++day)
        each << day;
    QCOMPARE(all, each);
}

void TestMaintenanceJob::trimsTheJournals_data()
{
    // Trimming happens only above 3000 lines; at 3001 the three old lines go and 2998 remain.
    // tehno rows are trimmed only then too: with tehno 0 the 100-day row goes and the 90-day row
    // stays, and with 30 or -30 only the 10-day row stays.
    QTest::addColumn<int>("lines");          // journal lines, 3 of them older than 90 days
    QTest::addColumn<int>("technicalDays");  // the setting "tehno"
    QTest::addColumn<int>("journalLeft");
    QTest::addColumn<QStringList>("technicalLeft");
    const QStringList all{u"10"_s, u"40"_s, u"90"_s, u"100"_s};
    QTest::newRow("3000 lines: nothing") << 3000 << 0 << 3000 << all;
    QTest::newRow("3001 lines: older than 90 days go") << 3001 << 0 << 2998 << QStringList{u"10"_s, u"40"_s, u"90"_s};
    QTest::newRow("tehno -30 keeps 30 days") << 3001 << -30 << 2998 << QStringList{u"10"_s};
    QTest::newRow("tehno 30 keeps 30 days too") << 3001 << 30 << 2998 << QStringList{u"10"_s};
    QTest::newRow("tehno -30, short journal: nothing") << 100 << -30 << 100 << all;
}

void TestMaintenanceJob::trimsTheJournals()
{
    QFETCH(int, lines);
    QFETCH(int, technicalDays);
    QFETCH(int, journalLeft);
    QFETCH(QStringList, technicalLeft);
    auto db = Database::open(path());
    {
        Transaction tx(*db, u"fill"_s);
        // Three lines before the cut-off (the last a millisecond before midnight), the rest from the
        // cut-off day on.
        const QDate cutoff = Today.addDays(-MaintenanceJob::KeepDays);
        db->exec(u"INSERT INTO wint (dat, sob) VALUES (?, 'old'), (?, 'old'), (?, 'old')"_s,
                 {stamp(cutoff.addDays(-400), QTime(9, 0)), stamp(cutoff.addDays(-1), QTime(12, 0)),
                  stamp(cutoff.addDays(-1), QTime(23, 59, 59, 999))});
        // The remaining lines are one second apart, starting at cutoff midnight.
        for (int i = 0; i < lines - 3; ++i)
            db->exec(u"INSERT INTO wint (dat, sob) VALUES (?, 'new')"_s, {stamp(cutoff, QTime(0, 0), i * 1000)});
        for (int age : {10, 40, 90, 100})
            db->exec(u"INSERT INTO tehno (deistvie, DatU, putt) VALUES (2, ?, ?)"_s,
                     {stamp(Today.addDays(-age), QTime(8, 0)), QString::number(age)});
        tx.commit();
    }
    ParamStore(db.get()).writeInt(u"tehno"_s, technicalDays);

    const MaintenanceJob::Report r = MaintenanceJob::runNow(*db, Today);
    QVERIFY(r.ran);
    QCOMPARE(r.journalLines, lines);
    QCOMPARE(db->scalar(u"SELECT count(*) FROM wint"_s).toInt(), journalLeft);
    QCOMPARE(r.journalDeleted, qint64(lines - journalLeft));
    // After a trim no old line remains; without one, all three stay.
    QCOMPARE(db->scalar(u"SELECT count(*) FROM wint WHERE sob = 'old'"_s).toInt(), lines > 3000 ? 0 : 3);
    QStringList left;
    QSqlQuery q = db->query(u"SELECT putt FROM tehno ORDER BY DatU DESC"_s);
    while (q.next())
        left << q.value(0).toString();
    QCOMPARE(left, technicalLeft);
    QCOMPARE(r.technicalDeleted, qint64(4 - technicalLeft.size()));
}

void TestMaintenanceJob::bringsTheFlagsUpToDate()
{
    auto db = Database::open(path());
    // The flags as they were yesterday.
    const int startsToday = addClient(*db, u"Начинается"_s, true);
    const int endsToday = addClient(*db, u"Кончается"_s, false);
    const int contractEnded = addClient(*db, u"Договор"_s, true, u"2026-05-14"_s);
    const int startsTomorrow = addClient(*db, u"Завтра"_s, true);
    db->exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, '2026-05-15', '9999-12-31'), "
             "(?, '2026-04-01', '2026-05-15'), (?, '2026-05-16', '9999-12-31')"_s,
             {startsToday, endsToday, startsTomorrow});

    const MaintenanceJob::Report r = MaintenanceJob::runNow(*db, Today);
    QVERIFY(r.ran);
    QVERIFY(!pod(*db, startsToday));
    QVERIFY(pod(*db, endsToday));
    QVERIFY(!pod(*db, contractEnded));
    QVERIFY(pod(*db, startsTomorrow));
    QCOMPARE(r.connected, 2);
    QCOMPARE(r.disconnected, 2);

    // The next day the later period begins; the same day again changes nothing.
    db->exec(u"UPDATE VevoR SET pod = 1 WHERE Numba = ?"_s, {contractEnded});
    QVERIFY(!MaintenanceJob::runNow(*db, Today).ran);
    QVERIFY(pod(*db, contractEnded));
    QVERIFY(MaintenanceJob::runNow(*db, Today.addDays(1)).ran);
    QVERIFY(!pod(*db, startsTomorrow));
    QVERIFY(!pod(*db, contractEnded));
}

void TestMaintenanceJob::failureGivesTheDayBack()
{
    auto db = Database::open(path());
    // The mark is set to the day before, so the run is due. With wint dropped the run throws
    // DbError, after which the mark is unchanged and the fail counter was never written.
    ParamStore(db.get()).writeString(u"otkl"_s, u"14.05.2026"_s);
    db->exec(u"DROP TABLE wint"_s);
    QVERIFY_THROWS_EXCEPTION(DbError, MaintenanceJob::runNow(*db, Today));
    QCOMPARE(ParamStore(db.get()).readString(u"otkl"_s), u"14.05.2026"_s);
    QVERIFY(!IniFile(m_place->folder() + u"Tarvena.ini"_s).contains(u"sberbank"_s, u"fail"_s));
}

void TestMaintenanceJob::threadUsesItsOwnConnection()
{
    auto session = m_place->open();
    for (int i = 0; i < 50; ++i)
        addClient(session->db(), u"Клиент"_s + QString::number(i), true);
    const int stale = addClient(session->db(), u"Просрочен"_s, true, u"2026-05-01"_s);

    // The user-interface thread is in the middle of reading when the job starts.
    QSqlQuery reading = session->db().query(u"SELECT Numba FROM VevoR ORDER BY Numba"_s);
    QVERIFY(reading.next());
    int read = 1;

    QObject owner;
    MaintenanceJob* job = MaintenanceJob::start(path(), Today, &owner);
    QSignalSpy completed(job, &MaintenanceJob::completed);
    QSignalSpy failed(job, &MaintenanceJob::failed);
    while (reading.next())
        ++read;
    reading.finish();
    QCOMPARE(read, 51);
    // wait spins the event loop so the job's signal can arrive; the Report travels inside the
    // QVariant.
    QVERIFY(completed.wait(60000));
    QCOMPARE(failed.count(), 0);
    const auto report = completed.first().first().value<MaintenanceJob::Report>();
    QVERIFY(report.ran);
    // Only stale has a datakondog before Today, hence one disconnection.
    QCOMPARE(report.disconnected, 1);
    QVERIFY(!pod(session->db(), stale));
    QCOMPARE(ParamStore(&session->db()).readString(u"otkl"_s), u"15.05.2026"_s);
}

void TestMaintenanceJob::threadReportsFailure()
{
    QObject owner;
    // With a path in a folder that does not exist, failed carries a message containing не найден
    // and completed is never emitted.
    MaintenanceJob* job = MaintenanceJob::start(m_place->folder() + u"missing/VevoR.mdb"_s, Today, &owner);
    QSignalSpy failed(job, &MaintenanceJob::failed);
    QSignalSpy completed(job, &MaintenanceJob::completed);
    QVERIFY(failed.wait(60000));
    QVERIFY2(failed.first().first().toString().contains(u"не найден"_s), qPrintable(failed.first().first().toString()));
    QCOMPARE(completed.count(), 0);
}

QTEST_GUILESS_MAIN(TestMaintenanceJob)
#include "tst_maintenancejob.moc"
