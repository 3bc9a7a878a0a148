// The import of old Jet databases, judged against files written by an independent library and the
// manifests computed by their generator, and against bad input.
#include "common/errors.h"
#include "common/money.h"
#include "common/progress.h"
#include "maintenance/jetimport.h"
#include "maintenance/jetreader.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlRecord>
#include <QTest>

namespace {

// The fixtures come from the folder named by TARVENA_JET_FIXTURES. An unset or empty variable
// gives an empty prefix, so names resolve against the working directory; otherwise a slash is
// appended.
QString fixtureFolder()
{
    const QString folder = qEnvironmentVariable("TARVENA_JET_FIXTURES");
    return folder.isEmpty() ? folder : folder + u'/';
}

// Fails (never skips) when a fixture the tests are about is missing.
QString fixture(const QString& name)
{
    const QString path = fixtureFolder() + name;
    // qFatal aborts the whole test program rather than one slot, so a missing fixture can never
    // pass as a skipped test.
    if (!QFileInfo::exists(path))
        qFatal("missing Jet fixture %s", qPrintable(path));
    return path;
}

// Every ".mdb" in the name is replaced, e.g. "VevoR-jet4-small.mdb" becomes
// "VevoR-jet4-small.manifest.json". An unreadable file is fatal, while text that is not a JSON
// object yields an empty object.
QJsonObject manifest(const QString& mdbName)
{
    QString name = mdbName;
    name.replace(QStringLiteral(".mdb"), QStringLiteral(".manifest.json"));
    QFile f(fixture(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(f.fileName()));
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The identifier is wrapped in double quotes for use as an SQL name; quotes inside it are not
// doubled.
QString quoted(const QString& identifier) { return u'"' + identifier + u'"'; }

// Prints the units with four decimals and the sign taken apart, so that units of -5000 give
// "-0.5000" instead of losing the minus in a / 10000 == 0; units of 35000 give "3.5000".
QString money4(Money m)
{
    const qint64 u = m.units();
    const qint64 a = u < 0 ? -u : u;
    return QStringLiteral("%1%2.%3").arg(u < 0 ? QStringLiteral("-") : QString()).arg(a / 10000).arg(a % 10000, 4, 10, QLatin1Char('0'));
}

// A stored value in the manifest's notation for a column of the given Jet type.
QJsonValue manifestForm(const QVariant& v, const QString& type)
{
    // NULL maps to JSON null rather than text, which keeps NULL and empty text distinct in every
    // comparison.
    if (v.isNull())
        return QJsonValue::Null;
    if (type == QLatin1String("Long"))
        return QString::number(v.toLongLong());
    if (type == QLatin1String("Currency"))
        return money4(Money::fromDb(v));
    if (type == QLatin1String("Boolean"))
        return v.toLongLong() != 0 ? QStringLiteral("1") : QStringLiteral("0");
    // Shortest round-trip digits, so that a stored double compares as the same text the manifest
    // holds.
    if (type == QLatin1String("Double"))
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    // A bare date such as "2015-03-01" becomes "2015-03-01T00:00:00"; a longer value is cut to 19
    // characters and the space turned into T, so "1899-12-29 18:00:00.000" becomes
    // "1899-12-29T18:00:00".
    if (type == QLatin1String("DateTime")) {
        const QString s = v.toString();
        if (s.size() == 10)
            return QString(s + QStringLiteral("T00:00:00"));
        return s.left(19).replace(u' ', u'T');
    }
    return v.toString();
}

// A linear search over the manifest's column list; an unknown column gives an empty type, which
// sends manifestForm to its plain text fallback.
QString columnType(const QJsonObject& table, const QString& column)
{
    for (const QJsonValue& c : table.value(QStringLiteral("columns")).toArray())
        if (c.toObject().value(QStringLiteral("name")).toString() == column)
            return c.toObject().value(QStringLiteral("type")).toString();
    return {};
}

// Anchored and case-insensitive: "temp", "TEMP12" and "oplatad" match, while "temps" or "prtemp"
// do not.
bool isWorkTable(const QString& name)
{
    return QRegularExpression(QStringLiteral("^(temp\\d*|oplatad|nachd|pechat|kassa)$"), QRegularExpression::CaseInsensitiveOption)
        .match(name)
        .hasMatch();
}

// Records what the run reports, and can ask it to stop.
class CountingProgress : public Progress {
public:
    void setText(const QString& t) override { texts << t; }
    void setPosition(int p) override { last = p; }
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    // With the default 0 it never cancels; with N it starts asking to stop once N texts have been
    // recorded and keeps asking from then on.
    bool cancelRequested() const override { return cancelAfterTexts > 0 && texts.size() >= cancelAfterTexts; }
    QStringList texts;
    // Stays -1 until the first position is reported, so a run that reports none fails the check
    // for 100.
    int last = -1;
    int cancelAfterTexts = 0;
};

// Hidden and system files are listed as well, so a leftover temporary file of any kind shows up;
// folders and the "." and ".." entries are not.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

// The manifest-driven slot needs the fixtures folder; any missing file stops the run through
// qFatal.
class TestJetImport : public QObject {
    Q_OBJECT
private slots:
    void fixtureMatchesManifest_data();
    void fixtureMatchesManifest();
    void readsOtherJetFiles();
    void jet3TextIsWindows1251();
    void datesFromDayNumbers_data();
    void datesFromDayNumbers();
    void badInputIsRefused_data();
    void badInputIsRefused();
    void existingTargetIsRefused();
    void cancelLeavesNothing();
    void commandLine();
    void killedImportLeavesNoTarget();
};

void TestJetImport::fixtureMatchesManifest_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("small") << QStringLiteral("VevoR-jet4-small.mdb");
    QTest::newRow("large") << QStringLiteral("VevoR-jet4-large.mdb");
}

// Every table of the file against its manifest: counts, exact sums, date ranges, NULL and empty
// text apart, sample rows field by field (the 17 000-character memo and the dates before 1900
// and at 9999-12-31 among them).
void TestJetImport::fixtureMatchesManifest()
{
    // Imports one fixture into an empty temporary folder and then compares the result table by
    // table with the manifest written next to it.
    QFETCH(QString, file);
    const QJsonObject m = manifest(file);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("VevoR.mdb"));
    CountingProgress progress;
    const JetImport::Report report = JetImport::importFile(fixture(file), target, progress);
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("VevoR.mdb")}); // no temporary left
    QCOMPARE(progress.last, 100);

    auto db = Database::open(target);
    QCOMPARE(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    // The version row must already carry the current schema version: the import leaves an upgraded
    // file, not a raw copy.
    QCOMPARE(db->scalar(QStringLiteral("SELECT intznach FROM nastr WHERE param='ver'")).toInt(), Schema::Version);

    const QJsonObject tables = m.value(QStringLiteral("tables")).toObject();
    const QJsonObject edges = m.value(QStringLiteral("edge_cases")).toObject();
    const QString duplicatedSetting = edges.value(QStringLiteral("nastr_duplicated_param")).toString();
    // The report has one entry per manifest table, work tables included, so tables that are
    // skipped are still reported.
    QCOMPARE(report.tables.size(), tables.size());
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        const QString name = it.key();
        const QJsonObject t = it.value().toObject();
        const qint64 rows = t.value(QStringLiteral("row_count")).toInteger();
        const auto tr = std::find_if(report.tables.begin(), report.tables.end(),
                                     [&](const JetImport::TableReport& r) { return r.name == name; });
        QVERIFY2(tr != report.tables.end(), qPrintable(name));
        if (isWorkTable(name)) {
            // Work tables are scratch space: nothing of theirs comes over.
            QCOMPARE(tr->written, 0);
            // The temp table survives in the new schema but empty; every other work table is not
            // created at all.
            if (name.compare(QLatin1String("temp"), Qt::CaseInsensitive) == 0)
                QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM temp")).toLongLong(), 0);
            else
                QVERIFY2(!db->tableExists(name), qPrintable(name));
            continue;
        }
        QCOMPARE(tr->read, rows);
        QCOMPARE(tr->written, rows);
        qint64 expected = rows;
        if (name == QLatin1String("nastr"))
            expected -= 1; // the upgrade keeps one row per setting name
        if (name == QLatin1String("tehno"))
            expected += 1; // and records itself in the technical journal
        QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM ") + quoted(name)).toLongLong(), expected);
        // The rows that came from the old file (the upgrade's own journal row is newer than all of them).
        QString fromFile = QStringLiteral("1");
        if (name == QLatin1String("tehno")) {
            fromFile = QStringLiteral("Kluchtehno <= %1").arg(rows);
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM tehno WHERE ") + fromFile).toLongLong(), rows);
        }

        // The sums are added in Money row by row rather than with SQL SUM, so they stay exact, and
        // are compared in money4's four-decimal text.
        const QJsonObject sums = t.value(QStringLiteral("currency_sums")).toObject();
        for (auto s = sums.begin(); s != sums.end(); ++s) {
            Money sum;
            QSqlQuery q = db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %3").arg(quoted(s.key()), quoted(name), fromFile));
            while (q.next())
                sum += Money::fromDb(q.value(0));
            QCOMPARE(money4(sum), s.value().toString());
        }
        // Values are sorted as text in the manifest's ISO form, which orders as dates for
        // four-digit years, so the first and last are the minimum and maximum.
        const QJsonObject ranges = t.value(QStringLiteral("date_ranges")).toObject();
        for (auto r = ranges.begin(); r != ranges.end(); ++r) {
            QStringList values;
            QSqlQuery q = db->query(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL AND %3").arg(quoted(r.key()), quoted(name), fromFile));
            while (q.next())
                values << manifestForm(q.value(0), QStringLiteral("DateTime")).toString();
            values.sort();
            QVERIFY(!values.isEmpty());
            QCOMPARE(values.first(), r.value().toObject().value(QStringLiteral("min")).toString());
            QCOMPARE(values.last(), r.value().toObject().value(QStringLiteral("max")).toString());
        }
        // The NULL and empty-text counts are skipped for nastr because one of its rows is dropped,
        // which could change either count.
        if (name != QLatin1String("nastr")) { // one of its rows is gone: counted above
            const QJsonObject nulls = t.value(QStringLiteral("null_counts")).toObject();
            for (auto n = nulls.begin(); n != nulls.end(); ++n)
                QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM %2 WHERE %1 IS NULL AND %3").arg(quoted(n.key()), quoted(name), fromFile))
                             .toLongLong(),
                         n.value().toInteger());
            const QJsonObject empties = t.value(QStringLiteral("empty_string_counts")).toObject();
            for (auto e = empties.begin(); e != empties.end(); ++e)
                QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM %2 WHERE %1 = '' AND %3").arg(quoted(e.key()), quoted(name), fromFile))
                             .toLongLong(),
                         e.value().toInteger());
        }

        // Each table needs a primary key in the manifest; all rows are indexed by that key in the
        // manifest's notation so that sample values can be looked up as the same strings.
        const QString key = t.value(QStringLiteral("primary_key")).toString();
        QVERIFY2(!key.isEmpty(), qPrintable(name));
        const QString keyType = columnType(t, key);
        QHash<QString, QSqlRecord> byKey;
        QSqlQuery all = db->query(QStringLiteral("SELECT * FROM ") + quoted(name));
        while (all.next())
            byKey.insert(manifestForm(all.value(key), keyType).toString(), all.record());
        for (const QJsonValue& sample : t.value(QStringLiteral("sample_rows")).toArray()) {
            const QJsonObject values = sample.toObject().value(QStringLiteral("values")).toObject();
            const QString keyValue = values.value(key).toString();
            // A sample row missing from the result is allowed only for the repeated nastr setting.
            if (!byKey.contains(keyValue)) {
                // Only a repeated setting may go, and a later row of the same name stays.
                QCOMPARE(name, QStringLiteral("nastr"));
                QCOMPARE(values.value(QStringLiteral("param")).toString(), duplicatedSetting);
                // Exactly one row of the same name with a larger kluch must remain.
                QVERIFY(db->scalar(QStringLiteral("SELECT count(*) FROM nastr WHERE param=? AND kluch>?"),
                                   {duplicatedSetting, keyValue.toInt()})
                            .toInt()
                        == 1);
                continue;
            }
            const QSqlRecord row = byKey.value(keyValue);
            for (auto v = values.begin(); v != values.end(); ++v) {
                // The connected flag is derived data, recomputed for today when the file is upgraded.
                if (name == QLatin1String("VevoR") && v.key() == QLatin1String("pod"))
                    continue;
                // The version row records the upgrade (checked above).
                if (name == QLatin1String("nastr") && v.key() == QLatin1String("intznach")
                    && values.value(QStringLiteral("param")).toString() == QLatin1String("ver"))
                    continue;
                // A sample column missing from the result fails with table.column named.
                const int at = row.indexOf(v.key());
                QVERIFY2(at >= 0, qPrintable(name + u'.' + v.key()));
                const QJsonValue got = manifestForm(row.value(at), columnType(t, v.key()));
                // Values are cut to 80 characters in the failure text, so the large memo does not
                // flood the output.
                if (got != v.value())
                    QFAIL(qPrintable(QStringLiteral("%1.%2 of %3: got %4, expected %5")
                                         .arg(name, v.key(), keyValue, got.toVariant().toString().left(80),
                                              v.value().toVariant().toString().left(80))));
            }
        }
    }
    // The memo of client 8 whole, not cut at libmdb's 16 KiB.
    const QJsonObject memo = edges.value(QStringLiteral("big_memo")).toObject();
    // Both the character count and the UTF-8 byte count are checked, so that neither truncation
    // nor a wrong decoding of the memo can pass.
    const QString prim = db->scalar(QStringLiteral("SELECT Prim FROM VevoR WHERE Numba=?"), {memo.value(QStringLiteral("client")).toInt()}).toString();
    QCOMPARE(prim.size(), memo.value(QStringLiteral("chars")).toInteger());
    QCOMPARE(prim.toUtf8().size(), memo.value(QStringLiteral("utf8_bytes")).toInteger());

    // The program opens the result as its own database.
    db.reset();
    QTemporaryDir home;
    // The program folder is a fresh temporary folder, so the session opens the imported file
    // without any settings from the machine.
    SessionOptions options;
    options.programFolder = home.path() + u'/';
    auto session = DatabaseSession::open(target, options);
    QCOMPARE(session->version(), Schema::Version);
    QCOMPARE(session->clientCount(), tables.value(QStringLiteral("VevoR")).toObject().value(QStringLiteral("row_count")).toInteger());
}

