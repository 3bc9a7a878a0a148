// The stored balance of a client: one client alone and all clients in the three variants must
// count the same amounts, exactly, and leave out the current month where asked.
#include "accounting/balances.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTest>

#include <map>

using namespace TestSupport;
using Variant = Balances::Variant;

namespace {

// The session clock's today: May 2026 is the current month.
const QDate Today(2026, 5, 15);

// Test literals only: the optional from Money::parse is taken without a check, so each literal
// passed in must parse.
Money rub(const char* text) {
    return *Money::parse(QString::fromLatin1(text));
}

// An amount as a test row gives it: "-" is empty, '…' is text as stored, anything else a number.
QVariant amount(const QString& token) {
    // "-" becomes a null QVariant, which is stored as SQL NULL.
    if (token == QLatin1String("-"))
        return {};
    // A quoted token such as '12,5' loses its first and last characters and is stored as the text
    // 12,5. Any other token is stored as a double.
    if (token.startsWith(u'\''))
        return token.mid(1, token.size() - 2);
    return token.toDouble();
}

// Records every progress text, position and bar visibility change in the order received. It never
// asks to cancel, so a run always goes to its end and the test can inspect the whole sequence.
class Recorder : public Progress {
public:
    void setText(const QString& text) override { texts << text; }
    void setPosition(int percent) override { positions << percent; }
    void setBarVisible(bool visible) override { bar << visible; }
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
    QStringList texts;
    QList<int> positions;
    QList<bool> bar;
};

// The commands of the menu, in one list so that a table can name them.
enum class Command { OneClient, True, WithoutCharges, WithoutBoth };

} // namespace

// Registers Command with the meta-type system, so it can serve as a QTest column type and be read
// with QFETCH.
Q_DECLARE_METATYPE(Command)

class TestBalances : public QObject {
    Q_OBJECT
private slots:
    // QTest calls init before each test function, so every test starts with a fresh workplace and
    // session and no rows left from another test.
    void init();
    void commandsCountTheSameRows_data();
    void commandsCountTheSameRows();
    void onlyTheTrueRunWritesZeroIntoEmptyAmounts();
    void summedCustomColumnsCountInEveryCommand_data();
    void summedCustomColumnsCountInEveryCommand();
    void aRunOverAllClientsRecordsItsMode_data();
    void aRunOverAllClientsRecordsItsMode();
    void joinsTheCallersTransaction();
    void manyClientsAgreeWithOneByOne();
    void demoDataAgreesWithIndependentSums();

private:
    // The session's database. It is valid only after init has opened a session.
    Database& db() { return m_session->db(); }
    // Rows "year month a b c [xN]" of payments (OsPl DopPl Ostatok) or charges (Os Dop Peni).
    void addPayments(int client, const QStringList& rows) {
        add(QStringLiteral("Oplata"), client, rows);
    }
    void addCharges(int client, const QStringList& rows) {
        add(QStringLiteral("Nach"), client, rows);
    }
    void add(const QString& table, int client, const QStringList& rows);
    // Reads the Dolg column of one VevoR row as Money.
    Money stored(int client) {
        return Money::fromDb(
            db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {client}));
    }
    // SQLite's typeof shows whether the stored Dolg is null, integer, real or text, which lets a
    // test tell an empty balance from a stored zero.
    QString storedType(int client) {
        return db()
            .scalar(QStringLiteral("SELECT typeof(Dolg) FROM VevoR WHERE Numba = ?"), {client})
            .toString();
    }
    // The one-client command returns the balance the function gives back. The all-clients commands
    // return the Dolg stored for the client after the run.
    Money run(Command command, int client);

    std::unique_ptr<Workplace> m_place;
    // The fixed clock puts "today" at Today 10:00, so May 2026 is the current month for every
    // session opened in init.
    FixedClock m_clock{QDateTime(Today, QTime(10, 0))};
    // Declared after m_place and m_clock, so on destruction the session goes first, before the
    // clock and the workplace it was opened with.
    std::unique_ptr<DatabaseSession> m_session;
};

