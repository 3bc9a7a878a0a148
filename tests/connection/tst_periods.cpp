// Disconnecting and reconnecting clients and editing their periods, on a real database file:
// periods, journal lines, the connected flag, the undo snapshot, rights, the reconnection fee,
// and tarvena-cli doing the same from a script.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/connectedflag.h"
#include "connection/periods.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Every session's clock starts at 10:00 on this day (see init and m_clock), so rows such as
// "reconnected today" and expected periods ending 2026-05-15 are counted from it.
const QDate Today(2026, 5, 15);
// The refusal texts below are compared exactly with Refusal::message(), so a change of wording in
// Periods has to be made here too.
const QString Rights8 = u"Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору программы."_s;
const QString Twice = u"Клиент не может быть отключен дважды в один и тот же промежуток времени!"_s;
const QString Reversed = u"Обидеть программиста может каждый. Не нужно подключать клиента раньше, чем Вы его отключили!"_s;
const QString Double = u"Клиент отключен дважды, это недопустимо, разберитесь, удалите дублирующую запись, после этого "
                       "повторите процесс подключения!"_s;

// Reads only the ISO form and returns a null QDate for anything else; dates in other forms go
// through Periods::parseDate instead.
QDate d(const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); }

// Writes the client row directly, with pod already 1 and a contract end far in the future; a null
// QVariant stores NULL in datakondog, which connectedFlagRule's "no contract end" row uses. The
// returned row id is used as Numba in every later query.
int addClient(Database& db, const QString& surname, const QVariant& contractEnd = u"9999-12-31"_s)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Varopl, pod, datakondog) "
            "VALUES (?, 'Пётр', 'Ильич', 'Мира', '1', '2', 1, 1, ?)"_s,
            {surname, contractEnd});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Inserts a period without any of Periods' checks and without touching pod; callers that need the
// flag to agree call ConnectedFlag::update themselves. A reconnection day of 9999-12-31 marks a
// period still open.
void addPeriod(Database& db, int client, const char* from, const char* to)
{
    db.exec(u"INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, ?, ?)"_s,
            {client, QString::fromLatin1(from), QString::fromLatin1(to)});
}

// "from-to" of each period, earliest first.
QStringList periods(Database& db, int client)
{
    QStringList out;
    for (const DisconnectionPeriod& p : Periods::list(db, client))
        out << p.from.toString(Qt::ISODate) + u'/' + p.to.toString(Qt::ISODate);
    return out;
}

// True only when the stored value is exactly 1.
bool pod(Database& db, int client) { return db.scalar(u"SELECT pod FROM VevoR WHERE Numba = ?"_s, {client}).toInt() == 1; }

// Everything an operation could have touched.
// The periods, flags and charges, and unless told otherwise the journal.
QStringList state(Database& db, bool withJournal = true)
{
    // kluch is included so that a period deleted and written again under a new key shows up as a
    // change, and Nach covers the month's charges that reconnection must not alter.
    QStringList statements{u"SELECT NumerO, Date_otk, Date_pod, kluch FROM Otkluch ORDER BY kluch"_s,
                           u"SELECT Numba, pod FROM VevoR ORDER BY Numba"_s,
                           u"SELECT Numer, god, mes, Os, Dop, naznn FROM Nach ORDER BY kluch"_s};
    // Callers comparing around an undo leave the journal out, because the undo writes its own line
    // (see undoBringsBackTheEndedPeriod).
    if (withJournal)
        statements << u"SELECT sob FROM wint ORDER BY dat"_s;
    return tableRows(db, statements);
}

} // namespace

class TestPeriods : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parseDate_data();
    void parseDate();
    void connectedFlagRule_data();
    void connectedFlagRule();
    void disconnectAndReconnect();
    void disconnectRefused_data();
    void disconnectRefused();
    void reconnectRefused_data();
    void reconnectRefused();
    void periodEdits_data();
    void periodEdits();
    void deletingAPeriod();
    void undoBringsBackTheEndedPeriod();
    void withoutTheRightNothingChanges_data();
    void withoutTheRightNothingChanges();
    void clientDeletedElsewhere();
    void reconnectionFee_data();
    void reconnectionFee();
    void bulkStepsShareTheCallersTransaction();
    void bulkChunkAsOneByOne();
    void cliRoundTrip();

private:
    // Each session runs on m_clock, so journal moments and "today" follow at(). Its journal stays
    // in the wint table that journalLines and state read.
    std::unique_ptr<DatabaseSession> open()
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        return s;
    }
    // Journal lines share one pinned moment; step the clock so that each is kept in order.
    void at(const QDate& day) { m_clock.set(QDateTime(day, QTime(10, 0))); }

    // A fresh workplace per test, built in init and dropped in cleanup.
    std::unique_ptr<Workplace> m_place;
    // A member that lives across all tests, so init has to set it back to Today after a test has
    // moved it.
    FixedClock m_clock{QDateTime(Today, QTime(10, 0))};
    // The client every test starts with, surname Петров, added in init.
    int m_client = 0;
};

