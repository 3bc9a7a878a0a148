// The client sheet of the client list and of the duplicate clients, as a spreadsheet program
// reads it back.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "exchange/clientsheetexport.h"
#include "exchange/duplicateclients.h"
#include "queries/customfields.h"
#include "register/clientfilter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Clock fixed to 15.03.2024; clientList takes its today().
const FixedClock Clock2024(QDateTime(QDate(2024, 3, 15), QTime(10, 0)));
// The LibreOffice filter used to turn a written sheet into CSV text for reading back.
const QString CsvFilter = u"csv:Text - txt - csv (StarCalc):59,34,76,1"_s;

// Records what it was told; asks to stop at the check numbered `cancelAt` (from 1; 0: never).
struct RecordingProgress : Progress {
    explicit RecordingProgress(int cancelAt = 0) : m_cancelAt(cancelAt) {}
    void setText(const QString& text) override { texts << text; }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool visible) override { cancelShown = visible; }
    bool cancelRequested() const override { return m_cancelAt > 0 && ++m_checks >= m_cancelAt; }
    QStringList texts;
    bool cancelShown = false;

private:
    int m_cancelAt;
    mutable int m_checks = 0;
};

// One client row as the tests fill it; a null street or house is stored as NULL.
struct Client {
    int number;
    QString surname, street, house, flat, contract;
    QVariant balance; // null: no balance
    QString notes;
};

void insert(Database& db, const Client& c)
{
    // Fixed name Иван, start date 2020-02-29 (read back as 29.02.2020), Varopl 3 read back as the
    // tariff and pod 1 as connected.
    db.exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Ulitca, Dom, kvartira, Numdog, Dolg, Prim, DatPod, Varopl, pod) "
            "VALUES (?, ?, 'Иван', ?, ?, ?, ?, ?, ?, '2020-02-29', 3, 1)"_s,
            {c.number, c.surname, c.street.isNull() ? QVariant() : QVariant(c.street),
             c.house.isNull() ? QVariant() : QVariant(c.house), c.flat, c.contract, c.balance, c.notes});
}

// The cells of the sheet's XML, to see the formulas themselves.
QByteArray sheetXml(const QString& xlsx)
{
    // unzip -p writes the sheet's XML to standard output; after 30 s without finishing the result
    // is empty and every contains() check fails.
    QProcess unzip;
    unzip.start(u"unzip"_s, {u"-p"_s, xlsx, u"xl/worksheets/sheet1.xml"_s});
    if (!unzip.waitForFinished(30000))
        return {};
    return unzip.readAllStandardOutput();
}

QStringList column(const ClientSheetExport::RowSet& rows, Database& db, int col)
{
    // Runs the export's own statement with its binds, so the expected order comes from the query
    // and not from the sheet.
    Statement q(db, ClientSheetExport::statement(rows), rows.binds);
    QStringList out;
    while (q.next())
        out << q.toString(col);
    return out;
}
} // namespace