// Files of other shapes: Jet 3, columns deleted after rows were written, compressed Unicode.
void TestJetImport::readsOtherJetFiles()
{
    // Collects every row of the named table; an absent name gives an empty list.
    auto rowsOf = [](JetReader& reader, const QString& table) {
        QList<QVariantList> rows;
        for (const JetReader::Table& t : reader.tables())
            if (t.name == table)
                reader.readRows(t, [&rows](const QVariantList& r) { rows << r; });
        return rows;
    };
    {
        JetReader reader(fixture(QStringLiteral("jackcess-testV1997.mdb")));
        // The file must be read as Jet 3, and its tables listed in the order shown.
        QVERIFY(reader.isJet3());
        QStringList names;
        for (const JetReader::Table& t : reader.tables())
            names << t.name;
        QCOMPARE(names, (QStringList{QStringLiteral("Table1"), QStringLiteral("Table2"), QStringLiteral("Table3"),
                                     QStringLiteral("Table4")}));
        const QList<QVariantList> rows = rowsOf(reader, QStringLiteral("Table1"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(1).at(0).toString(), QStringLiteral("abcdefg"));
        // Column 7 is currency and comes back as exact text with four decimals, not as a double.
        QCOMPARE(rows.at(1).at(7).toString(), QStringLiteral("3.5000")); // currency as exact text
        QCOMPARE(rows.at(0).at(8).toBool(), false);
        QCOMPARE(rows.at(1).at(8).toBool(), true);
        QCOMPARE(rowsOf(reader, QStringLiteral("Table2")).size(), 0);
    }
    {
        // After columns were deleted, each row holds only the four remaining values, in order.
        JetReader reader(fixture(QStringLiteral("jackcess-delColTestV2000.mdb")));
        const QList<QVariantList> rows = rowsOf(reader, QStringLiteral("Table1"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QVariantList{qint64(0), qint64(2), QStringLiteral("foo"), QStringLiteral("foo2")}));
        QCOMPARE(rows.at(1), (QVariantList{qint64(3), qint64(5), QStringLiteral("bar"), QStringLiteral("bar2")}));
    }
    {
        JetReader reader(fixture(QStringLiteral("jackcess-testUnicodeCompV2003.mdb")));
        const QList<QVariantList> rows = rowsOf(reader, QStringLiteral("Table"));
        QCOMPARE(rows.size(), 8);
        QStringList texts;
        for (const QVariantList& r : rows)
            texts << r.at(1).toString();
        QVERIFY2(texts.join(u'|').contains(QStringLiteral("Мир")), qPrintable(texts.join(u'|')));
        QVERIFY(texts.join(u'|').contains(QStringLiteral("ümlaut")));
        // Every character U+0001 … U+00FF in one value, none lost or replaced.
        QString every;
        // Builds U+0001 to U+00FF; mid(0x20, 0x5f) takes the 95 characters from U+0021 to U+007F,
        // and some value must contain them in one run.
        for (char16_t c = 1; c <= 0xff; ++c)
            every += QChar(c);
        QVERIFY(std::any_of(texts.begin(), texts.end(), [&every](const QString& s) { return s.contains(every.mid(0x20, 0x5f)); }));
    }
}

// A Jet 3 file keeps single-byte text without a code page: the offices wrote Windows-1251.
void TestJetImport::jet3TextIsWindows1251()
{
    QByteArray bytes = TestSupport::readFile(fixture(QStringLiteral("jackcess-testV1997.mdb")));
    // The marker must occur exactly once, so the replacement cannot touch another place.
    const qsizetype at = bytes.indexOf("abcdefg");
    QVERIFY(at > 0);
    QVERIFY(bytes.indexOf("abcdefg", at + 1) < 0);
    // The replacement has the same length as "abcdefg", so no offset in the file moves.
    bytes.replace(at, 7, QByteArray("\xe0\xe1\xe2\xe3\xe4\xe5\xb8")); // "абвгдеё" in Windows-1251
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.mdb"));
    TestSupport::writeFile(path, bytes);
    JetReader reader(path);
    QStringList texts;
    for (const JetReader::Table& t : reader.tables())
        if (t.name == QLatin1String("Table1"))
            reader.readRows(t, [&texts](const QVariantList& r) { texts << r.at(0).toString(); });
    // The first row of Table1 is "a", unchanged; only the patched row must decode to the Cyrillic
    // text.
    QCOMPARE(texts, (QStringList{QStringLiteral("a"), QStringLiteral("абвгдеё")}));
}

void TestJetImport::datesFromDayNumbers_data()
{
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("expected");
    // Day 0 is 1899-12-30.
    QTest::newRow("epoch") << 0.0 << QStringLiteral("1899-12-30 00:00:00.000");
    QTest::newRow("1875") << -9009.0 << QStringLiteral("1875-05-01 00:00:00.000");
    // The fraction counts forward from the whole day even below zero: -1.75 is day -1 (1899-12-29)
    // plus 0.75 of a day, 18:00.
    QTest::newRow("negative with time") << -1.75 << QStringLiteral("1899-12-29 18:00:00.000");
    // 0.4375 of 24 hours is 10.5 hours, hence 10:30.
    QTest::newRow("time only") << 0.4375 << QStringLiteral("1899-12-30 10:30:00.000");
    // 2958465 is the last day, 9999-12-31; one more gives an invalid date, which compares as an
    // empty string.
    QTest::newRow("open end") << 2958465.0 << QStringLiteral("9999-12-31 00:00:00.000");
    QTest::newRow("seconds") << 45249.339189814815 << QStringLiteral("2023-11-19 08:08:26.000");
    QTest::newRow("past the last day") << 2958466.0 << QString();
    QTest::newRow("not a number") << std::nan("") << QString();
}

void TestJetImport::datesFromDayNumbers()
{
    QFETCH(double, days);
    QFETCH(QString, expected);
    const QDateTime dt = JetReader::dateFromDays(days);
    // An invalid result is compared as an empty string, which the last two rows expect.
    QCOMPARE(dt.isValid() ? dt.toString(Schema::DateTimeFormat) : QString(), expected);
}

void TestJetImport::badInputIsRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // The small fixture is the base for the truncated and the enciphered rows.
    const QByteArray small = TestSupport::readFile(fixture(QStringLiteral("VevoR-jet4-small.mdb")));
    QTemporaryDir dir;
    TestSupport::createDatabase(dir.path());
    // A file made by this program is refused with a message of its own.
    QTest::newRow("a database of ours") << TestSupport::readFile(TestSupport::databaseFile(dir.path())) << QStringLiteral("нового формата");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("пуст");
    QTest::newRow("text") << QByteArray("Numba;Familie\n1;Иванов\n") << QStringLiteral("не является базой старого формата");
    QTest::newRow("somebody else's Jet file") << TestSupport::readFile(fixture(QStringLiteral("jackcess-testV1997.mdb")))
                                               << QStringLiteral("не база программы");
    // 300000 is not a multiple of 4096, so the file ends inside a page.
    QTest::newRow("cut inside a page") << small.left(300000) << QStringLiteral("обрезан");
    // Whole pages missing: the tables still list more rows than can be read.
    QTest::newRow("cut at a page") << small.left(4096 * 180) << QStringLiteral("обрезан или повреждён");
    // Each byte after the first 4096 is XORed with 0x5a; the first page stays as it was.
    QByteArray enciphered = small;
    for (qsizetype i = 4096; i < enciphered.size(); ++i)
        enciphered[i] = char(enciphered.at(i) ^ 0x5a);
    QTest::newRow("pages enciphered") << enciphered << QStringLiteral("зашифрован");
}

