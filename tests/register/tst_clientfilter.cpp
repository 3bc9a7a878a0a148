// The client list as the filter bar selects and orders it, on a real database.
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "store/database.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QTest>

namespace {
// A fixed today makes the contract-end filter independent of the day the tests run; the rows below
// end on 14.05.2026, 15.05.2026, an open 9999-12-31 or NULL.
const QDate Today(2026, 5, 15);

// Fills a filter from "field=value" pairs.
ClientFilter filterOf(const QStringList& pairs, bool exact)
{
    ClientFilter f;
    f.exact = exact;
    for (const QString& pair : pairs) {
        // section splits at the first '=' only: "balance=-100" gives key "balance" and value
        // "-100", a value may itself hold '=', and a bare flag such as "active" gives the whole
        // text as key.
        const QString key = pair.section(u'=', 0, 0);
        const QString value = pair.section(u'=', 1);
        if (key == QLatin1String("surname")) f.surname = value;
        else if (key == QLatin1String("street")) f.street = value;
        else if (key == QLatin1String("house")) f.house = value;
        else if (key == QLatin1String("flat")) f.flat = value;
        else if (key == QLatin1String("contract")) f.contract = value;
        else if (key == QLatin1String("balance")) f.balance = value;
        else if (key == QLatin1String("variant")) f.variant = value;
        else if (key == QLatin1String("phone")) f.phone = value;
        else if (key == QLatin1String("active")) f.activeContract = true;
        else if (key == QLatin1String("connected")) f.connected = ClientFilter::Connected::OnlyConnected;
        else if (key == QLatin1String("disconnected")) f.connected = ClientFilter::Connected::OnlyDisconnected;
        else qFatal("unknown filter field %s", qPrintable(key));
    }
    return f;
}
} // namespace

// Every case of selects, orders and the balance test reads one database filled once in
// initTestCase; only yoIsReadAsYe builds a database of its own.
class TestClientFilter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void selects_data();
    void selects();
    void invalidBalanceIsLeftOutAndFlagged();
    void orders();
    void stateSurvivesInTheSettings();
    void yoIsReadAsYe_data();
    void yoIsReadAsYe();

private:
    // Loads the model through the filter as of Today and returns the surnames in row order, so
    // each comparison checks order as well as selection.
    QStringList surnames(const ClientFilter& f)
    {
        ClientListModel m;
        m.load(*m_db, f, Today);
        QStringList out;
        for (const ClientRow& r : m.rows())
            out << r.surname;
        return out;
    }
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
};

void TestClientFilter::initTestCase()
{
    m_db = TestSupport::createDatabase(m_dir.path());
    // The rows cover the edges: houses 4, 45 and 455; contracts with '%', '_' and leading zeros;
    // balances -150, -100, -99.99, 0, 25.5 and NULL; variants 1, 2, 3 and 12; pod 1 and 0; and
    // contract ends of yesterday, today, open and NULL.
    m_db->exec(QStringLiteral(
        "INSERT INTO VevoR (Familie, Ulitca, Dom, kvartira, Numdog, Dolg, Varopl, Telef, pod, datakondog) VALUES "
        "('Иванов', 'Ленина', '4', '1', '007', -150, 1, '5-57-32', 1, '9999-12-31'),"
        "('иванова', 'Ленина', '45', '2', '008', -100, 2, '5-57-33', 1, '2026-05-14'),"
        "('Иваненко', 'Мира', '455', '3', '100', -99.99, 12, NULL, 0, '2026-05-15'),"
        "('O''Brien', 'Мира', '4', '4', '50%', 0, 1, NULL, 1, '9999-12-31'),"
        "('Петров', 'Ленина', '4', '5', '5_0', 25.5, 1, NULL, 0, NULL),"
        "('ИВАНЬКО', 'Гагарина', '1', '6', '9', NULL, 3, NULL, 1, '9999-12-31')"));
}