void TestPeriods::init()
{
    // The Database opened on the next line is a temporary that is closed at the end of the
    // statement, so the client row is already written to the file when a test opens its own
    // session.
    m_place = std::make_unique<Workplace>();
    m_client = addClient(*Database::open(m_place->databasePath()), u"Петров"_s);
    // Without this, a test would start on whatever day the previous test left the clock at.
    at(Today);
}

void TestPeriods::cleanup() { m_place.reset(); }

void TestPeriods::parseDate_data()
{
    // Accepted: ISO and dd.MM.yyyy with one- or two-digit day and month and a four-digit year.
    // Impossible calendar dates, other separators, two-digit years and empty text all give a null
    // QDate instead of a rolled-over one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("iso") << u"2026-03-01"_s << QDate(2026, 3, 1);
    QTest::newRow("dotted") << u"01.03.2026"_s << QDate(2026, 3, 1);
    QTest::newRow("short day and month") << u"1.3.2026"_s << QDate(2026, 3, 1);
    QTest::newRow("leap day") << u"29.02.2024"_s << QDate(2024, 2, 29);
    QTest::newRow("31 February dotted") << u"31.02.2026"_s << QDate();
    QTest::newRow("31 February iso") << u"2026-02-31"_s << QDate();
    QTest::newRow("29 February, no leap year") << u"29.02.2026"_s << QDate();
    QTest::newRow("month 13") << u"01.13.2026"_s << QDate();
    QTest::newRow("slashes") << u"01/03/2026"_s << QDate();
    QTest::newRow("two-digit year") << u"01.03.26"_s << QDate();
    QTest::newRow("empty") << QString() << QDate();
}

void TestPeriods::parseDate()
{
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    QCOMPARE(Periods::parseDate(text), expected);
}

void TestPeriods::connectedFlagRule_data()
{
    // Rule traced by the rows: the client is disconnected when a period began on or before the day
    // and its reconnection day is later than the day, or when the contract ended before the day.
    // So 05-01 to 05-15 counts as connected on 05-15, 05-01 to 05-16 does not, and a contract
    // ending on 05-15 still counts as connected.
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("contractEnd");
    QTest::addColumn<bool>("connected");
    QTest::newRow("no period") << QString() << QString() << u"9999-12-31"_s << true;
    QTest::newRow("open period began today") << u"2026-05-15"_s << u"9999-12-31"_s << u"9999-12-31"_s << false;
    QTest::newRow("reconnected today") << u"2026-05-01"_s << u"2026-05-15"_s << u"9999-12-31"_s << true;
    QTest::newRow("reconnected tomorrow") << u"2026-05-01"_s << u"2026-05-16"_s << u"9999-12-31"_s << false;
    QTest::newRow("disconnection tomorrow") << u"2026-05-16"_s << u"9999-12-31"_s << u"9999-12-31"_s << true;
    QTest::newRow("contract ended yesterday") << QString() << QString() << u"2026-05-14"_s << false;
    QTest::newRow("contract ends today") << QString() << QString() << u"2026-05-15"_s << true;
    QTest::newRow("no contract end") << QString() << QString() << QString() << true;
}

void TestPeriods::connectedFlagRule()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, contractEnd);
    QFETCH(bool, connected);
    auto db = Database::open(m_place->databasePath());
    const int client = addClient(*db, u"Сидоров"_s, contractEnd.isNull() ? QVariant() : QVariant(contractEnd));
    db->exec(u"UPDATE VevoR SET pod = ?"_s, {connected ? 0 : 1}); // the opposite, so a store shows
    if (!from.isNull())
        addPeriod(*db, client, from.toLatin1().constData(), to.toLatin1().constData());
    // compute only reports the value. update must return the same value and also store it, which
    // pod() then reads back.
    QCOMPARE(ConnectedFlag::compute(*db, client, Today), connected);
    QCOMPARE(ConnectedFlag::update(*db, client, Today), connected);
    QCOMPARE(pod(*db, client), connected);
    // The same rule as the whole-table synchronisation.
    db->exec(u"UPDATE VevoR SET pod = ?"_s, {connected ? 0 : 1});
    ConnectedFlag::updateAll(*db, Today);
    QCOMPARE(pod(*db, client), connected);
}

