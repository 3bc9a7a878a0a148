// Archives of the backup copy: what goes in and in which order, what an independent zip tool
// says of them, and restoring them — our own, ones made by `zip -1`, and hostile ones.
#include "common/clock.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backuparchive.h"
#include "maintenance/backupcopy.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Exit code and standard output of a finished tool. Standard error is not kept.
struct Run {
    int code = -1;
    QString out;
};
// Runs a program no one here wrote (zip, unzip, sqlite3).
Run tool(const QString& program, const QStringList& args, const QString& workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.start(program, args);
    if (!p.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(program));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QString sqlite(const QString& path, const QString& sql)
{
    // Output of the sqlite3 command line, trimmed. An error shows up as missing output because
    // standard error is dropped.
    return tool(QStringLiteral("sqlite3"), {path, sql}).out.trimmed();
}

// Answers every question with the next answer of a list (the last one repeats).
class ListPrompter : public ScriptedPrompter {
public:
    // Each question is recorded. Answers are taken from the front while more than one remain, then
    // the last one repeats: {Yes, Cancel} answers Yes, then Cancel to every later question.
    explicit ListPrompter(QList<Answer> answers) : m_answers(std::move(answers)) {}
    Answer ask(const QString& text, Choices) override
    {
        asked << text;
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first();
    }

private:
    QList<Answer> m_answers;
};

// A backup copy with two clients, a settings file, list files and stolb.ini in a workplace.
void fillOffice(const Workplace& place)
{
    // The backup copy in Rezerv holds two clients. The other files sit in the workplace folder
    // beside it.
    auto copy = createDatabase(place.folder() + QStringLiteral("Rezerv"));
    copy->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Архивный'), ('Второй')"));
    writeFile(place.folder() + QStringLiteral("Tarvena.ini"), "[Nastr]\nEdit33=Касса\n");
    writeFile(place.folder() + QStringLiteral("FAO.xxl"), "Иванов\r\nПетров\r\n");
    writeFile(place.folder() + QStringLiteral("stolb.ini"), "[stolb]\n");
    writeFile(place.folder() + QStringLiteral("Dogovor1.txt"), "договор 1");
    writeFile(place.folder() + QStringLiteral("Menu.cfg"), "/srv/db/VevoR.mdb\n");
}

// Names in the order the archive is expected to list them, the database first.
const QStringList OfficeFiles = {QStringLiteral("VevoR.mdb"), QStringLiteral("Tarvena.ini"), QStringLiteral("FAO.xxl"),
                                 QStringLiteral("stolb.ini"), QStringLiteral("Dogovor1.txt"), QStringLiteral("Menu.cfg")};

// Replaces every occurrence of `from` by `to` (same length) in a file: local and central names.
void patch(const QString& path, const QByteArray& from, const QByteArray& to)
{
    // The replacement keeps the same byte length so sizes and offsets in the zip stay valid.
    // QByteArray::replace changes every occurrence, which covers both the local header and the
    // central directory name. The test fails if `from` is absent.
    QByteArray bytes = readFile(path);
    QVERIFY(bytes.contains(from));
    bytes.replace(from, to);
    writeFile(path, bytes);
}
} // namespace

class TestBackupArchive : public QObject {
    Q_OBJECT
private slots:
    void archiveHoldsTheFilesInOrderAndRestoresThem();
    void archiveRefusals_data();
    void archiveRefusals();
    void answersDecideWhatIsRestored_data();
    void answersDecideWhatIsRestored();
    void archiveOfTheZipToolRestores();
    void hostileArchivesChangeNothingOutsideTheirPlaces_data();
    void hostileArchivesChangeNothingOutsideTheirPlaces();
    void oldFormatDatabaseIsImported();
};