void TestClientFilter::selects_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QStringList>("expected");
    // The four rows whose surname begins with these letters in any letter case, in the order the
    // unsorted filter returns them here.
    const QStringList ivan{QStringLiteral("Иванов"), QStringLiteral("иванова"), QStringLiteral("Иваненко"), QStringLiteral("ИВАНЬКО")};
    QTest::newRow("surname beginning, any letter case") << QStringList{QStringLiteral("surname=иван")} << false << ivan;
    // Typed in capitals, "ИВАНОВ" still matches a lower-case stored beginning, while the surname
    // with -ен- after "Иван" is left out.
    QTest::newRow("surname beginning in capitals") << QStringList{QStringLiteral("surname=ИВАНОВ")} << false
                                                   << QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова")};
    QTest::newRow("exact surname, any letter case") << QStringList{QStringLiteral("surname=иванов")} << true
                                                    << QStringList{QStringLiteral("Иванов")};
    // The apostrophe in the typed value matches the stored one, which the insert above had to
    // double inside SQL text.
    QTest::newRow("apostrophe") << QStringList{QStringLiteral("surname=o'b")} << false << QStringList{QStringLiteral("O'Brien")};
    // '%' and '_' are plain characters to the filter: "5_" finds only "5_0", though as a wildcard
    // the '_' would also have let "50%" through.
    QTest::newRow("percent matches itself") << QStringList{QStringLiteral("contract=50%")} << false
                                            << QStringList{QStringLiteral("O'Brien")};
    QTest::newRow("underscore matches itself") << QStringList{QStringLiteral("contract=5_")} << false
                                               << QStringList{QStringLiteral("Петров")};
    // Exact "007" finds the row that stores that text.
    QTest::newRow("contract 007 stays text") << QStringList{QStringLiteral("contract=007")} << true
                                             << QStringList{QStringLiteral("Иванов")};
    // By beginnings "4" matches houses 4, 45 and 455; only the row with house 1 is left out.
    QTest::newRow("house 4 by beginnings finds 45 and 455")
        << QStringList{QStringLiteral("house=4")} << false
        << QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова"), QStringLiteral("Иваненко"),
                       QStringLiteral("O'Brien"), QStringLiteral("Петров")};
    QTest::newRow("house 4 exactly") << QStringList{QStringLiteral("house=4")} << true
                                     << QStringList{QStringLiteral("Иванов"), QStringLiteral("O'Brien"), QStringLiteral("Петров")};
    QTest::newRow("street and house") << QStringList{QStringLiteral("street=лен"), QStringLiteral("house=45")} << false
                                      << QStringList{QStringLiteral("иванова")};
    // By beginnings a balance means "at most": -150 and -100 pass and -99.99 does not, while exact
    // keeps only -100.
    QTest::newRow("balance at most -100") << QStringList{QStringLiteral("balance=-100")} << false
                                          << QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова")};
    QTest::newRow("balance exactly -100") << QStringList{QStringLiteral("balance=-100")} << true
                                          << QStringList{QStringLiteral("иванова")};
    // A NULL balance counts as 0, so that row passes "at most 0", and only the positive 25.5 is
    // left out.
    QTest::newRow("balance at most 0 counts a missing balance as 0")
        << QStringList{QStringLiteral("balance=0")} << false
        << QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова"), QStringLiteral("Иваненко"),
                       QStringLiteral("O'Brien"), QStringLiteral("ИВАНЬКО")};
    // A lone minus sign is no number: the balance condition is dropped and all six rows come back,
    // and the filter does not flag it as invalid.
    QTest::newRow("balance minus alone is ignored") << QStringList{QStringLiteral("balance=-")} << false
                                                    << QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова"),
                                                                   QStringLiteral("Иваненко"), QStringLiteral("O'Brien"),
                                                                   QStringLiteral("Петров"), QStringLiteral("ИВАНЬКО")};
    // By beginnings variant "1" finds 1 and 12; with exact on, the surname must also equal "иван"
    // in full, which no row does, so the exact row finds nothing.
    QTest::newRow("variant 1 by beginnings finds 12") << QStringList{QStringLiteral("variant=1"), QStringLiteral("surname=иван")}
                                                      << false << QStringList{QStringLiteral("Иванов"), QStringLiteral("Иваненко")};
    QTest::newRow("variant 1 exactly") << QStringList{QStringLiteral("variant=1"), QStringLiteral("surname=иван")} << true
                                       << QStringList{};
    // A contract ending today still counts as in force; the rows ending yesterday or with a NULL
    // end are left out.
    QTest::newRow("contract in force from today") << QStringList{QStringLiteral("active")} << false
                                                  << QStringList{QStringLiteral("Иванов"), QStringLiteral("Иваненко"),
                                                                 QStringLiteral("O'Brien"), QStringLiteral("ИВАНЬКО")};
    // Disconnected rows are the ones with pod 0.
    QTest::newRow("only disconnected") << QStringList{QStringLiteral("disconnected")} << false
                                       << QStringList{QStringLiteral("Иваненко"), QStringLiteral("Петров")};
    // The only surname beginning "петр" has pod 0, so no row is both connected and a match.
    QTest::newRow("only connected with a surname") << QStringList{QStringLiteral("connected"), QStringLiteral("surname=петр")}
                                                   << false << QStringList{};
}