void TestBalances::init() {
    // The old session is closed before the assignment below destroys the workplace it belongs to.
    m_session.reset();
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
}

// Each row is "year month a b c" with an optional "xN" repeat count. The month number becomes its
// name, a client number of 0 becomes a NULL key, and all the inserts run in one transaction that
// is committed at the end.
void TestBalances::add(const QString& table, int client, const QStringList& rows) {
    // The two tables name their key, year and month columns differently, so each table needs its
    // own statement.
    const bool payments = table == QLatin1String("Oplata");
    const QString sql =
        payments
            ? QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (?, "
                             "?, ?, ?, ?, ?)")
            : QStringLiteral(
                  "INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, ?, ?)");
    // Month names are stored as text: "2026 5 ..." puts "Май" into the month column.
    static const QStringList months{
        QStringLiteral("Январь"),  QStringLiteral("Февраль"), QStringLiteral("Март"),
        QStringLiteral("Апрель"),  QStringLiteral("Май"),     QStringLiteral("Июнь"),
        QStringLiteral("Июль"),    QStringLiteral("Август"),  QStringLiteral("Сентябрь"),
        QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"),  QStringLiteral("Декабрь")};
    Transaction t(db(), QStringLiteral("fixture"));
    for (const QString& row : rows) {
        const QStringList f = row.split(u' ');
        // A row must have five fields, or six when it ends in a repeat count.
        QVERIFY2(f.size() == 5 || f.size() == 6, qPrintable(row));
        // "x30" gives mid(1) = "30", so the same row is inserted 30 times.
        const int times = f.size() == 6 ? f.at(5).mid(1).toInt() : 1;
        for (int i = 0; i < times; ++i)
            db().exec(sql, {client == 0 ? QVariant() : QVariant(client), f.at(0).toInt(),
                            months.at(f.at(1).toInt() - 1), amount(f.at(2)), amount(f.at(3)),
                            amount(f.at(4))});
    }
    t.commit();
}

Money TestBalances::run(Command command, int client) {
    switch (command) {
    case Command::OneClient:
        return Balances::client(*m_session, client);
    case Command::True:
        Balances::all(*m_session, Variant::True, Progress::none());
        break;
    case Command::WithoutCharges:
        Balances::all(*m_session, Variant::WithoutLastMonthCharges, Progress::none());
        break;
    case Command::WithoutBoth:
        Balances::all(*m_session, Variant::WithoutLastMonth, Progress::none());
        break;
    }
    // The all-clients runs return a state text rather than a balance, so the balance is read back
    // from VevoR.
    return stored(client);
}

// The balance is the sum of the three amounts of every payment row minus the same sum over the
// charge rows. For example, "all six amounts" gives (100 + 20 + 5) − (80 + 15 + 7.5) = 22.5. The
// two "without" columns drop the current month's charges, or its charges and its payments.
void TestBalances::commandsCountTheSameRows_data() {
    QTest::addColumn<QStringList>("payments");
    QTest::addColumn<QStringList>("charges");
    QTest::addColumn<Money>("oneClient");
    QTest::addColumn<Money>("withoutCharges"); // without the current month's charges
    QTest::addColumn<Money>("withoutBoth");    // without its charges and its payments
    QTest::addColumn<Money>("trueBalance");

    QTest::newRow("no rows") << QStringList() << QStringList() << Money() << Money() << Money()
                             << Money();
    QTest::newRow("charged 150, paid 100") << QStringList{QStringLiteral("2026 4 100 0 0")}
                                           << QStringList{QStringLiteral("2026 4 150 0 0")}
                                           << rub("-50") << rub("-50") << rub("-50") << rub("-50");
    // True balance: 0 − 150 = −150. Dropping May's charge leaves 0 in both "without" variants.
    QTest::newRow("only charge in the current month")
        << QStringList() << QStringList{QStringLiteral("2026 5 150 0 0")} << rub("-150") << Money()
        << Money() << rub("-150");
    // True balance: 150 − (150 + 150) = −150. Without May's charge it is 150 − 150 = 0. Without
    // May's charge and payment it is 0 − 150 = −150.
    QTest::newRow("current month charged and paid")
        << QStringList{QStringLiteral("2026 5 150 0 0")}
        << QStringList{QStringLiteral("2026 4 150 0 0"), QStringLiteral("2026 5 150 0 0")}
        << rub("-150") << Money() << rub("-150") << rub("-150");
    QTest::newRow("only payment in the current month")
        << QStringList{QStringLiteral("2026 5 40 0 0")} << QStringList() << rub("40") << rub("40")
        << Money() << rub("40");
    // The current month must match the year as well as the month name, so May 2025 counts as an
    // ordinary past month.
    QTest::newRow("same month a year earlier is not current")
        << QStringList{QStringLiteral("2025 5 50 0 0")}
        << QStringList{QStringLiteral("2025 5 150 0 0")} << rub("-100") << rub("-100")
        << rub("-100") << rub("-100");
    QTest::newRow("all six amounts") << QStringList{QStringLiteral("2026 4 100 20 5")}
                                     << QStringList{QStringLiteral("2026 4 80 15 7.5")}
                                     << rub("22.5") << rub("22.5") << rub("22.5") << rub("22.5");
    // Empty amounts add nothing. Payments total 20.5 and charges 3.25 in April plus 10 in May.
    // True: 20.5 − 13.25 = 7.25. Without May's charges, or without May entirely (there is no May
    // payment): 20.5 − 3.25 = 17.25.
    QTest::newRow("empty amounts count 0")
        << QStringList{QStringLiteral("2026 4 - 20.5 -")}
        << QStringList{QStringLiteral("2026 4 - - 3.25"), QStringLiteral("2026 5 10 - -")}
        << rub("7.25") << rub("17.25") << rub("17.25") << rub("7.25");
    // Thirty payments of 0.1 + 0.2 against thirty charges of 0.3 must net to exactly zero, which
    // repeated double addition does not guarantee.
    QTest::newRow("0.1 + 0.2 thirty times against 0.3")
        << QStringList{QStringLiteral("2026 4 0.1 0.2 0 x30")}
        << QStringList{QStringLiteral("2026 4 0.3 0 0 x30")} << Money() << Money() << Money()
        << Money();
    QTest::newRow("a thousand kopecks make ten roubles")
        << QStringList{QStringLiteral("2026 4 0.01 0 0 x1000")}
        << QStringList{QStringLiteral("2026 4 10 0 0")} << Money() << Money() << Money() << Money();
    // Four decimal places survive the sum: 3 × 0.0001 = −0.0003, not rounded to kopecks.
    QTest::newRow("ten-thousandths are kept")
        << QStringList() << QStringList{QStringLiteral("2026 3 0.0001 0 0 x3")} << rub("-0.0003")
        << rub("-0.0003") << rub("-0.0003") << rub("-0.0003");
    // Each amount is rounded as it is read. 0.00004 becomes 0.0000 three times and 0.00016 becomes
    // 0.0002, giving −0.0002. Summing first would give 0.00028, which rounds to −0.0003.
    QTest::newRow("each amount is rounded to four decimals as read")
        << QStringList()
        << QStringList{QStringLiteral("2026 4 0.00004 0 0 x3"),
                       QStringLiteral("2026 4 0.00016 0 0")}
        << rub("-0.0002") << rub("-0.0002") << rub("-0.0002") << rub("-0.0002");
    // Text with a comma, stored by the quote form of amount(), is read as the number 12.5.
    QTest::newRow("amount stored as text with a comma")
        << QStringList{QStringLiteral("2026 4 '12,5' 0 0")} << QStringList() << rub("12.5")
        << rub("12.5") << rub("12.5") << rub("12.5");
}

void TestBalances::commandsCountTheSameRows() {
    QFETCH(QStringList, payments);
    QFETCH(QStringList, charges);
    QFETCH(Money, oneClient);
    QFETCH(Money, withoutCharges);
    QFETCH(Money, withoutBoth);
    QFETCH(Money, trueBalance);

    // Client 1 is the case, client 2 a neighbour whose rows must stay his, client 3 has no rows
    // and an empty balance. Rows of a number that is no client (77) or of none at all are ignored.
    db().exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Dolg) VALUES (1, 'Иванов', 999), "
                             "(2, 'Петров', 0), (3, 'Сидоров', NULL)"));
    addPayments(1, payments);
    addCharges(1, charges);
    // Client 2 nets 1 − 1000 = −999, the value the all-clients runs must write for him.
    addPayments(2, {QStringLiteral("2026 3 1 0 0")});
    addCharges(2, {QStringLiteral("2026 3 1000 0 0")});
    // Rows for 77, a number with no VevoR row, fall partly in May. They would change client 1's
    // figures, or every variant's, if they were counted for anyone.
    addPayments(77, {QStringLiteral("2026 4 500 0 0"), QStringLiteral("2026 5 500 0 0")});
    addCharges(77, {QStringLiteral("2026 5 70 0 0")});
    addPayments(0, {QStringLiteral("2026 5 300 0 0")});

    // The one-client command runs first, while the other stored balances still hold their starting
    // values. The True run comes last. Each step overwrites client 1's starting 999, so a step
    // that wrote nothing would fail.
    const QList<std::pair<Command, Money>> steps{{Command::OneClient, oneClient},
                                                 {Command::WithoutCharges, withoutCharges},
                                                 {Command::WithoutBoth, withoutBoth},
                                                 {Command::True, trueBalance}};
    for (const auto& [command, expected] : steps) {
        const Money returned = run(command, 1);
        // Balances are compared as SQL text, so the exact decimal form must match, not merely a
        // value close to it.
        QCOMPARE(returned.toSqlText(), expected.toSqlText());
        QCOMPARE(stored(1).toSqlText(), expected.toSqlText());
        if (command == Command::OneClient) {
            // The returned balance is the stored one, and nobody else's changes.
            QCOMPARE(stored(2).toSqlText(), QStringLiteral("0"));
            QCOMPARE(storedType(3), QStringLiteral("null"));
            continue;
        }
        // An all-clients run rewrites everyone. Client 3, who has no rows, gets an integer 0
        // instead of null.
        QCOMPARE(stored(2).toSqlText(), QStringLiteral("-999"));
        QCOMPARE(storedType(3), QStringLiteral("integer"));
        QCOMPARE(stored(3).toSqlText(), QStringLiteral("0"));
    }
    // Orphan rows never create a client.
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(), 3);
}

