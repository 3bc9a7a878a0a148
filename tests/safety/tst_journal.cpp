// The action journal and the technical journal on a real database file, and the journal file.
#include "common/errors.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// The 250 ms are expected to show in the tables' dat and DatU columns as "12:00:07.250" and to be
// dropped from file lines, which show "12:00:07".
const QDateTime Noon(QDate(2026, 5, 15), QTime(12, 0, 7, 250));

// 100 lines of exactly 120 bytes: 12 000 bytes in all.
QByteArray twelveThousandBytes()
{
    QByteArray all;
    for (int i = 1; i <= 100; ++i) {
        QByteArray line = "old line " + QByteArray::number(i) + ' ';
        line += QByteArray(119 - line.size(), 'x') + '\n';
        all += line;
    }
    return all;
}

} // namespace

// Each test gets a new Workplace and the clock set back to Noon, so no rows, files or time carry
// over from one test to the next.
class TestJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linesOfOneMomentAreAllKept();
    void journalFile_data();
    void journalFile();
    void linesAtOnceEndAsLinesOneByOne_data();
    void linesAtOnceEndAsLinesOneByOne();
    void missingTableDoesNotDisturbTheCaller();
    void technicalRowRecordsTheDatabaseSize();
    void readingBackInTheChosenOrder_data();
    void readingBackInTheChosenOrder();
    void technicalRowsOfOneAction();
    void exportWritesEachFieldWithASemicolon();
    void groupDigits_data();
    void groupDigits();

private:
    // File journaling is turned off here, so a test sees only table rows unless it switches
    // journalToFile back on after opening, as journalFile and missingTableDoesNotDisturbTheCaller
    // do.
    std::unique_ptr<DatabaseSession> open(const QString& user = QStringLiteral("kassir"))
    {
        auto s = openSession(m_place->folder(), m_place->home(), m_clock, user);
        s->flags().journalToFile = false;
        return s;
    }
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{Noon};
};

void TestJournal::init()
{
    m_place = std::make_unique<Workplace>();
    m_clock.set(Noon);
}

void TestJournal::cleanup() { m_place.reset(); }

void TestJournal::linesOfOneMomentAreAllKept()
{
    auto s = open(QStringLiteral("Оператор-кассир-2")); // 17 characters, the column holds 15
    // Another workstation already holds the next millisecond.
    s->db().exec(QStringLiteral("INSERT INTO wint (dat, user, comp, sob) VALUES ('2026-05-15 12:00:07.251', 'x', 'PC2', 'other')"));
    const QString longEvent = QStringLiteral("Внесена оплата ") + QString(300, u'я');
    // All three writes happen at the same clock instant. The expected dat values are .250, .252
    // and .253: each write takes the next free millisecond after those already in the table, so
    // .251, which the PC2 row holds, is skipped.
    Journal::write(*s, QStringLiteral("first"));
    Journal::write(*s, QStringLiteral("second"));
    // longEvent is 15 + 300 = 315 characters, and only its first 255 are expected in sob.
    Journal::write(*s, longEvent);

    QSqlQuery q = s->db().query(QStringLiteral("SELECT dat, user, comp, sob FROM wint WHERE comp <> 'PC2' ORDER BY dat"));
    QStringList dats, events;
    while (q.next()) {
        dats << q.value(0).toString();
        QCOMPARE(q.value(1).toString(), QStringLiteral("Оператор-кассир"));
        // The computer name is cut to 15 characters, the same width as the user column.
        QCOMPARE(q.value(2).toString(), Journal::computerName().left(15));
        events << q.value(3).toString();
    }
    QCOMPARE(events, (QStringList{QStringLiteral("first"), QStringLiteral("second"), longEvent.left(255)}));
    QCOMPARE(dats, (QStringList{QStringLiteral("2026-05-15 12:00:07.250"), QStringLiteral("2026-05-15 12:00:07.252"),
                                QStringLiteral("2026-05-15 12:00:07.253")}));
    // The other workstation's row must come out unchanged.
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT sob FROM wint WHERE comp = 'PC2'")).toString(), QStringLiteral("other"));
}

