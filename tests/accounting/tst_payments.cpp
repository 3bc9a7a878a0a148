// Storing, changing and deleting payments on a real database file: the rows written, the rights
// by the row's operator, the journal lines, the stored balance and the running series.
#include "accounting/payments.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Converts from Latin-1, so the amounts given here are plain ASCII text such as "0,5" or "-5".
Money rub(const char* text) { return *Money::parse(QString::fromLatin1(text)); }

// Gives every client the same first name, patronymic and address Мира 1 2, which is why journal
// lines read "… Пётр Ильич Мира 1 2". Returns the new row id.
int addClient(Database& db, const QString& surname)
{
    db.exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, Varopl, DatPod) "
            "VALUES (?, 'Пётр', 'Ильич', 'Мира', '1', '2', 1, '2020-01-01')"_s,
            {surname});
    return db.scalar(u"SELECT last_insert_rowid()"_s).toInt();
}

// Displayed Dolg works out to payments minus charges: 150 charged and 100 + 0,5 paid give
// "-49,50".
QString balance(Database& db, int client)
{
    return Money::fromDb(db.scalar(u"SELECT Dolg FROM VevoR WHERE Numba = ?"_s, {client})).toDisplay();
}

// Payments, balances and journal: everything a payment call may touch.
QStringList state(Database& db)
{
    // Each query is ordered by key, so two snapshots are equal only if no payment, balance,
    // journal line or charge changed in between.
    return TestSupport::tableRows(db, {u"SELECT * FROM Oplata ORDER BY cluch"_s, u"SELECT Numba, Dolg FROM VevoR ORDER BY Numba"_s,
                                       u"SELECT sob FROM wint ORDER BY dat"_s, u"SELECT * FROM Nach ORDER BY kluch"_s});
}

// Base and extra stay unset when passed null, while penalty defaults to "0" and is set in every
// case. A null extra is stored as NULL in DopPl.
PaymentEntry entry(int client, const char* base, const char* extra = nullptr, const char* penalty = "0")
{
    PaymentEntry e;
    e.client = client;
    e.period = Period{2011, 1};
    e.date = QDate(2011, 2, 11);
    if (base)
        e.base = rub(base);
    if (extra)
        e.extra = rub(extra);
    e.penalty = rub(penalty);
    e.document = u"17"_s;
    e.way = u"Касса"_s;
    e.purpose = u"Ремонт"_s;
    return e;
}

// Starts from no rights and switches on only the listed ones, so each case states exactly what the
// user holds.
UserRights rights(std::initializer_list<Right> list)
{
    UserRights r = UserRights::none();
    for (Right right : list)
        r.set(right, true);
    return r;
}

} // namespace

class TestPayments : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void storeWritesRowJournalAndBalance();
    void storeRefused_data();
    void storeRefused();
    void changeAndDeleteByOperator_data();
    void changeAndDeleteByOperator();
    void changeWritesOldValuesAndNewOperator();
    void changeRefusedKeepsTheRow_data();
    void changeRefusedKeepsTheRow();
    void deleteTakesRowOffTheSeries();
    void insideACallersTransaction();

private:
    // Logs in only when a user name is given, with all rights unless told otherwise.
    std::unique_ptr<DatabaseSession> open(const QString& user = {}, const UserRights& r = UserRights::all())
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        if (!user.isEmpty())
            s->setLogin(user, r);
        return s;
    }
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{QDateTime(QDate(2011, 2, 11), QTime(10, 30))};
    int m_client = 0;
};

void TestPayments::init()
{
    m_place = std::make_unique<Workplace>();
    auto db = Database::open(m_place->databasePath());
    db->exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    m_client = addClient(*db, u"Петров"_s);
}

void TestPayments::cleanup() { m_place.reset(); }

