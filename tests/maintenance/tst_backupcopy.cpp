// Updating the backup copy: a copy that holds more than the database is not replaced unasked.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backupcopy.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Inserts the given number of clients into VevoR, each with a distinct Familie "Клиент N", then
// the given number of identical payments into Oplata. A count of zero inserts nothing into that
// table.
void addRows(Database& db, int clients, int payments)
{
    for (int c = 0; c < clients; ++c)
        db.exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES (?)"), {QStringLiteral("Клиент %1").arg(c)});
    for (int p = 0; p < payments; ++p)
        db.exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2026, 'Май', 150)"));
}

qint64 count(const QString& path, const QString& table)
{
    // Opens the file afresh with Database::open and returns the row count of the table. The table
    // name is joined into the SQL text, so it must be a plain identifier.
    return Database::open(path)->scalar(QStringLiteral("SELECT count(*) FROM ") + table).toLongLong();
}

// Judged by the sqlite3 shell, not by our own reading.
QString sqlite(const QString& path, const QString& sql)
{
    QProcess p;
    // The shell takes the database file and one SQL string, so several statements separated by
    // semicolons run in one call, as the foreign-copy setup relies on.
    p.start(QStringLiteral("sqlite3"), {path, sql});
    p.waitForFinished(60000);
    // Only standard output is returned, trimmed of the newline the shell prints after its result.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Sorting in the subquery makes the comma-joined list independent of insertion order. On an empty
// table group_concat yields NULL, which the shell prints as an empty line, so an empty result
// compares equal to QString().
const QString ClientNames = u"SELECT group_concat(Familie, ',') FROM (SELECT Familie FROM VevoR ORDER BY Familie)"_s;
} // namespace

// Each slot with a _data partner runs once per row that partner adds, and fetches that row's
// columns with QFETCH.
class TestBackupCopy : public QObject {
    Q_OBJECT
private slots:
    void biggerCopyIsReplacedOnlyWhenConfirmed_data();
    void biggerCopyIsReplacedOnlyWhenConfirmed();
    void updateRefusals_data();
    void updateRefusals();
    void switchingNeedsASoundCopy_data();
    void switchingNeedsASoundCopy();
    void switchingKeepsTheReplacedDatabase_data();
    void switchingKeepsTheReplacedDatabase();
    void datedCopy();
    void describeCopy_data();
    void describeCopy();
    void offerBeforeRiskyOperations_data();
    void offerBeforeRiskyOperations();
};

