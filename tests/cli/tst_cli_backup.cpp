// tarvena-cli backup: the whole way from a working database to an archive and back, judged by
// sqlite3 and unzip; and runs killed at any moment leave every file as it was or complete.
#include "store/database.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThread>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Holds a finished external tool's exit code and its stdout. The code stays -1 until a run fills
// it in.
struct Run {
    int code = -1;
    QString out;
};
Run tool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    // A tool that takes longer than 60 s aborts the whole test binary instead of returning partial
    // output.
    if (!p.waitForFinished(60000))
        qFatal("%s did not finish", qPrintable(program));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}
// Runs the sqlite3 shell with one SQL string and returns its trimmed stdout. Several result rows
// come back one per line, and callers split them on that.
QString sqlite(const QString& path, const QString& sql) { return tool(u"sqlite3"_s, {path, sql}).out.trimmed(); }

// Every table's row count and the totals of its numeric columns, as sqlite3 reports them. The
// journal tables and the settings row of login numbers change with every run and are left out.
QStringList totals(const QString& path)
{
    QStringList lines;
    // The tables are ordered by name, so the lists from two databases can be compared line by
    // line.
    const QStringList tables = sqlite(path, u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT IN "
                                             "('wint', 'tehno', 'nastr', 'sqlite_sequence') ORDER BY name"_s)
                                   .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& t : tables) {
        QString sql = u"SELECT count(*)"_s;
        // Only columns whose declared type is exactly NUMERIC, INTEGER or REAL are summed. Rows in
        // other columns count only toward count(*).
        const QStringList columns =
            sqlite(path, u"SELECT name FROM pragma_table_info('%1') WHERE type IN ('NUMERIC', 'INTEGER', 'REAL')"_s.arg(t))
                .split(u'\n', Qt::SkipEmptyParts);
        for (const QString& c : columns)
            sql += u", total(\"%1\")"_s.arg(c);
        // With sqlite3's default separator, a table of 2 rows whose one numeric column adds up to
        // 3600 gives the line "T: 2|3600.0".
        lines << t + u": "_s + sqlite(path, sql + u" FROM \"%1\""_s.arg(t));
    }
    return lines;
}

// Gives the row count and the greatest surname. The Cyrillic markers sort after the Latin "A…"
// names, so fill(…, "Рабочая", 3000) reads "3001:Рабочая", and an empty table reads "0:" because
// of ifnull.
const QString Names = u"SELECT count(*) || ':' || ifnull(max(Familie), '') FROM VevoR"_s;

// A database big enough that copying, packing and restoring it take a while: clients whose
// notes are random text, and one marker client.
void fill(const QString& path, const QString& marker, int rows)
{
    // The recursive CTE yields i = 1…rows. Each row gets a notes column of 3000 hex characters
    // from 1500 random bytes. The closing SELECT 'ok' is the only output, so comparing against
    // "ok" confirms the script reached its end.
    QCOMPARE(sqlite(path, u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "INSERT INTO VevoR (Familie, Prim) SELECT 'A' || i, hex(randomblob(1500)) FROM n; "
                          "INSERT INTO VevoR (Familie) VALUES ('%2'); SELECT 'ok';"_s
                           .arg(rows)
                           .arg(marker)),
             u"ok"_s);
}
} // namespace

class TestCliBackup : public QObject {
    Q_OBJECT
private slots:
    void archiveRestoreAndSwitchGiveBackTheBackup();
    void questionsNeedAnAnswer_data();
    void questionsNeedAnAnswer();
    void killedRunsLeaveFilesWholeOrAsBefore_data();
    void killedRunsLeaveFilesWholeOrAsBefore();
};