void TestPeriods::disconnectAndReconnect()
{
    auto s = open();
    Database& db = s->db();
    const QString fio = u"Петров Пётр Ильич"_s;

    // The clock is moved before each step so that every journal line gets its own moment and
    // journalLines returns them in the order they were written.
    at(d("2026-05-10"));
    Periods::Outcome out = Periods::disconnect(*s, Progress::none(), m_client, d("2026-05-10"));
    // closedKey 0 means that no open period was ended, because the client had none.
    QVERIFY(out.done);
    QCOMPARE(out.closedKey, 0);
    QCOMPARE(periods(db, m_client), QStringList{u"2026-05-10/9999-12-31"_s});
    QVERIFY(!pod(db, m_client));
    // The disconnection line is the fixed text followed directly by the full name, with no space.
    // The reconnection line at the end uses the text, a space and the surname only.
    QCOMPARE(journalLines(db), QStringList{u"Отключен клиент"_s + fio});
    QVERIFY(s->flags().dataChanged);

    // Disconnecting again ends the open period on the day and opens a new one from it.
    at(Today);
    // The key of the open 05-10 period, to show that the second disconnect ended that very row: it
    // becomes 05-10/05-15 and a new period starts on 05-15.
    const qint64 first = Periods::list(db, m_client).front().key;
    out = Periods::disconnect(*s, Progress::none(), m_client, Today);
    QCOMPARE(out.closedKey, first);
    QCOMPARE(periods(db, m_client), (QStringList{u"2026-05-10/2026-05-15"_s, u"2026-05-15/9999-12-31"_s}));
    QVERIFY(!pod(db, m_client));
    // mid(1) skips the first disconnection's line. The second disconnect writes two lines: one for
    // the changed end of the old period, then one for the new disconnection.
    QCOMPARE(journalLines(db).mid(1), (QStringList{u"Изменена дата отключения клиента"_s + fio, u"Отключен клиент"_s + fio}));

    at(d("2026-05-20"));
    ScriptedPrompter prompter;
    out = Periods::reconnect(*s, prompter, Progress::none(), m_client, d("2026-05-20"));
    QVERIFY(out.done);
    // The reconnection fills in the end of the open 05-15 period rather than adding a row, so
    // out.key is the last period's key.
    QCOMPARE(out.key, Periods::list(db, m_client).back().key);
    QCOMPARE(periods(db, m_client), (QStringList{u"2026-05-10/2026-05-15"_s, u"2026-05-15/2026-05-20"_s}));
    // The clock is on 05-20 and the reconnection day is 05-20, which is not later than today, so
    // the flag turns back to connected.
    QVERIFY(pod(db, m_client));
    QCOMPARE(journalLines(db).last(), u"Подключен клиент Петров"_s);

    // A reconnection day in the future leaves the client disconnected until then.
    at(d("2026-06-01"));
    Periods::disconnect(*s, Progress::none(), m_client, d("2026-06-01"));
    Periods::reconnect(*s, prompter, Progress::none(), m_client, d("2026-06-05"));
    QCOMPARE(periods(db, m_client).last(), u"2026-06-01/2026-06-05"_s);
    // The clock is on 06-01 and the reconnection day 06-05 is still ahead of it, so the rule keeps
    // pod at 0.
    QVERIFY(!pod(db, m_client));
}

void TestPeriods::disconnectRefused_data()
{
    QTest::addColumn<QStringList>("existing"); // "from/to"
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("message");
    // Disconnecting on 05-15 would open a period up to 9999-12-31 that covers the stored
    // 05-20..05-25. In the second row, 05-05 falls inside 05-01..05-12. Both are refused with
    // Twice.
    QTest::newRow("a later period would overlap")
        << QStringList{u"2026-05-20/2026-05-25"_s} << Today << Twice;
    QTest::newRow("a past period in force on the day")
        << QStringList{u"2026-05-01/2026-05-12"_s} << d("2026-05-05") << Twice;
    // parseDate gives a null date here, which is refused as missing or wrong. Accepted days run
    // from 1940 to 2089.
    QTest::newRow("31 February") << QStringList{} << Periods::parseDate(u"31.02.2026"_s)
                                 << u"Дата отключения не указана или неверна."_s;
    QTest::newRow("beyond 2089") << QStringList{} << d("2090-01-01")
                                 << u"Дата отключения должна лежать в пределах с 01.01.1940 по 31.12.2089."_s;
}

