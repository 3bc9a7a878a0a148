// One-step undo on a real database file: snapshot, undo, redo through the open connection, the
// exclusive-access rule against a second process, and a snapshot that cannot be written.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

#include <functional>
#include <utility>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Every test starts the fixed clock at this moment, and the journal rows in the question test are
// placed just before or just after it.
const QDateTime SnapshotTime(QDate(2026, 5, 15), QTime(12, 0));

// Every row of every permanent table but the journal (which undo keeps), as text.
QStringList contents(Database& db)
{
    QStringList rows;
    // Each row becomes the table name followed by its column values joined with '|'. Rows that
    // look the same in two tables therefore still differ, and two dumps of the same data compare
    // equal.
    for (const Schema::Table& t : Schema::permanentTables()) {
        // wint is skipped because undo and redo keep the journal rows rather than rolling them
        // back, as journalSurvivesUndoAndRedo checks.
        if (t.name == u"wint"_s)
            continue;
        // Ordering by rowid fixes the row order, so a restored table compares equal to the dump
        // taken before the change.
        QSqlQuery q = db.query(u"SELECT * FROM \""_s + t.name + u"\" ORDER BY rowid"_s);
        while (q.next()) {
            QString row = t.name;
            for (int i = 0; i < q.record().count(); ++i)
                row += u'|' + q.value(i).toString();
            rows << row;
        }
    }
    return rows;
}

// The surname is bound as a parameter while the other columns are literals, so each call adds one
// more VevoR row that differs from the others only in Familie.
void addClient(Database& db, const QString& surname)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Ulitca, Dom, kvartira, Varopl) VALUES (?, 'Иван', 'Мира', '1', '2', 1)"_s,
            {surname});
}

// Runs an action the first time a text starting with `prefix` is shown.
class HookedProgress : public Progress {
public:
    // The action is kept until the first matching setText call and is then dropped.
    HookedProgress(QString prefix, std::function<void()> action) : m_prefix(std::move(prefix)), m_action(std::move(action)) {}
    void setText(const QString& text) override
    {
        // std::exchange clears m_action before calling it. The action therefore runs at most once,
        // even if the same text is shown again or the action itself leads to another setText.
        if (m_action && text.startsWith(m_prefix))
            std::exchange(m_action, nullptr)();
    }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }

private:
    QString m_prefix;
    std::function<void()> m_action;
};

// It keeps every position it is given and the last bar visibility, so a test can check that a
// snapshot reports 100 at the end and leaves the bar hidden.
class RecordingProgress : public Progress {
public:
    void setText(const QString&) override {}
    void setPosition(int percent) override { positions << percent; }
    void setBarVisible(bool visible) override { barVisible = visible; }
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
    QList<int> positions;
    bool barVisible = false;
};

} // namespace

class TestUndo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void undoAndRedoRestoreExactly();
    void withAnotherCopyConnectedNothingIsCopied();
    void snapshotOnlyWhenUndoIsOn();
    void nothingToUndoOrRedo();
    void declinedUndoChangesNothing();
    void undoWhileAStatementReadsChangesNothing();
    void questionTellsWhatElseIsTakenBack_data();
    void questionTellsWhatElseIsTakenBack();
    void snapshotThatCannotBeWrittenKeepsThePreviousOne();
    void journalSurvivesUndoAndRedo();
    void damagedSnapshotIsRefused();
    void writeFromAnotherRunDuringUndoIsNeverLost();
    void undoIsForTheAdministratorOrWhoTookTheSnapshot_data();
    void undoIsForTheAdministratorOrWhoTookTheSnapshot();

private:
    // Each call opens a new session on the same workplace folder with the test clock. Writing the
    // journal to a file is switched off, and undo is on unless the caller passes false.
    std::unique_ptr<DatabaseSession> open(bool undoOn = true)
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        s->flags().undoEnabled = undoOn;
        return s;
    }
    QString path() const { return m_place->databasePath(); }
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{SnapshotTime};
};