// A single database goes through the full cycle: backup update, archive, restore into the copy,
// switch into the working database, and a dated copy. A snapshot of the totals is the reference
// throughout.
void TestCliBackup::archiveRestoreAndSwitchGiveBackTheBackup()
{
    QTemporaryDir dir;
    const QString home = dir.path() + u"/home/"_s;
    const QString medium = dir.path() + u"/medium"_s;
    QCOMPARE(runCli({u"--home"_s, home, u"init"_s}).code, 0);
    QCOMPARE(runCli({u"--home"_s, home, u"demo"_s, u"--clients"_s, u"60"_s, u"--years"_s, u"1"_s}).code, 0);
    // This creates the folder the backup copy is written into, and a settings file with a CRLF
    // line end that the archive has to carry.
    QDir().mkpath(home + u"Rezerv"_s);
    writeFile(home + u"FAO.xxl"_s, "Кассир\r\n");
    const CliRun updated = runCli({u"--home"_s, home, u"backup"_s, u"update"_s});
    QCOMPARE(updated.code, 0);
    // This snapshot of the copy right after the update is the state that every later step must
    // give back.
    const QStringList backedUp = totals(home + u"Rezerv/VevoR.mdb"_s);
    QCOMPARE(backedUp, totals(home + u"VevoR.mdb"_s));

    // --yes answers the confirmation question. Without it the command stops, as
    // questionsNeedAnAnswer shows. On success the command prints the archive path.
    const CliRun archived = runCli({u"--home"_s, home, u"--yes"_s, u"backup"_s, u"archive"_s, u"--to"_s, medium});
    QVERIFY2(archived.code == 0, qPrintable(archived.err));
    const QString archive = archived.out.trimmed();
    QVERIFY(archive.startsWith(medium + u"/Arhi/Tarvena_"_s));
    // unzip -tq exits 0 only if every entry in the archive tests sound.
    QCOMPARE(tool(u"unzip"_s, {u"-tq"_s, archive}).code, 0);
    QStringList listed = tool(u"unzip"_s, {u"-Z1"_s, archive}).out.split(u'\n', Qt::SkipEmptyParts);
    // The database must be the first entry, and Tarvena.ini must come before FAO.xxl.
    QCOMPARE(listed.mid(0, 1), QStringList{u"VevoR.mdb"_s});
    QVERIFY(listed.indexOf(u"Tarvena.ini"_s) < listed.indexOf(u"FAO.xxl"_s));
    // Only one archive exists on the medium, so list must print exactly the one just made.
    QCOMPARE(runCli({u"--home"_s, home, u"backup"_s, u"list"_s, u"--to"_s, medium}).out.trimmed(), archive);
    QVERIFY(runCli({u"--home"_s, home, u"backup"_s, u"info"_s}).out.startsWith(u"файл \""_s));

    // The working database goes on changing; the backup copy is overwritten by another state.
    QCOMPARE(runCli({u"--home"_s, home, u"client"_s, u"add"_s, u"--surname"_s, u"Новый"_s}).code, 0);
    // The backup copy loses its Oplata rows. Restore must then bring them back from the archive
    // rather than leave the copy as it is.
    sqlite(home + u"Rezerv/VevoR.mdb"_s, u"DELETE FROM Oplata"_s);
    QVERIFY(totals(home + u"VevoR.mdb"_s) != backedUp);

    // Restore writes the archive into the Rezerv copy, which the totals check below confirms. The
    // working database is left alone.
    const CliRun restored = runCli({u"--home"_s, home, u"--yes"_s, u"backup"_s, u"restore"_s, archive});
    QVERIFY2(restored.code == 0, qPrintable(restored.err));
    QCOMPARE(totals(home + u"Rezerv/VevoR.mdb"_s), backedUp);
    // Switch puts the restored copy in place of the working database and prints where the replaced
    // database was kept.
    const CliRun switched = runCli({u"--home"_s, home, u"--yes"_s, u"backup"_s, u"switch"_s});
    QVERIFY2(switched.code == 0, qPrintable(switched.err));
    QCOMPARE(totals(home + u"VevoR.mdb"_s), backedUp);
    QCOMPARE(sqlite(home + u"VevoR.mdb"_s, u"PRAGMA integrity_check"_s), u"ok"_s);
    // The replaced database is kept as a dated copy, the new client in it.
    const QString kept = switched.out.trimmed();
    // The surname was given as "Новый" but is looked up as "НОВЫЙ", because the CLI stores
    // surnames upper-cased.
    QCOMPARE(sqlite(kept, u"SELECT count(*) FROM VevoR WHERE Familie = 'НОВЫЙ'"_s), u"1"_s);

    // After the switch, the working database holds the backed-up state, so its dated copy must
    // match that snapshot.
    const CliRun dated = runCli({u"--home"_s, home, u"backup"_s, u"dated"_s});
    QCOMPARE(dated.code, 0);
    QCOMPARE(totals(dated.out.trimmed()), backedUp);
}