void TestPeriods::disconnectRefused()
{
    QFETCH(QStringList, existing);
    QFETCH(QDate, day);
    QFETCH(QString, message);
    auto s = open();
    for (const QString& p : existing)
        addPeriod(s->db(), m_client, p.section(u'/', 0, 0).toLatin1().constData(), p.section(u'/', 1).toLatin1().constData());
    const QStringList before = state(s->db());
    try {
        Periods::disconnect(*s, Progress::none(), m_client, day);
        QFAIL("disconnected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    // A refusal must leave periods, flags, charges and the journal exactly as they were.
    QCOMPARE(state(s->db()), before);
}

void TestPeriods::reconnectRefused_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<bool>("bulk");
    // An empty message means the step is skipped: it returns an Outcome with done false and throws
    // nothing.
    QTest::addColumn<QString>("message"); // empty: skipped without a message
    QTest::newRow("never disconnected") << QStringList{} << false << u"Клиент Петров на данный момент не отключен!"_s;
    QTest::newRow("reconnected before today")
        << QStringList{u"2026-05-01/2026-05-10"_s} << false << u"Клиент Петров на данный момент не отключен!"_s;
    // A period that only starts on 05-20 is not in force on Today, so the client counts as not
    // disconnected.
    QTest::newRow("disconnection starts after the day")
        << QStringList{u"2026-05-20/9999-12-31"_s} << false << u"Клиент Петров на данный момент не отключен!"_s;
    // With two open periods, the interactive reconnect refuses with Double, while the bulk run
    // skips the client without a message.
    QTest::newRow("two open periods") << QStringList{u"2026-05-01/9999-12-31"_s, u"2026-05-03/9999-12-31"_s} << false
                                      << Double;
    QTest::newRow("two open periods, bulk run")
        << QStringList{u"2026-05-01/9999-12-31"_s, u"2026-05-03/9999-12-31"_s} << true << QString();
}

void TestPeriods::reconnectRefused()
{
    QFETCH(QStringList, existing);
    QFETCH(bool, bulk);
    QFETCH(QString, message);
    auto s = open();
    for (const QString& p : existing)
        addPeriod(s->db(), m_client, p.section(u'/', 0, 0).toLatin1().constData(), p.section(u'/', 1).toLatin1().constData());
    const QStringList before = state(s->db());
    // The prompter would answer Yes, but the last check shows that every refusal comes before any
    // question is asked.
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    try {
        Periods::Outcome out;
        if (bulk) {
            // A Bulk has to be made inside a running transaction (see
            // bulkStepsShareTheCallersTransaction). Committing here keeps a silent skip from
            // looking like a rollback.
            Transaction tx(s->db(), u"bulk"_s);
            out = Periods::Bulk(*s).reconnect(m_client, Today);
            tx.commit();
        } else {
            out = Periods::reconnect(*s, prompter, Progress::none(), m_client, Today);
        }
        // Reaching this line means nothing was thrown, which is allowed only for the row that
        // expects a silent skip.
        QVERIFY2(message.isEmpty(), "reconnected");
        QVERIFY(!out.done);
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(state(s->db()), before);
    QVERIFY(prompter.asked.isEmpty());
}

void TestPeriods::periodEdits_data()
{
    // The client has 01.03–10.03 and an open period from 01.04.
    QTest::addColumn<bool>("changeFirst"); // else add a period
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message"); // empty: stored
    QTest::addColumn<QStringList>("after");
    const QStringList unchanged{u"2026-03-01/2026-03-10"_s, u"2026-04-01/9999-12-31"_s};
    // A new period may start on the very day an earlier one was reconnected (10.03), and it may
    // begin and end on the same day. The dates are given in both forms so that both paths of
    // parseDate are exercised.
    QTest::newRow("add between") << false << u"10.03.2026"_s << u"2026-03-20"_s << QString()
                                 << QStringList{u"2026-03-01/2026-03-10"_s, u"2026-03-10/2026-03-20"_s, u"2026-04-01/9999-12-31"_s};
    QTest::newRow("add one day long, reconnected the same day")
        << false << u"2026-03-20"_s << u"2026-03-20"_s << QString()
        << QStringList{u"2026-03-01/2026-03-10"_s, u"2026-03-20/2026-03-20"_s, u"2026-04-01/9999-12-31"_s};
    QTest::newRow("add reversed") << false << u"2026-03-20"_s << u"2026-03-15"_s << Reversed << unchanged;
    QTest::newRow("add overlapping") << false << u"2026-03-05"_s << u"2026-03-20"_s << Twice << unchanged;
    // 05-01 lies inside the period that has been open since 04-01, so it is refused even though
    // nothing stored ends there.
    QTest::newRow("add inside the open period") << false << u"2026-05-01"_s << u"2026-05-02"_s << Twice << unchanged;
    QTest::newRow("add 31 February") << false << u"31.02.2026"_s << u"2026-03-20"_s
                                     << u"Дата отключения не указана или неверна."_s << unchanged;
    QTest::newRow("add reconnection after 2089")
        << false << u"2026-03-20"_s << u"2095-01-01"_s
        << u"Дата подключения должна лежать в пределах с 01.01.1940 по 31.12.2089 или быть 31.12.9999 (дата подключения не назначена)."_s
        << unchanged;
    QTest::newRow("change earlier and longer") << true << u"2026-02-01"_s << u"2026-03-15"_s << QString()
                                               << QStringList{u"2026-02-01/2026-03-15"_s, u"2026-04-01/9999-12-31"_s};
    // The first period may be stretched to end on 04-01, the day the next one starts, but not to
    // 04-05, which overlaps it.
    QTest::newRow("change into the next period") << true << u"2026-03-01"_s << u"2026-04-05"_s << Twice << unchanged;
    QTest::newRow("change up to the next period") << true << u"2026-03-01"_s << u"2026-04-01"_s << QString()
                                                  << QStringList{u"2026-03-01/2026-04-01"_s, u"2026-04-01/9999-12-31"_s};
    QTest::newRow("change reversed") << true << u"2026-03-10"_s << u"2026-03-01"_s << Reversed << unchanged;
}

void TestPeriods::periodEdits()
{
    QFETCH(bool, changeFirst);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, message);
    QFETCH(QStringList, after);
    auto s = open();
    Database& db = s->db();
    addPeriod(db, m_client, "2026-03-01", "2026-03-10");
    addPeriod(db, m_client, "2026-04-01", "9999-12-31");
    // The flag is set before taking the snapshot, so that a refusal can be checked against a
    // consistent state. It is 0 because the April period is open on Today.
    ConnectedFlag::update(db, m_client, Today);
    const QStringList before = state(db);
    try {
        if (changeFirst)
            Periods::change(*s, m_client, Periods::list(db, m_client).front().key, Periods::parseDate(from),
                            Periods::parseDate(to));
        else
            Periods::add(*s, m_client, Periods::parseDate(from), Periods::parseDate(to));
        QVERIFY2(message.isEmpty(), "stored");
        // Adding and changing both write this one journal line, with the full name.
        QCOMPARE(journalLines(db), QStringList{u"Отключен/подключен клиент Петров Пётр Ильич"_s});
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
        QCOMPARE(state(db), before);
    }
    QCOMPARE(periods(db, m_client), after);
    QVERIFY(!pod(db, m_client)); // the open period from April is in force in May
}

void TestPeriods::deletingAPeriod()
{
    auto s = open();
    Database& db = s->db();
    addPeriod(db, m_client, "2026-05-01", "9999-12-31");
    ConnectedFlag::update(db, m_client, Today);
    QVERIFY(!pod(db, m_client));
    const qint64 key = Periods::list(db, m_client).front().key;
    // Removing the only open period also recomputes the flag, so the client is connected again.
    // The journal line gives the dates in dd.MM.yyyy form.
    Periods::remove(*s, m_client, key);
    QVERIFY(periods(db, m_client).isEmpty());
    QVERIFY(pod(db, m_client));
    QCOMPARE(journalLines(db), QStringList{u"Удален период отключения клиента Петров Пётр Ильич с 01.05.2026 по 31.12.9999"_s});
    // Deleted meanwhile elsewhere: said so, nothing else happens.
    const QStringList before = state(db);
    try {
        // The key now points at no row. The refusal must say that the period was removed at
        // another workplace and leave everything as it was.
        Periods::change(*s, m_client, key, Today, Periods::openEnd());
        QFAIL("changed a deleted period");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(u"удалили на другом рабочем месте"_s), qPrintable(e.message()));
    }
    QCOMPARE(state(db), before);
}