// Each row gives live and copy row counts, the answer scripted for the prompter, the expected
// start of the one question asked, and whether update reports the copy replaced.
void TestBackupCopy::biggerCopyIsReplacedOnlyWhenConfirmed_data()
{
    QTest::addColumn<int>("liveClients");
    QTest::addColumn<int>("livePayments");
    QTest::addColumn<int>("copyClients");
    QTest::addColumn<int>("copyPayments");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("question"); // empty: no question
    QTest::addColumn<bool>("replaced");

    // The question lists copy counts with live counts in brackets: in the first row the copy has
    // 40 clients against 1 live, and payments are equal at 5.
    const QString more = QStringLiteral("В резервной копии больше данных, чем в базе, которая будет в неё записана: ");
    QTest::newRow("copy has more clients, No") << 1 << 5 << 40 << 5 << false
                                               << more + QStringLiteral("клиентов 40 (в базе 1), оплат 5 (в базе 5)") << false;
    QTest::newRow("copy has more clients, Yes") << 1 << 5 << 40 << 5 << true
                                                << more + QStringLiteral("клиентов 40 (в базе 1), оплат 5 (в базе 5)") << true;
    QTest::newRow("copy has more payments, No") << 3 << 2 << 3 << 9 << false
                                                << more + QStringLiteral("клиентов 3 (в базе 3), оплат 9 (в базе 2)") << false;
    // An empty live database under a full copy must also be asked about, and with No scripted the
    // copy stays.
    QTest::newRow("empty database over a full copy") << 0 << 0 << 40 << 12 << false
                                                     << more + QStringLiteral("клиентов 40 (в базе 0), оплат 12 (в базе 0)") << false;
    // With fewer or equal rows in the copy, no question is expected and the copy is replaced even
    // though the prompter would answer No.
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
    // The live database gets its rows before the session opens. The copy is built in the Rezerv
    // subfolder, and its file is expected at Rezerv/VevoR.mdb.
    addRows(*Database::open(place.databasePath()), liveClients, livePayments);
    const QString copyPath = place.folder() + QStringLiteral("Rezerv/VevoR.mdb");
    addRows(*createDatabase(place.folder() + QStringLiteral("Rezerv")), copyClients, copyPayments);
    // The raw bytes of the copy are kept so that a kept copy is checked byte for byte, not only by
    // its counts.
    const QByteArray copyBefore = readFile(copyPath);

    ScriptedPrompter prompter(answerYes ? Prompter::Answer::Yes : Prompter::Answer::No);
    {
        // The session sits in its own block, so it is destroyed before the copy file is reopened
        // and read below.
        auto session = place.open();
        QCOMPARE(BackupCopy::update(*session, Progress::none(), prompter), replaced);
    }
    if (question.isEmpty()) {
        QVERIFY(prompter.asked.isEmpty());
    } else {
        QCOMPARE(prompter.asked.size(), 1);
        // Only the prefix is compared, and the full question asked is printed on failure.
        QVERIFY2(prompter.asked.first().startsWith(question), qPrintable(prompter.asked.first()));
    }
    if (replaced) {
        // A replaced copy must carry exactly the live counts, e.g. 1 client and 5 payments in the
        // "Yes" row.
        QCOMPARE(count(copyPath, QStringLiteral("VevoR")), qint64(liveClients));
        QCOMPARE(count(copyPath, QStringLiteral("Oplata")), qint64(livePayments));
    } else {
        QCOMPARE(readFile(copyPath), copyBefore);
    }
}

// Each row names a situation in which update must throw Refusal with the given BackupCopy message.
void TestBackupCopy::updateRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("no backup folder") << u"noFolder"_s << BackupCopy::missingFolderMessage();
    QTest::newRow("a workstation has the copy open") << u"copyOpen"_s << BackupCopy::copyInUseMessage();
    QTest::newRow("another workstation on the database") << u"databaseOpen"_s << BackupCopy::databaseInUseMessage();
}

void TestBackupCopy::updateRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    Workplace place;
    const QString copyPath = place.folder() + u"Rezerv/VevoR.mdb"_s;
    // In the noFolder case no copy is made, so the baseline is whatever readFile yields for the
    // absent path.
    if (situation != QLatin1String("noFolder"))
        createDatabase(place.folder() + u"Rezerv"_s)->exec(u"INSERT INTO VevoR (Familie) VALUES ('Старый')"_s);
    const QByteArray copyBefore = readFile(copyPath);
    std::unique_ptr<Peer> peer;
    if (situation != QLatin1String("noFolder")) {
        // The peer works in the Rezerv folder for "copyOpen" and in the main folder for
        // "databaseOpen". waitReady must not return a negative value before the update is tried.
        peer = std::make_unique<Peer>(situation == QLatin1String("copyOpen") ? place.folder() + u"Rezerv"_s : place.folder());
        QVERIFY(peer->waitReady() >= 0);
    }
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    auto session = place.open();
    // Yes is scripted, so the refusal cannot come from the answer. Any return from update fails
    // the test, and only Refusal is caught.
    try {
        BackupCopy::update(*session, Progress::none(), prompter);
        QFAIL("updated");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(readFile(copyPath), copyBefore);
    // A refused update must leave no journal line recording an updated copy.
    QVERIFY(!journalLines(session->db()).contains(u"Обновлена резервная копия"_s));
    if (peer) {
        // Once the other workstation has gone, the same update goes through.
        QVERIFY(peer->finish());
        // After the peer finishes, the same call must succeed. The copy held 'Старый' and the live
        // database has no clients, so the names read from the copy come out empty.
        QVERIFY(BackupCopy::update(*session, Progress::none(), prompter));
        QCOMPARE(sqlite(copyPath, ClientNames), QString());
        QCOMPARE(journalLines(session->db()).last(), u"Обновлена резервная копия"_s);
        // Exactly one technical row with code 2 is expected, for the single successful update.
        QCOMPARE(Journal::technicalRows(session->db(), 2).size(), size_t(1));
        // The replaced copy leaves nothing behind in the folder.
        QTRY_VERIFY(QDir(place.folder() + u"Rezerv"_s)
                        .entryList({u"*.replaced"_s, u"*.part"_s}, QDir::Files | QDir::Hidden)
                        .isEmpty());
    }
}

