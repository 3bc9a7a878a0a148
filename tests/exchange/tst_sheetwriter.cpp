/*
 * Checks SheetWriter from outside: the letters of cell names, an .xlsx read back through
 * LibreOffice as CSV, and a CSV read back both as plain lines and with CsvSheetReader. A sheet
 * comes from SheetWriter::create with a path whose extension, .xlsx or .csv here, picks the
 * format. It takes cells, formulas and view settings by zero-based row and column, and only finish
 * writes the file, so a writer dropped without it leaves nothing. create throws TarvenaError for a
 * missing folder or an extension it does not know.
 */
#include "common/errors.h"
#include "exchange/csvsheetreader.h"
#include "exchange/sheetmodel.h"
#include "exchange/sheetwriter.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace TestSupport;

class TestSheetWriter : public QObject {
    Q_OBJECT

private slots:
    void cellNames_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::addColumn<QString>("name");
        QTest::newRow("first") << 0 << 0 << QStringLiteral("A1");
        // Columns count from zero, so 25 is Z, and row 2 is shown as "3".
        QTest::newRow("Z") << 2 << 25 << QStringLiteral("Z3");
        // Index 26 is the first column with two letters.
        QTest::newRow("AA") << 12 << 26 << QStringLiteral("AA13");
        QTest::newRow("AZ") << 0 << 51 << QStringLiteral("AZ1");
        QTest::newRow("BA") << 0 << 52 << QStringLiteral("BA1");
        // The 26 one-letter names and 676 two-letter names end at index 701, ZZ, so 702 is AAA.
        QTest::newRow("ZZ") << 0 << 701 << QStringLiteral("ZZ1");
        QTest::newRow("AAA") << 0 << 702 << QStringLiteral("AAA1");
    }
    void cellNames()
    {
        QFETCH(int, row);
        QFETCH(int, col);
        QFETCH(QString, name);
        QCOMPARE(cellName(row, col), name);
    }

    // What a spreadsheet program reads back from our .xlsx: texts stay texts, dates and money
    // are numbers shown in their formats, formulas carry their results.
    void xlsxReadByLibreOffice()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Клиенты.xlsx"));
        {
            // The writer lives only inside this block; finish writes the file before the checks
            // below run.
            auto sheet = SheetWriter::create(path, QStringLiteral("Клиенты"));
            // The ampersand, angle brackets and apostrophes must be stored so that they come back
            // unchanged.
            sheet->text(0, 0, QStringLiteral("Заголовок & <всё> 'так'"), SheetWriter::Title);
            sheet->text(1, 0, QStringLiteral("007"), SheetWriter::TextFormat | SheetWriter::Border);
            // With TextFormat, "=1+1" stays text and does not become a formula.
            sheet->text(1, 1, QStringLiteral("=1+1"), SheetWriter::TextFormat);
            // -15050 kopecks is -150.50, read back as "-150.50".
            sheet->money(1, 2, Money::fromKopecks(-15050), SheetWriter::Border);
            sheet->date(1, 3, QDate(9999, 12, 31));
            // The control character is dropped, so the cell reads back as "badchar".
            sheet->text(1, 4, QStringLiteral("bad\x01" "char"));
            sheet->money(2, 2, Money::fromKopecks(10001));
            sheet->formula(3, 2, QStringLiteral("=SUM(C1:C3)"), -49.49, SheetWriter::YellowFill);
            sheet->formula(3, 3, QStringLiteral("=COUNT(C2:C3)"), 2);
            sheet->freezeRows(2);
            sheet->selectCell(2, 0);
            sheet->columnWidth(3, 12);
            sheet->finish();
        }
        QVERIFY(QFileInfo::exists(path));
        // Only the finished file remains, with no temporary part file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // no part file left

        const auto rows = readCsv(convertWithLibreOffice(path, QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1"),
                                                         dir.filePath(QStringLiteral("csv"))));
        QVERIFY(rows.size() >= 4);
        QCOMPARE(rows[0][0], QStringLiteral("Заголовок & <всё> 'так'"));
        QCOMPARE(rows[1].mid(0, 5), (QStringList{QStringLiteral("007"), QStringLiteral("=1+1"),
                                                QStringLiteral("-150.50"), QStringLiteral("31.12.9999"),
                                                QStringLiteral("badchar")}));
        QCOMPARE(rows[2][2], QStringLiteral("100.01"));
        QCOMPARE(rows[3][2], QStringLiteral("-49.49"));
        QCOMPARE(rows[3][3], QStringLiteral("2"));
    }

    void unfinishedOrFailedLeavesNoFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.xlsx"));
        {
            auto sheet = SheetWriter::create(path, QStringLiteral("list"));
            sheet->text(0, 0, QStringLiteral("x"));
        }
        // A writer dropped without finish leaves nothing behind, hidden files included.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());

        try {
            SheetWriter::create(dir.filePath(QStringLiteral("missing/list.csv")), {});
            QFAIL("a sheet in a missing folder");
        } catch (const TarvenaError& e) {
            // The message ends by naming the folder that does not exist.
            QVERIFY2(e.message().endsWith(QStringLiteral("папки %1 нет").arg(dir.filePath(QStringLiteral("missing")))),
                     qPrintable(e.message()));
        }
        // An extension with no known format throws as well.
        QVERIFY_THROWS_EXCEPTION(TarvenaError, SheetWriter::create(dir.filePath(QStringLiteral("list.doc")), {}));
    }

    void csvQuotesAndKeepsRowNumbers()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.csv"));
        auto sheet = SheetWriter::create(path, {});
        // The separator makes this cell quoted; readCsv gives it back unquoted.
        sheet->text(0, 0, QStringLiteral("a;b"));
        sheet->text(0, 1, QStringLiteral("say \"hi\""));
        // -5 kopecks is written as "-0,05", with a decimal comma.
        sheet->money(2, 1, Money::fromKopecks(-5));
        sheet->date(2, 2, QDate(2024, 2, 29));
        const QString formulaLike = QStringLiteral("=HYPERLINK(\"http://x\";\"y\")");
        sheet->text(3, 0, formulaLike);
        // A leading minus also counts as something a spreadsheet would run, while "a=b" below is
        // left as it is.
        sheet->text(3, 1, QStringLiteral("-5-69"));
        sheet->text(3, 2, QStringLiteral("a=b"));
        sheet->finish();
        const auto rows = readCsv(path);
        QCOMPARE(rows.size(), 4);
        // A text a spreadsheet program would run is written after an apostrophe, and our reader
        // takes the apostrophe off again.
        QCOMPARE(rows[3], (QStringList{u'\'' + formulaLike, QStringLiteral("'-5-69"), QStringLiteral("a=b")}));
        const SheetModel back = CsvSheetReader::parse(readFile(path));
        QCOMPARE(back.cell(3, 0).text, formulaLike);
        QCOMPARE(back.cell(3, 1).text, QStringLiteral("-5-69"));
        QCOMPARE(rows[0], (QStringList{QStringLiteral("a;b"), QStringLiteral("say \"hi\"")}));
        // Row 1 has no cells but is still written as an empty line, so the later rows keep their
        // numbers.
        QCOMPARE(rows[1], QStringList{QString()});
        QCOMPARE(rows[2], (QStringList{QString(), QStringLiteral("-0,05"), QStringLiteral("29.02.2024")}));
    }
};

QTEST_GUILESS_MAIN(TestSheetWriter)
#include "tst_sheetwriter.moc"