void TestPeriods::undoBringsBackTheEndedPeriod()
{
    auto s = open();
    // With undo on, each interactive step takes a snapshot that Undo::undo can restore.
    s->flags().undoEnabled = true;
    Database& db = s->db();
    addPeriod(db, m_client, "2026-05-01", "9999-12-31");
    ConnectedFlag::update(db, m_client, Today);
    // The journal is left out of the comparison, because the undo adds its own line to it.
    const QStringList before = state(db, false);

    const Periods::Outcome out = Periods::disconnect(*s, Progress::none(), m_client, Today);
    QVERIFY(out.snapshotTaken);
    QVERIFY(out.closedKey != 0);
    // The hint names the step, with the full name for a disconnection and only the surname for a
    // reconnection, as at 407.
    QCOMPARE(Undo::hint(*s), u"Отключение клиента Петров Пётр Ильич"_s);
    ScriptedPrompter yes(Prompter::Answer::Yes);
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    // The undo also removes the new 05-15 period and reopens the ended 05-01 one, not just the
    // flag.
    QCOMPARE(state(db, false), before);
    QCOMPARE(periods(db, m_client), QStringList{u"2026-05-01/9999-12-31"_s});
    // The journal keeps what was done and that it was undone.
    QVERIFY(journalLines(db).endsWith(u"Выполнен откат: Отключение клиента Петров Пётр Ильич"_s));

    // Reconnecting: undo makes the period open again.
    at(d("2026-05-20"));
    ScriptedPrompter prompter;
    // The reconnection closes the open 05-01 period on 05-20. Undoing it must bring back the same
    // state as the start: one open period and pod 0.
    QVERIFY(Periods::reconnect(*s, prompter, Progress::none(), m_client, d("2026-05-20")).snapshotTaken);
    QCOMPARE(Undo::hint(*s), u"Подключение клиента Петров"_s);
    QVERIFY(pod(db, m_client));
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(state(db, false), before);
}