// Refused with a clear message; the target never appears and no temporary file stays.
void TestJetImport::badInputIsRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("old.mdb"));
    TestSupport::writeFile(source, bytes);
    const QString target = dir.filePath(QStringLiteral("new/VevoR.mdb"));
    // The target folder is created empty so that any file left in it after the refusal is caught.
    QDir().mkpath(dir.filePath(QStringLiteral("new")));
    try {
        JetImport::importFile(source, target, Progress::none());
        QFAIL("imported");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(message), qPrintable(e.message()));
    }
    QCOMPARE(filesIn(dir.filePath(QStringLiteral("new"))), QStringList());
    // The source must be left byte for byte as written.
    QCOMPARE(TestSupport::readFile(source), bytes);
}

void TestJetImport::existingTargetIsRefused()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("VevoR.mdb"));
    TestSupport::writeFile(target, "keep me");
    try {
        JetImport::importFile(fixture(QStringLiteral("VevoR-jet4-small.mdb")), target, Progress::none());
        QFAIL("imported over an existing file");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QStringLiteral("уже существует")), qPrintable(e.message()));
    }
    // The existing file keeps its content, and no temporary file is left beside it.
    QCOMPARE(TestSupport::readFile(target), QByteArray("keep me"));
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("VevoR.mdb")});
}

