/*
 * Exercises ParamStore's reads and writes of named values in the nastr table, on a database that
 * init creates before each case and cleanup discards. Reads of absent names are expected to give
 * an empty string and zero, and repeated writes of one name to leave a single row. Further cases
 * cover a null database, a write inside the caller's transaction, and a failing statement. Two
 * concurrency cases check the same rule. One hooks a second in-process connection into SQLite's
 * statement trace. The other races two peer processes started from the TARVENA_PEER program.
 */
#include "common/errors.h"
#include "store/database.h"
#include "store/paramstore.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace Qt::StringLiterals;

class ParamStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void absentNameGivesEmptyValues_data();
    void absentNameGivesEmptyValues();
    void writesKeepOneRowPerName_data();
    void writesKeepOneRowPerName();
    void withoutDatabase();
    void writeInsideOpenTransactionFollowsIt();
    void failingStatementNamesTheOperation();
    void anotherWriterCannotSlipBetweenUpdateAndInsert();
    void twoWorkstationsWriteTheSameName();

private:
    // Counts rows whose param equals the name exactly, so duplicates left by racing inserts show
    // up as a count above one.
    int rowsNamed(const QString& name)
    {
        return m_db->scalar(u"SELECT count(*) FROM nastr WHERE param = ?"_s, {name}).toInt();
    }

    // Declared before m_db, and cleanup releases the database first, so the connection is closed
    // before the temporary folder is removed.
    std::unique_ptr<QTemporaryDir> m_tmp;
    std::unique_ptr<Database> m_db;
};

void ParamStoreTest::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    // Runs before every data row as well, so each case starts from a freshly created schema with
    // its seeded rows.
    m_db = TestSupport::createDatabase(m_tmp->path());
}

void ParamStoreTest::cleanup()
{
    m_db.reset();
    m_tmp.reset();
}

void ParamStoreTest::absentNameGivesEmptyValues_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("never written") << u"2012"_s;
    QTest::newRow("another letter case") << u"dogovor"_s;
    QTest::newRow("trailing blank") << u"Dogovor "_s;
    // If this name were pasted into the SQL text instead of bound, the condition would become
    // param = 'x' OR param<>'' and match the Dogovor row, so readString would give D-17 instead of
    // an empty string.
    QTest::newRow("quote in the name") << u"x' OR param<>'"_s;
}

void ParamStoreTest::absentNameGivesEmptyValues()
{
    QFETCH(QString, name);
    // A real row is seeded so that an empty result proves the lookup told names apart, and the
    // last check shows the exact name is still found.
    m_db->exec(
        u"INSERT INTO nastr (param, stringznach, intznach) VALUES ('Dogovor', 'D-17', 17)"_s);
    const ParamStore params(m_db.get());
    QCOMPARE(params.readString(name), QString());
    QCOMPARE(params.readInt(name), 0);
    QCOMPARE(params.readString(u"Dogovor"_s), u"D-17"_s);
}

void ParamStoreTest::writesKeepOneRowPerName_data()
{
    // Each write is "s=<text>" (writeString) or "i=<number>" (writeInt).
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QString>("expectedString");
    QTest::addColumn<int>("expectedInt");

    QTest::newRow("integer for a new name")
        << u"2012"_s << QStringList{u"i=17"_s} << QString() << 17;
    QTest::newRow("text written twice")
        << u"Dogovor"_s << QStringList{u"s=A-1"_s, u"s=A-2"_s} << u"A-2"_s << 0;
    // The schema already seeds a ver row, so this write must change that row rather than add a
    // second one.
    QTest::newRow("integer over the row the schema made")
        << u"ver"_s << QStringList{u"i=3321"_s} << QString() << 3321;
    // Both columns of one row are kept: the text stays after the integer write, so the row reads
    // back as "05.01.2024" and 3.
    QTest::newRow("text and integer share the row")
        << u"otkl"_s << QStringList{u"s=05.01.2024"_s, u"i=3"_s} << u"05.01.2024"_s << 3;
    QTest::newRow("same value again")
        << u"sms"_s << QStringList{u"s=Оплатите"_s, u"s=Оплатите"_s} << u"Оплатите"_s << 0;
}

void ParamStoreTest::writesKeepOneRowPerName()
{
    QFETCH(QString, name);
    QFETCH(QStringList, writes);
    QFETCH(QString, expectedString);
    QFETCH(int, expectedInt);

    ParamStore params(m_db.get());
    for (const QString& w : writes) {
        // Drops the two-character prefix: "i=3321" gives "3321", which toInt turns into 3321.
        const QString value = w.mid(2);
        QVERIFY(w.startsWith(u"s="_s) ? params.writeString(name, value)
                                      : params.writeInt(name, value.toInt()));
    }
    QCOMPARE(rowsNamed(name), 1);
    QCOMPARE(params.readString(name), expectedString);
    QCOMPARE(params.readInt(name), expectedInt);
    // Another connection sees the committed row.
    auto other = Database::open(m_db->path());
    QCOMPARE(ParamStore(other.get()).readInt(name), expectedInt);
}

void ParamStoreTest::withoutDatabase()
{
    // With no database, reads give empty values and writes report false instead of throwing.
    ParamStore params(nullptr);
    QCOMPARE(params.readString(u"Dogovor"_s), QString());
    QCOMPARE(params.readInt(u"ver"_s), 0);
    QVERIFY(!params.writeString(u"Dogovor"_s, u"1"_s));
    QVERIFY(!params.writeInt(u"2012"_s, 5));
}