void TestPeriods::withoutTheRightNothingChanges_data()
{
    QTest::addColumn<QString>("operation");
    for (const char* op : {"disconnect", "reconnect", "add", "change", "remove"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestPeriods::withoutTheRightNothingChanges()
{
    QFETCH(QString, operation);
    auto s = open();
    Database& db = s->db();
    addPeriod(db, m_client, "2026-05-01", "9999-12-31");
    ConnectedFlag::update(db, m_client, Today);
    const qint64 key = Periods::list(db, m_client).front().key;
    // Every right except EditPeriods, so the refusal can only come from that one.
    UserRights rights = UserRights::all();
    rights.set(Right::EditPeriods, false);
    s->setLogin(u"Кассир"_s, rights);
    // Undo is on so that the canUndo check shows no snapshot was taken before the rights check
    // refused.
    s->flags().undoEnabled = true;
    const QStringList before = state(db);
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    try {
        if (operation == QLatin1String("disconnect"))
            Periods::disconnect(*s, Progress::none(), m_client, Today);
        else if (operation == QLatin1String("reconnect"))
            Periods::reconnectToday(*s, prompter, Progress::none(), m_client);
        else if (operation == QLatin1String("add"))
            Periods::add(*s, m_client, d("2026-01-01"), d("2026-01-05"));
        else if (operation == QLatin1String("change"))
            Periods::change(*s, m_client, key, d("2026-05-01"), d("2026-05-10"));
        else
            Periods::remove(*s, m_client, key);
        QFAIL("done without the right");
    } catch (const Refusal& e) {
        // All five operations give the same message, whether they take a date, a key or nothing.
        QCOMPARE(e.message(), Rights8);
    }
    QCOMPARE(state(db), before);
    QVERIFY(!Undo::canUndo(*s));
    QVERIFY(!s->flags().dataChanged);
}

void TestPeriods::clientDeletedElsewhere()
{
    auto s = open();
    {
        // A second connection deletes the row and is closed at the end of the block, before the
        // session acts on the client.
        auto other = Database::open(m_place->databasePath());
        other->exec(u"DELETE FROM VevoR WHERE Numba = ?"_s, {m_client});
    }
    const QStringList before = state(s->db());
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    const QString gone = u"Клиент не найден в базе: возможно, его удалили на другом рабочем месте. Ничего не изменено."_s;
    // One pass for disconnect and one for add; both must find that the client is missing before
    // writing anything.
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0)
                Periods::disconnect(*s, Progress::none(), m_client, Today);
            else
                Periods::add(*s, m_client, d("2026-01-01"), d("2026-01-05"));
            QFAIL("stored for a deleted client");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), gone);
        }
    }
    QCOMPARE(state(s->db()), before);
}

void TestPeriods::reconnectionFee_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("existingDop"); // empty: no charge row for May
    // "10" puts a May charge row with Dop 10 in place before the reconnection, to show that the
    // row stays as it is.
    QTest::newRow("fee on, no charge yet") << true << QString();
    QTest::newRow("fee on, the month has a charge") << true << u"10"_s;
    QTest::newRow("switched off") << false << QString();
}