class TestClientExport : public QObject {
    Q_OBJECT

private slots:
    // Ten clients of a filtered and ordered list: rows 3 to 12 in the list's order, texts kept as
    // typed, dates as dates, amounts in kopecks (four decimals rounded), the user column after S, and the
    // totals of row 13 equal to what the sheet itself adds up.
    void clientListReadBack()
    {
        Workplace w;
        auto s = w.open(Clock2024);
        Database& db = s->db();
        ScriptedPrompter yes(Prompter::Answer::Yes);
        // Adds a user-defined text column podezd to the client table; the Yes prompter accepts
        // whatever is asked.
        CustomFields::add(*s, {u"VevoR"_s, u"podezd"_s, u"string"_s, false, {}}, yes);
        const QList<Client> clients{
            {1, u"Яковлев"_s, u"Ленина"_s, u"1"_s, u"007"_s, u"=1+1"_s, -150.5, u"долг с весны"_s},
            {2, u"Абрамов"_s, u"Ленина"_s, u"2"_s, u"0"_s, u"0042"_s, 0.1, {}},
            {3, u"Борисов"_s, u"ленина"_s, u"3"_s, u"5"_s, u"1"_s, 0.2, {}},
            {4, u"Волков"_s, u"Ленина"_s, u"4"_s, u"6"_s, u"2"_s, QVariant(), {}},
            {5, u"Глебов"_s, u"Ленина"_s, u"5"_s, u"7"_s, u"3"_s, 1234.56, {}},
            {6, u"Дронов"_s, u"Ленина"_s, u"6"_s, u"8"_s, u"4"_s, -0.01, {}},
            {7, u"Ежов"_s, u"Ленина"_s, u"7"_s, u"9"_s, u"5"_s, 99.994, {}},
            {8, u"Жуков"_s, u"Ленина"_s, u"8"_s, u"10"_s, u"6"_s, 10.0049, {}},
            {9, u"Зуев"_s, u"Ленина"_s, u"9"_s, u"11"_s, u"7"_s, -1000, {}},
            {10, u"Ильин"_s, u"Ленина"_s, u"10"_s, u"12"_s, u"8"_s, 0.3049, {}},
            {11, u"Котов"_s, u"Мира"_s, u"1"_s, u"1"_s, u"9"_s, 500, {}}};
        for (const Client& c : clients)
            insert(db, c);
        // Fills it with "п" and the number, so client 1 reads "п1" in column T.
        db.exec(u"UPDATE VevoR SET podezd = 'п' || Numba"_s);

        ClientFilter filter;
        // "лен" matches "Ленина" and "ленина" but not "Мира": 10 of 11 clients, Котов left out.
        filter.street = u"лен"_s;
        // The list comes out Абрамов first and Яковлев last.
        filter.sortBy(ClientFilter::NameOrder, false);
        const ClientSheetExport::RowSet rows = ClientSheetExport::clientList(db, filter, Clock2024.today());
        const QString path = w.path() + u"/save/Клиенты.xlsx"_s;
        // write() does not make a missing folder (see badTarget), so save is made here.
        QDir().mkpath(QFileInfo(path).absolutePath());
        RecordingProgress progress;
        const ExportReport report = ClientSheetExport::write(*s, rows, ClientSheetExport::clientsTitle(), path, progress);
        QCOMPARE(report.rows, 10);
        QVERIFY(!report.cancelled);
        // Ten rows give percent steps of 10 after the first "Обработано" text.
        QCOMPARE(progress.texts.first(), u"Обработано 0 записей."_s);
        QCOMPARE(progress.texts.mid(1, 3),
                 (QStringList{u"Экспортировано 0 % записей."_s, u"Экспортировано 10 % записей."_s,
                              u"Экспортировано 20 % записей."_s}));
        QVERIFY(progress.cancelShown);

        const QByteArray xml = sheetXml(path);
        // The totals use formulas: SUM over O1:O12 and COUNT over the data rows 3 to 12.
        QVERIFY(xml.contains("<f>SUM(O1:O12)</f>"));
        QVERIFY(xml.contains("<f>COUNT(O3:O12)</f>"));
        // Column I, the date, is widened, alone or together with J.
        QVERIFY(xml.contains("<col min=\"9\" max=\"10\" width=\"12.7") || xml.contains("<col min=\"9\" max=\"9\" width=\"12.7"));
        // The first two rows, title and captions, stay frozen.
        QVERIFY(xml.contains("<pane ySplit=\"2\""));

        const auto csv = readCsv(convertWithLibreOffice(path, CsvFilter, w.path() + u"/csv"_s));
        // Title, captions, ten clients and totals.
        QCOMPARE(csv.size(), 13);
        QCOMPARE(csv[0][0], u"Клиенты"_s);
        QCOMPARE(csv[1].mid(0, 3), (QStringList{u"фамилия"_s, u"Имя"_s, u"Отчество"_s}));
        QCOMPARE(csv[1][13], u"Примечание"_s);
        QCOMPARE(csv[1][14], u"Баланс"_s);
        QCOMPARE(csv[1][15], u"Подключение"_s);
        QCOMPARE(csv[1].value(19), QString()); // the user-defined column has no caption

        QStringList surnames;
        Money sum;
        for (int r = 2; r < 12; ++r)
            surnames << csv[r][0];
        QCOMPARE(surnames, column(rows, db, 1));
        QCOMPARE(surnames.first(), u"Абрамов"_s);
        QCOMPARE(surnames.last(), u"Яковлев"_s);

        // Яковлев sorts last, so he is row 12 of the sheet, index 11.
        const QStringList yakovlev = csv[11];
        QCOMPARE(yakovlev[7], u"007"_s);                       // H: the flat as typed
        QCOMPARE(yakovlev[10], u"=1+1"_s);                     // K: a formula-looking text stays text
        QCOMPARE(yakovlev[8], u"29.02.2020"_s);                // I: a date
        QCOMPARE(yakovlev[12], u"3"_s);                        // M: the tariff, a number
        QCOMPARE(yakovlev[13], u"долг с весны"_s);
        QCOMPARE(yakovlev[14], u"-150.50"_s);                  // O: two decimals
        QCOMPARE(yakovlev[15], u"1"_s);                        // P: connected
        // A client without contract end shows 31.12.9999.
        QCOMPARE(yakovlev[18], u"31.12.9999"_s);               // S: the open contract end
        QCOMPARE(yakovlev[19], u"п1"_s);                       // T: after S, the user's column
        // Абрамов's flat "0" and contract "0042" keep their leading zeros.
        QCOMPARE(csv[2][7], u"0"_s);
        QCOMPARE(csv[2][10], u"0042"_s);
        // A null balance gives an empty cell, not 0.
        QCOMPARE(csv[4][14], QString());                       // Волков: no balance at all

        int numbers = 0;
        // Adds the balances as read back, skipping empty cells, to check the totals row against
        // them.
        for (int r = 2; r < 12; ++r) {
            if (csv[r][14].isEmpty())
                continue;
            ++numbers;
            sum += *Money::parse(csv[r][14]);
        }
        const QStringList totals = csv[12];
        QCOMPARE(totals.mid(0, 3), (QStringList{u"ИТОГО:"_s, u"Записей:"_s, QString::number(numbers)}));
        QCOMPARE(numbers, 9);
        QCOMPARE(*Money::parse(totals[14]), sum);
        // Rounded to kopecks: 99.994 to 99,99, 10.0049 to 10,00, 0.3049 to 0,30, -0.01 to -1
        // kopeck; the sum is 19464 kopecks, 194.64.
        QCOMPARE(sum, Money::fromKopecks(-150'50 + 10 + 20 + 1234'56 - 1 + 99'99 + 10'00 - 1000'00 + 30));
    }

    // "Отменить" after three rows: the three rows and the totals directly under them.
    void cancelKeepsRowsDone()
    {
        Workplace w;
        auto s = w.open(Clock2024);
        // Ten clients with balances 10 to 100, house i, no flat or contract.
        for (int i = 1; i <= 10; ++i)
            insert(s->db(), {i, u"Клиент"_s + QString::number(i), u"Ленина"_s, QString::number(i), {}, {}, i * 10, {}});
        // A .csv target is written directly, without LibreOffice.
        const QString path = w.path() + u"/part.csv"_s;
        // Asks to stop at the fourth check, so three rows are written.
        RecordingProgress progress(4);
        const ExportReport report = ClientSheetExport::write(*s, ClientSheetExport::clientList(s->db(), {}, Clock2024.today()),
                                                             ClientSheetExport::clientsTitle(), path, progress);
        QVERIFY(report.cancelled);
        QCOMPARE(report.rows, 3);
        // total counts all ten rows the list had, not only those written.
        QCOMPARE(report.total, 10);
        const auto csv = readCsv(path);
        // Title, captions, three clients and totals.
        QCOMPARE(csv.size(), 6);
        QCOMPARE(csv[4][0], u"Клиент3"_s);
        QCOMPARE(csv[5].mid(0, 3), (QStringList{u"ИТОГО:"_s, u"Записей:"_s, u"3"_s}));
        // 10 + 20 + 30 = 60; the CSV written here uses a decimal comma.
        QCOMPARE(csv[5][14], u"60,00"_s);
    }

    // Same surname, street and house, letters in any case; a field left empty matches nothing.
    void duplicates_data()
    {
        QTest::addColumn<QStringList>("clients"); // surname|street|house, numbered from 1; "~" is null
        QTest::addColumn<QList<int>>("listed");
        // Case is ignored in surname and street: clients 1 and 2 listed, Петров not.
        QTest::newRow("letter case") << QStringList{u"Иванов|Ленина|1"_s, u"ИВАНОВ|ленина|1"_s, u"Петров|Ленина|1"_s}
                                     << QList<int>{1, 2};
        QTest::newRow("other house") << QStringList{u"Иванов|Ленина|1"_s, u"Иванов|Ленина|2"_s} << QList<int>{};
        // Both streets null: equal, yet not a match.
        QTest::newRow("no street") << QStringList{u"Иванов|~|1"_s, u"Иванов|~|1"_s} << QList<int>{};
        // Иванов at Ленина 1 (clients 2, 4, 5) and Петров at Мира 3 (1, 3); each group listed
        // together, Иванов's first.
        QTest::newRow("two groups, grouped")
            << QStringList{u"Петров|Мира|3"_s, u"Иванов|Ленина|1"_s, u"Петров|мира|3"_s, u"иванов|Ленина|1"_s,
                           u"Иванов|Ленина|1"_s}
            << QList<int>{2, 4, 5, 1, 3};
    }
    void duplicates()
    {
        QFETCH(QStringList, clients);
        QFETCH(QList<int>, listed);
        Workplace w;
        auto s = w.open(Clock2024);
        for (int i = 0; i < clients.size(); ++i) {
            const QStringList f = clients[i].split(u'|');
            // "~" becomes a null string, stored as NULL by insert.
            insert(s->db(), {i + 1, f[0], f[1] == u"~" ? QString() : f[1], f[2], {}, {}, 0, {}});
        }
        // count() equals the number of listed rows.
        QCOMPARE(DuplicateClients::count(s->db()), int(listed.size()));
        QList<int> found;
        // Column 0 of the row set is the client number.
        for (const QString& n : column(DuplicateClients::rowSet(), s->db(), 0))
            found << n.toInt();
        QCOMPARE(found, listed);
    }

    // The duplicates' sheet has the card number and the contract end in P and Q.
    void duplicatesSheet()
    {
        Workplace w;
        auto s = w.open(Clock2024);
        insert(s->db(), {1, u"Иванов"_s, u"Ленина"_s, u"1"_s, {}, {}, -5, {}});
        // Same surname in other case, same street and house: a pair.
        insert(s->db(), {2, u"ИВАНОВ"_s, u"Ленина"_s, u"1"_s, {}, {}, 7.25, {}});
        // datfdog becomes "01" and "02", text with a leading zero.
        s->db().exec(u"UPDATE VevoR SET datfdog = '0' || Numba"_s);
        const QString path = w.path() + u"/twins.csv"_s;
        const ExportReport report = ClientSheetExport::write(*s, DuplicateClients::rowSet(), DuplicateClients::title(),
                                                             path, Progress::none());
        QCOMPARE(report.rows, 2);
        const auto csv = readCsv(path);
        // Title, captions, two clients and totals.
        QCOMPARE(csv.size(), 5);
        QCOMPARE(csv[0][0], u"повторяющиеся значения для таблицы клиентов"_s);
        // Client 2's row: balance 7,25 in O, datfdog "02" in P, the open contract end in Q.
        QCOMPARE(csv[3].mid(14, 3), (QStringList{u"7,25"_s, u"02"_s, u"31.12.9999"_s}));
        // -5 + 7.25 = 2,25.
        QCOMPARE(csv[4][14], u"2,25"_s);
    }

    // A file that cannot be written is told and leaves nothing behind.
    void badTarget_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no folder") << u"missing/list.xlsx"_s << u"Не удалось записать файл"_s;
        // "taken" is a file, so no folder can be made under it.
        QTest::newRow("a file, not a folder") << u"taken/list.xlsx"_s << u"Не удалось записать файл"_s;
        // Only .xlsx and .csv are accepted.
        QTest::newRow("unknown extension") << u"list.doc"_s << u"таблицу можно сохранить в формате .xlsx или .csv"_s;
    }
    void badTarget()
    {
        QFETCH(QString, name);
        QFETCH(QString, message);
        Workplace w;
        auto s = w.open(Clock2024);
        insert(s->db(), {1, u"Иванов"_s, u"Ленина"_s, u"1"_s, {}, {}, 1, {}});
        // A plain file where the folder of the second row would be.
        writeFile(w.path() + u"/taken"_s, "not a folder");
        const QString path = w.path() + u'/' + name;
        try {
            ClientSheetExport::write(*s, ClientSheetExport::clientList(s->db(), {}, Clock2024.today()),
                                     ClientSheetExport::clientsTitle(), path, Progress::none());
            QFAIL("written");
        } catch (const TarvenaError& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        QVERIFY(!QFileInfo::exists(path));
        // Nothing else in the folder, hidden files included: no partial or temporary file is left.
        QCOMPARE(QDir(w.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"taken"_s});
    }

    void proposedPath()
    {
        QCOMPARE(ClientSheetExport::proposedPath(u"/home/office/"_s, DuplicateClients::title()),
                 u"/home/office/save/повторяющиеся значения для таблицы клиентов.xlsx"_s);
        // "/" and ":" in a title become "_" in the proposed name.
        QCOMPARE(ClientSheetExport::proposedPath(u"/p/"_s, u"a/b:c"_s), u"/p/save/a_b_c.xlsx"_s);
    }
};

QTEST_GUILESS_MAIN(TestClientExport)
#include "tst_clientexport.moc"
