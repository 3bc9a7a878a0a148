// Reading the first sheet of .xlsx, .ods, .xls and .csv files into one sheet model, and the
// messages for files that are no spreadsheet, damaged or protected.
#include "common/errors.h"
#include "exchange/biffformulas.h"
#include "exchange/csvsheetreader.h"
#include "exchange/orcussheetreader.h"
#include "exchange/sheetmodel.h"
#include "exchange/sheetfixture.h"

#include <QFile>
#include <QtEndian>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

class TestSheetReaders : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void formats_data();
    void formats();
    void csvEncodingsAndSeparators_data();
    void csvEncodingsAndSeparators();
    void badFiles_data();
    void badFiles();
    void dateFormats_data();
    void dateFormats();
    void xlsFormulaResults();

private:
    // Shared by every test function; the fixture files for all formats are written here and
    // removed with the object.
    QTemporaryDir m_dir;
    // Rows written into the fixtures by formats; set once in initTestCase.
    QList<QStringList> m_rows;
};

void TestSheetReaders::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The checks in formats expect "#150.5" back as a double, "@2024-02-01" as a date,
    // "=100+50|150" as a formula whose result is 150, and "#7" shown as "7". The empty string in
    // row 1 must read as an empty cell.
    m_rows = {
        {u"Заголовок"_s},
        {u"О'Брайен"_s, u"#150.5"_s, u"@2024-02-01"_s, u"=100+50|150"_s, u"007"_s, u""_s, u"#7"_s},
        {u""_s, u"#-3"_s, u""_s, u""_s, u"ИТОГО:"_s},
    };
}

void TestSheetReaders::formats_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("xlsx") << u"xlsx"_s;
    QTest::newRow("xls") << u"xls"_s;
    QTest::newRow("ods") << u"ods"_s;
}

// The same sheet saved by LibreOffice in each format reads the same: values, shown texts, dates
// told apart from numbers, formula results, text that looks like a number, the first sheet only.
void TestSheetReaders::formats()
{
    QFETCH(QString, format);
    // Each format gets its own file name, for example "f_xls", so the three data rows never
    // overwrite one another.
    const QString path = SheetFixture::made(m_dir.path(), u"f_"_s + format, m_rows, format);
    const SheetModel sheet = SheetModel::read(path);
    QCOMPARE(sheet.rowCount(), 3);
    QCOMPARE(sheet.cell(0, 0).text, u"Заголовок"_s);
    QCOMPARE(sheet.cell(1, 0).value, QVariant(u"О'Брайен"_s));
    QCOMPARE(sheet.cell(1, 1).value.toDouble(), 150.5);
    // The text "150.5" would also pass the line above; this checks that the reader keeps the cell
    // as a double.
    QCOMPARE(sheet.cell(1, 1).value.typeId(), QMetaType::Double);
    QCOMPARE(sheet.cell(1, 2).value, QVariant(QDate(2024, 2, 1)));
    // A date cell's shown text is day.month.year with zero padding.
    QCOMPARE(sheet.cell(1, 2).text, u"01.02.2024"_s);
    QCOMPARE(sheet.cell(1, 3).value.toDouble(), 150.0);
    // The leading zeros survive only if the cell stays text.
    QCOMPARE(sheet.cell(1, 4).value, QVariant(u"007"_s));
    QVERIFY(sheet.cell(1, 5).isEmpty());
    QCOMPARE(sheet.cell(1, 6).text, u"7"_s);
    QCOMPARE(sheet.cell(2, 1).value.toDouble(), -3.0);
    QCOMPARE(sheet.cell(2, 4).text, u"ИТОГО:"_s);
    // A cell far outside the sheet reads as empty instead of failing.
    QVERIFY(sheet.cell(40, 40).isEmpty());
}

void TestSheetReaders::csvEncodingsAndSeparators_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // A header and two data rows with CRLF line ends: a quoted number with a space and a decimal
    // comma, and a quoted name that holds the separator and doubled quotes.
    const QString text = u"Фамилия;Сумма\r\nИванов;\"1 200,50\"\r\n\"Пётр; \"\"Лис\"\"\";12,5\r\n"_s;
    QStringEncoder cp1251("windows-1251");
    QTest::newRow("utf-8") << text.toUtf8();
    // The same UTF-8 text after the three-byte UTF-8 byte order mark, which must not end up in the
    // first cell.
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    // A single-byte Cyrillic encoding; the reader has to tell it from UTF-8 to get the same texts
    // back.
    QTest::newRow("cp1251") << QByteArray(cp1251.encode(text));
    QString commas = text;
    // Turns every semicolon into a comma, including the one inside the quoted name.
    commas.replace(u"\"1 200,50\""_s, u"\"1 200,50\""_s).replace(u';', u',');
    // Puts the semicolon back inside the quoted name and quotes "12,5", whose comma is now the
    // separator, so the last row reads "Пётр; ""Лис""","12,5".
    commas.replace(u"\"Пётр, \"\"Лис\"\"\""_s, u"\"Пётр; \"\"Лис\"\"\""_s).replace(u",12,5"_s, u",\"12,5\""_s);
    QTest::newRow("commas") << commas.toUtf8();
}