// The caption "Абонентка" written to the home folder's stolb.ini appears in the journal line. A
// missing extra is stored as NULL and printed as "Доп плата" with no amount. The balance is 100 +
// 0,5 paid against 150 charged.
void TestPayments::storeWritesRowJournalAndBalance()
{
    auto s = open(u"Кассир"_s);
    Database& db = s->db();
    db.exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2011, 'Январь', 150)"_s, {m_client});
    // Captions of new payments come from the program folder's stolb.ini.
    IniFile(m_place->home() + u"stolb.ini"_s).writeString(u"kolon"_s, u"abon"_s, u"Абонентка"_s);

    const qint64 key = Payments::store(*s, entry(m_client, "100", nullptr, "0,5"));
    QVERIFY(key > 0);
    QSqlQuery q = db.query(u"SELECT Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, nazno, Polpl, VTPL "
                           "FROM Oplata WHERE cluch = ?"_s,
                           {key});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), m_client);
    QCOMPARE(q.value(1).toInt(), 2011);
    QCOMPARE(q.value(2).toString(), u"Январь"_s);
    QCOMPARE(q.value(3).toString(), u"2011-02-11"_s);
    QCOMPARE(Money::fromDb(q.value(4)), rub("100"));
    QVERIFY(q.value(5).isNull()); // an empty field stays empty
    QCOMPARE(Money::fromDb(q.value(6)), rub("0,5"));
    QCOMPARE(q.value(7).toString(), u"17"_s);
    QCOMPARE(q.value(8).toString(), u"Касса"_s);
    QCOMPARE(q.value(9).toString(), u"Ремонт"_s);
    QCOMPARE(q.value(10).toString(), u"Кассир"_s);
    // VTPL records the session clock's time to the millisecond, not the payment date.
    QCOMPARE(q.value(11).toString(), u"2011-02-11 10:30:00.000"_s);
    QCOMPARE(journalLines(db).last(), u" Внесена оплата клиента Петров Пётр Ильич Мира 1 2 за Январь 2011 Абонентка 100,00 "
                                      "Доп плата  Пеня 0,50"_s);
    QCOMPARE(balance(db, m_client), u"-49,50"_s);
    QVERIFY(s->flags().dataChanged);

    // find() reads back by key and gives nothing for a key with no row.
    const std::optional<PaymentRow> row = Payments::find(db, key);
    QVERIFY(row);
    QCOMPARE(row->base, rub("100"));
    QCOMPARE(row->operatorName, u"Кассир"_s);
    QVERIFY(!Payments::find(db, key + 1));
}

void TestPayments::storeRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("no right") << u"right"_s
                              << u"Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы."_s;
    QTest::newRow("no date") << u"date"_s << u"Введите дату платежа."_s;
    QTest::newRow("year 1899") << u"year"_s << u"Значения года или месяца определены неверно."_s;
    QTest::newRow("no month") << u"month"_s << u"Значения года или месяца определены неверно."_s;
    QTest::newRow("negative") << u"negative"_s << u"Сумма оплаты не может быть отрицательной."_s;
    QTest::newRow("document too long") << u"document"_s << u"Поле \"Платёжный документ\" длиннее 10 знаков."_s;
    QTest::newRow("client deleted meanwhile")
        << u"deleted"_s
        << u"Клиента с номером 1 нет в базе: возможно, его удалили на другом рабочем месте. Оплата не сохранена."_s;
    QTest::newRow("no such column") << u"column"_s << u"В таблице оплат нет поля \"Скидка\"."_s;
}