// Counts the NULLs in each amount column. Before any run there are "2 2 2 3 1 3", client 77's
// charge row included. Client 1's balance is 5 + 1 + 2 − 3 = 5.
void TestBalances::onlyTheTrueRunWritesZeroIntoEmptyAmounts() {
    db().exec(
        QStringLiteral("INSERT INTO VevoR (Numba, Familie, Dolg) VALUES (1, 'Иванов', NULL)"));
    addPayments(1, {QStringLiteral("2026 4 - - -"), QStringLiteral("2026 4 5 - 1"),
                    QStringLiteral("2026 3 - 2 -")});
    addCharges(1, {QStringLiteral("2026 4 - - -"), QStringLiteral("2026 2 - 3 -")});
    // Orphan rows are cleaned as well: the statements cover the whole tables.
    addCharges(77, {QStringLiteral("2026 4 - 1 -")});
    auto empties = [this] {
        return db()
            .scalar(
                QStringLiteral("SELECT (SELECT count(*) FROM Oplata WHERE OsPl IS NULL) || ' ' || "
                               "(SELECT count(*) FROM Oplata WHERE DopPl IS NULL) || ' ' || "
                               "(SELECT count(*) FROM Oplata WHERE Ostatok IS NULL) || ' ' || "
                               "(SELECT count(*) FROM Nach WHERE Os IS NULL) || ' ' || "
                               "(SELECT count(*) FROM Nach WHERE Dop IS NULL) || ' ' || "
                               "(SELECT count(*) FROM Nach WHERE Peni IS NULL)"))
            .toString();
    };
    const QString before = QStringLiteral("2 2 2 3 1 3");
    QCOMPARE(empties(), before);
    QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("5"));
    // Neither the one-client command nor the two "without" runs fill in empty amounts.
    Balances::all(*m_session, Variant::WithoutLastMonthCharges, Progress::none());
    Balances::all(*m_session, Variant::WithoutLastMonth, Progress::none());
    QCOMPARE(empties(), before);
    QCOMPARE(Balances::all(*m_session, Variant::True, Progress::none()),
             QStringLiteral("В базе посчитан истинный балланс"));
    // The True run sets every empty amount to 0 in both whole tables.
    QCOMPARE(empties(), QStringLiteral("0 0 0 0 0 0"));
    // Only the payment row whose amounts were all empty now has three zeros.
    QCOMPARE(
        db().scalar(QStringLiteral(
                        "SELECT count(*) FROM Oplata WHERE OsPl = 0 AND DopPl = 0 AND Ostatok = 0"))
            .toInt(),
        1);
    // Filling in zeros leaves the balance at 5.
    QCOMPARE(stored(1).toSqlText(), QStringLiteral("5"));
}