void TestBackupArchive::archiveHoldsTheFilesInOrderAndRestoresThem()
{
    Workplace place;
    fillOffice(place);
    QTemporaryDir medium;
    // 5 March 2024 at 14:07:59 gives the name Tarvena_05_03_24_14-07-59.zip, made of day, month,
    // two-digit year, then hours-minutes-seconds.
    FixedClock clock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 59)));
    // No is the answer to the single question asked before archiving.
    ListPrompter prompter({Prompter::Answer::No});
    auto session = place.open(clock);
    const auto written = BackupArchive::archive(*session, medium.path(), prompter, Progress::none());
    QVERIFY(written);
    const QString path = medium.path() + QStringLiteral("/Arhi/Tarvena_05_03_24_14-07-59.zip");
    QCOMPARE(written->path, path);
    QCOMPARE(prompter.asked.size(), 1);
    QVERIFY(prompter.asked.first().startsWith(QStringLiteral("Резервная копия базы и настройки программы будут")));
    // unzip -t checks every entry's CRC, and -Z1 lists one name per line. This judges the archive
    // with a tool outside this code.
    QCOMPARE(tool(QStringLiteral("unzip"), {QStringLiteral("-tq"), path}).code, 0);
    QCOMPARE(tool(QStringLiteral("unzip"), {QStringLiteral("-Z1"), path}).out.split(u'\n', Qt::SkipEmptyParts), OfficeFiles);
    // No temporary .part file may remain next to the finished archive.
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".part")));
    // Files of the list that are not there are left out and named.
    QCOMPARE(written->missing.size(), BackupArchive::entries().size() - OfficeFiles.size());
    QVERIFY(written->missing.contains(QStringLiteral("Master.xxl")));
    QVERIFY(prompter.informed.last().startsWith(QStringLiteral("Операция архивирования закончена удачно.")));
    QVERIFY(prompter.informed.last().contains(QStringLiteral("Master.xxl")));
    QCOMPARE(journalLines(session->db()).last(), QStringLiteral("Операция архивирования на внешний носитель закончена удачно."));
    // Only one technical journal row, carrying the native form of the archive's path.
    const auto rows = Journal::technicalRows(session->db(), 3);
    QCOMPARE(rows.size(), size_t(1));
    QCOMPARE(rows.front().path, QDir::toNativeSeparators(path));

    // A second archive a few seconds later gets its own name.
    clock.set(clock.now().addSecs(3));
    const auto second = BackupArchive::archive(*session, medium.path(), prompter, Progress::none());
    QVERIFY(second);
    QVERIFY(second->path.endsWith(QStringLiteral("Tarvena_05_03_24_14-08-02.zip")));
    QCOMPARE(BackupArchive::list(medium.path() + QStringLiteral("/Arhi")).size(), 2);

    // Restored with Yes everywhere into another office: everything but stolb.ini comes back.
    Workplace other;
    ListPrompter yes({Prompter::Answer::Yes});
    const auto restored = BackupArchive::restore(other.folder(), path, yes, Progress::none());
    QVERIFY(restored.finished);
    QCOMPARE(sqlite(other.folder() + QStringLiteral("Rezerv/VevoR.mdb"), QStringLiteral("SELECT group_concat(Familie) FROM VevoR")),
             QStringLiteral("Архивный,Второй"));
    for (const QString& name : {QStringLiteral("Tarvena.ini"), QStringLiteral("FAO.xxl"), QStringLiteral("Dogovor1.txt"),
                                QStringLiteral("Menu.cfg")})
        QCOMPARE(readFile(other.folder() + name), readFile(place.folder() + name));
    // stolb.ini is in the archive but is not restored.
    QVERIFY(!QFileInfo::exists(other.folder() + QStringLiteral("stolb.ini")));
    QCOMPARE(yes.informed.last(), BackupArchive::restoredMessage());
    // The working database is never touched by a restore.
    QCOMPARE(sqlite(other.databasePath(), QStringLiteral("SELECT count(*) FROM VevoR")), QStringLiteral("0"));
}

void TestBackupArchive::archiveRefusals_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    // The situations are: no Rezerv folder at all, a backup copy held open by another process, and
    // a target that is a plain file, so no Arhi folder can be made under it.
    QTest::newRow("no backup folder") << u"noFolder"_s << BackupCopy::missingFolderMessage();
    QTest::newRow("backup copy open elsewhere") << u"copyOpen"_s << BackupCopy::copyInUseMessage();
    QTest::newRow("medium where no folder can be made")
        << u"badMedium"_s << u"Невозможно создать директорию для архивирования на диске "_s;
}