void TestClientFilter::selects()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, exact);
    QFETCH(QStringList, expected);
    QCOMPARE(surnames(filterOf(fields, exact)), expected);
}

// A balance in any of these shapes is flagged by balanceIsInvalid and left out of the query, so
// the result is what the surname alone selects.
void TestClientFilter::invalidBalanceIsLeftOutAndFlagged()
{
    for (const QString& bad : {QStringLiteral("--5"), QStringLiteral("5-"), QStringLiteral("1-2")}) {
        ClientFilter f = filterOf({QStringLiteral("surname=иванов"), QStringLiteral("balance=") + bad}, false);
        QVERIFY2(f.balanceIsInvalid(), qPrintable(bad));
        QCOMPARE(surnames(f), (QStringList{QStringLiteral("Иванов"), QStringLiteral("иванова")}));
    }
    // A minus is accepted only as the first character before digits, or alone; neither of these is
    // flagged.
    QVERIFY(!filterOf({QStringLiteral("balance=-")}, false).balanceIsInvalid());
    QVERIFY(!filterOf({QStringLiteral("balance=-5")}, false).balanceIsInvalid());
}

void TestClientFilter::orders()
{
    ClientFilter f = filterOf({QStringLiteral("surname=иван")}, false);
    // Name order ascending ignores letter case, so among the four matches the surname with -ен-
    // after "Иван" comes first.
    f.sortBy(ClientFilter::NameOrder, false);
    QCOMPARE(surnames(f).first(), QStringLiteral("Иваненко"));
    // sortBy with a column name alone sorts ascending: the NULL balance comes first, then -150,
    // -100 and -99.99.
    f.sortBy(QStringLiteral("Dolg"));
    QCOMPARE(surnames(f), (QStringList{QStringLiteral("ИВАНЬКО"), QStringLiteral("Иванов"), QStringLiteral("иванова"),
                                       QStringLiteral("Иваненко")})); // a missing balance first
    // Calling sortBy again with the same column flips it to descending, so the highest balance,
    // -99.99, comes first.
    f.sortBy(QStringLiteral("Dolg"));
    QVERIFY(f.sortDescending);
    QCOMPARE(surnames(f).first(), QStringLiteral("Иваненко"));
    // Descending by address puts street Мира before Ленина and Гагарина, and the only Мира row
    // among the four matches comes first.
    f.sortBy(ClientFilter::AddressOrder, true);
    QCOMPARE(surnames(f).first(), QStringLiteral("Иваненко")); // Мира before Ленина, descending
    // Only known columns reach the statement.
    f.sortBy(QStringLiteral("Dolg; DROP TABLE VevoR"));
    QCOMPARE(f.sortColumn, ClientFilter::AddressOrder);
    // clearFields also drops the sort, so orderClause becomes empty.
    f.clearFields();
    QVERIFY(f.orderClause().isEmpty());
}