// Each row sets up one faulty copy or refusing condition, with a text that the Refusal message
// must contain.
void TestBackupCopy::switchingNeedsASoundCopy_data()
{
    QTest::addColumn<QString>("copy");
    QTest::addColumn<QString>("message");
    QTest::newRow("no backup folder") << u"noFolder"_s << BackupCopy::missingFolderMessage();
    QTest::newRow("no copy") << u"missing"_s << u"не найден"_s;
    QTest::newRow("empty copy") << u"empty"_s << u"пуст"_s;
    QTest::newRow("old format copy") << u"jet"_s << u"база старого формата"_s;
    QTest::newRow("damaged copy") << u"damaged"_s << u"повреждён"_s;
    QTest::newRow("a database not ours") << u"foreign"_s << u"не является базой программы"_s;
    QTest::newRow("other workstation connected") << u"peer"_s << u"К базе присоединены другие пользователи"_s;
    QTest::newRow("not an administrator") << u"user"_s << Rights::criticalMessage();
}

void TestBackupCopy::switchingNeedsASoundCopy()
{
    QFETCH(QString, copy);
    QFETCH(QString, message);
    Workplace place;
    const QString folder = place.folder() + u"Rezerv/"_s;
    // Every case except noFolder gets the Rezerv folder. The "missing" case stops there, with no
    // file in it.
    if (copy != QLatin1String("noFolder"))
        QDir().mkpath(folder);
    if (copy == QLatin1String("empty"))
        writeFile(folder + u"VevoR.mdb"_s, {});
    if (copy == QLatin1String("jet"))
        writeFile(folder + u"VevoR.mdb"_s, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4000, 0));
    if (copy == QLatin1String("foreign"))
        sqlite(folder + u"VevoR.mdb"_s, u"CREATE TABLE t(x); INSERT INTO t VALUES (1);"_s);
    if (copy == QLatin1String("damaged") || copy == QLatin1String("peer") || copy == QLatin1String("user")) {
        // 300 rows of 200-character text make the file run well past its first 4096 bytes, so the
        // loop below has pages to overwrite beyond that offset.
        auto db = createDatabase(folder);
        for (int i = 0; i < 300; ++i)
            db->exec(u"INSERT INTO VevoR (Familie) VALUES (?)"_s, {QString(200, QChar(u'ж'))});
    }
    if (copy == QLatin1String("damaged")) {
        QByteArray bytes = readFile(folder + u"VevoR.mdb"_s);
        // Every fifth byte from offset 4096 on is set to 0x7f, and the first 4096 bytes stay
        // untouched.
        for (qsizetype i = 4096; i < bytes.size(); i += 5)
            bytes[i] = char(0x7f);
        writeFile(folder + u"VevoR.mdb"_s, bytes);
    }
    std::unique_ptr<Peer> peer;
    if (copy == QLatin1String("peer")) {
        peer = std::make_unique<Peer>(place.folder());
        QVERIFY(peer->waitReady() >= 0);
    }
    // The live database gets 2 clients and 1 payment. The count check at the end shows that the
    // refusal left them in place.
    addRows(*Database::open(place.databasePath()), 2, 1);
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    {
        auto session = place.open();
        // Here the login has UserRights::all(), yet the row expects Rights::criticalMessage.
        if (copy == QLatin1String("user"))
            session->setLogin(u"Кассир"_s, UserRights::all());
        try {
            BackupCopy::switchToCopy(*session, prompter, Progress::none());
            QFAIL("switched");
        } catch (const Refusal& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // Each refusal must come before any question is asked.
        QVERIFY(prompter.asked.isEmpty());
    }
    QCOMPARE(sqlite(place.databasePath(), u"SELECT count(*) FROM VevoR"_s), u"2"_s);
    // At most one subfolder may exist, the Rezerv folder where one was made. A dated copy folder
    // would make a second.
    QVERIFY(QDir(place.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 1); // no dated copy
}

void TestBackupCopy::switchingKeepsTheReplacedDatabase_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

void TestBackupCopy::switchingKeepsTheReplacedDatabase()
{
    QFETCH(bool, yes);
    Workplace place;
    // The copy gets two clients and is closed by reset before the live database gets its single
    // client.
    auto copy = createDatabase(place.folder() + u"Rezerv"_s);
    copy->exec(u"INSERT INTO VevoR (Familie) VALUES ('Из копии'), ('Ещё из копии')"_s);
    copy.reset();
    Database::open(place.databasePath())->exec(u"INSERT INTO VevoR (Familie) VALUES ('Рабочий')"_s);
    // The fixed clock sets the name of the folder the replaced database is kept in: 14 May 2026
    // 09:30:15 gives "14.05.2026 09-30-15".
    FixedClock clock(QDateTime(QDate(2026, 5, 14), QTime(9, 30, 15)));
    ScriptedPrompter prompter(yes ? Prompter::Answer::Yes : Prompter::Answer::No);
    // This holds a path only when the switch went ahead.
    std::optional<QString> kept;
    {
        auto session = place.open(clock);
        kept = BackupCopy::switchToCopy(*session, prompter, Progress::none());
        QCOMPARE(prompter.asked.size(), 1);
        QVERIFY(prompter.asked.first().startsWith(u"Заменить рабочую базу резервной копией"_s));
        // The open connection sees the switched data at once.
        QCOMPARE(session->clientCount(), yes ? 2 : 1);
    }
    QCOMPARE(kept.has_value(), yes);
    if (!yes) {
        QCOMPARE(sqlite(place.databasePath(), ClientNames), u"Рабочий"_s);
        return;
    }
    QCOMPARE(*kept, place.folder() + u"14.05.2026 09-30-15/VevoR.mdb"_s);
    // The live file now holds the copy's two clients, in sorted order, and the kept file holds the
    // former single client.
    QCOMPARE(sqlite(place.databasePath(), ClientNames), u"Ещё из копии,Из копии"_s);
    QCOMPARE(sqlite(place.databasePath(), u"PRAGMA integrity_check"_s), u"ok"_s);
    QCOMPARE(sqlite(*kept, ClientNames), u"Рабочий"_s);
    // The expected journal text begins with a space.
    QVERIFY(journalLines(*Database::open(place.databasePath())).contains(u" Переход на резервную копию базы"_s));
}

void TestBackupCopy::datedCopy()
{
    Workplace place;
    Database::open(place.databasePath())->exec(u"INSERT INTO VevoR (Familie) VALUES ('Сегодняшний')"_s);
    // 1 December 2026 18:05:00 gives the folder "01.12.2026 18-05-00".
    FixedClock clock(QDateTime(QDate(2026, 12, 1), QTime(18, 5, 0)));
    ScriptedPrompter prompter;
    auto session = place.open(clock);
    const QString path = BackupCopy::copyDated(*session, Progress::none(), prompter);
    QCOMPARE(path, place.folder() + u"01.12.2026 18-05-00/VevoR.mdb"_s);
    QCOMPARE(sqlite(path, ClientNames), u"Сегодняшний"_s);
    // The message and the technical row give the returned path with native separators.
    QCOMPARE(prompter.informed.last(), u"База скопирована в файл "_s + QDir::toNativeSeparators(path));
    QCOMPARE(journalLines(session->db()).last(), u"База скопирована по состоянию на сегодня."_s);
    // Exactly one technical row of code 4 is expected, and it names the new copy.
    const auto rows = Journal::technicalRows(session->db(), 4);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front().path, QDir::toNativeSeparators(path));

    // With another workstation connected nothing is copied.
    Peer peer(place.folder());
    QVERIFY(peer.waitReady() >= 0);
    // The clock moves 60 s ahead, so a copy made despite the refusal would land in "01.12.2026
    // 18-06-00", which must not exist.
    clock.set(clock.now().addSecs(60));
    QVERIFY_THROWS_EXCEPTION(Refusal, BackupCopy::copyDated(*session, Progress::none(), prompter));
    QVERIFY(!QFileInfo::exists(place.folder() + u"01.12.2026 18-06-00"_s));
}