void TestSheetReaders::csvEncodingsAndSeparators()
{
    QFETCH(QByteArray, bytes);
    const SheetModel sheet = CsvSheetReader::parse(bytes);
    QCOMPARE(sheet.rowCount(), 3);
    QCOMPARE(sheet.cell(0, 0).text, u"Фамилия"_s);
    QCOMPARE(sheet.cell(1, 0).text, u"Иванов"_s);
    QCOMPARE(sheet.cell(1, 1).text, u"1 200,50"_s);
    // Doubled quotes inside a quoted field come back as single quotes, and the separator inside
    // the field stays text.
    QCOMPARE(sheet.cell(2, 0).text, u"Пётр; \"Лис\""_s);
    QCOMPARE(sheet.cell(2, 1).text, u"12,5"_s);
}

void TestSheetReaders::badFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message"); // empty: reads
    // The length is given because the data begins with a zero byte, where the one-argument
    // QByteArray constructor would stop.
    QTest::newRow("binary") << u"a.xlsx"_s << QByteArray("\x00\x01\x02\x03garbage", 11) << u"не является таблицей"_s;
    QTest::newRow("pdf") << u"a.csv"_s << QByteArray("%PDF-1.4\n%\xE2\xE3") << u"не является таблицей"_s;
    // Rows with empty bytes get their content in badFiles, chosen by the row's tag.
    QTest::newRow("zip, no workbook") << u"a.xlsx"_s << QByteArray() << u"не является таблицей"_s;
    QTest::newRow("cut xlsx") << u"a.xlsx"_s << QByteArray() << u"повреждён или записан не полностью"_s;
    QTest::newRow("cut xls") << u"a.xls"_s << QByteArray() << u"повреждён или записан не полностью"_s;
    QTest::newRow("encrypted xlsx") << u"a.xlsx"_s << QByteArray() << u"защищён паролем"_s;
    QTest::newRow("xls named xlsx") << u"a.xlsx"_s << QByteArray() << QString();
}

void TestSheetReaders::badFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // The first three letters of the tag keep rows with the same name apart, for example
    // "bin_a.xlsx", "zip_a.xlsx" and "enc_a.xlsx".
    const QString path = m_dir.path() + u'/' + tag.left(3) + u'_' + name;
    const QList<QStringList> rows{{u"A"_s}, {u"Иванов"_s, u"#100"_s}};
    // A text document converted to .odt gives a real zip archive that holds no workbook.
    if (tag == u"zip, no workbook") {
        TestSupport::writeFile(m_dir.path() + u"/letter.txt"_s, "Иванов 100");
        const QString odt = TestSupport::convertWithLibreOffice(m_dir.path() + u"/letter.txt"_s, u"odt"_s,
                                                                m_dir.path() + u"/odt"_s);
        bytes = TestSupport::readFile(odt);
    } else if (tag == u"cut xlsx" || tag == u"cut xls" || tag == u"xls named xlsx") {
        // name.mid(2) drops "a.", so "a.xls" yields an xls fixture named "c_xls".
        const QByteArray whole =
            TestSupport::readFile(SheetFixture::made(m_dir.path(), u"c_"_s + name.mid(2), rows, name.mid(2)));
        // The cut rows keep only the first half of a good file, for example 2000 of 4000 bytes.
        bytes = tag == u"xls named xlsx" ? whole : whole.left(whole.size() / 2);
        // A real .xls written under an .xlsx name; with no message this file must read, so the
        // reader has to go by content and not by extension.
        if (tag == u"xls named xlsx")
            bytes = TestSupport::readFile(SheetFixture::made(m_dir.path(), u"x"_s, rows, u"xls"_s));
    } else if (tag == u"encrypted xlsx") {
        // What Excel writes for a workbook with a password: an OLE file around an encrypted package.
        const QString stream = u"EncryptedPackage"_s;
        // The 8 signature bytes and 504 zeros fill the first 512 bytes, followed by the stream
        // name as UTF-16 (16 characters, 32 bytes) and 4096 zeros.
        bytes = QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(504, '\0')
                + QByteArray(reinterpret_cast<const char*>(stream.utf16()), stream.size() * 2) + QByteArray(4096, '\0');
    }
    TestSupport::writeFile(path, bytes);
    // An empty message means the file must read; the checks match the rows written above, "Иванов"
    // and the number 100.
    if (message.isEmpty()) {
        const SheetModel sheet = SheetModel::read(path);
        QCOMPARE(sheet.cell(1, 0).text, u"Иванов"_s);
        QCOMPARE(sheet.cell(1, 1).value.toDouble(), 100.0);
        return;
    }
    try {
        SheetModel::read(path);
        QFAIL("read a file it should have refused");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(message), qUtf8Printable(e.message()));
        // The refusal must also carry the file's name, not only the kind of problem.
        QVERIFY2(e.message().contains(QFileInfo(path).fileName()), qUtf8Printable(e.message()));
    }
}