void TestUndo::init()
{
    // Each test gets a fresh workplace. The first client goes in through a temporary connection
    // that is closed at the end of this statement, before any session is opened.
    m_place = std::make_unique<Workplace>();
    addClient(*Database::open(path()), u"Абрамов"_s);
    // Tests move the clock forward, so it is set back here for the next test.
    m_clock.set(SnapshotTime);
}

void TestUndo::cleanup() { m_place.reset(); }

void TestUndo::undoAndRedoRestoreExactly()
{
    auto s = open();
    const QString loginTable = Schema::loginTableName(s->loginNumber());
    // A temp table exists only inside this connection. Its row surviving the undo shows that the
    // undo kept the same connection open instead of reopening the file.
    s->db().exec(u"INSERT INTO temp."_s + loginTable + u" (Numert) VALUES (42)"_s);
    const QStringList before = contents(s->db());

    RecordingProgress progress;
    // The label given here is what hint() returns and what the undo question quotes.
    QVERIFY(Undo::snapshot(*s, u"Добавление клиента Борисов"_s, progress));
    QCOMPARE(progress.positions.last(), 100);
    QVERIFY(!progress.barVisible);
    QVERIFY(Undo::canUndo(*s));
    QCOMPARE(Undo::hint(*s), u"Добавление клиента Борисов"_s);

    // An insert, an update and a delete all follow the snapshot, so the undo has to bring back all
    // three kinds of change.
    addClient(s->db(), u"Борисов"_s);
    s->db().exec(u"UPDATE VevoR SET Dolg = 150 WHERE Familie = 'Абрамов'"_s);
    s->db().exec(u"DELETE FROM chenal WHERE Num > 100"_s);
    const QStringList after = contents(s->db());
    QVERIFY(after != before);

    ScriptedPrompter yes(Prompter::Answer::Yes);
    // Undo asks exactly once, and its question embeds the label of the snapshot.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(yes.asked, QStringList{u"Отменить последнее действие: Добавление клиента Борисов?"_s});
    QCOMPARE(contents(s->db()), before);
    QVERIFY(!Undo::canUndo(*s));
    QVERIFY(Undo::canRedo(*s));
    QVERIFY(s->flags().dataChanged);
    // The connection went on: its work table is still there, with its row.
    QCOMPARE(s->db().scalar(u"SELECT Numert FROM temp."_s + loginTable).toInt(), 42);
    {
        // A second, independent connection sees the restored rows, which shows the change reached
        // the file and not only the open connection.
        auto other = Database::open(path());
        QCOMPARE(contents(*other), before);
    }

    // Redo returns the database to the state after the three changes and uses up the redo step.
    QVERIFY(Undo::redo(*s, yes, Progress::none()));
    QCOMPARE(contents(s->db()), after);
    QVERIFY(!Undo::canRedo(*s));
    {
        auto other = Database::open(path());
        QCOMPARE(contents(*other), after);
    }

    // Until the program closes, the redone action can be undone again.
    QVERIFY(Undo::canUndo(*s));
    // Undo and redo can be repeated within the same run; each one again restores the matching
    // dump.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(contents(s->db()), before);
    QVERIFY(Undo::redo(*s, yes, Progress::none()));
    QCOMPARE(contents(s->db()), after);

    // After a restart neither is offered.
    s.reset();
    // The previous session was destroyed on the line above; a new session on the same file offers
    // neither undo nor redo.
    auto again = open();
    QVERIFY(!Undo::canUndo(*again));
    QVERIFY(!Undo::canRedo(*again));
}