// Each row is a backup subcommand given without --yes. MEDIUM and ARCHIVE are replaced at run time
// by the workplace path and a freshly zipped copy.
void TestCliBackup::questionsNeedAnAnswer_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("question");
    QTest::newRow("archive") << QStringList{u"archive"_s, u"--to"_s, u"MEDIUM"_s}
                             << u"Резервная копия базы и настройки программы"_s;
    QTest::newRow("switch") << QStringList{u"switch"_s} << u"Заменить рабочую базу резервной копией"_s;
    QTest::newRow("restore") << QStringList{u"restore"_s, u"ARCHIVE"_s} << u"Копируем файл базы данных VevoR.mdb"_s;
}

void TestCliBackup::questionsNeedAnAnswer()
{
    QFETCH(QStringList, command);
    QFETCH(QString, question);
    Workplace place;
    // The copy holds one client, "Копия", while the working database has none. A run that went
    // ahead anyway would show up as changed surnames.
    createDatabase(place.folder() + u"Rezerv"_s)->exec(u"INSERT INTO VevoR (Familie) VALUES ('Копия')"_s);
    const QString archive = place.path() + u"/Tarvena_01_01_24_00-00-00.zip"_s;
    // -j stores the file without its folder, so the entry is named just VevoR.mdb.
    QCOMPARE(tool(u"zip"_s, {u"-q"_s, u"-j"_s, archive, place.folder() + u"Rezerv/VevoR.mdb"_s}).code, 0);
    command.replaceInStrings(u"MEDIUM"_s, place.path()).replaceInStrings(u"ARCHIVE"_s, archive);
    const QString names = u"SELECT group_concat(Familie) FROM VevoR"_s;
    const CliRun run = runCli(QStringList{u"--home"_s, place.home(), u"backup"_s} << command << u"--db"_s
                                                                                  << place.databasePath());
    // With no answer given, the run exits 1 and prints both the question and a hint to pass --yes.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(question), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"--yes"_s), qPrintable(run.err));
    // Nothing may have been done: no Arhi folder exists, group_concat over an empty table prints
    // nothing, and the copy still lists only "Копия".
    QVERIFY(!QFileInfo::exists(place.path() + u"/Arhi"_s));
    QCOMPARE(sqlite(place.databasePath(), names), QString());
    QCOMPARE(sqlite(place.folder() + u"Rezerv/VevoR.mdb"_s, names), u"Копия"_s);
}

// Five operations times three delays gives fifteen rows, named like "update after 60 ms".
void TestCliBackup::killedRunsLeaveFilesWholeOrAsBefore_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("delayMs");
    for (const QString& op : {u"update"_s, u"archive"_s, u"restore"_s, u"switch"_s, u"dated"_s})
        for (int delay : {60, 200, 600})
            QTest::addRow("%s after %d ms", qPrintable(op), delay) << op << delay;
}