// The size is the byte count divided by 1024 without rounding, printed with the locale's decimal
// separator. 1536 gives 1,5 or 1.5, 1000 gives 0,9765625, and 2048000 gives 2000 with no group
// separator.
void TestBackupCopy::describeCopy_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("bytes"); // -1: no copy
    QTest::addColumn<QString>("size");
    QTest::newRow("one and a half kilobytes, comma") << u"ru_RU"_s << 1536 << u" имеет размер - 1,5 кбт. Создан - "_s;
    QTest::newRow("one and a half kilobytes, point") << u"en_US"_s << 1536 << u" имеет размер - 1.5 кбт. Создан - "_s;
    QTest::newRow("not rounded to whole kilobytes") << u"ru_RU"_s << 1000 << u" имеет размер - 0,9765625 кбт. Создан - "_s;
    QTest::newRow("no group separator") << u"ru_RU"_s << 2048000 << u" имеет размер - 2000 кбт. Создан - "_s;
    QTest::newRow("missing") << u"ru_RU"_s << -1 << u" не найден!"_s;
}

void TestBackupCopy::describeCopy()
{
    QFETCH(QString, locale);
    QFETCH(int, bytes);
    QFETCH(QString, size);
    // The default locale is set only for describe and is put back to C before the checks, so later
    // rows and tests start from C.
    QLocale::setDefault(QLocale(locale));
    Workplace place;
    const QString copy = place.folder() + u"Rezerv/VevoR.mdb"_s;
    if (bytes >= 0)
        writeFile(copy, QByteArray(bytes, 'x'));
    const QString text = BackupCopy::describe(place.folder());
    QLocale::setDefault(QLocale::c());
    // The text must begin with the quoted native path followed by the size part. For a missing
    // file that part is " не найден!".
    QVERIFY2(text.startsWith(u"файл \""_s + QDir::toNativeSeparators(copy) + u'"' + size), qPrintable(text));
    // When a file exists, the text must end in its modification time, in the row's locale and long
    // format.
    if (bytes >= 0)
        QVERIFY2(text.endsWith(QLocale(locale).toString(QFileInfo(copy).lastModified().time(), QLocale::LongFormat)),
                 qPrintable(text));
}