// Paid 112.5 in total and charged 155.25, so true −42.75. Without May's charges of 51: 112.5 −
// 104.25 = 8.25. Without May's payment of 2 as well: 110.5 − 104.25 = 6.25.
void TestBalances::summedCustomColumnsCountInEveryCommand_data() {
    QTest::addColumn<Command>("command");
    QTest::addColumn<Money>("expected");
    // Paid 100 + 10.5 + 2 (Usl), charged 100 + 4.25 + 50 + 1 (Usl); May is current.
    QTest::newRow("one client") << Command::OneClient << rub("-42.75");
    QTest::newRow("all clients") << Command::True << rub("-42.75");
    QTest::newRow("without the month's charges") << Command::WithoutCharges << rub("8.25");
    QTest::newRow("without the month") << Command::WithoutBoth << rub("6.25");
}

void TestBalances::summedCustomColumnsCountInEveryCommand() {
    QFETCH(Command, command);
    QFETCH(Money, expected);
    // A prompter built with the Yes answer is passed to every add below.
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    CustomFields::add(
        *m_session,
        {QStringLiteral("Oplata"), QStringLiteral("Usl"), QStringLiteral("money"), true, {}},
        prompter);
    CustomFields::add(
        *m_session,
        {QStringLiteral("Nach"), QStringLiteral("Usl"), QStringLiteral("money"), true, {}},
        prompter);
    // A money column that is not summed, and a summed one whose column has gone, count nothing.
    CustomFields::add(
        *m_session,
        {QStringLiteral("Oplata"), QStringLiteral("Zalog"), QStringLiteral("money"), false, {}},
        prompter);
    // A Pola row marks Ghost as a summed money column of Nach, but Nach has no such column.
    db().exec(QStringLiteral(
        "INSERT INTO Pola (tabl, name, tip, sum) VALUES ('Nach', 'Ghost', 'money', 1)"));

    db().exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie) VALUES (1, 'Иванов')"));
    // The Zalog amounts, 1000 and 7, are in the rows, yet they change no expected balance.
    db().exec(QStringLiteral(
        "INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Usl, Zalog) VALUES "
        "(1, 2026, 'Апрель', 100, 0, 0, 10.5, 1000), (1, 2026, 'Май', 0, 0, 0, 2, NULL), "
        "(1, 2026, 'Май', 0, 0, 0, NULL, 7)"));
    db().exec(
        QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, Usl) VALUES "
                       "(1, 2026, 'Апрель', 100, 0, 0, 4.25), (1, 2026, 'Май', 50, 0, 0, 1)"));
    QCOMPARE(run(command, 1).toSqlText(), expected.toSqlText());
    QCOMPARE(stored(1).toSqlText(), expected.toSqlText());
}