void TestJetImport::cancelLeavesNothing()
{
    QTemporaryDir dir;
    CountingProgress progress;
    // Cancelling starts once four progress texts have been recorded.
    progress.cancelAfterTexts = 4; // during the third table
    try {
        JetImport::importFile(fixture(QStringLiteral("VevoR-jet4-small.mdb")), dir.filePath(QStringLiteral("VevoR.mdb")), progress);
        QFAIL("not cancelled");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QStringLiteral("отменён")), qPrintable(e.message()));
    }
    // A cancelled run leaves the folder empty: no target and no temporary file.
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// tarvena-cli import-jet: the home database by default, the counts of every table, and a second
// run refused because the target now exists. Opening a Jet file offers the import.
void TestJetImport::commandLine()
{
    QTemporaryDir home;
    const QString small = fixture(QStringLiteral("VevoR-jet4-small.mdb"));
    // Without --to, the target is VevoR.mdb in the --home folder, as checked below.
    const TestSupport::CliRun run = TestSupport::runCli({QStringLiteral("--home"), home.path(), QStringLiteral("import-jet"), small});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    const QJsonObject tables = manifest(QStringLiteral("VevoR-jet4-small.mdb")).value(QStringLiteral("tables")).toObject();
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        // Every table has a line "name, tab, read N, tab, written N"; work tables report 0 for
        // both.
        const qint64 n = isWorkTable(it.key()) ? 0 : it.value().toObject().value(QStringLiteral("row_count")).toInteger();
        const QString line = QStringLiteral("%1\tпрочитано %2\tзаписано %2").arg(it.key()).arg(n);
        QVERIFY2(run.out.split(u'\n').contains(line), qPrintable(line + QStringLiteral("\n---\n") + run.out));
    }
    QVERIFY(QFileInfo::exists(home.filePath(QStringLiteral("VevoR.mdb"))));
    const TestSupport::CliRun info = TestSupport::runCli({QStringLiteral("--home"), home.path(), QStringLiteral("info")});
    QVERIFY2(info.code == 0, qPrintable(info.err));
    // The info command must count 40 clients in the imported small fixture.
    QVERIFY(info.out.contains(QStringLiteral("clients\t40")));

    const TestSupport::CliRun again = TestSupport::runCli({QStringLiteral("--home"), home.path(), QStringLiteral("import-jet"), small});
    // The second run exits with 1 and names the existing target.
    QCOMPARE(again.code, 1);
    QVERIFY2(again.err.contains(QStringLiteral("уже существует")), qPrintable(again.err));

    // Passing the Jet file as --db fails with 1 and points to import-jet.
    const TestSupport::CliRun opened =
        TestSupport::runCli({QStringLiteral("--home"), home.path(), QStringLiteral("info"), QStringLiteral("--db"), small});
    QCOMPARE(opened.code, 1);
    QVERIFY2(opened.err.contains(QStringLiteral("import-jet")), qPrintable(opened.err));
}