void TestCliBackup::killedRunsLeaveFilesWholeOrAsBefore()
{
    QFETCH(QString, operation);
    QFETCH(int, delayMs);
    Workplace place;
    const QString copy = place.folder() + u"Rezerv/VevoR.mdb"_s;
    const QString medium = place.path() + u"/medium"_s;
    // The working database holds 3000 rows plus "Рабочая" and the copy 2000 plus "Копия", so Names
    // reads "3001:Рабочая" or "2001:Копия" and tells the states apart.
    fill(place.databasePath(), u"Рабочая"_s, 3000);
    // The copy's database is created before fill runs, because fill inserts into the VevoR table.
    createDatabase(place.folder() + u"Rezerv"_s);
    fill(copy, u"Копия"_s, 2000);
    // A settings file with known content makes it possible to spot a half-replaced file after an
    // interrupted restore.
    writeFile(place.folder() + u"Tarvena.ini"_s, "[Nastr]\nEdit33=Прежний\n");
    QString archive;
    if (operation == QLatin1String("restore")) {
        // An archive of a third state, made while the copy holds it.
        QTemporaryDir other;
        const QString third = other.path() + u"/"_s;
        createDatabase(third);
        fill(third + u"VevoR.mdb"_s, u"Архивная"_s, 3500);
        writeFile(third + u"Tarvena.ini"_s, "[Nastr]\nEdit33=Из архива\n");
        archive = medium + u"/Tarvena_01_01_24_00-00-00.zip"_s;
        QDir().mkpath(medium);
        // -1 selects the fastest compression level. The archive holds 3501 clients, so the third
        // state reads "3501:Архивная".
        QCOMPARE(tool(u"zip"_s, {u"-q"_s, u"-1"_s, u"-j"_s, archive, third + u"VevoR.mdb"_s, third + u"Tarvena.ini"_s}).code, 0);
    }
    const QString databaseBefore = sqlite(place.databasePath(), Names);
    const QString copyBefore = sqlite(copy, Names);
    const QByteArray copyBytes = readFile(copy);
    const QByteArray iniBytes = readFile(place.folder() + u"Tarvena.ini"_s);

    // The archive is made of the copy as it is: its own update is the "update" rows' business.
    const QString answer = operation == QLatin1String("archive") ? u"--no"_s : u"--yes"_s;
    QStringList args{u"--home"_s, place.home(), answer, u"backup"_s, operation, u"--db"_s, place.databasePath()};
    if (operation == QLatin1String("archive"))
        args << u"--to"_s << medium;
    if (operation == QLatin1String("restore"))
        args << archive;
    QProcess p;
    p.start(program("TARVENA_CLI"), args);
    QVERIFY(p.waitForStarted());
    // The delay is wall-clock time, so which step gets cut off varies from run to run. The three
    // delays spread the kill over the operation.
    QThread::msleep(ulong(delayMs));
    // On Unix QProcess::kill sends SIGKILL, so the CLI gets no chance to clean up.
    p.kill();
    p.waitForFinished();

    // Whatever the moment, each file is as it was or complete.
    const QString databaseNow = sqlite(place.databasePath(), Names);
    // Whatever was interrupted, both databases must still open and pass the integrity check.
    QCOMPARE(sqlite(place.databasePath(), u"PRAGMA integrity_check"_s), u"ok"_s);
    const QString copyNow = sqlite(copy, Names);
    QCOMPARE(sqlite(copy, u"PRAGMA integrity_check"_s), u"ok"_s);
    if (operation == QLatin1String("update")) {
        // After update, the copy is either byte-identical to before or holds exactly the working
        // database's earlier state.
        QVERIFY2(readFile(copy) == copyBytes || copyNow == databaseBefore, qPrintable(copyNow));
    } else if (operation == QLatin1String("archive")) {
        const QStringList made = QDir(medium + u"/Arhi"_s).entryList({u"Tarvena_*.zip"_s}, QDir::Files);
        // At most one archive may exist, and any archive present must test sound. A half-written
        // zip must never sit under the final name.
        QVERIFY(made.size() <= 1);
        for (const QString& m : made)
            QCOMPARE(tool(u"unzip"_s, {u"-tq"_s, medium + u"/Arhi/"_s + m}).code, 0);
    } else if (operation == QLatin1String("restore")) {
        // The copy and the settings file are each either unchanged or the archive's version.
        QVERIFY2(readFile(copy) == copyBytes || copyNow == u"3501:Архивная"_s, qPrintable(copyNow));
        const QByteArray ini = readFile(place.folder() + u"Tarvena.ini"_s);
        QVERIFY(ini == iniBytes || ini == "[Nastr]\nEdit33=Из архива\n");
    } else if (operation == QLatin1String("switch")) {
        // After switch, the working database is either the old one or the copy's state.
        QVERIFY2(databaseNow == databaseBefore || databaseNow == copyBefore, qPrintable(databaseNow));
    } else if (operation == QLatin1String("dated")) {
        // Any folder other than Rezerv that holds a VevoR.mdb counts as a dated copy, and it must
        // match the working state before the run.
        const QStringList dirs = QDir(place.folder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& d : dirs) {
            const QString dated = place.folder() + d + u"/VevoR.mdb"_s;
            if (d != QLatin1String("Rezerv") && QFileInfo::exists(dated))
                QCOMPARE(sqlite(dated, Names), databaseBefore);
        }
    }
    // Every operation except switch must leave the working database as it was.
    if (operation != QLatin1String("switch"))
        QCOMPARE(databaseNow, databaseBefore);
    // Only update and restore may change the copy. Every other operation must leave it as it was.
    if (operation != QLatin1String("update") && operation != QLatin1String("restore"))
        QCOMPARE(copyNow, copyBefore);
}

QTEST_GUILESS_MAIN(TestCliBackup)
#include "tst_cli_backup.moc"
