// tarvena-cli journal, undo and redo as a script runs them, against a database prepared in-process.
#include "common/clock.h"
#include "common/progress.h"
#include "safety/journal.h"
#include "safety/undo.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// The password reaches the program only through TARVENA_PASSWORD. isNull tells the default {} (no
// variable set) apart from an empty string, which would still be inserted.
CliRun cli(const QStringList& args, const QString& password = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!password.isNull())
        env.insert(u"TARVENA_PASSWORD"_s, password);
    return runCli(args, {}, env);
}
} // namespace

// Tests prepare the database in-process through open(), with users, journal lines and undo
// snapshots, then check what CLI runs print or change. A new home is made before each test and
// removed after it.
class TestCliJournal : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void journalPrintsTheNewestLinesOldestFirst();
    void journalArguments_data();
    void journalArguments();
    void journalIsForTheAdministrator();
    void undoAsksObeysOtherCopiesAndRestores();
    void onlyARunThatChangesIsASession_data();
    void onlyARunThatChangesIsASession();
    void undoFlagTakesTheSnapshot();

private:
    // Callers keep the session inside a block, so it is closed before the next CLI run.
    std::unique_ptr<DatabaseSession> open()
    {
        auto s = openSession(m_home, m_home, m_clock);
        // journalToFile is switched off for the in-process session; the tests read the journal
        // back from the database.
        s->flags().journalToFile = false;
        return s;
    }
    int clients()
    {
        // m_home ends with a slash, so the file name is appended directly.
        auto db = Database::open(m_home + u"VevoR.mdb"_s);
        return db->scalar(u"SELECT count(*) FROM VevoR"_s).toInt();
    }
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
    // Later than any run of the program itself, whose lines (its log-in) are then older.
    FixedClock m_clock{QDateTime(QDate(2099, 5, 15), QTime(9, 0))};
};

void TestCliJournal::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The trailing slash here is what open() and clients() rely on.
    m_home = m_dir->path() + u"/home/"_s;
    QCOMPARE(cli({u"--home"_s, m_home, u"init"_s}).code, 0);
}

void TestCliJournal::cleanup() { m_dir.reset(); }

void TestCliJournal::journalPrintsTheNewestLinesOldestFirst()
{
    {
        auto s = open();
        for (int i = 1; i <= 25; ++i)
            Journal::write(*s, u"Событие\t"_s + QString::number(i)); // the same moment, every one kept
    }
    const CliRun r = cli({u"--home"_s, m_home, u"journal"_s});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // Without --last, 20 lines are printed: 6 to 25 of the 25 written. The program's own log-in
    // lines are older than the fixed clock, so they fall outside.
    QCOMPARE(lines.size(), 20);
    // Fields are date, an empty user, the computer name and the event. In text output the tab
    // inside the event prints as a space, while JSON keeps it.
    QCOMPARE(lines.first(), u"2099-05-15 09:00:00.005\t\t"_s + Journal::journalComputerName() + u"\tСобытие 6"_s);
    QVERIFY2(lines.last().endsWith(u"\tСобытие 25"_s), qPrintable(lines.last()));

    const CliRun json = cli({u"--home"_s, m_home, u"journal"_s, u"--last"_s, u"2"_s, u"--json"_s});
    QCOMPARE(json.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject().value(u"event"_s).toString(), u"Событие\t24"_s);
    QCOMPARE(rows.at(1).toObject().value(u"date"_s).toString(), u"2099-05-15 09:00:00.024"_s);
}

void TestCliJournal::journalArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("errorPart");
    // A zero, a word and a missing value are all usage errors (code 2), and nothing reaches
    // stdout.
    QTest::newRow("zero lines") << QStringList{u"journal"_s, u"--last"_s, u"0"_s} << 2 << u"usage"_s;
    QTest::newRow("a word") << QStringList{u"journal"_s, u"--last"_s, u"many"_s} << 2 << u"usage"_s;
    QTest::newRow("no number") << QStringList{u"journal"_s, u"--last"_s} << 2 << u"usage"_s;
}