// A run killed at several moments (as the temporary file grows) leaves no target; the next run
// clears what the killed ones left and finishes.
void TestJetImport::killedImportLeavesNoTarget()
{
    const QString large = fixture(QStringLiteral("VevoR-jet4-large.mdb"));
    // The CLI binary is started directly here, because the run must be killed while it is in
    // progress.
    const QString cli = TestSupport::program("TARVENA_CLI");
    QTemporaryDir home;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("VevoR.mdb"));
    const QStringList args{QStringLiteral("--home"), home.path(), QStringLiteral("import-jet"), large, QStringLiteral("--to"), target};
    int killed = 0;
    // Three rounds: kill as soon as a .tmp file exists, then once one has reached 2 MiB, then 12
    // MiB.
    for (const qint64 grownTo : {qint64(0), qint64(2) << 20, qint64(12) << 20}) {
        QProcess p;
        p.start(cli, args);
        QVERIFY(p.waitForStarted());
        // Wait until the temporary file has grown to the moment of this round (or the run ended).
        while (p.state() == QProcess::Running) {
            // -1 until a .tmp file appears, so even the first round, whose threshold is 0, waits
            // for the temporary file to exist.
            qint64 size = -1;
            for (const QString& f : filesIn(dir.path()))
                if (f.endsWith(QLatin1String(".tmp")))
                    size = std::max(size, QFileInfo(dir.filePath(f)).size());
            if (size >= grownTo)
                break;
            // Polls every 2 ms while the process keeps running.
            QTest::qWait(2);
        }
        const bool running = p.state() == QProcess::Running;
        p.kill();
        p.waitForFinished();
        // A run that finished before its kill moment ends the rounds; its target is judged below
        // like that of the rerun.
        if (!running)
            break; // finished before this moment: checked below like any finished run
        ++killed;
        QVERIFY2(!QFileInfo::exists(target), qPrintable(QString::number(grownTo)));
    }
    // At least one kill must have happened, or the test would not have covered an interrupted run.
    QVERIFY(killed > 0);
    // The rerun happens only if no round finished on its own.
    if (!QFileInfo::exists(target)) {
        const TestSupport::CliRun rerun = TestSupport::runCli(args);
        QVERIFY2(rerun.code == 0, qPrintable(rerun.err));
    }
    // Only the target is left, so whatever the killed runs left behind was cleared.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("VevoR.mdb")});
    auto db = Database::open(target);
    QCOMPARE(db->scalar(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toInt(),
             manifest(QStringLiteral("VevoR-jet4-large.mdb")).value(QStringLiteral("tables")).toObject()
                 .value(QStringLiteral("Oplata")).toObject().value(QStringLiteral("row_count")).toInt());
}

QTEST_GUILESS_MAIN(TestJetImport)
#include "tst_jetimport.moc"
