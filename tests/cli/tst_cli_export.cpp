// tarvena-cli export: the spreadsheets of the client list, the debts, the duplicates and one
// client's payments, from a script.
#include "store/database.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test starts from a home holding four clients, one Nach row and two Oplata rows for client
// 2. The exports are then checked from their files.
class TestCliExport : public QObject {
    Q_OBJECT
private slots:
    void init();
    void exports_data();
    void exports();
    void clientListAsXlsx();
    void refusals_data();
    void refusals();
    void noDuplicates();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    // A new connection each call. When the result is used as a temporary, as in noDuplicates, it
    // is closed before the next CLI run.
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliExport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({u"init"_s}).code, 0);
    // d lives until init returns, so all three inserts go through one connection.
    auto d = db();
    // Clients 1 and 2 differ only in the case of the surname and share street and house, which the
    // duplicates sheet relies on. Their Dolg values add up as -100 + 30.5 + 0 = -69.50, and the
    // NULL adds nothing.
    d->exec(u"INSERT INTO VevoR (Numba, Familie, Ulitca, Dom, Dolg) VALUES (1, 'Иванов', 'Ленина', '1', -100),"
            " (2, 'ИВАНОВ', 'Ленина', '1', 30.5), (3, 'Петров', 'Мира', '2', 0), (4, 'Сидоров', 'Мира', '3', NULL)"_s);
    d->exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2024, 'Январь', 100, 0, 0)"_s);
    // The OsPl values of client 2, 30.5 and 20, add up to the 50,50 expected in the payments
    // totals row.
    d->exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (2, 2024, 'Январь', 30.5, 0, 0),"
            " (2, 2024, 'Февраль', 20, 1, 0)"_s);
}

// Each sheet as .csv: its data rows in order and the totals row after them.
void TestCliExport::exports_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("firstCells"); // column A of the data rows
    // Zero-based index of the cell in the totals row whose value is compared.
    QTest::addColumn<int>("totalColumn");
    QTest::addColumn<QString>("total");
    // The lower-case "мир" matches street "Мира", leaving clients 3 and 4, whose 0 and NULL
    // balances total 0,00.
    QTest::newRow("clients, filtered") << QStringList{u"clients"_s, u"--street"_s, u"мир"_s}
                                       << QStringList{u"Петров"_s, u"Сидоров"_s} << 14 << u"0,00"_s;
    QTest::newRow("clients, by name") << QStringList{u"clients"_s, u"--sort"_s, u"name"_s}
                                      << QStringList{u"Иванов"_s, u"ИВАНОВ"_s, u"Петров"_s, u"Сидоров"_s} << 14
                                      << u"-69,50"_s;
    // The total here is -100,00, not -69,50, so client 2's 30.5 does not enter this column's sum.
    QTest::newRow("debts") << QStringList{u"debts"_s, u"--surname"_s, u"иван"_s}
                           << QStringList{u"Иванов"_s, u"ИВАНОВ"_s} << 15 << u"-100,00"_s;
    QTest::newRow("duplicates") << QStringList{u"duplicates"_s} << QStringList{u"Иванов"_s, u"ИВАНОВ"_s} << 14
                                << u"-69,50"_s;
    // Client 2's two payments, each row starting with the surname as stored.
    QTest::newRow("payments") << QStringList{u"payments"_s, u"--client"_s, u"2"_s}
                              << QStringList{u"ИВАНОВ"_s, u"ИВАНОВ"_s} << 19 << u"50,50"_s;
}

void TestCliExport::exports()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, firstCells);
    QFETCH(int, totalColumn);
    QFETCH(QString, total);
    // The .csv extension chooses the format; every data row writes to the same file.
    const QString out = m_home + u"/out.csv"_s;
    const CliRun run = cli(QStringList{u"export"_s} + args + QStringList{u"--out"_s, out});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // stdout is the native path, a tab and the number of data rows written.
    QCOMPARE(run.out, QDir::toNativeSeparators(out) + u'\t' + QString::number(firstCells.size()) + u'\n');
    const auto csv = readCsv(out);
    // Two rows come before the data and the totals row after it, so the data rows run from index 2
    // to size - 2.
    QCOMPARE(csv.size(), firstCells.size() + 3);
    QStringList first;
    for (int r = 2; r < csv.size() - 1; ++r)
        first << csv[r][0];
    QCOMPARE(first, firstCells);
    QCOMPARE(csv.last()[0], u"ИТОГО:"_s);
    QCOMPARE(csv.last()[totalColumn], total);
}