// The answer is stored as an int and cast back. With no folder nothing is asked and the operation
// goes on even with Cancel scripted. Yes updates the copy, No goes on without it, and Cancel
// stops.
void TestBackupCopy::offerBeforeRiskyOperations_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("goOn");
    QTest::addColumn<bool>("updated");
    QTest::newRow("no backup folder: not asked") << false << int(Prompter::Answer::Cancel) << true << false;
    QTest::newRow("yes") << true << int(Prompter::Answer::Yes) << true << true;
    QTest::newRow("no") << true << int(Prompter::Answer::No) << true << false;
    QTest::newRow("cancel") << true << int(Prompter::Answer::Cancel) << false << false;
}

void TestBackupCopy::offerBeforeRiskyOperations()
{
    QFETCH(bool, folder);
    QFETCH(int, answer);
    QFETCH(bool, goOn);
    QFETCH(bool, updated);
    Workplace place;
    if (folder)
        QDir().mkpath(place.folder() + u"Rezerv"_s);
    ScriptedPrompter prompter{static_cast<Prompter::Answer>(answer)};
    auto session = place.open();
    // The result tells whether the caller may go on with the import.
    QCOMPARE(BackupCopy::offerUpdate(*session, prompter, Progress::none(), BackupCopy::OfferWording::Import), goOn);
    QCOMPARE(prompter.asked.size(), folder ? 1 : 0);
    if (folder)
        QCOMPARE(prompter.asked.first(), BackupCopy::offerQuestion(BackupCopy::OfferWording::Import, false));
    // Whether the copy file now exists shows whether an update ran.
    QCOMPARE(QFileInfo::exists(place.folder() + u"Rezerv/VevoR.mdb"_s), updated);
}

QTEST_GUILESS_MAIN(TestBackupCopy)
#include "tst_backupcopy.moc"