void TestBackupArchive::archiveRefusals()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    Workplace place;
    // Without fillOffice the workplace has no Rezerv folder.
    if (situation != QLatin1String("noFolder"))
        fillOffice(place);
    QTemporaryDir medium;
    QString target = medium.path();
    if (situation == QLatin1String("badMedium")) {
        target = medium.path() + QStringLiteral("/file");
        writeFile(target, "not a folder");
    }
    std::unique_ptr<Peer> peer;
    // A second process holds the backup copy open. The test waits until it reports ready.
    if (situation == QLatin1String("copyOpen")) {
        peer = std::make_unique<Peer>(place.folder() + QStringLiteral("Rezerv"));
        QVERIFY(peer->waitReady() >= 0);
    }
    ListPrompter prompter({Prompter::Answer::No});
    auto session = place.open();
    try {
        // Archiving must end in a Refusal whose message starts as expected. A normal return fails
        // the test.
        BackupArchive::archive(*session, target, prompter, Progress::none());
        QFAIL("archived");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
    }
    // A refusal leaves no archive in Arhi and no success line in the journal.
    QVERIFY(BackupArchive::list(medium.path() + QStringLiteral("/Arhi")).isEmpty());
    QVERIFY(!journalLines(session->db()).contains(QStringLiteral("Операция архивирования на внешний носитель закончена удачно.")));
}

void TestBackupArchive::answersDecideWhatIsRestored_data()
{
    using A = Prompter::Answer;
    QTest::addColumn<QList<Prompter::Answer>>("answers");
    QTest::addColumn<bool>("copyReplaced");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<bool>("finished");
    // Questions: VevoR.mdb, Tarvena.ini, Dogovor1.txt (the others are missing from the archive).
    QTest::newRow("yes to all") << QList<A>{A::Yes} << true
                                << QStringList{u"VevoR.mdb"_s, u"Tarvena.ini"_s, u"Dogovor1.txt"_s, u"FAO.xxl"_s, u"Menu.cfg"_s}
                                << true;
    // Files that are not asked about (FAO.xxl, Menu.cfg) are still written when the run goes on to
    // the end.
    QTest::newRow("no to all: only the unasked files") << QList<A>{A::No} << false
                                                       << QStringList{u"FAO.xxl"_s, u"Menu.cfg"_s} << true;
    // Yes replaces the database, then Cancel at Tarvena.ini stops the run, so only VevoR.mdb is
    // written and the run is unfinished.
    QTest::newRow("cancel at the settings after yes to the database")
        << QList<A>{A::Yes, A::Cancel} << true << QStringList{u"VevoR.mdb"_s} << false;
    QTest::newRow("cancel at the database") << QList<A>{A::Cancel} << false << QStringList{} << false;
}

void TestBackupArchive::answersDecideWhatIsRestored()
{
    QFETCH(QList<Prompter::Answer>, answers);
    QFETCH(bool, copyReplaced);
    QFETCH(QStringList, written);
    QFETCH(bool, finished);
    Workplace place;
    fillOffice(place);
    QTemporaryDir medium;
    const QString archive = medium.path() + QStringLiteral("/Tarvena_01_01_24_10-00-00.zip");
    // Writes the archive directly, with no question and no dated folder.
    BackupArchive::write(place.folder(), archive, Progress::none());

    Workplace other;
    // The target workplace already has its own backup copy, so the byte comparison shows whether
    // the restore replaced it.
    auto old = createDatabase(other.folder() + QStringLiteral("Rezerv"));
    old->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Прежний')"));
    old.reset();
    const QByteArray copyBefore = readFile(other.folder() + QStringLiteral("Rezerv/VevoR.mdb"));
    ListPrompter prompter(answers);
    const auto restored = BackupArchive::restore(other.folder(), archive, prompter, Progress::none());
    QCOMPARE(restored.finished, finished);
    QCOMPARE(restored.written, written);
    // The copy's bytes differ exactly when the answers allowed it to be replaced.
    QCOMPARE(readFile(other.folder() + QStringLiteral("Rezerv/VevoR.mdb")) != copyBefore, copyReplaced);
    for (const QString& name : {u"Tarvena.ini"_s, u"FAO.xxl"_s, u"Dogovor1.txt"_s, u"Menu.cfg"_s})
        QCOMPARE(QFileInfo::exists(other.folder() + name), written.contains(name));
    // Missing entries are named, and the closing message comes only at the end.
    if (finished) {
        // A finished run names Master.xxl as missing from the archive, giving the archive's path
        // in native form.
        QVERIFY(prompter.errors.contains(QStringLiteral("В архиве ") + QDir::toNativeSeparators(archive)
                                         + QStringLiteral(" не найден файл Master.xxl.")));
        QCOMPARE(prompter.informed.last(), BackupArchive::restoredMessage());
    } else {
        QVERIFY(!prompter.informed.contains(BackupArchive::restoredMessage()));
    }
}