void TestJournal::journalFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("limitKb");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("toFile");
    QTest::addColumn<QByteArray>("after");

    const QByteArray big = twelveThousandBytes();
    // This is the file line write is expected to produce: the date as dd.MM.yyyy, the time without
    // milliseconds, then the user and the event, each separated by one space.
    const QByteArray line = "15.05.2026 12:00:07 kassir Начал сеанс\n";
    // 83 whole lines of 120 bytes fit in 10 000; the 17 oldest go.
    QTest::newRow("over the limit: oldest whole lines dropped")
        << true << big << 10 << QStringLiteral("kassir") << true << big.mid(17 * 120) + line;
    // 10000 / 120 * 120 = 9960 bytes, which is 83 whole lines. All of them stay and the new line
    // is appended after them.
    QTest::newRow("at the limit: kept") << true << big.left(10000 / 120 * 120) << 10 << QStringLiteral("kassir") << true
                                        << big.left(10000 / 120 * 120) + line;
    // A single line of 10 501 bytes can never fit in 10 000, so it goes entirely and only the new
    // line is left.
    QTest::newRow("one line longer than the limit") << true << QByteArray(10500, 'z') + '\n' << 10
                                                    << QStringLiteral("kassir") << true << line;
    // With no file and logging on, the file is created holding just the one line.
    QTest::newRow("missing: created") << false << QByteArray() << 300 << QStringLiteral("kassir") << true << line;
    // An empty user still keeps both separators, so two spaces stand between the time and the
    // event.
    QTest::newRow("no user: two blanks") << false << QByteArray() << 300 << QString() << true
                                         << QByteArray("15.05.2026 12:00:07  Начал сеанс\n");
    // With toFile false, the existing file keeps its bytes even though it is over the limit.
    QTest::newRow("logging off") << true << big << 10 << QStringLiteral("kassir") << false << big;
}

void TestJournal::journalFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(int, limitKb);
    QFETCH(QString, user);
    QFETCH(bool, toFile);
    QFETCH(QByteArray, after);
    const QString path = m_place->home() + QStringLiteral("Reestr.log");
    if (exists)
        writeFile(path, before);
    auto s = open(user);
    s->flags().journalToFile = toFile;
    s->flags().journalFileLimitKb = limitKb;
    Journal::write(*s, QStringLiteral("Начал сеанс"));
    // The file exists afterwards only if it was there before or logging was on.
    QCOMPARE(QFileInfo::exists(path), exists || toFile);
    QCOMPARE(readFile(path), after);
    // The file is an extra: the table always gets the line.
    QCOMPARE(s->db().scalar(QStringLiteral("SELECT count(*) FROM wint WHERE sob = 'Начал сеанс'")).toInt(), 1);
}

void TestJournal::linesAtOnceEndAsLinesOneByOne_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<int>("lines");
    QTest::newRow("no file, within the limit") << QByteArray() << 20;
    // A full file plus 300 new lines makes trimming happen repeatedly over the course of the
    // batch.
    QTest::newRow("full file, many lines") << twelveThousandBytes() << 300;
    // Each text is roughly 100 bytes in UTF-8, so 20 stay well under 10 KB, while 400 exceed the
    // limit several times with no earlier content.
    QTest::newRow("lines alone beyond the limit") << QByteArray() << 400;
}

void TestJournal::linesAtOnceEndAsLinesOneByOne()
{
    QFETCH(QByteArray, before);
    QFETCH(int, lines);
    QStringList texts;
    for (int i = 0; i < lines; ++i)
        texts << QStringLiteral("15.05.2026 12:00:07 kassir Отключен клиентИванов %1\nвторая строка").arg(i);
    const QString one = m_place->home() + QStringLiteral("one.log");
    const QString all = m_place->home() + QStringLiteral("all.log");
    // Both files get the same starting bytes, and only when there are some, so rows with empty
    // before start with neither file present.
    if (!before.isEmpty()) {
        writeFile(one, before);
        writeFile(all, before);
    }
    for (const QString& t : texts)
        QVERIFY(Journal::appendToFile(one, t, 10));
    QVERIFY(Journal::appendLinesToFile(all, texts, 10));
    // The batch call must leave exactly the bytes that the same entries appended one at a time
    // leave.
    QCOMPARE(readFile(all), readFile(one));
}