void TestSheetReaders::dateFormats_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("date");
    QTest::newRow("dd.mm.yyyy") << u"DD\\.MM\\.YYYY"_s << true;
    QTest::newRow("d/m/yy h:mm") << u"d/m/yy\\ h:mm"_s << true;
    // Letters inside [RED] and inside the currency part must not make a money format count as a
    // date.
    QTest::newRow("money") << u"#,##0.00\\ [$₽-419];[RED]\\-#,##0.00\\ [$₽-419]"_s << false;
    // A "d" inside quoted text is literal, not a day.
    QTest::newRow("quoted d") << u"0.00\" dollars\""_s << false;
    QTest::newRow("general") << u"General"_s << false;
    // A time with no day, month or year is not taken as a date.
    QTest::newRow("time") << u"h:mm:ss"_s << false;
}

void TestSheetReaders::dateFormats()
{
    QFETCH(QString, code);
    QFETCH(bool, date);
    QCOMPARE(OrcusSheetReader::isDateFormat(code), date);
}

// A workbook larger than the compound file's mini stream keeps its formulas' results in
// ordinary sectors; a file cut short gives what it still holds.
void TestSheetReaders::xlsFormulaResults()
{
    QList<QStringList> rows{{u"Сумма"_s}};
    // Row i holds the formula i*2 with its result given after "|", which makes 600 formula rows
    // below one header.
    for (int i = 1; i <= 600; ++i)
        rows << QStringList{u"Клиент "_s + QString::number(i), u"=%1*2|%2"_s.arg(i).arg(i * 2)};
    const QString path = SheetFixture::made(m_dir.path(), u"many"_s, rows, u"xls"_s);
    const QByteArray bytes = TestSupport::readFile(path);
    // Makes sure the fixture is large enough for the case in the comment above.
    QVERIFY(bytes.size() > 8192);
    const SheetModel sheet = SheetModel::read(path);
    // Row 1 is client 1, so 1*2 = 2; row 600 gives 600*2 = 1200, shown without decimals.
    QCOMPARE(sheet.cell(1, 1).value.toDouble(), 2.0);
    QCOMPARE(sheet.cell(600, 1).value.toDouble(), 1200.0);
    QCOMPARE(sheet.cell(600, 1).text, u"1200"_s);
    const std::vector<BiffFormulas::Result> whole = BiffFormulas::firstSheet(bytes);
    // One result for each formula row, read straight from the file's bytes.
    QCOMPARE(whole.size(), std::size_t(600));

    // Cut short, the file gives the results it still holds and invents none.
    for (const qsizetype cut : {qsizetype(0), qsizetype(600), bytes.size() / 2, bytes.size() - 700}) {
        const std::vector<BiffFormulas::Result> part = BiffFormulas::firstSheet(bytes.left(cut));
        // A cut file's results must be a leading part of the whole list, with the same rows and
        // numbers in the same order.
        QVERIFY(part.size() <= whole.size());
        for (std::size_t i = 0; i < part.size(); ++i)
            QVERIFY(part[i].row == whole[i].row && part[i].number == whole[i].number);
    }
    // A list of the allocation table's sectors that names itself as its own continuation is
    // refused once it runs longer than the file, instead of growing for ever.
    QByteArray looped = bytes;
    // The header field at 0x1E holds the sector size as a power of two; for example 9 gives 512
    // bytes.
    const qsizetype sectorSize = qsizetype(1) << qFromLittleEndian<quint16>(looped.constData() + 0x1E);
    const quint32 some = qFromLittleEndian<quint32>(looped.constData() + 0x30); // any sector of the file
    qToLittleEndian<quint32>(some, looped.data() + 0x44);
    qToLittleEndian<quint32>(1, looped.data() + 0x48);
    // Sector n starts n+1 sector sizes in, because the header takes the first block; with 512-byte
    // sectors, sector 5 starts at 3072.
    const qsizetype list = (qsizetype(some) + 1) * sectorSize;
    // Every entry but the last points at sector 0, so each one looks valid.
    for (qsizetype at = list; at < list + sectorSize - 4; at += 4)
        qToLittleEndian<quint32>(0, looped.data() + at); // every entry a real sector
    // The last entry, the continuation, points back to this same sector, so following it would
    // never end.
    qToLittleEndian<quint32>(some, looped.data() + list + sectorSize - 4);
    // The reader gives up and returns nothing rather than follow the loop.
    QVERIFY(BiffFormulas::firstSheet(looped).empty());
}

QTEST_GUILESS_MAIN(TestSheetReaders)
#include "tst_sheetreaders.moc"