// zip -1 uses the fastest compression, -j stores bare names without folders, and -q keeps zip
// quiet. The restore must handle an archive it did not write.
void TestBackupArchive::archiveOfTheZipToolRestores()
{
    Workplace place;
    fillOffice(place);
    QTemporaryDir medium;
    const QString archive = medium.path() + QStringLiteral("/Tarvena_02_02_24_10-00-00.zip");
    QCOMPARE(tool(QStringLiteral("zip"), {QStringLiteral("-1"), QStringLiteral("-j"), QStringLiteral("-q"), archive,
                                          place.folder() + QStringLiteral("Rezerv/VevoR.mdb"),
                                          place.folder() + QStringLiteral("Tarvena.ini"), place.folder() + QStringLiteral("FAO.xxl")})
                 .code,
             0);
    Workplace other;
    ListPrompter yes({Prompter::Answer::Yes});
    const auto restored = BackupArchive::restore(other.folder(), archive, yes, Progress::none());
    QVERIFY(restored.finished);
    QCOMPARE(restored.written, (QStringList{u"VevoR.mdb"_s, u"Tarvena.ini"_s, u"FAO.xxl"_s}));
    // The restored copy is byte-identical to the original and passes SQLite's integrity check.
    QCOMPARE(readFile(other.folder() + QStringLiteral("Rezerv/VevoR.mdb")), readFile(place.folder() + QStringLiteral("Rezerv/VevoR.mdb")));
    QCOMPARE(sqlite(other.folder() + QStringLiteral("Rezerv/VevoR.mdb"), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    QCOMPARE(readFile(other.folder() + QStringLiteral("FAO.xxl")), readFile(place.folder() + QStringLiteral("FAO.xxl")));
}

// Flip, symlink and duplicate refuse the whole archive with a Refusal. The other kinds only skip
// the database entry and report an error through the prompter.
void TestBackupArchive::hostileArchivesChangeNothingOutsideTheirPlaces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // the start of the refusal or of the error reported
    QTest::addColumn<bool>("refused");    // the whole archive refused (else the database entry only)
    const QString failed = BackupArchive::testFailedMessage();
    QTest::newRow("flipped byte") << u"flip"_s << failed << true;
    QTest::newRow("no VevoR.mdb") << u"none"_s << u"В архиве "_s << false;
    QTest::newRow("../VevoR.mdb") << u"parent"_s << u"В архиве "_s << false;
    QTest::newRow("absolute /tmp path") << u"absolute"_s << u"В архиве "_s << false;
    QTest::newRow("VevoR.mdb a symlink") << u"symlink"_s << failed << true;
    QTest::newRow("VevoR.mdb twice") << u"duplicate"_s << failed << true;
    QTest::newRow("empty database entry") << u"empty"_s << u"Файл VevoR.mdb из архива"_s << false;
    QTest::newRow("damaged database entry") << u"damaged"_s << u"Файл VevoR.mdb из архива"_s << false;
    QTest::newRow("not our database") << u"foreign"_s << u"Файл VevoR.mdb из архива"_s << false;
}

void TestBackupArchive::hostileArchivesChangeNothingOutsideTheirPlaces()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QFETCH(bool, refused);
    Workplace place;
    fillOffice(place);
    QTemporaryDir work;
    // zip runs in this folder, so the names it stores are relative to it.
    const QString src = work.path() + QStringLiteral("/src/");
    const QString archive = work.path() + QStringLiteral("/Tarvena_03_03_24_10-00-00.zip");
    QDir().mkpath(src);
    QFile::copy(place.folder() + QStringLiteral("Rezerv/VevoR.mdb"), src + QStringLiteral("VevoR.mdb"));
    QFile::copy(place.folder() + QStringLiteral("FAO.xxl"), src + QStringLiteral("FAO.xxl"));
    // A path outside every fixed place, as long as the placeholder it is patched from.
    const QByteArray outside = (work.path() + QStringLiteral("/outside")).toUtf8();
    const QByteArray placeholder = QByteArray(outside.size(), 'Q');
    QStringList names{u"VevoR.mdb"_s, u"FAO.xxl"_s};
    QStringList zipArgs{u"-q"_s, u"-1"_s};
    if (kind == QLatin1String("none")) {
        names = {u"FAO.xxl"_s};
    } else if (kind == QLatin1String("parent")) {
        // "QQQVevoR.mdb" and "../VevoR.mdb" are both 12 bytes, so the patch turns the stored name
        // into a parent-folder path.
        QFile::rename(src + u"VevoR.mdb"_s, src + u"QQQVevoR.mdb"_s);
        names = {u"QQQVevoR.mdb"_s, u"FAO.xxl"_s};
    } else if (kind == QLatin1String("absolute")) {
        QFile::rename(src + u"VevoR.mdb"_s, src + QString::fromUtf8(placeholder));
        names = {QString::fromUtf8(placeholder), u"FAO.xxl"_s};
    } else if (kind == QLatin1String("symlink")) {
        QFile::remove(src + u"VevoR.mdb"_s);
        // The entry becomes a link to the source workplace's database, and -y makes zip store the
        // link itself rather than the file.
        QVERIFY(QFile::link(place.databasePath(), src + u"VevoR.mdb"_s));
        zipArgs << u"-y"_s;
    } else if (kind == QLatin1String("duplicate")) {
        // "VevoR.mdQ" has the same length as "VevoR.mdb", so the patch leaves two entries with the
        // database's name.
        QFile::copy(src + u"VevoR.mdb"_s, src + u"VevoR.mdQ"_s);
        names = {u"VevoR.mdb"_s, u"VevoR.mdQ"_s, u"FAO.xxl"_s};
    } else if (kind == QLatin1String("empty")) {
        writeFile(src + u"VevoR.mdb"_s, {});
    } else if (kind == QLatin1String("damaged")) {
        // The first 4096 bytes are kept, then every seventh byte is set to 0x5a: offsets 4096,
        // 4103, 4110 and on.
        QByteArray bytes = readFile(src + u"VevoR.mdb"_s);
        for (qsizetype i = 4096; i < bytes.size(); i += 7)
            bytes[i] = char(0x5a);
        writeFile(src + u"VevoR.mdb"_s, bytes);
    } else if (kind == QLatin1String("foreign")) {
        QFile::remove(src + u"VevoR.mdb"_s);
        // A valid SQLite file, but holding only an unrelated table t.
        QCOMPARE(tool(QStringLiteral("sqlite3"), {src + u"VevoR.mdb"_s, u"CREATE TABLE t(x); INSERT INTO t VALUES (1);"_s}).code, 0);
    }
    QCOMPARE(tool(QStringLiteral("zip"), QStringList(zipArgs) << archive << names, src).code, 0);
    if (kind == QLatin1String("flip")) {
        QByteArray bytes = readFile(archive);
        // Lands 200 bytes past the end of the first stored "VevoR.mdb". XOR with 0xff inverts
        // every bit of that byte, so the entry's CRC no longer matches.
        const qsizetype at = bytes.indexOf("VevoR.mdb") + 9 + 200; // inside the database's compressed data
        bytes[at] = char(bytes.at(at) ^ 0xff);
        writeFile(archive, bytes);
    } else if (kind == QLatin1String("parent")) {
        patch(archive, "QQQVevoR.mdb", "../VevoR.mdb");
    } else if (kind == QLatin1String("absolute")) {
        patch(archive, placeholder, outside);
    } else if (kind == QLatin1String("duplicate")) {
        patch(archive, "VevoR.mdQ", "VevoR.mdb");
    }

    Workplace other;
    // The target's existing backup copy holds 'Прежний'. It and the working database are compared
    // byte for byte afterwards.
    createDatabase(other.folder() + QStringLiteral("Rezerv"))->exec(QStringLiteral("INSERT INTO VevoR (Familie) VALUES ('Прежний')"));
    const QByteArray copyBefore = readFile(other.folder() + QStringLiteral("Rezerv/VevoR.mdb"));
    const QByteArray databaseBefore = readFile(other.databasePath());
    // Entries of the folder that holds the workplace, so a "../VevoR.mdb" written there would show
    // up.
    const QStringList parentBefore = QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ListPrompter yes({Prompter::Answer::Yes});
    QString said;
    // Either restore returns, with the database left unwritten and an error reported, or it throws
    // a Refusal. `refused` says which one is expected.
    try {
        const auto restored = BackupArchive::restore(other.folder(), archive, yes, Progress::none());
        QVERIFY(!refused);
        QVERIFY(!restored.written.contains(u"VevoR.mdb"_s));
        QVERIFY(!yes.errors.isEmpty());
        said = yes.errors.first();
    } catch (const Refusal& e) {
        QVERIFY2(refused, qPrintable(e.message()));
        said = e.message();
    }
    QVERIFY2(said.startsWith(message), qPrintable(said));
    QCOMPARE(readFile(other.folder() + QStringLiteral("Rezerv/VevoR.mdb")), copyBefore);
    QCOMPARE(readFile(other.databasePath()), databaseBefore);
    // Nothing is created beside the workplace or at the absolute path.
    QCOMPARE(QDir(other.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), parentBefore);
    QVERIFY(!QFileInfo::exists(QString::fromUtf8(outside)));
    // Only VevoR.mdb remains in Rezerv, as the trailing comment says.
    QCOMPARE(QDir(other.folder() + QStringLiteral("Rezerv")).entryList(QDir::Files),
             QStringList{u"VevoR.mdb"_s}); // no temporary file left behind
}