// The "right" case logs in with only the two edit rights, lacking the right to enter. The document
// has 11 characters against the limit of 10. "Скидка" is a column the payment table does not have.
// After each refusal, all four tables must match the snapshot.
void TestPayments::storeRefused()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    auto s = what == u"right" ? open(u"Гость"_s, rights({Right::EditOwnPayments, Right::EditOthersPayments}))
                              : open(u"Кассир"_s);
    Database& db = s->db();
    PaymentEntry e = entry(m_client, "100");
    if (what == u"date")
        e.date = QDate();
    else if (what == u"year")
        e.period.year = 1899;
    else if (what == u"month")
        e.period.month = 0;
    else if (what == u"negative")
        e.extra = rub("-5");
    else if (what == u"document")
        e.document = u"12345678901"_s;
    else if (what == u"deleted")
        Database::open(m_place->databasePath())->exec(u"DELETE FROM VevoR"_s);
    else if (what == u"column")
        e.custom.insert(u"Скидка"_s, u"5"_s);
    const QStringList before = state(db);
    try {
        Payments::store(*s, e);
        QFAIL("stored");
    } catch (const Refusal& r) {
        QCOMPARE(r.message(), message);
    }
    QCOMPARE(state(db), before);
}

// The two rights are checked against the row's operator: the own right covers only rows entered by
// the same user, and the others' right only rows entered by someone else; neither stands in for
// the other.
void TestPayments::changeAndDeleteByOperator_data()
{
    QTest::addColumn<QString>("enteredBy");
    QTest::addColumn<bool>("own");    // zu2
    QTest::addColumn<bool>("others"); // zu3
    QTest::addColumn<bool>("allowed");
    QTest::newRow("own row, own right") << u"Кассир"_s << true << false << true;
    QTest::newRow("other's row, own right only") << u"Иванова"_s << true << false << false;
    QTest::newRow("other's row, others' right") << u"Иванова"_s << false << true << true;
    QTest::newRow("own row, others' right only") << u"Кассир"_s << false << true << false;
}

// The writer session stores two rows, 100 and 5, and is closed at the end of the block before the
// checking user opens.
void TestPayments::changeAndDeleteByOperator()
{
    QFETCH(QString, enteredBy);
    QFETCH(bool, own);
    QFETCH(bool, others);
    QFETCH(bool, allowed);
    qint64 key = 0, other = 0;
    {
        auto writer = open(enteredBy);
        key = Payments::store(*writer, entry(m_client, "100"));
        other = Payments::store(*writer, entry(m_client, "5"));
    }
    UserRights r = rights({Right::EnterPayments});
    r.set(Right::EditOwnPayments, own);
    r.set(Right::EditOthersPayments, others);
    auto s = open(u"Кассир"_s, r);
    Database& db = s->db();
    const QStringList before = state(db);

    // Changing 100 to 120 brings the balance to 120 + 5 = 125, with no charge. Removing the 5 then
    // leaves 120.
    PaymentEntry changed = entry(m_client, "120");
    try {
        Payments::change(*s, key, changed);
        QVERIFY(allowed);
        // The row now counts as the user's who changed it.
        QCOMPARE(db.scalar(u"SELECT Polpl FROM Oplata WHERE cluch = ?"_s, {key}).toString(), u"Кассир"_s);
        QCOMPARE(balance(db, m_client), u"125,00"_s);
    } catch (const Refusal& e) {
        QVERIFY(!allowed);
        QCOMPARE(e.message(), u"Вы не имеете полномочий на изменение оплаты, обратитесь к администратору программы."_s);
        QCOMPARE(state(db), before);
    }

    // The second row is still the writer's.
    const QStringList beforeDelete = state(db);
    try {
        Payments::remove(*s, other);
        QVERIFY(allowed);
        QCOMPARE(db.scalar(u"SELECT count(*) FROM Oplata WHERE cluch = ?"_s, {other}).toInt(), 0);
        QCOMPARE(balance(db, m_client), u"120,00"_s);
    } catch (const Refusal& e) {
        QVERIFY(!allowed);
        QCOMPARE(e.message(), u"Вы не имеете полномочий на удаление оплаты, обратитесь к администратору программы."_s);
        QCOMPARE(state(db), beforeDelete);
    }
}