// Each variant gives the state text that the run returns and stores, and the journal entry it
// writes.
void TestBalances::aRunOverAllClientsRecordsItsMode_data() {
    QTest::addColumn<Variant>("variant");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("journal");
    QTest::newRow("true") << Variant::True << QStringLiteral("В базе посчитан истинный балланс")
                          << QStringLiteral("Пересчитан балланс всех клиентов");
    QTest::newRow("without charges")
        << Variant::WithoutLastMonthCharges
        << QStringLiteral("Балланс без начисления за последний месяц")
        << QStringLiteral("Пересчитан балланс всех клиентов без начисления за последний месяц");
    QTest::newRow("without both")
        << Variant::WithoutLastMonth
        << QStringLiteral("Балланс без начисления и оплаты последнего месяца")
        << QStringLiteral(
               "Пересчитан балланс всех клиентов без начисления и оплаты последнего месяца");
}

void TestBalances::aRunOverAllClientsRecordsItsMode() {
    QFETCH(Variant, variant);
    QFETCH(QString, state);
    QFETCH(QString, journal);
    // Enough clients for the bar to move through many steps.
    db().exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
        "INSERT INTO VevoR (Numba, Familie) SELECT i, 'К' || i FROM n"));
    // Every client gets a charge of 100 in May and another in April, so each true balance is −200.
    db().exec(QStringLiteral(
        "INSERT INTO Nach (Numer, god, mes, Os) SELECT Numba, 2026, 'Май', 100 FROM VevoR"));
    db().exec(QStringLiteral(
        "INSERT INTO Nach (Numer, god, mes, Os) SELECT Numba, 2026, 'Апрель', 100 FROM VevoR"));
    // The program's ini file starts with a different state, so finding the new one afterwards
    // shows that the run wrote it.
    SettingsFile programIni(m_place->home() + QStringLiteral("Tarvena.ini"));
    QVERIFY(programIni.set(Keys::BalanceState, QStringLiteral("прежнее")));

    Recorder progress;
    QCOMPARE(Balances::all(*m_session, variant, progress), state);
    QCOMPARE(SettingsFile(m_place->home() + QStringLiteral("Tarvena.ini")).get(Keys::BalanceState), state);
    // The run leaves no Dolg value under Nastr in the database's ini file.
    QCOMPARE(
        m_session->databaseIni().ini().readString(QStringLiteral("Nastr"), QStringLiteral("Dolg")),
        QString());
    // The newest wint row by dat must hold the variant's journal text.
    QCOMPARE(
        db().scalar(QStringLiteral("SELECT sob FROM wint ORDER BY dat DESC LIMIT 1")).toString(),
        journal);
    QVERIFY(m_session->flags().dataChanged);

    // The bar is shown once and hidden once, and the positions run without decreasing from 0 to
    // 100 in more than ten steps, each with its own text.
    QCOMPARE(progress.bar, (QList<bool>{true, false}));
    QVERIFY(progress.positions.size() > 10);
    QCOMPARE(progress.positions.first(), 0);
    QCOMPARE(progress.positions.last(), 100);
    QVERIFY(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    QCOMPARE(progress.texts.last(), QStringLiteral("Пересчет балланса. Обработано 100 % записей."));
    QCOMPARE(progress.texts.size(), progress.positions.size());

    // One client's recomputation stores his true balance and leaves the mode as it is.
    QCOMPARE(Balances::client(*m_session, 7).toSqlText(), QStringLiteral("-200"));
    QCOMPARE(SettingsFile(m_place->home() + QStringLiteral("Tarvena.ini")).get(Keys::BalanceState), state);
}