// The whole list as .xlsx, read back by LibreOffice: every client and the totals.
void TestCliExport::clientListAsXlsx()
{
    // The export does not create folders (see "unwritable folder" in refusals), so the save folder
    // is made first. The file name is in Cyrillic.
    const QString out = m_home + u"/save/Клиенты.xlsx"_s;
    QDir().mkpath(m_home + u"/save"_s);
    const CliRun run = cli({u"export"_s, u"clients"_s, u"--out"_s, out});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // LibreOffice turns the .xlsx back into .csv in a folder of its own, so that readCsv can check
    // what was actually stored.
    const auto csv = readCsv(convertWithLibreOffice(out, u"csv:Text - txt - csv (StarCalc):59,34,76,1"_s, m_home + u"/csv"_s));
    // 7 rows: the two rows before the data, the four clients and the totals row at index 6.
    QCOMPARE(csv.size(), 7);
    QCOMPARE(csv[6].mid(0, 3), (QStringList{u"ИТОГО:"_s, u"Записей:"_s, u"3"_s}));
    // The cell comes back with a decimal point, where the .csv export writes a comma.
    QCOMPARE(csv[6][14], u"-69.50"_s);
}

void TestCliExport::refusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    // Code 2 with "usage:" means the arguments themselves were rejected; code 1 means a refusal
    // after they were accepted.
    QTest::newRow("no file") << QStringList{u"export"_s, u"clients"_s} << 2 << u"usage:"_s;
    QTest::newRow("unknown sheet") << QStringList{u"export"_s, u"tariffs"_s, u"--out"_s, u"t.csv"_s} << 2 << u"usage:"_s;
    QTest::newRow("unknown extension") << QStringList{u"export"_s, u"clients"_s, u"--out"_s, u"list.doc"_s} << 1
                                       << u"таблицу можно сохранить в формате .xlsx или .csv"_s;
    QTest::newRow("unwritable folder") << QStringList{u"export"_s, u"clients"_s, u"--out"_s, u"missing/list.xlsx"_s} << 1
                                       << u"Не удалось записать файл"_s;
    // A client number that does not exist is refused with a message naming it.
    QTest::newRow("no such client") << QStringList{u"export"_s, u"payments"_s, u"--client"_s, u"9"_s, u"--out"_s, u"p.xlsx"_s}
                                    << 1 << u"9"_s;
    // A client that is not a number is rejected as a usage error, before any lookup.
    QTest::newRow("bad client") << QStringList{u"export"_s, u"payments"_s, u"--client"_s, u"x"_s, u"--out"_s, u"p.xlsx"_s}
                                << 2 << u"usage:"_s;
}

void TestCliExport::refusals()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Relative names are taken from the test's own folder.
    for (QString& a : args)
        if (a.contains(u'.'))
            a = m_home + u'/' + a;
    const CliRun run = cli(args);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    // No refused run may leave its target file behind in the home; hidden files are listed too.
    const QStringList left = QDir(m_home).entryList(QDir::Files | QDir::Hidden);
    QVERIFY2(!left.contains(u"list.doc"_s) && !left.contains(u"p.xlsx"_s) && !left.contains(u"t.csv"_s),
             qPrintable(left.join(u' ')));
}

// Nothing to write: the message, and no file.
void TestCliExport::noDuplicates()
{
    // Client 2 moves to another house, which leaves no pair of clients with the same name and
    // address.
    db()->exec(u"UPDATE VevoR SET Dom = '9' WHERE Numba = 2"_s);
    const QString out = m_home + u"/twins.xlsx"_s;
    const CliRun run = cli({u"export"_s, u"duplicates"_s, u"--out"_s, out});
    QCOMPARE(run.code, 1);
    // The whole of stderr is compared, including the trailing newline.
    QCOMPARE(run.err, u"В таблице клиентов совпадающих записей не найдено.\n"_s);
    QVERIFY(!QFileInfo::exists(out));
}

QTEST_GUILESS_MAIN(TestCliExport)
#include "tst_cli_export.moc"