void TestCliJournal::journalArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, errorPart);
    const CliRun r = cli(QStringList{u"--home"_s, m_home} + args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(errorPart), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestCliJournal::journalIsForTheAdministrator()
{
    {
        auto s = open();
        // A second user is added and the password is required at start, so the run below must log
        // in as Кассир with the password from the environment.
        QVERIFY(Users::addUser(*s, u"Кассир"_s, u"касса"_s));
        Users::setAskPasswordAtStart(*s, true);
    }
    const CliRun r = cli({u"--home"_s, m_home, u"--user"_s, u"Кассир"_s, u"journal"_s}, u"касса"_s);
    QCOMPARE(r.code, 1);
    // Even with the correct password, a user other than the administrator is refused the journal.
    QVERIFY2(r.err.contains(u"только пользователю \"Администратор\""_s), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

void TestCliJournal::undoAsksObeysOtherCopiesAndRestores()
{
    {
        auto s = open();
        // Undo has to be enabled for the snapshot; it is taken before the insert, so undoing
        // returns to zero clients.
        s->flags().undoEnabled = true;
        QVERIFY(Undo::snapshot(*s, u"Добавление клиента Борисов"_s, Progress::none()));
        s->db().exec(u"INSERT INTO VevoR (Familie, Ime) VALUES ('Борисов', 'Олег')"_s);
    }
    QCOMPARE(clients(), 1);

    // Without --yes or --no the question is a refusal that names it; --no answers it no.
    CliRun r = cli({u"--home"_s, m_home, u"undo"_s});
    QCOMPARE(r.code, 1);
    // The snapshot was taken by another run of the program on this very computer.
    QVERIFY2(r.err.startsWith(u"Копия для отката сделана в другом сеансе работы"_s), qPrintable(r.err));
    // The question names the snapshot's description, and the message asks for --yes or --no.
    QVERIFY2(r.err.contains(u"Отменить последнее действие: Добавление клиента Борисов?\n"_s), qPrintable(r.err));
    QVERIFY2(r.err.contains(u"--yes or --no"_s), qPrintable(r.err));
    QCOMPARE(clients(), 1);
    r = cli({u"--home"_s, m_home, u"--no"_s, u"undo"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(u"ничего не сделано"_s), qPrintable(r.err));
    QCOMPARE(clients(), 1);

    // A peer attached to the same home keeps undo from getting exclusive access; waitReady is
    // checked before the undo run.
    Peer peer(m_home);
    QVERIFY(peer.waitReady() >= 0);
    const QString host = LockRegistry::computerName();
    r = cli({u"--home"_s, m_home, u"--yes"_s, u"undo"_s});
    QCOMPARE(r.code, 1);
    // Both entries in the list carry this computer's name, and stderr is compared exactly,
    // including the carriage return after the colon.
    QCOMPARE(r.err, u"К базе присоединены другие пользователи:\r"_s + host + u",\n"_s + host
                        + u",\n откат возможен только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.\n"_s);
    QCOMPARE(clients(), 1);
    // Once the peer has finished, the same undo succeeds.
    QVERIFY(peer.finish());

    r = cli({u"--home"_s, m_home, u"--yes"_s, u"undo"_s});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, u"Отменено: Добавление клиента Борисов\n"_s);
    QCOMPARE(clients(), 0);

    // A new run has no redo, and the undo is used up.
    r = cli({u"--home"_s, m_home, u"--yes"_s, u"redo"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(u"Возвращать нечего"_s), qPrintable(r.err));
    r = cli({u"--home"_s, m_home, u"--yes"_s, u"undo"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(u"Отменять нечего"_s), qPrintable(r.err));
    QCOMPARE(clients(), 0);
}

void TestCliJournal::onlyARunThatChangesIsASession_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines"); // the journal lines the run adds; "#" stands for the login number
    const QStringList none;
    // Reads, refusals and declined changes must add no journal lines at all, not even a session
    // start and end.
    QTest::newRow("fee") << QStringList{u"fee"_s, u"--tariff"_s, u"1"_s, u"--month"_s, u"Май"_s, u"--year"_s, u"2026"_s} << none;
    QTest::newRow("client list") << QStringList{u"client"_s, u"list"_s} << none;
    QTest::newRow("client show") << QStringList{u"client"_s, u"show"_s, u"1"_s} << none;
    QTest::newRow("periods") << QStringList{u"periods"_s, u"1"_s} << none;
    QTest::newRow("tariff list") << QStringList{u"tariff"_s, u"list"_s} << none;
    QTest::newRow("field list") << QStringList{u"field"_s, u"list"_s} << none;
    QTest::newRow("info") << QStringList{u"info"_s} << none;
    QTest::newRow("connections") << QStringList{u"connections"_s} << none;
    QTest::newRow("journal") << QStringList{u"journal"_s} << none;
    QTest::newRow("init of an existing database") << QStringList{u"init"_s} << none;
    QTest::newRow("a refused read") << QStringList{u"client"_s, u"show"_s, u"77"_s} << none;
    QTest::newRow("a refused change") << QStringList{u"tariff"_s, u"add"_s, u"--num"_s, u"1"_s, u"--fee"_s, u"5"_s} << none;
    // Without --yes the delete is declined, so it changes nothing and counts as no session.
    QTest::newRow("a declined change") << QStringList{u"client"_s, u"delete"_s, u"1"_s} << none;
    // A run that changes something adds three lines: the session start, its change and the session
    // end. "#" stands for any login number.
    QTest::newRow("client add") << QStringList{u"client"_s, u"add"_s, u"--surname"_s, u"Орлов"_s}
                                << QStringList{u"Начал сеанс индентификатор #"_s, u"Добавлен клиент ОРЛОВ     "_s,
                                               u"Закончил сеанс индентификатор #"_s};
    QTest::newRow("disconnect") << QStringList{u"disconnect"_s, u"1"_s, u"--date"_s, u"2026-05-01"_s}
                                << QStringList{u"Начал сеанс индентификатор #"_s, u"Отключен клиентБОРИСОВ  "_s,
                                               u"Закончил сеанс индентификатор #"_s};
}

void TestCliJournal::onlyARunThatChangesIsASession()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    // Each row first adds a tariff and the client Борисов through the CLI, so the rows that name
    // client 1 have someone to act on.
    QCOMPARE(cli({u"--home"_s, m_home, u"tariff"_s, u"add"_s, u"--fee"_s, u"100"_s}).code, 0);
    QCOMPARE(cli({u"--home"_s, m_home, u"client"_s, u"add"_s, u"--surname"_s, u"Борисов"_s}).code, 0);
    const auto journal = [this] {
        auto db = Database::open(m_home + u"VevoR.mdb"_s);
        return journalLines(*db);
    };
    const QStringList before = journal();
    // The exit code is ignored; only the journal lines added by the run are judged.
    cli(QStringList{u"--home"_s, m_home} + args);
    const QStringList after = journal();
    // Earlier lines must stay as they were, with the new ones only appended after them.
    QCOMPARE(after.mid(0, before.size()), before);
    const QStringList added = after.mid(before.size());
    QCOMPARE(added.size(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // After escaping, "#" becomes "\#", and that is replaced by \d+ so that any login number
        // matches. Both sides are trimmed, so trailing blanks do not count.
        const QRegularExpression line(u'^' + QRegularExpression::escape(lines.at(i).trimmed()).replace(u"\\#"_s, u"\\d+"_s)
                                      + u'$');
        QVERIFY2(line.match(added.at(i).trimmed()).hasMatch(), qPrintable(added.at(i)));
    }
}

void TestCliJournal::undoFlagTakesTheSnapshot()
{
    // Without the flag a run takes no snapshot, as the windows do with undo switched off.
    QCOMPARE(cli({u"--home"_s, m_home, u"client"_s, u"add"_s, u"--surname"_s, u"Борисов"_s}).code, 0);
    CliRun r = cli({u"--home"_s, m_home, u"--yes"_s, u"undo"_s});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.startsWith(u"Отменять нечего"_s), qPrintable(r.err));

    // --undo takes a snapshot before Орлов is added, so the undo removes only Орлов and Борисов
    // stays.
    r = cli({u"--home"_s, m_home, u"--undo"_s, u"client"_s, u"add"_s, u"--surname"_s, u"Орлов"_s});
    QCOMPARE(r.code, 0);
    QCOMPARE(clients(), 2);
    r = cli({u"--home"_s, m_home, u"--yes"_s, u"undo"_s});
    QCOMPARE(r.code, 0);
    // The hint uses the surname as stored, upper-cased.
    QCOMPARE(r.out, u"Отменено: Добавление клиента ОРЛОВ\n"_s);
    QCOMPARE(clients(), 1);
}

QTEST_GUILESS_MAIN(TestCliJournal)
#include "tst_cli_journal.moc"