void TestBalances::joinsTheCallersTransaction() {
    // A caller that books a payment recomputes inside its own transaction; when it gives up,
    // the new balance goes with the payment.
    db().exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Dolg) VALUES (1, 'Иванов', 0)"));
    {
        Transaction t(db(), QStringLiteral("payment"));
        db().exec(
            QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (1, 2026, 'Май', 70)"));
        // The recomputation sees the payment inserted in the open transaction, so it works inside
        // that transaction and not beside it.
        QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("70"));
        Balances::all(*m_session, Variant::WithoutLastMonth, Progress::none());
        // The WithoutLastMonth run drops the May payment, so it stores 0. The one-client call
        // after it gives the true 70 again.
        QCOMPARE(stored(1).toSqlText(), QStringLiteral("0"));
        QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("70"));
    }
    // The transaction ends without a commit. The payment is gone, and the stored balance is back
    // to 0 along with it.
    QCOMPARE(stored(1).toSqlText(), QStringLiteral("0"));
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toInt(), 0);
    QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("0"));
}

// A run over many clients (an import's) reads each table once; every balance must come out as
// the recomputation of that one client gives it. Stored balances start wrong, empty or text.
void TestBalances::manyClientsAgreeWithOneByOne() {
    // Each client's starting Dolg is one of four kinds by i % 4: null, the text 'x', 12.5, or a
    // negative integer. Every one must be replaced.
    db().exec(QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2100) "
        "INSERT INTO VevoR (Numba, Familie, Dolg) SELECT i, 'К' || i, "
        "CASE i % 4 WHEN 0 THEN NULL WHEN 1 THEN 'x' WHEN 2 THEN 12.5 ELSE -(i % 97) END FROM n"));
    // Payment rows go to every client except multiples of 7, with DopPl empty for multiples of 5.
    db().exec(QStringLiteral(
        "INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) SELECT Numba, 2026, 'Май', "
        "(Numba % 13) * 10.05, CASE WHEN Numba % 5 = 0 THEN NULL ELSE 0.1 END, 0.2 FROM VevoR WHERE Numba % 7 <> 0"));
    // Charge rows go to every client except multiples of 11, with Peni empty for multiples of 3.
    db().exec(QStringLiteral(
        "INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) SELECT Numba, 2026, 'Май', 120.3, 0.1, "
        "CASE WHEN Numba % 3 = 0 THEN NULL ELSE 0.2 END FROM VevoR WHERE Numba % 11 <> 0"));
    // Rows naming no client, far beyond the clients' numbers and below them, count for nobody.
    db().exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (5000000, 2026, 'Май', 7), (-3, 2026, 'Май', 9)"));
    db().exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (5000000, 2026, 'Май', 7)"));
    // The list starts with an unknown number and then runs downwards, so neither its order nor a
    // stray entry may change a result.
    QList<int> numbers{99999}; // not a client: passed over
    for (int n = 2100; n >= 1; --n)
        numbers << n;
    Balances::clients(*m_session, numbers);
    QStringList many;
    for (int n = 1; n <= 2100; ++n)
        many << stored(n).toSqlText();

    // Dolg is spoiled again, so each one-by-one result below is computed fresh, not left from the
    // run over many clients.
    db().exec(QStringLiteral("UPDATE VevoR SET Dolg = 'x'"));
    QStringList oneByOne;
    for (int n = 1; n <= 2100; ++n)
        oneByOne << Balances::client(*m_session, n).toSqlText();
    QCOMPARE(many, oneByOne);
    // Client 14 has no payments (14 % 7 = 0) and a full charge row whose Peni is set (14 % 3 = 2):
    // −(120.3 + 0.1 + 0.2) = −120.6.
    QCOMPARE(stored(14).toSqlText(), QStringLiteral("-120.6")); // no payments (14 % 7 = 0)
    // No stored balance is left as text or null.
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM VevoR WHERE typeof(Dolg) NOT IN ('integer', 'real')")).toInt(), 0);
}