void TestBackupArchive::oldFormatDatabaseIsImported()
{
    // An archive of the old program: its VevoR.mdb is a Jet file (written by another library).
    const QString fixtures = qEnvironmentVariable("TARVENA_JET_FIXTURES");
    const QString jet = fixtures + u"/VevoR-jet4-small.mdb"_s;
    QFile manifestFile(fixtures + u"/VevoR-jet4-small.manifest.json"_s);
    if (!QFileInfo::exists(jet) || !manifestFile.open(QIODevice::ReadOnly))
        QFAIL(qPrintable(u"missing Jet fixture in "_s + fixtures));
    // The manifest's "tables" object gives the expected row_count for each table.
    const QJsonObject tables = QJsonDocument::fromJson(manifestFile.readAll()).object().value(u"tables"_s).toObject();
    QTemporaryDir work;
    QVERIFY(QFile::copy(jet, work.path() + u"/VevoR.mdb"_s));
    const QString archive = work.path() + u"/Tarvena_01_01_09_12-00-00.zip"_s;
    QCOMPARE(tool(u"zip"_s, {u"-q"_s, u"-j"_s, archive, work.path() + u"/VevoR.mdb"_s}).code, 0);

    Workplace place;
    ListPrompter yes({Prompter::Answer::Yes});
    const auto restored = BackupArchive::restore(place.folder(), archive, yes, Progress::none());
    QVERIFY2(restored.written.contains(u"VevoR.mdb"_s), qPrintable(yes.errors.join(u'\n')));
    // Restoring a Jet file imports it, so the imported list is not empty.
    QVERIFY(!restored.imported.isEmpty());
    const QString copy = place.folder() + u"Rezerv/VevoR.mdb"_s;
    // The imported copy draws no verdict from fileVerdict and passes SQLite's integrity check.
    QCOMPARE(BackupCopy::fileVerdict(copy), QString());
    QCOMPARE(sqlite(copy, u"PRAGMA integrity_check"_s), u"ok"_s);
    // Row counts of VevoR, Oplata and Nach match the manifest after the import.
    for (const QString& table : {u"VevoR"_s, u"Oplata"_s, u"Nach"_s})
        QCOMPARE(sqlite(copy, u"SELECT count(*) FROM "_s + table),
                 QString::number(tables.value(table).toObject().value(u"row_count"_s).toInteger()));
    QVERIFY(yes.informed.join(u'\n').contains(u"база старого формата"_s));
    QCOMPARE(QDir(place.folder() + u"Rezerv"_s).entryList(QDir::Files), QStringList{u"VevoR.mdb"_s});
}

// Runs without creating a GUI application, since no window is shown.
QTEST_GUILESS_MAIN(TestBackupArchive)
#include "tst_backuparchive.moc"