// The change moves the row to another client, month and date. The journal line describes the old
// values, and the extra caption comes from the database folder's Tarvena.ini. The base caption
// keeps "Абонентская плата" despite stolb.ini. The undo hint names the new period and client.
void TestPayments::changeWritesOldValuesAndNewOperator()
{
    qint64 key = 0;
    {
        auto writer = open(u"Иванова"_s);
        key = Payments::store(*writer, entry(m_client, "100", "20", "1"));
    }
    // Corrections take their captions from the database folder's Tarvena.ini, not from stolb.ini.
    IniFile(m_place->folder() + u"Tarvena.ini"_s).writeString(u"kolon"_s, u"dop"_s, u"Доп. услуги"_s);
    IniFile(m_place->home() + u"stolb.ini"_s).writeString(u"kolon"_s, u"abon"_s, u"НеТо"_s);
    m_clock.set(QDateTime(QDate(2011, 3, 1), QTime(9, 0)));
    auto s = open(u"Кассир"_s);
    Database& db = s->db();
    const int second = addClient(db, u"Орлов"_s);
    PaymentEntry e = entry(second, "90");
    e.period = Period{2011, 2};
    e.date = QDate(2011, 2, 28);
    // Unlike store(), change() writes an empty extra as 0, not NULL.
    e.extra.reset(); // an empty additional amount becomes 0
    s->flags().undoEnabled = true;
    Payments::change(*s, key, e);
    QCOMPARE(Undo::hint(*s), u"Изменение оплаты за Февраль 2011 клиента Орлов"_s);

    QCOMPARE(journalLines(db).last(), u" Изменена оплата Петров Пётр Ильич Мира 1 2 за Январь 2011 Абонентская плата 100,00 "
                                      "Доп. услуги 20,00 Пеня 1,00"_s);
    QSqlQuery q = db.query(u"SELECT Num, Mes, God, Dat, OsPl, DopPl, Polpl, VTPL FROM Oplata WHERE cluch = ?"_s, {key});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), second);
    QCOMPARE(q.value(1).toString(), u"Февраль"_s);
    QCOMPARE(q.value(2).toInt(), 2011);
    QCOMPARE(q.value(3).toString(), u"2011-02-28"_s);
    QCOMPARE(Money::fromDb(q.value(4)), rub("90"));
    QVERIFY(!q.value(5).isNull());
    QCOMPARE(Money::fromDb(q.value(5)), Money{});
    QCOMPARE(q.value(6).toString(), u"Кассир"_s);
    QCOMPARE(q.value(7).toString(), u"2011-03-01 09:00:00.000"_s);
    // Both clients' balances follow the row.
    QCOMPARE(balance(db, m_client), u"0,00"_s);
    QCOMPARE(balance(db, second), u"90,00"_s);

    // The delete line names the client the row now belongs to, its new amounts and the operator
    // who last changed it.
    Payments::remove(*s, key);
    QCOMPARE(Undo::hint(*s), u"Удаление оплаты за Февраль 2011 клиентом Орлов"_s);
    QCOMPARE(journalLines(db).last(), u"Удалена оплата Орлов Пётр Ильич Мира 1 2 за Февраль 2011 Абонентская плата 90,00 "
                                      "Доп. услуги 0,00 Пеня 0,00 Оператор Кассир"_s);
    QCOMPARE(balance(db, second), u"0,00"_s);
}

void TestPayments::changeRefusedKeepsTheRow_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    const QString missing = u"Запись об оплате должна содержать дату оплаты, месяц и год, в противном случае, необходимо "
                            "удалить эту запись!"_s;
    QTest::newRow("no date") << u"date"_s << missing;
    QTest::newRow("no month") << u"month"_s << missing;
    QTest::newRow("no year") << u"year"_s << missing;
    QTest::newRow("year out of range") << u"range"_s << u"Значения года или месяца определены неверно."_s;
    QTest::newRow("row deleted elsewhere")
        << u"gone"_s << u"Оплата не найдена в базе: возможно, её удалили на другом рабочем месте. Ничего не изменено."_s;
}