void TestUndo::withAnotherCopyConnectedNothingIsCopied()
{
    auto s = open();
    QVERIFY(Undo::snapshot(*s, u"Начисление за Май 2026"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);
    ScriptedPrompter yes(Prompter::Answer::Yes);
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    addClient(s->db(), u"Волков"_s);
    const QStringList current = contents(s->db());
    // These are the bytes of the two .tmp files after one undo. Their comparison at the end shows
    // that the refused redo, undo and snapshot left both files as they were.
    const QByteArray snapshotBytes = readFile(m_place->folder() + u"VevoR.tmp"_s);
    const QByteArray redoBytes = readFile(m_place->folder() + u"VevoR1.tmp"_s);

    // The peer is a second connected copy. Undo, redo and snapshot all need the database to
    // themselves, so each of them must now be refused.
    Peer peer(m_place->folder());
    QVERIFY(peer.waitReady() >= 0);
    const QString host = LockRegistry::computerName();
    // Both connections run on this computer, so the expected refusal names it twice, once for each
    // connected copy.
    const QString refusal = u"К базе присоединены другие пользователи:\r"_s + host + u",\n"_s + host + u",\n"_s
                            + u" откат возможен только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию."_s;

    try {
        Undo::redo(*s, yes, Progress::none());
        QFAIL("redo went on with another copy connected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), refusal);
    }
    // Setting UndoAvailable by hand gets undo past the nothing-to-undo check, so the refusal below
    // can only come from the exclusive-access rule.
    s->databaseIni().set(Keys::UndoAvailable, true);
    try {
        Undo::undo(*s, yes, Progress::none());
        QFAIL("undo went on with another copy connected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), refusal);
    }
    // The snapshot is turned down too, but it reports this by returning false rather than by
    // throwing.
    QVERIFY(!Undo::snapshot(*s, u"Удаление клиента Волков"_s, Progress::none()));

    // The question is only asked once the checks pass, so the two refused calls add nothing to it.
    QCOMPARE(yes.asked.size(), 1); // only the undo before the peer came
    QCOMPARE(contents(s->db()), current);
    QCOMPARE(readFile(m_place->folder() + u"VevoR.tmp"_s), snapshotBytes);
    QCOMPARE(readFile(m_place->folder() + u"VevoR1.tmp"_s), redoBytes);
    QCOMPARE(Undo::hint(*s), u"Начисление за Май 2026"_s);
    QVERIFY(peer.finish());
}

void TestUndo::snapshotOnlyWhenUndoIsOn()
{
    {
        auto s = open(true);
        QVERIFY(Undo::snapshot(*s, u"Удаление оплаты"_s, Progress::none()));
    }
    const QByteArray snapshotBytes = readFile(m_place->folder() + u"VevoR.tmp"_s);
    // This second session is opened with undo off, after the first one has closed.
    auto s = open(false); // every opening starts with undo off
    addClient(s->db(), u"Борисов"_s);
    // With undo off, the snapshot returns false. The label and the file of the earlier snapshot
    // stay as they were.
    QVERIFY(!Undo::snapshot(*s, u"Добавление клиента Борисов"_s, Progress::none()));
    QCOMPARE(Undo::hint(*s), u"Удаление оплаты"_s);
    QCOMPARE(readFile(m_place->folder() + u"VevoR.tmp"_s), snapshotBytes);
}

void TestUndo::nothingToUndoOrRedo()
{
    auto s = open();
    ScriptedPrompter yes(Prompter::Answer::Yes);
    // With no snapshot taken, hint() returns the generic question text instead of a label.
    QCOMPARE(Undo::hint(*s), u"Отменить последнее действие"_s);
    QVERIFY(!Undo::canUndo(*s));
    QVERIFY_THROWS_EXCEPTION(Refusal, Undo::undo(*s, yes, Progress::none()));
    QVERIFY_THROWS_EXCEPTION(Refusal, Undo::redo(*s, yes, Progress::none()));

    // The state says yes, but the snapshot file is gone.
    s->databaseIni().set(Keys::UndoAvailable, true);
    // The state flag alone is not enough. The refusal must name the snapshot file that is missing,
    // with native path separators.
    try {
        Undo::undo(*s, yes, Progress::none());
        QFAIL("undo without a snapshot file");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(m_place->folder() + u"VevoR.tmp"_s)), qPrintable(e.message()));
    }
    // None of these refusals reached the question, because every check comes before it.
    QVERIFY(yes.asked.isEmpty());
}

void TestUndo::declinedUndoChangesNothing()
{
    auto s = open();
    QVERIFY(Undo::snapshot(*s, u"Импорт из Excel"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);
    const QStringList current = contents(s->db());
    ScriptedPrompter no(Prompter::Answer::No);
    // A No answer makes undo return false without throwing.
    QVERIFY(!Undo::undo(*s, no, Progress::none()));
    QCOMPARE(no.asked.size(), 1);
    QCOMPARE(contents(s->db()), current);
    QVERIFY(Undo::canUndo(*s));
    QVERIFY(!Undo::canRedo(*s));
    // No redo file exists afterwards, so nothing is written for redo until the answer is yes.
    QVERIFY(!QFileInfo::exists(m_place->folder() + u"VevoR1.tmp"_s));
}

void TestUndo::undoWhileAStatementReadsChangesNothing()
{
    auto s = open();
    QVERIFY(Undo::snapshot(*s, u"Импорт из Excel"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);
    const QStringList current = contents(s->db());
    ScriptedPrompter yes(Prompter::Answer::Yes);
    {
        // A grid still reading its rows holds the database open for reading.
        QSqlQuery reading = s->db().query(u"SELECT Familie FROM VevoR"_s);
        QVERIFY(reading.next());
        // The file cannot be replaced while the open query still reads it, so the undo must fail
        // with a message saying the database was not changed.
        try {
            Undo::undo(*s, yes, Progress::none());
            QFAIL("the database was replaced under a reading statement");
        } catch (const TarvenaError& e) {
            QVERIFY2(e.message().endsWith(u"База не изменена."_s), qPrintable(e.message()));
        }
    }
    QCOMPARE(contents(s->db()), current);
    QVERIFY(Undo::canUndo(*s));
    QVERIFY(!Undo::canRedo(*s));
    // Once the reading is over, the same undo goes through.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    // The query is destroyed at the end of the block above, so this second attempt is no longer
    // blocked.
    QVERIFY(contents(s->db()) != current);
}

void TestUndo::questionTellsWhatElseIsTakenBack_data()
{
    // Rows are separated by ';', and each is either "dat,comp" or the word own.
    QTest::addColumn<QString>("journal");    // rows for wint: dat, comp
    QTest::addColumn<bool>("anotherCopyTookIt");
    QTest::addColumn<QString>("warning");
    const QString self = Journal::journalComputerName();
    // "own" stands for a line this run writes through the journal after the snapshot.
    QTest::newRow("only this run after the snapshot") << u"own"_s << false << QString();
    // A line dated one millisecond before the snapshot is not counted, so no warning is expected.
    QTest::newRow("another computer before the snapshot") << u"2026-05-15 11:59:59.999,PC-KASSA"_s << false << QString();
    // Here lines from this computer are either counted or not, depending on how they were written.
    // The own line goes through Journal::write and is not counted. The line inserted with this
    // computer's name is counted, as another run. The expected text gives each computer with its
    // number of lines.
    QTest::newRow("other computers and another run here after the snapshot")
        << u"2026-05-15 12:00:00.001,PC-KASSA;2026-05-15 12:10:00.000,PC-KASSA;2026-05-15 12:20:00.000,PC-BUH;own;"
           "2026-05-15 12:40:00.000,"_s + self
        << false
        << u"После создания копии для отката в журнал записаны действия других сеансов работы (компьютер - число записей): "
           "PC-BUH - 1, PC-KASSA - 2, "_s + self + u" - 1. Откат отменит и их.\n"_s;
    // Without journal rows, the Otkat keys written in the test alone produce a warning that names
    // the computer and the login number taken from them.
    QTest::newRow("snapshot of another copy") << QString() << true
                                              << u"Копия для отката сделана в другом сеансе работы (компьютер PC-KASSA, "
                                                 "идентификатор 7): откат отменит все изменения, сделанные после нее.\n"_s;
}

void TestUndo::questionTellsWhatElseIsTakenBack()
{
    QFETCH(QString, journal);
    QFETCH(bool, anotherCopyTookIt);
    QFETCH(QString, warning);
    auto s = open();
    QVERIFY(Undo::snapshot(*s, u"Массовое отключение клиентов"_s, Progress::none()));
    for (const QString& row : journal.split(u';', Qt::SkipEmptyParts)) {
        if (row == u"own"_s) {
            // Every own line is written 1800 seconds after the snapshot time, through this
            // session's journal.
            m_clock.set(SnapshotTime.addSecs(1800));
            Journal::write(*s, u"Добавлен клиент"_s);
            continue;
        }
        const QStringList f = row.split(u',');
        // Rows that are not own are inserted straight into wint with a fixed user and event. They
        // bypass the journal, so they look like lines from other sessions.
        s->db().exec(u"INSERT INTO wint (dat, user, comp, sob) VALUES (?, 'u', ?, 'e')"_s, {f.at(0), f.at(1)});
    }
    if (anotherCopyTookIt) {
        // The same login number on the same computer can be another run: only the run mark tells.
        s->databaseIni().ini().writeString(u"Otkat"_s, u"comp"_s, u"PC-KASSA"_s);
        s->databaseIni().ini().writeString(u"Otkat"_s, u"login"_s, u"7"_s);
        s->databaseIni().ini().writeString(u"Otkat"_s, u"run"_s, u"another-run"_s);
    }
    ScriptedPrompter no(Prompter::Answer::No);
    // The answer is No, so nothing is undone. The test only checks that the question starts with
    // the expected warning, which is empty in the first two rows.
    QVERIFY(!Undo::undo(*s, no, Progress::none()));
    QCOMPARE(no.asked, QStringList{warning + u"Отменить последнее действие: Массовое отключение клиентов?"_s});
}

void TestUndo::snapshotThatCannotBeWrittenKeepsThePreviousOne()
{
#ifdef Q_OS_UNIX
    auto s = open();
    const QStringList first = contents(s->db());
    QVERIFY(Undo::snapshot(*s, u"Удаление начисления"_s, Progress::none()));
    const QByteArray snapshotBytes = readFile(m_place->folder() + u"VevoR.tmp"_s);
    // 200 clients with 200-character surnames make the database much larger than the first
    // snapshot, so the next copy needs more room than the limit set below allows.
    for (int i = 0; i < 200; ++i)
        addClient(s->db(), u"Клиент "_s + QString(200, u'ж') + QString::number(i));
    // The list of files before the failed snapshot. Comparing it afterwards shows that no partly
    // written file was left behind.
    const QStringList entries = QDir(m_place->folder()).entryList(QDir::Files);

    // The disk fills up: the process may not make any file larger than this (root included).
    const rlim_t limit = rlim_t(snapshotBytes.size() / 2);
    // The limit is half the size of the earlier snapshot, and the grown database is larger still,
    // so writing its copy must exceed the limit. The check keeps the limit above 4096 bytes.
    QVERIFY(limit > 4096);
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // A process that goes past RLIMIT_FSIZE is sent SIGXFSZ, which would end it. With the signal
    // ignored, the write fails with an error instead.
    std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, so the old limits can be set back afterwards.
    rlimit small = old;
    small.rlim_cur = limit;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        // If no error is thrown, message stays empty and the startsWith check below fails.
        Undo::snapshot(*s, u"Добавление клиента"_s, Progress::none());
    } catch (const TarvenaError& e) {
        message = e.message();
    }
    // The limit is set back before any check. A failing QCOMPARE returns from the test, and this
    // way it cannot leave the small limit in force for later tests.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);

    QVERIFY2(message.startsWith(u"Копия для отката не создана, действие не выполнено. Не удалось записать копию базы "_s),
             qPrintable(message));
    // Going past the file size limit must be reported in the same words as a full disk.
    QVERIFY2(message.contains(u"на диске нет места"_s), qPrintable(message));
    QCOMPARE(readFile(m_place->folder() + u"VevoR.tmp"_s), snapshotBytes);
    QCOMPARE(QDir(m_place->folder()).entryList(QDir::Files), entries); // nothing half-written left behind
    QCOMPARE(Undo::hint(*s), u"Удаление начисления"_s);
    // The earlier snapshot still works.
    ScriptedPrompter yes(Prompter::Answer::Yes);
    // The failed attempt left the earlier snapshot in use, so undo returns the database to what it
    // held before that snapshot.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(contents(s->db()), first);
#else
    QSKIP("the file size limit is a POSIX facility");
#endif
}

void TestUndo::journalSurvivesUndoAndRedo()
{
    auto s = open();
    Journal::write(*s, u"Начал сеанс"_s);
    QVERIFY(Undo::snapshot(*s, u"Удаление клиента Борисов"_s, Progress::none()));
    // The clock is moved forward before each journal line, the undo and the redo, so every line
    // gets a later time than the one before.
    m_clock.set(SnapshotTime.addSecs(60));
    Journal::write(*s, u" Удален клиент Борисов"_s);
    // A line of another workstation, written after the snapshot.
    s->db().exec(u"INSERT INTO wint (dat, user, comp, sob) VALUES ('2026-05-15 12:02:00.000', 'Кассир', 'PC-KASSA', 'Оплата')"_s);

    ScriptedPrompter yes(Prompter::Answer::Yes);
    m_clock.set(SnapshotTime.addSecs(180));
    // The journal after undo keeps the lines written before and after the snapshot, including the
    // other workstation's line, and ends with a line naming the undone action.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    const QStringList afterUndo{u"Начал сеанс"_s, u" Удален клиент Борисов"_s, u"Оплата"_s,
                                u"Выполнен откат: Удаление клиента Борисов"_s};
    QCOMPARE(journalLines(s->db()), afterUndo);

    m_clock.set(SnapshotTime.addSecs(240));
    QVERIFY(Undo::redo(*s, yes, Progress::none()));
    QCOMPARE(journalLines(s->db()), afterUndo + QStringList{u"Отменён откат: Удаление клиента Борисов"_s});
    // A separate connection sees the redo line too, so it was written to the file.
    auto other = Database::open(path());
    QCOMPARE(journalLines(*other), afterUndo + QStringList{u"Отменён откат: Удаление клиента Борисов"_s});
}

void TestUndo::damagedSnapshotIsRefused()
{
    auto s = open();
    // 300 clients with long surnames make the snapshot larger than six 4096-byte pages, so the
    // damage below falls wholly inside the file.
    for (int i = 0; i < 300; ++i)
        addClient(s->db(), u"Клиент "_s + QString(100, u'ж') + QString::number(i));
    QVERIFY(Undo::snapshot(*s, u"Начисление за Май 2026"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);
    const QStringList current = contents(s->db());

    // 8 KB of noise in the middle of the snapshot; its header still says it is a database.
    const QString snapshotPath = m_place->folder() + u"VevoR.tmp"_s;
    QByteArray bytes = readFile(snapshotPath);
    QVERIFY(bytes.size() > 6 * 4096);
    // 8192 bytes starting at 3 * 4096 = 12288 are replaced with a fixed computed pattern. The
    // pages before that, including the file header, stay intact.
    for (int i = 0; i < 8192; ++i)
        bytes[3 * 4096 + i] = char((i * 7919 + 13) % 251);
    writeFile(snapshotPath, bytes);

    ScriptedPrompter yes(Prompter::Answer::Yes);
    try {
        Undo::undo(*s, yes, Progress::none());
        QFAIL("a damaged snapshot was put back");
    } catch (const Refusal& e) {
        // The snapshot is checked before it is put in place: the refusal calls it damaged and says
        // the database was not changed.
        QVERIFY2(e.message().contains(u"повреждён"_s) && e.message().endsWith(u"база не изменена."_s), qPrintable(e.message()));
    }
    QCOMPARE(contents(s->db()), current);
    // The live database is untouched as well, so SQLite's own integrity check still passes.
    QCOMPARE(s->db().scalar(u"PRAGMA integrity_check"_s).toString(), u"ok"_s);
}

void TestUndo::writeFromAnotherRunDuringUndoIsNeverLost()
{
    auto s = open();
    QVERIFY(Undo::snapshot(*s, u"Добавление клиента Борисов"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);

    // Another run adds a client after undo has counted the connected copies and before the
    // snapshot is in place.
    CliRun writer;
    // The hook fires when progress first shows a text starting with this prefix, that is, during
    // the copy step of the undo. At that point a separate command-line run adds a client.
    HookedProgress progress(u"Копирование базы в "_s, [&] {
        writer = runCli({u"--home"_s, m_place->home(), u"client"_s, u"add"_s, u"--surname"_s, u"Волков"_s, u"--db"_s, path()});
    });
    ScriptedPrompter yes(Prompter::Answer::Yes);
    bool undone = false;
    try {
        // The undo may end with a refusal that asks to try again, or it may return false. Either
        // way undone stays false.
        undone = Undo::undo(*s, yes, progress);
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(u"повторите"_s), qPrintable(e.message()));
    }
    // The other run's write succeeded, and the checks below show it is still in the file. The test
    // allows its surname in either spelling.
    QCOMPARE(writer.code, 0);
    QVERIFY(!undone);
    auto other = Database::open(path());
    QCOMPARE(other->scalar(u"SELECT count(*) FROM VevoR WHERE Familie = 'ВОЛКОВ' OR Familie = 'Волков'"_s).toInt(), 1);
    // Борисов is still present, so the undo did not go through.
    QCOMPARE(other->scalar(u"SELECT count(*) FROM VevoR WHERE Familie = 'Борисов'"_s).toInt(), 1);
}

void TestUndo::undoIsForTheAdministratorOrWhoTookTheSnapshot_data()
{
    // The login in force when undo is called; the snapshot itself is always taken as Кассир.
    QTest::addColumn<QString>("undoneBy");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the cashier who took it") << u"Кассир"_s << true;
    QTest::newRow("the administrator") << u"Администратор"_s << true;
    QTest::newRow("another cashier") << u"Бухгалтер"_s << false;
}

void TestUndo::undoIsForTheAdministratorOrWhoTookTheSnapshot()
{
    QFETCH(QString, undoneBy);
    QFETCH(bool, allowed);
    auto s = open();
    // Кассир has no rights at all, so being allowed to undo depends on who took the snapshot, not
    // on rights.
    s->setLogin(u"Кассир"_s, UserRights::none());
    QVERIFY(Undo::snapshot(*s, u"Удаление оплаты"_s, Progress::none()));
    addClient(s->db(), u"Борисов"_s);
    const QStringList current = contents(s->db());
    s->setLogin(undoneBy, UserRights::none());
    ScriptedPrompter yes(Prompter::Answer::Yes);
    if (allowed) {
        QVERIFY(Undo::undo(*s, yes, Progress::none()));
        QVERIFY(contents(s->db()) != current);
        return;
    }
    // A login that neither took the snapshot nor is the administrator is refused before the
    // question, and the data stays unchanged.
    QVERIFY_THROWS_EXCEPTION(Refusal, Undo::undo(*s, yes, Progress::none()));
    QVERIFY(yes.asked.isEmpty());
    QCOMPARE(contents(s->db()), current);
}

QTEST_GUILESS_MAIN(TestUndo)
#include "tst_undo.moc"