void TestBalances::demoDataAgreesWithIndependentSums() {
    // A generated office: tariffs, disconnections, kopecks, overpayments and debts.
    const QString home = m_place->path() + QStringLiteral("/demo/");
    QDir().mkpath(home);
    // Builds a fresh home with the command line and fills it with demo data: 300 clients over two
    // years, with seed 7.
    QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("init")}).code, 0);
    QCOMPARE(runCli({QStringLiteral("--home"), home, QStringLiteral("demo"), QStringLiteral("--clients"),
                     QStringLiteral("300"), QStringLiteral("--years"), QStringLiteral("2"),
                     QStringLiteral("--seed"), QStringLiteral("7")})
                 .code,
             0);

    // The clock is set to today's date, so the current month in the sums below is the one the
    // session uses.
    const FixedClock clock(QDateTime(QDate::currentDate(), QTime(12, 0)));
    m_session = openSession(home, home, clock);
    // Spoil every stored balance, so that nothing is right by chance.
    db().exec(QStringLiteral("UPDATE VevoR SET Dolg = 123456.78"));

    // The independent sums: every row read and added up here, amount by amount.
    const QString month = QStringList{QStringLiteral("Январь"),   QStringLiteral("Февраль"),
                                      QStringLiteral("Март"),     QStringLiteral("Апрель"),
                                      QStringLiteral("Май"),      QStringLiteral("Июнь"),
                                      QStringLiteral("Июль"),     QStringLiteral("Август"),
                                      QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"),
                                      QStringLiteral("Ноябрь"),   QStringLiteral("Декабрь")}
                              .at(clock.today().month() - 1);
    // Per client: all payments, payments of the current month, all charges, charges of the current
    // month.
    std::map<int, Money> paid, paidNow, charged, chargedNow;
    int rows = 0;
    for (const auto& [sql, all, now] :
         {std::tuple{QStringLiteral("SELECT Num, God, Mes, OsPl, DopPl, Ostatok FROM Oplata"),
                     &paid, &paidNow},
          std::tuple{QStringLiteral("SELECT Numer, god, mes, Os, Dop, Peni FROM Nach"), &charged,
                     &chargedNow}}) {
        QSqlQuery q = db().query(sql);
        while (q.next()) {
            ++rows;
            // Each row contributes the sum of its three amounts, each read with Money::fromDb.
            const Money m =
                Money::fromDb(q.value(3)) + Money::fromDb(q.value(4)) + Money::fromDb(q.value(5));
            (*all)[q.value(0).toInt()] += m;
            // A row belongs to the current month when its year and its month name both match the
            // clock's.
            if (q.value(1).toInt() == clock.today().year() && q.value(2).toString() == month)
                (*now)[q.value(0).toInt()] += m;
        }
    }
    // There must be enough rows and some current-month charges, otherwise the variants would agree
    // with each other trivially.
    QVERIFY(rows > 300 * 12);
    QVERIFY(!chargedNow.empty());

    QList<int> clients;
    QSqlQuery q = db().query(QStringLiteral("SELECT Numba FROM VevoR"));
    while (q.next())
        clients << q.value(0).toInt();
    QCOMPARE(clients.size(), 300);

    const QList<Variant> variants{Variant::WithoutLastMonth, Variant::WithoutLastMonthCharges,
                                  Variant::True};
    for (Variant v : variants) {
        Balances::all(*m_session, v, Progress::none());
        int debtors = 0;
        for (int n : clients) {
            // operator[] default-constructs a Money for a client with no rows, which the test
            // treats as zero, as it does with Money() elsewhere. The "without" variants add back
            // the current month's charges, and WithoutLastMonth also takes away its payments.
            Money expected = paid[n] - charged[n];
            if (v != Variant::True)
                expected += chargedNow[n];
            if (v == Variant::WithoutLastMonth)
                expected -= paidNow[n];
            if (expected < Money())
                ++debtors;
            QCOMPARE(stored(n).toSqlText(), expected.toSqlText());
        }
        // Each variant must leave at least one client with a negative balance.
        QVERIFY(debtors > 0);
    }
    // One client alone agrees with the run over all.
    for (int n : clients.mid(0, 40))
        QCOMPARE(Balances::client(*m_session, n).toSqlText(), (paid[n] - charged[n]).toSqlText());
}

// Creates a QCoreApplication with no GUI and runs every private slot, with init before each.
QTEST_GUILESS_MAIN(TestBalances)
#include "tst_balances.moc"
