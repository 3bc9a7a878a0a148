// The cash book of a day on a real database: one income line per payment document with the sum
// of all its rows, the expense orders of the day, the work tables it leaves behind, and totals
// that agree with a plain SQL sum over the same rows.
#include "common/prompter.h"
#include "documents/cashbook.h"
#include "documents/expenses.h"
#include "queries/customfields.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

int addClient(Database& db, const QString& surname, const QString& name, const QString& patronymic, int connected = 1)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Varopl, DatPod, pod) "
            "VALUES (?, ?, ?, 'Мира', '1', '2', 1, '2020-01-01', ?)"_s,
            {surname, name, patronymic, connected});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Amounts as typed into the row; an empty text stays NULL.
void pay(Database& db, int client, const QString& day, const QVariant& document, const char* base, const char* extra,
         const char* penalty, int month = 1)
{
    auto amount = [](const char* t) { return t ? QVariant(QString::fromLatin1(t).toDouble()) : QVariant(); };
    db.exec(u"INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl) VALUES (?, 2012, ?, ?, ?, ?, ?, ?)"_s,
            {client, QString::number(month), day, amount(base), amount(extra), amount(penalty), document});
}

} // namespace

class TestCashBook : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dayOfIncomeAndExpense();
    void customSumColumnsCount();
    void emptyDay();

private:
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{QDateTime(QDate(2012, 3, 6), QTime(11, 15))};
    std::unique_ptr<DatabaseSession> m_session;
    const QString m_day = u"2012-03-05"_s;
};

void TestCashBook::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    m_session->flags().journalToFile = false;
}

void TestCashBook::cleanup()
{
    m_session.reset();
    m_place.reset();
}

void TestCashBook::dayOfIncomeAndExpense()
{
    Database& db = m_session->db();
    const int petrov = addClient(db, u"Петров"_s, u"Пётр"_s, u"Ильич"_s);
    // Disconnected clients are payers like any other.
    const int orlov = addClient(db, u"Орлов"_s, u"Олег"_s, QString(), 0);
    // Document 15 pays three months; an empty additional amount and an empty base count 0.
    pay(db, petrov, m_day, u"15"_s, "100", nullptr, "1.5", 1);
    pay(db, petrov, m_day, u"15"_s, "100", "20", "0", 2);
    pay(db, petrov, m_day, u"15"_s, nullptr, "30.25", "0", 3);
    pay(db, orlov, m_day, u"16"_s, "0.1", "0.2", "0");
    // Not cash-desk income: no document number, or another day.
    pay(db, orlov, m_day, QVariant(), "500", "0", "0");
    pay(db, orlov, m_day, u""_s, "500", "0", "0");
    pay(db, orlov, u"2012-03-06"_s, u"17"_s, "500", "0", "0");
    Expenses::add(*m_session, {u"3"_s, u"71.1"_s, u"Сидоров"_s, u"40"_s, {}, QDate(2012, 3, 5)});
    Expenses::add(*m_session, {u"4"_s, u"71.1"_s, u"Козлов"_s, QString(), {}, QDate(2012, 3, 5)});
    Expenses::add(*m_session, {u"5"_s, u"71.1"_s, u"Иванов"_s, u"99"_s, {}, QDate(2012, 3, 4)});

    const CashBookDay book = CashBook::build(*m_session, QDate(2012, 3, 5), Money::fromKopecks(100000));
    QCOMPARE(book.incomeCount, 2);
    QCOMPARE(book.expenseCount, 2);
    QCOMPARE(book.lines.size(), 4);
    const CashBookLine& first = book.lines.at(0);
    QVERIFY(first.income);
    QCOMPARE(first.document, u"15"_s);
    QCOMPARE(first.client, petrov);
    QCOMPARE(first.name, u"Петров Пётр Ильич"_s);
    QCOMPARE(first.account, u"60.1"_s);
    QCOMPARE(first.amount, Money::fromKopecks(25175));
    QCOMPARE(book.lines.at(1).document, u"16"_s);
    QCOMPARE(book.lines.at(1).name, u"Орлов Олег"_s);
    QCOMPARE(book.lines.at(1).amount, Money::fromKopecks(30)); // 0.1 + 0.2, exactly
    QVERIFY(!book.lines.at(2).income);
    QCOMPARE(book.lines.at(2).name, u"Сидоров"_s);
    QCOMPARE(book.lines.at(2).amount, Money::fromKopecks(4000));
    QCOMPARE(book.lines.at(3).amount, Money());

    // The totals agree with the plainest SQL over the same rows.
    const Money income = Money::fromDb(db.scalar(
        u"SELECT SUM(COALESCE(OsPl, 0) + COALESCE(DopPl, 0) + COALESCE(Ostatok, 0)) FROM Oplata WHERE Dat = ? AND NumPl <> ''"_s,
        {m_day}));
    const Money expense = Money::fromDb(db.scalar(u"SELECT SUM(summa) FROM rashod WHERE datrAS = ?"_s, {m_day}));
    QCOMPARE(book.income, income.roundedToKopecks());
    QCOMPARE(book.expense, expense);
    QCOMPARE(book.closing(), Money::fromKopecks(100000) + income.roundedToKopecks() - expense);

    // The work tables keep the sheet until the next one: kassa its nine columns, one row a line;
    // the login work table the day's four numbered payment rows.
    QCOMPARE(db.columns(u"kassa"_s).size(), 10);
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM temp.kassa"_s).toInt(), 4);
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM temp.kassa WHERE prihod IS NULL OR rashod IS NULL"_s).toInt(), 0);
    QCOMPARE(db.scalar(u"SELECT COUNT(*) FROM temp.%1"_s.arg(Schema::loginTableName(m_session->loginNumber()))).toInt(), 4);
    QCOMPARE(CashBook::countsInWords(book.incomeCount, book.expenseCount), u"два приходных и два расходных получил. "_s);
}

void TestCashBook::customSumColumnsCount()
{
    ScriptedPrompter p(Prompter::Answer::Yes);
    m_session->setLogin(QString(), UserRights::all());
    CustomFields::add(*m_session, {u"Oplata"_s, u"Vznos"_s, u"money"_s, true, u"Взнос"_s}, p);
    Database& db = m_session->db();
    const int petrov = addClient(db, u"Петров"_s, u"Пётр"_s, u"Ильич"_s);
    pay(db, petrov, m_day, u"21"_s, "100", "0", "0", 1);
    pay(db, petrov, m_day, u"21"_s, "100", "0", "0", 2);
    db.exec(u"UPDATE Oplata SET Vznos = 7.5 WHERE Mes = '2'"_s);
    const CashBookDay book = CashBook::build(*m_session, QDate(2012, 3, 5), Money());
    QCOMPARE(book.incomeCount, 1);
    QCOMPARE(book.income, Money::fromKopecks(20750));
    QVERIFY(db.columns(u"kassa"_s).contains(u"Vznos"_s, Qt::CaseInsensitive));
}

void TestCashBook::emptyDay()
{
    const CashBookDay book = CashBook::build(*m_session, QDate(2012, 3, 5), Money::fromKopecks(500));
    QCOMPARE(book.lines.size(), 0);
    QCOMPARE(book.closing(), Money::fromKopecks(500));
    QCOMPARE(CashBook::countsInWords(0, 0), u"ноль приходных и ноль расходных получил. "_s);
}

QTEST_GUILESS_MAIN(TestCashBook)
#include "tst_cashbook.moc"