void TestClientFilter::stateSurvivesInTheSettings()
{
    IniFile ini(m_dir.path() + QStringLiteral("/Tarvena.ini"));
    ClientFilter f = filterOf({QStringLiteral("surname=иван"), QStringLiteral("house=4"), QStringLiteral("balance=-100"),
                               QStringLiteral("active"), QStringLiteral("disconnected")},
                              false);
    f.sortBy(ClientFilter::AddressOrder, true);
    // The filter is saved and then loaded through the same IniFile, and orderClause is compared as
    // a whole to cover the sort column and its direction together.
    f.save(ini);
    const ClientFilter back = ClientFilter::load(ini);
    QCOMPARE(back.surname, f.surname);
    QCOMPARE(back.house, f.house);
    QCOMPARE(back.balance, f.balance);
    QVERIFY(back.activeContract);
    QVERIFY(back.connected == ClientFilter::Connected::OnlyDisconnected);
    QCOMPARE(back.orderClause(), f.orderClause());
    // The loaded filter must also select the same rows, in the same order, as the one it came
    // from.
    QCOMPARE(surnames(back), surnames(f));
}

void TestClientFilter::yoIsReadAsYe_data()
{
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QStringList>("expected");
    // Ё and Е are one letter to a search, whichever was typed and whichever was stored.
    QTest::newRow("е finds ё by beginnings") << QStringList{QStringLiteral("surname=семенов")} << false
                                             << QStringList{QStringLiteral("Семёнов"), QStringLiteral("Семенова")};
    QTest::newRow("ё finds е by beginnings") << QStringList{QStringLiteral("surname=СЕМЁН")} << false
                                             << QStringList{QStringLiteral("Семёнов"), QStringLiteral("Семенова")};
    // Exact matching also ignores the Ё/Е difference, but it still needs the whole surname, so
    // "Семенова" is not found.
    QTest::newRow("е finds ё exactly") << QStringList{QStringLiteral("surname=семенов")} << true
                                       << QStringList{QStringLiteral("Семёнов")};
    QTest::newRow("capital Ё") << QStringList{QStringLiteral("surname=елк")} << false << QStringList{QStringLiteral("Ёлкин")};
    // The rule holds for the street too: "озерная" finds the stored "Озёрная".
    QTest::newRow("street with ё") << QStringList{QStringLiteral("street=озерная")} << false
                                   << QStringList{QStringLiteral("Ёлкин")};
}

void TestClientFilter::yoIsReadAsYe()
{
    QFETCH(QStringList, fields);
    QFETCH(bool, exact);
    QFETCH(QStringList, expected);
    // Each data row gets a fresh database with the six surnames below, mixing Е and Ё in both the
    // typed and the stored text.
    QTemporaryDir dir;
    auto db = TestSupport::createDatabase(dir.path());
    db->exec(QStringLiteral("INSERT INTO VevoR (Familie, Ulitca) VALUES ('Яковлев', 'Мира'), ('Семенова', 'Мира'), "
                            "('Ёлкин', 'Озёрная'), ('Егоров', 'Мира'), ('Семёнов', 'Мира'), ('Жуков', 'Мира')"));
    ClientFilter f = filterOf(fields, exact);
    f.sortBy(ClientFilter::NameOrder, false);
    ClientListModel m;
    m.load(*db, f, Today);
    QStringList found;
    for (const ClientRow& r : m.rows())
        found << r.surname;
    QCOMPARE(found, expected);

    // Sorted, Ё stands among the Е, not after Я; the stored letter is kept.
    ClientFilter all;
    all.sortBy(ClientFilter::NameOrder, false);
    m.load(*db, all, Today);
    QStringList order;
    for (const ClientRow& r : m.rows())
        order << r.surname;
    // Traced: Ёлкин sorts as Елкин and so falls between Егоров and Жуков, and Семёнов sorts as
    // Семенов, ahead of Семенова.
    QCOMPARE(order, (QStringList{QStringLiteral("Егоров"), QStringLiteral("Ёлкин"), QStringLiteral("Жуков"),
                                 QStringLiteral("Семёнов"), QStringLiteral("Семенова"), QStringLiteral("Яковлев")}));
}

QTEST_GUILESS_MAIN(TestClientFilter)
#include "tst_clientfilter.moc"