// The "gone" case deletes all payments through another connection after the row was stored, so
// change() finds no row by the key.
void TestPayments::changeRefusedKeepsTheRow()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    auto s = open(u"Кассир"_s);
    Database& db = s->db();
    const qint64 key = Payments::store(*s, entry(m_client, "100"));
    PaymentEntry e = entry(m_client, "70");
    if (what == u"date")
        e.date = QDate();
    else if (what == u"month")
        e.period.month = 0;
    else if (what == u"year")
        e.period.year = 0;
    else if (what == u"range")
        e.period.year = 2101;
    else
        Database::open(m_place->databasePath())->exec(u"DELETE FROM Oplata"_s);
    const QStringList before = state(db);
    try {
        Payments::change(*s, key, e);
        QFAIL("changed");
    } catch (const Refusal& r) {
        QCOMPARE(r.message(), message);
    }
    QCOMPARE(state(db), before);
}

// The series is built by hand, with begin, add and count for each payment. Removing the first
// payment with options.series takes its 100 + 20 and its period text off, leaving the second
// payment's 50, one key and one period.
void TestPayments::deleteTakesRowOffTheSeries()
{
    auto s = open(u"Кассир"_s);
    Database& db = s->db();
    PaymentSeries series;
    const PaymentEntry first = entry(m_client, "100", "20");
    const qint64 a = Payments::store(*s, first);
    series.begin(m_client, rub("120"));
    series.add(MonthAmounts{rub("100"), rub("20"), {}, {}}, first.period, first.purpose);
    series.count(a);
    PaymentEntry second = entry(m_client, "50");
    second.period = Period{2011, 2};
    second.purpose.clear();
    const qint64 b = Payments::store(*s, second);
    series.begin(m_client, rub("170"));
    series.add(MonthAmounts{rub("50"), {}, {}, {}}, second.period, second.purpose);
    series.count(b);
    QCOMPARE(series.periods(), u" Январь 2011 Ремонт, Февраль 2011, "_s);

    Payments::Options options;
    options.series = &series;
    Payments::remove(*s, a, options);
    QCOMPARE(series.total(), rub("50"));
    QCOMPARE(series.accumulated().base, rub("50"));
    QCOMPARE(series.accumulated().extra, Money{});
    QCOMPARE(series.periods(), u" Февраль 2011, "_s);
    QCOMPARE(series.count(), 1);
    QCOMPARE(series.keys(), QList<qint64>{b});

    // A payment of another client leaves the series alone.
    const int other = addClient(db, u"Орлов"_s);
    const qint64 c = Payments::store(*s, entry(other, "30"));
    Payments::remove(*s, c, options);
    QCOMPARE(series.total(), rub("50"));
    QCOMPARE(series.count(), 1);
}

// Store and change run inside a transaction the caller opened. A refused step throws without
// undoing the earlier row, which still counts 1 inside the transaction.
void TestPayments::insideACallersTransaction()
{
    auto s = open(u"Кассир"_s);
    Database& db = s->db();
    const QStringList before = state(db);
    {
        Transaction tx(db, u"bulk"_s);
        const qint64 key = Payments::store(*s, entry(m_client, "100"));
        Payments::change(*s, key, entry(m_client, "80"));
        QCOMPARE(balance(db, m_client), u"80,00"_s);
        // A refused step leaves the steps before it in the caller's transaction.
        QVERIFY_THROWS_EXCEPTION(Refusal, Payments::store(*s, entry(m_client, "-1")));
        QCOMPARE(db.scalar(u"SELECT count(*) FROM Oplata"_s).toInt(), 1);
    } // rolled back by the caller: nothing of it stays
    QCOMPARE(state(db), before);
}

QTEST_GUILESS_MAIN(TestPayments)
#include "tst_payments.moc"