// The reconnection fee is taken as a payment (the payment form's reconnection mode); the
// reconnection itself neither asks about it nor adds it to the month's charge.
void TestPeriods::reconnectionFee()
{
    QFETCH(bool, enabled);
    QFETCH(QString, existingDop);
    // The settings are written to Tarvena.ini in the workplace home before the session opens.
    // CheckBox17 switches the fee on or off and CurrencyEdit1 holds its amount, with a decimal
    // comma.
    IniFile ini(m_place->home() + u"Tarvena.ini"_s);
    ini.writeBool(u"Nastr"_s, u"CheckBox17"_s, enabled);
    ini.writeString(u"Nastr"_s, u"CurrencyEdit1"_s, u"150,50"_s);
    auto s = open();
    Database& db = s->db();
    addPeriod(db, m_client, "2026-05-01", "9999-12-31");
    if (!existingDop.isEmpty())
        db.exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, 2026, 'Май', 300, ?, 0)"_s,
                {m_client, existingDop});
    // Keeps only the state rows whose text contains "|Май|", that is the May charges, for
    // comparing before and after.
    const QStringList chargesBefore = state(db, false).filter(u"|Май|"_s);
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    const Periods::Outcome out = Periods::reconnectToday(*s, prompter, Progress::none(), m_client);
    QVERIFY(out.done);
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(state(db, false).filter(u"|Май|"_s), chargesBefore);
    // The balance stays at 0,00, so the fee is not added to it either.
    QCOMPARE(Money::fromDb(db.scalar(u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {m_client})).toDisplay(), u"0,00"_s);
    // reconnectToday uses the clock's day, 05-15, as the reconnection day.
    QCOMPARE(periods(db, m_client), QStringList{u"2026-05-01/2026-05-15"_s});
    QVERIFY(pod(db, m_client));
    QVERIFY(!journalLines(db).join(u'\n').contains(u"повторное подключение"_s));
    // The fee settings are read back from the same ini file, whatever the switch says about
    // reconnecting.
    QVERIFY(Periods::feeEnabled(m_place->home()) == enabled);
    QCOMPARE(Periods::feeAmount(m_place->home()).toDisplay(), u"150,50"_s);
}

void TestPeriods::bulkStepsShareTheCallersTransaction()
{
    auto s = open();
    s->flags().undoEnabled = true;
    Database& db = s->db();
    const int second = addClient(db, u"Орлов"_s);
    const QStringList before = state(db);
    QVERIFY_THROWS_EXCEPTION(DbError, Periods::Bulk{*s}); // only inside the run's transaction
    {
        Transaction tx(db, u"bulk"_s);
        Periods::Bulk bulk(*s);
        // A bulk step takes no undo snapshot even though undo is on, because undo cannot roll back
        // just one step inside the run's transaction.
        QVERIFY(!bulk.disconnect(m_client, Today).snapshotTaken);
        QVERIFY(bulk.disconnect(second, Today).done);
        QVERIFY(!pod(db, second));
        // One failing client does not undo the others of the run.
        QVERIFY_THROWS_EXCEPTION(Refusal, bulk.disconnect(second, d("2026-05-10")));
        QCOMPARE(periods(db, second), QStringList{u"2026-05-15/9999-12-31"_s});
        QVERIFY(bulk.reconnect(second, d("2026-05-20")).done);
        QCOMPARE(periods(db, second), QStringList{u"2026-05-15/2026-05-20"_s});
        // Each step wrote its journal line, under moments of their own.
        QCOMPARE(db.scalar(u"SELECT count(DISTINCT dat) FROM wint WHERE sob LIKE 'Отключен клиент%' "
                           "OR sob LIKE 'Подключен клиент%'"_s).toInt(), 3);
    } // the run ends without a commit: nothing of it stays
    // The Transaction was destroyed without commit, so it rolled back everything, including the
    // journal lines.
    QCOMPARE(state(db), before);
    QVERIFY(!Undo::canUndo(*s));
}

// A chunk gives each client what disconnect() one after another would: a client named twice is
// refused the second time, one who is gone is refused, a future day leaves the flag as it is.
// Its journal lines find free moments around a line another run wrote.
void TestPeriods::bulkChunkAsOneByOne()
{
    auto s = open();
    Database& db = s->db();
    const int second = addClient(db, u"Орлов"_s);
    const int third = addClient(db, u"Зуев"_s);
    addPeriod(db, third, "2026-03-01", "2026-03-10");
    // Another run's line at 10:00:00.001, right after the clock's pinned moment. The chunk's lines
    // must go around it without overwriting it.
    db.exec(u"INSERT INTO wint (dat, user, comp, sob) VALUES ('2026-05-15 10:00:00.001', 'x', 'y', 'чужая')"_s);
    Transaction tx(db, u"bulk"_s);
    Periods::Bulk bulk(*s);
    // The steps come back in the same order as the client list. m_client appears twice and 99999
    // does not exist.
    const std::vector<Periods::Bulk::Step> steps = bulk.disconnect({m_client, second, m_client, 99999, third}, Today);
    QStringList got;
    for (const Periods::Bulk::Step& st : steps)
        got << (st.done ? u"done"_s : st.refusal);
    QCOMPARE(got, (QStringList{u"done"_s, u"done"_s, Twice,
                               u"Клиент не найден в базе: возможно, его удалили на другом рабочем месте. Ничего не "
                               "изменено."_s,
                               u"done"_s}));
    // The second time m_client is named it is refused and adds no period.
    QCOMPARE(periods(db, m_client), QStringList{u"2026-05-15/9999-12-31"_s});
    // The closed March period of the third client does not stand in the way, so a new open period
    // is added after it.
    QCOMPARE(periods(db, third), (QStringList{u"2026-03-01/2026-03-10"_s, u"2026-05-15/9999-12-31"_s}));
    QVERIFY(!pod(db, m_client) && !pod(db, second) && !pod(db, third));
    QCOMPARE(db.scalar(u"SELECT count(DISTINCT dat) FROM wint WHERE sob LIKE 'Отключен клиент%'"_s).toInt(), 3);
    QCOMPARE(db.scalar(u"SELECT sob FROM wint WHERE dat = '2026-05-15 10:00:00.001'"_s).toString(), u"чужая"_s);

    // later + 1 does not exist, since later is the client added last. Only the first step is
    // checked to succeed.
    const int later = addClient(db, u"Ершов"_s);
    QVERIFY(bulk.disconnect(std::vector<int>{later, later + 1}, d("2026-06-01")).front().done);
    QVERIFY(pod(db, later)); // cut off only from June
    QCOMPARE(periods(db, later), QStringList{u"2026-06-01/9999-12-31"_s});
}