void ParamStoreTest::writeInsideOpenTransactionFollowsIt()
{
    ParamStore params(m_db.get());
    {
        // The transaction is destroyed at the end of the block without commit, and the write
        // joined it, so its row disappears with the rollback.
        Transaction tx(*m_db, u"upgrade"_s);
        QVERIFY(params.writeInt(u"2012"_s, 5));
        QCOMPARE(params.readInt(u"2012"_s), 5);
    } // rolled back
    QCOMPARE(rowsNamed(u"2012"_s), 0);
    {
        Transaction tx(*m_db, u"upgrade"_s);
        QVERIFY(params.writeInt(u"2012"_s, 6));
        tx.commit();
    }
    // After the commit the value is visible outside the transaction.
    QCOMPARE(params.readInt(u"2012"_s), 6);
}

void ParamStoreTest::failingStatementNamesTheOperation()
{
    // With the table gone every statement fails. The thrown DbError is expected to name the method
    // and its arguments separated by spaces, e.g. "writeintparam 2012 5".
    m_db->exec(u"DROP TABLE nastr"_s);
    ParamStore params(m_db.get());
    try {
        params.writeInt(u"2012"_s, 5);
        QFAIL("a write into a missing table did not throw");
    } catch (const DbError& e) {
        QCOMPARE(e.operation(), u"writeintparam 2012 5"_s);
    }
    try {
        params.readString(u"crypt"_s);
        QFAIL("a read from a missing table did not throw");
    } catch (const DbError& e) {
        QCOMPARE(e.operation(), u"readstringparam crypt"_s);
    }
}

namespace {
// Another workstation that tries to insert the row the moment this connection's update of it
// has finished. It does not wait for a lock: either it gets in at once or not at all.
struct Intruder {
    Database* other = nullptr;
    QString name;
    bool tried = false;
    bool gotIn = false;

    // Called by sqlite3_trace_v2 with SQLITE_TRACE_PROFILE after each statement of the traced
    // connection finishes. Its third argument is the finished statement.
    static int onStatementDone(unsigned, void* self, void* statement, void*)
    {
        auto* me = static_cast<Intruder*>(self);
        const QString sql = QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
        // The tried flag limits the intruder to one attempt, right after the first UPDATE of
        // nastr. The INSERT and COMMIT that follow are ignored.
        if (me->tried || !sql.startsWith(u"UPDATE nastr"_s))
            return 0;
        me->tried = true;
        try {
            // The other connection has a zero busy timeout. If the writer still holds the write
            // lock between its UPDATE and INSERT, this fails at once with DbError instead of
            // waiting.
            me->other->exec(u"INSERT INTO nastr (param, stringznach) VALUES (?, 'intruder')"_s,
                            {me->name});
            me->gotIn = true;
        } catch (const DbError&) {
            // the write lock is held: the workstation would wait its turn
        }
        return 0;
    }
};
} // namespace

void ParamStoreTest::anotherWriterCannotSlipBetweenUpdateAndInsert()
{
    Database::Options noWait;
    noWait.busyTimeoutMs = 0;
    auto other = Database::open(m_db->path(), noWait);
    // Aggregate initialisation leaves tried and gotIn false.
    Intruder intruder{other.get(), u"Dogovor"_s};
    sqlite3_trace_v2(m_db->handle(), SQLITE_TRACE_PROFILE, &Intruder::onStatementDone, &intruder);
    ParamStore params(m_db.get());
    const bool written = params.writeString(u"Dogovor"_s, u"A-1"_s);
    // The trace is removed before any further statement, so the later reads and writes cannot
    // trigger another attempt.
    sqlite3_trace_v2(m_db->handle(), 0, nullptr, nullptr);

    QVERIFY(written);
    QVERIFY(intruder.tried);
    QVERIFY(!intruder.gotIn);
    QCOMPARE(rowsNamed(u"Dogovor"_s), 1);
    QCOMPARE(params.readString(u"Dogovor"_s), u"A-1"_s);
    // Its turn comes after the commit and changes the same row.
    QVERIFY(ParamStore(other.get()).writeString(u"Dogovor"_s, u"A-2"_s));
    QCOMPARE(rowsNamed(u"Dogovor"_s), 1);
    QCOMPARE(params.readString(u"Dogovor"_s), u"A-2"_s);
}

void ParamStoreTest::twoWorkstationsWriteTheSameName()
{
    const QString peer = TestSupport::program("TARVENA_PEER");
    const QString name = u"2013"_s;
    // Each peer process writes this name with the values 1 to 200.
    const QStringList args{u"nastr-write"_s, m_db->path(), name, u"200"_s};
    QProcess first;
    QProcess second;
    first.start(peer, args);
    second.start(peer, args);
    QVERIFY(first.waitForStarted());
    QVERIFY(second.waitForStarted());

    // Deleting the row now and then reopens the moment when no row exists, which is when two
    // writers that do not hold the write lock across update and insert would both insert.
    ParamStore params(m_db.get());
    // This process writes 1001 to 1300. Every fifth pass, 60 times in all, the row is deleted
    // first.
    for (int i = 1; i <= 300; ++i) {
        if (i % 5 == 0)
            m_db->exec(u"DELETE FROM nastr WHERE param = ?"_s, {name});
        QVERIFY(params.writeInt(name, 1000 + i));
    }

    for (QProcess* p : {&first, &second}) {
        // Each peer gets up to two minutes, and its standard error is shown if it fails.
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 p->readAllStandardError().constData());
    }
    QCOMPARE(rowsNamed(name), 1);
    const int value = params.readInt(name);
    // The surviving row holds the last write of one of the three writers, so its value must lie in
    // one of the two ranges they write.
    QVERIFY2((value >= 1 && value <= 200) || (value >= 1001 && value <= 1300),
             qPrintable(QString::number(value)));
}

QTEST_GUILESS_MAIN(ParamStoreTest)
#include "tst_paramstore.moc"