void TestJournal::missingTableDoesNotDisturbTheCaller()
{
    auto s = open();
    s->flags().journalToFile = true;
    s->db().exec(QStringLiteral("DROP TABLE wint"));
    // The test fails if this warning is not emitted. Because nothing checks for an exception,
    // write is also expected to return normally when the table is gone.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Journal line not stored .*no such table: wint")));
    Journal::write(*s, QStringLiteral("Начал сеанс"));
    // The journal file does not depend on the table.
    QCOMPARE(readFile(m_place->home() + QStringLiteral("Reestr.log")), QByteArray("15.05.2026 12:00:07 kassir Начал сеанс\n"));
}

void TestJournal::technicalRowRecordsTheDatabaseSize()
{
    auto s = open();
    QVERIFY(!s->flags().dataChanged);
    // The size is taken before the technical row is written, and razmer is expected to equal it.
    const qint64 size = QFileInfo(m_place->databasePath()).size();
    QVERIFY(size > 0);
    // A successful insert is expected to set dataChanged, which was checked to be false before the
    // call.
    Journal::writeTechnical(*s, 2, m_place->folder() + QStringLiteral("Rezerv"));
    QSqlQuery q = s->db().query(QStringLiteral("SELECT deistvie, DatU, user, putt, razmer FROM tehno"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 2);
    QCOMPARE(q.value(1).toString(), QStringLiteral("2026-05-15 12:00:07.250"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("kassir"));
    QCOMPARE(q.value(3).toString(), m_place->folder() + QStringLiteral("Rezerv"));
    QCOMPARE(q.value(4).toLongLong(), size);
    QVERIFY(!q.next());
    QVERIFY(s->flags().dataChanged);

    // Unlike the action journal, a failure reaches the maintenance operation.
    s->flags().dataChanged = false;
    s->db().exec(QStringLiteral("DROP TABLE tehno"));
    // The failed insert throws DbError and leaves dataChanged false, so the flag follows only a
    // stored row.
    QVERIFY_THROWS_EXCEPTION(DbError, Journal::writeTechnical(*s, 6, m_place->folder()));
    QVERIFY(!s->flags().dataChanged);
}

void TestJournal::readingBackInTheChosenOrder_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("date") << int(Journal::Order::Date) << false << QStringList{u"e1"_s, u"e2"_s, u"e3"_s, u"e4"_s};
    QTest::newRow("date desc") << int(Journal::Order::Date) << true << QStringList{u"e4"_s, u"e3"_s, u"e2"_s, u"e1"_s};
    // Letter case does not split the Cyrillic names; equal names keep time order.
    QTest::newRow("user") << int(Journal::Order::User) << false << QStringList{u"e2"_s, u"e4"_s, u"e1"_s, u"e3"_s};
    // Descending reverses the tie as well: e4 now comes before e2.
    QTest::newRow("user desc") << int(Journal::Order::User) << true << QStringList{u"e3"_s, u"e1"_s, u"e4"_s, u"e2"_s};
    // The expected order follows the computer names PC1, PC2, PC3, PC4 and ignores the dates.
    QTest::newRow("computer") << int(Journal::Order::Computer) << false << QStringList{u"e3"_s, u"e4"_s, u"e1"_s, u"e2"_s};
    QTest::newRow("event desc") << int(Journal::Order::Event) << true << QStringList{u"e4"_s, u"e3"_s, u"e2"_s, u"e1"_s};
}

void TestJournal::readingBackInTheChosenOrder()
{
    QFETCH(int, order);
    QFETCH(bool, descending);
    QFETCH(QStringList, events);
    auto db = Database::open(m_place->databasePath());
    db->exec(QStringLiteral("INSERT INTO wint (dat, user, comp, sob) VALUES "
                            "('2026-05-01 10:00:00.000', 'Борис', 'PC3', 'e1'),"
                            "('2026-05-02 10:00:00.000', 'анна', 'PC4', 'e2'),"
                            "('2026-05-03 10:00:00.000', 'Вера', 'PC1', 'e3'),"
                            "('2026-05-04 10:00:00.000', 'Анна', 'PC2', 'e4')"));
    QStringList got;
    // The data columns hold the order as an int, so it is cast back to Journal::Order here.
    for (const JournalLine& l : Journal::lines(*db, Journal::Order(order), descending))
        got << l.event;
    QCOMPARE(got, events);

    // lastLines gives the two newest rows, oldest first (e3, then e4), with every field filled.
    const std::vector<JournalLine> last = Journal::lastLines(*db, 2);
    QCOMPARE(last.size(), std::size_t(2));
    QCOMPARE(last.at(0).event, QStringLiteral("e3"));
    QCOMPARE(last.at(1).at, QStringLiteral("2026-05-04 10:00:00.000"));
    QCOMPARE(last.at(1).user, QStringLiteral("Анна"));
    QCOMPARE(last.at(1).computer, QStringLiteral("PC2"));
}

void TestJournal::technicalRowsOfOneAction()
{
    auto db = Database::open(m_place->databasePath());
    db->exec(QStringLiteral("INSERT INTO tehno (deistvie, DatU, user, putt, razmer) VALUES "
                            "(2, '2026-05-01 10:00:00.000', 'a', '/db/Rezerv', 900000),"
                            "(5, '2026-05-02 10:00:00.000', 'b', '/db/VevoR.mdb', 5),"
                            "(2, '2026-05-03 10:00:00.000', 'c', '/db/Rezerv', 10000000),"
                            "(2, '2026-05-04 10:00:00.000', 'd', '/db/Rezerv', 70000)"));
    QStringList bySize;
    // Only rows of action 2 are returned, sorted by size, largest first. The action 5 row is left
    // out.
    for (const TechnicalRow& r : Journal::technicalRows(*db, 2, Journal::TechnicalOrder::Size, true))
        bySize << r.user + u'=' + QString::number(r.size);
    QCOMPARE(bySize, (QStringList{u"c=10000000"_s, u"a=900000"_s, u"d=70000"_s}));
    // With the default arguments, the single row of action 5 comes back with its path and time.
    const std::vector<TechnicalRow> compact = Journal::technicalRows(*db, 5);
    QCOMPARE(compact.size(), std::size_t(1));
    QCOMPARE(compact.at(0).path, QStringLiteral("/db/VevoR.mdb"));
    QCOMPARE(compact.at(0).at, QStringLiteral("2026-05-02 10:00:00.000"));
    // An action with no rows gives an empty vector, not an error.
    QVERIFY(Journal::technicalRows(*db, 1).empty());
}

void TestJournal::exportWritesEachFieldWithASemicolon()
{
    const std::vector<JournalLine> lines{
        {QStringLiteral("2026-05-15 09:05:01.007"), QStringLiteral("Анна"), QStringLiteral("PC1"), QStringLiteral("Начал сеанс")},
        {QStringLiteral("2026-05-15 18:30:00.000"), QString(), QStringLiteral("PC2"), QStringLiteral("Закончил сеанс")},
    };
    const QString path = m_place->home() + QStringLiteral("logTarvena.txt");
    // The time is rewritten as dd.MM.yyyy hh:mm:ss without milliseconds, and every field, the last
    // one included, is followed by ';'. An empty user therefore leaves ";;".
    Journal::exportText(lines, path);
    QCOMPARE(readFile(path), QByteArray("15.05.2026 09:05:01;Анна;PC1;Начал сеанс;\n"
                                       "15.05.2026 18:30:00;;PC2;Закончил сеанс;\n"));
    // A path inside a folder that does not exist must throw TarvenaError.
    QVERIFY_THROWS_EXCEPTION(TarvenaError, Journal::exportText(lines, m_place->home() + QStringLiteral("no/such/folder/x.txt")));
}

void TestJournal::groupDigits_data()
{
    QTest::addColumn<qint64>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0");
    QTest::newRow("three digits") << qint64(999) << QStringLiteral("999");
    QTest::newRow("four digits") << qint64(1000) << QStringLiteral("1 000");
    QTest::newRow("seven digits") << qint64(1234567) << QStringLiteral("1 234 567");
    // 4294967296 is 2^32, which checks that grouping does not assume a 32-bit value.
    QTest::newRow("ten digits") << qint64(4294967296) << QStringLiteral("4 294 967 296");
    // The minus sign stays directly in front of the first group.
    QTest::newRow("negative") << qint64(-123456) << QStringLiteral("-123 456");
}

void TestJournal::groupDigits()
{
    QFETCH(qint64, value);
    QFETCH(QString, text);
    QCOMPARE(Journal::groupDigits(value), text);
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