void TestPeriods::cliRoundTrip()
{
    const QString db = m_place->databasePath();
    // The CLI runs as its own process and does not share m_clock, so the dates here come from the
    // real current day.
    const QDate today = QDate::currentDate();
    const QString client = QString::number(m_client);
    const QStringList base{u"--home"_s, m_place->home()};

    // Exit codes seen here: 0 for success, 2 for arguments that cannot be read (an impossible date
    // or a client that is not a number), and 1 for a refusal or a missing client.
    CliRun r = runCli(base + QStringList{u"disconnect"_s, client, u"--date"_s, today.addDays(-3).toString(u"dd.MM.yyyy"_s),
                                         u"--db"_s, db});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
    r = runCli(base + QStringList{u"periods"_s, client, u"--db"_s, db});
    QCOMPARE(r.code, 0);
    // Each line of "periods" reads from, tab, to, tab, key. The key is taken from the third field,
    // so the check after "connect" can show that the same row was closed.
    const QString key = r.out.section(u'\t', 2).trimmed();
    QCOMPARE(r.out, today.addDays(-3).toString(Qt::ISODate) + u"\t9999-12-31\t"_s + key + u'\n');

    r = runCli(base + QStringList{u"connect"_s, client, u"--date"_s, today.toString(Qt::ISODate), u"--db"_s, db});
    QCOMPARE(r.code, 0);
    r = runCli(base + QStringList{u"periods"_s, client, u"--db"_s, db});
    QCOMPARE(r.out, today.addDays(-3).toString(Qt::ISODate) + u'\t' + today.toString(Qt::ISODate) + u'\t' + key + u'\n');
    {
        auto check = Database::open(db);
        QVERIFY(pod(*check, m_client));
        const QStringList events = journalLines(*check);
        QVERIFY(events.contains(u"Отключен клиентПетров Пётр Ильич"_s));
        QVERIFY(events.contains(u"Подключен клиент Петров"_s));
    }

    r = runCli(base + QStringList{u"disconnect"_s, client, u"--date"_s, u"31.02.2026"_s, u"--db"_s, db});
    QCOMPARE(r.code, 2);
    QVERIFY2(r.err.contains(u"31.02.2026"_s), qPrintable(r.err));
    r = runCli(base + QStringList{u"disconnect"_s, u"четыре"_s, u"--db"_s, db});
    QCOMPARE(r.code, 2);
    // A disconnection five days back would open a period until 9999-12-31 over the one from three
    // days back to today, so it is refused with Twice.
    r = runCli(base + QStringList{u"disconnect"_s, client, u"--date"_s, today.addDays(-5).toString(Qt::ISODate),
                                  u"--db"_s, db});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), Twice);
    r = runCli(base + QStringList{u"disconnect"_s, u"999"_s, u"--db"_s, db});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"Клиент не найден в базе"_s), qPrintable(r.err));

    r = runCli(base + QStringList{u"maintenance"_s, u"--db"_s, db});
    QCOMPARE(r.code, 0);
    // maintenance starts its output with the day it ran for. The client, reconnected today, is
    // reported as connected.
    QVERIFY2(r.out.startsWith(u"day\t"_s + today.toString(Qt::ISODate) + u'\n'), qPrintable(r.out));
    QVERIFY(r.out.contains(u"\nconnected\t1\n"_s));
}

QTEST_GUILESS_MAIN(TestPeriods)
#include "tst_periods.moc"
