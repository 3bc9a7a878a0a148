// Carrying base overpayments into the next month: what is cut, what moves, what is kept, and
// that balances stay as they were.
#include "accounting/balances.h"
#include "accounting/carryforward.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
// Fixed at 20 July 2011; interactiveAsksForTheMonth passes July as the current period but chooses
// March.
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(10, 0)));

// Asks to stop after a number of clients.
class CancellingProgress : public Progress {
public:
    explicit CancellingProgress(int after) : m_after(after) {}
    void setText(const QString& text) override { texts << text; }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    // With an argument of 1 this turns true after the first setText(). The cancel test shows
    // client 1 was still finished before the stop took effect.
    bool cancelRequested() const override { return int(texts.size()) >= m_after; }
    QStringList texts;

private:
    int m_after;
};

// "God Mes OsPl/DopPl/Ostatok Dat NumPl PorPl nazno Polpl" of every payment of a client, entered
// first first.
QStringList payments(Database& db, int client)
{
    // Ordering by cluch gives entry order. An empty nazno leaves two spaces between PorPl and
    // Polpl, as in the expected rows "Касса  Мария".
    QSqlQuery q = db.query(u"SELECT God, Mes, OsPl, DopPl, Ostatok, Dat, NumPl, PorPl, nazno, Polpl FROM Oplata "
                           "WHERE Num = ? ORDER BY cluch"_s,
                           {client});
    QStringList out;
    while (q.next())
        out << u"%1 %2 %3/%4/%5 %6 %7 %8 %9 %10"_s.arg(q.value(0).toString(), q.value(1).toString(),
                                                     Money::fromDb(q.value(2)).toDisplay(), Money::fromDb(q.value(3)).toDisplay(),
                                                     Money::fromDb(q.value(4)).toDisplay(), q.value(5).toString(),
                                                     q.value(6).toString(), q.value(7).toString(), q.value(8).toString())
                   .arg(q.value(9).toString());
    return out;
}
} // namespace

class TestCarryForward : public QObject {
    Q_OBJECT
private slots:
    void init();
    void carries_data();
    void carries();
    void journalLinesOfACut();
    void movedPaymentKeepsItsUserDefinedColumns();
    void cancelStopsBetweenClients();
    void withoutTheRightNothingChanges();
    void interactiveAsksForTheMonth();

private:
    void pay(int client, int year, const QString& month, const QString& amounts, const QString& purpose = {},
             const QString& operatorName = u"Мария"_s);

    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
};

void TestCarryForward::init()
{
    m_place = std::make_unique<Workplace>();
    // The login name becomes Polpl of every row the run cuts or creates. That is why expected rows
    // show "Оператор" there, while untouched and whole-moved rows keep "Мария".
    m_session = m_place->open(Clock2011);
    m_session->setLogin(u"Оператор"_s, UserRights::all());
    // Full names and addresses are needed because journal lines quote them.
    m_session->db().exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, DatPod, Varopl, pod) "
                         "VALUES (1, 'Иванов', 'Иван', 'Иванович', 'Ленина', '5', '12', '2010-01-01', 1, 1),"
                         " (2, 'Петров', 'Пётр', 'Петрович', 'Мира', '1', '2', '2010-01-01', 1, 1)"_s);
}

void TestCarryForward::pay(int client, int year, const QString& month, const QString& amounts, const QString& purpose,
                           const QString& operatorName)
{
    // Amounts are "base/additional/penalty"; missing parts default to 0. Date, NumPl and PorPl are
    // the same for every payment.
    const QStringList a = amounts.split(u'/');
    m_session->db().exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok, Dat, NumPl, PorPl, nazno, Polpl) "
                         "VALUES (?, ?, ?, ?, ?, ?, '2011-03-05', 'A1', 'Касса', ?, ?)"_s,
                         {client, year, month, a.value(0).toDouble(), a.value(1, u"0"_s).toDouble(),
                          a.value(2, u"0"_s).toDouble(), purpose, operatorName});
}

void TestCarryForward::carries_data()
{
    QTest::addColumn<QString>("charge");     // base of the month's charge; empty: none
    QTest::addColumn<int>("month");
    QTest::addColumn<QStringList>("paid");   // amounts base/additional/penalty, entered first first
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("clientsChanged");
    // The default rest has an empty purpose, hence the double space.
    const auto row = [](const char* period, const char* amounts, const char* rest = "A1 Касса  Мария") {
        return u"%1 %2 2011-03-05 %3"_s.arg(QString::fromUtf8(period), QString::fromUtf8(amounts), QString::fromUtf8(rest));
    };
    // 150 paid against 100 charged gives an excess of 50: the payment is cut to 100 and a new
    // April row holds 50. Both rows carry the operator's login.
    QTest::newRow("150 for 100: 50 into April")
        << u"100"_s << 3 << QStringList{u"150"_s}
        << QStringList{row("2011 Март", "100,00/0,00/0,00", "A1 Касса  Оператор"), row("2011 Апрель", "50,00/0,00/0,00", "A1 Касса  Оператор")}
        << 1;
    // 60 + 70 = 130, so 30 is in excess. Only the last entered payment is cut (70 to 40); the
    // first keeps "Мария".
    QTest::newRow("60 then 70: the last entered is cut to 40")
        << u"100"_s << 3 << QStringList{u"60"_s, u"70"_s}
        << QStringList{row("2011 Март", "60,00/0,00/0,00"), row("2011 Март", "40,00/0,00/0,00", "A1 Касса  Оператор"),
                       row("2011 Апрель", "30,00/0,00/0,00", "A1 Касса  Оператор")}
        << 1;
    // 20 + 110 = 130 is again 30 in excess. The last entered 110 becomes 80 even though the first
    // payment is smaller.
    QTest::newRow("20 then 110: 110 is cut to 80")
        << u"100"_s << 3 << QStringList{u"20"_s, u"110"_s}
        << QStringList{row("2011 Март", "20,00/0,00/0,00"), row("2011 Март", "80,00/0,00/0,00", "A1 Касса  Оператор"),
                       row("2011 Апрель", "30,00/0,00/0,00", "A1 Касса  Оператор")}
        << 1;
    // Without a charge the whole month is excess: each payment moves to April unchanged, keeping
    // its extras, purpose and "Мария".
    QTest::newRow("no charge: every payment moves, with all it held")
        << QString() << 3 << QStringList{u"70/15/2"_s, u"30"_s}
        << QStringList{row("2011 Апрель", "70,00/15,00/2,00", "A1 Касса Ремонт Мария"), row("2011 Апрель", "30,00/0,00/0,00")}
        << 1;
    // 100 + 30 = 130 gives an excess of 30, exactly the last payment. It moves whole with its
    // extras and its own Polpl, and no cut row is made.
    QTest::newRow("a payment moved whole keeps its additional fee and penalty")
        << u"100"_s << 3 << QStringList{u"100"_s, u"30/10/1"_s}
        << QStringList{row("2011 Март", "100,00/0,00/0,00"), row("2011 Апрель", "30,00/10,00/1,00", "A1 Касса Ремонт Мария")}
        << 1;
    // 130 - 100 = 30 moves from December 2011 into January 2012.
    QTest::newRow("December into January")
        << u"100"_s << 12 << QStringList{u"130"_s}
        << QStringList{row("2011 Декабрь", "100,00/0,00/0,00", "A1 Касса  Оператор"),
                       row("2012 Январь", "30,00/0,00/0,00", "A1 Касса  Оператор")}
        << 1;
    // 40 + 60 = 100 does not exceed the charge, so no client counts as changed.
    QTest::newRow("not above the charge: untouched")
        << u"100"_s << 3 << QStringList{u"40/50/5"_s, u"60"_s}
        << QStringList{row("2011 Март", "40,00/50,00/5,00", "A1 Касса Ремонт Мария"), row("2011 Март", "60,00/0,00/0,00")}
        << 0;
    // Only the base is compared: additional and penalty amounts above the charge stay.
    QTest::newRow("extras never compared")
        << u"100"_s << 3 << QStringList{u"100/500/50"_s}
        << QStringList{row("2011 Март", "100,00/500,00/50,00", "A1 Касса Ремонт Мария")} << 0;
}

void TestCarryForward::carries()
{
    QFETCH(QString, charge);
    QFETCH(int, month);
    QFETCH(QStringList, paid);
    QFETCH(QStringList, expected);
    QFETCH(int, clientsChanged);
    // The data rows use only months 3 and 12.
    const QString monthName = month == 12 ? u"Декабрь"_s : u"Март"_s;
    // The charge's Dop of 5 is never compared, matching the base-only rule.
    if (!charge.isEmpty())
        m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop) VALUES (1, 2011, ?, ?, 5)"_s,
                             {monthName, charge.toDouble()});
    for (const QString& p : paid)
        pay(1, 2011, monthName, p, p.contains(u'/') ? u"Ремонт"_s : QString());
    // Another client's month and another month of the client are not touched.
    pay(2, 2011, monthName, u"500"_s);
    // The May payment and May charge of client 1 and the client-2 payment must all survive the
    // March run unchanged.
    pay(1, 2011, u"Май"_s, u"500"_s);
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Май', 100)"_s);
    const Money before = Balances::client(*m_session, 1);

    const CarryForward::Result r = CarryForward::run(*m_session, Progress::none(), {1}, Period{2011, month});
    QStringList rows = payments(m_session->db(), 1);
    // removeOne() proves the May payment is still present exactly once and unchanged. Sorting both
    // lists then makes the comparison independent of the order of the new rows.
    QVERIFY(rows.removeOne(u"2011 Май 500,00/0,00/0,00 2011-03-05 A1 Касса  Мария"_s));
    rows.sort();
    expected.sort();
    QCOMPARE(rows, expected);
    QCOMPARE(r.clientsChanged, clientsChanged);
    QCOMPARE(r.clients, 1);
    // Moving money between months must leave both the computed balance and the stored Dolg as they
    // were.
    QCOMPARE(Balances::client(*m_session, 1), before);
    QCOMPARE(m_session->db().scalar(u"SELECT Dolg FROM VevoR WHERE Numba = 1"_s).toDouble(), before.toDouble());
    QCOMPARE(payments(m_session->db(), 2).size(), 1);
}

void TestCarryForward::journalLinesOfACut()
{
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Март', 100)"_s);
    pay(1, 2011, u"Март"_s, u"60"_s);
    pay(1, 2011, u"Март"_s, u"20"_s);
    pay(1, 2011, u"Март"_s, u"50"_s);
    // S = 30: the 50 entered last is cut to 20 and 30 carried.
    const QStringList before = journalLines(m_session->db());
    // Client 2 has nothing in March, so it adds no journal lines.
    CarryForward::run(*m_session, Progress::none(), {1, 2}, Period{2011, 3});
    const QStringList lines = journalLines(m_session->db()).mid(int(before.size()));
    // A cut writes one change line and one new-payment line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains(u" Изменена оплата Иванов Иван Иванович Ленина 5 12 за Март 2011"_s), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).endsWith(u"Внесена оплата клиента Иванов Иван Иванович Ленина 5 12 за Апрель 2011 "
                                  "Абонентская плата 30,00 Дополнительная плата 0,00 Пеня 0,00"_s),
             qPrintable(lines.at(1)));
    // Unlike the change line, the new-payment line has no space right before "Внесена".
    QVERIFY(!lines.at(1).contains(u" Внесена"_s));
}

void TestCarryForward::movedPaymentKeepsItsUserDefinedColumns()
{
    // Adding custom fields asks questions; a prompter answering Yes lets both additions go through
    // under the administrator login.
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    m_session->setLogin(u"Администратор"_s, UserRights::all());
    try {
        CustomFields::add(*m_session, {u"Oplata"_s, u"Skidka"_s, u"money"_s, true, u"Скидка"_s}, prompter);
        CustomFields::add(*m_session, {u"Oplata"_s, u"Kvit"_s, u"string"_s, false, u"Квитанция"_s}, prompter);
    } catch (const TarvenaError& e) {
        QFAIL(qPrintable(e.message()));
    }
    m_session->setLogin(u"Оператор"_s, UserRights::all());
    pay(1, 2011, u"Март"_s, u"70/15/2"_s, u"Ремонт"_s);
    m_session->db().exec(u"UPDATE Oplata SET Skidka = 7.5, Kvit = 'X1'"_s);
    // With no March charge the payment moves whole, so exactly one row is moved.
    const CarryForward::Result r = CarryForward::run(*m_session, Progress::none(), {1}, Period{2011, 3});
    QCOMPARE(r.moved, 1);
    QSqlQuery q = m_session->db().query(u"SELECT God, Mes, Skidka, Kvit, DopPl, Ostatok, nazno, Polpl FROM Oplata"_s);
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toString(), u"Апрель"_s);
    // Custom columns, extras, purpose and the original Polpl all travel with the moved row.
    QCOMPARE(Money::fromDb(q.value(2)), *Money::parse(u"7,5"_s));
    QCOMPARE(q.value(3).toString(), u"X1"_s);
    QCOMPARE(Money::fromDb(q.value(4)), *Money::parse(u"15"_s));
    QCOMPARE(Money::fromDb(q.value(5)), *Money::parse(u"2"_s));
    QCOMPARE(q.value(6).toString(), u"Ремонт"_s);
    QCOMPARE(q.value(7).toString(), u"Мария"_s);
    // Only one row exists, so the payment was moved rather than copied.
    QVERIFY(!q.next());
}

void TestCarryForward::cancelStopsBetweenClients()
{
    // Both clients are 50 in excess, so each would be changed without the cancel.
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Март', 100), (2, 2011, 'Март', 100)"_s);
    pay(1, 2011, u"Март"_s, u"150"_s);
    pay(2, 2011, u"Март"_s, u"150"_s);
    CancellingProgress progress(1);
    const CarryForward::Result r = CarryForward::run(*m_session, progress, {1, 2}, Period{2011, 3});
    QVERIFY(r.cancelled);
    QCOMPARE(r.clientsChanged, 1);
    // Client 1 has its cut row and its April row; client 2 still has its single payment.
    QCOMPARE(payments(m_session->db(), 1).size(), 2);
    QCOMPARE(payments(m_session->db(), 2).size(), 1);
    // The first text is shown before any client is processed.
    QCOMPARE(progress.texts.value(0), u"Обработано 0 % записей."_s);
}

void TestCarryForward::withoutTheRightNothingChanges()
{
    pay(1, 2011, u"Март"_s, u"150"_s);
    UserRights rights = UserRights::all();
    // The run is refused even though the payment was entered under the same login "Мария", so the
    // right is required for any run.
    rights.set(Right::EditOthersPayments, false);
    m_session->setLogin(u"Мария"_s, rights);
    QVERIFY_THROWS_EXCEPTION(Refusal, CarryForward::run(*m_session, Progress::none(), {1}, Period{2011, 3}));
    ScriptedPrompter prompter;
    prompter.monthAnswer = Period{2011, 3};
    // The interactive path reports the refusal through the prompter and returns no result instead
    // of throwing.
    QCOMPARE(CarryForward::interactive(*m_session, prompter, Progress::none(), {1}, Period{2011, 3}).has_value(), false);
    QCOMPARE(prompter.informed, QStringList{u"Вы не имеете полномочий на изменение оплат, внесенных другими пользователями, "
                                            "обратитесь к администратору программы."_s});
    QCOMPARE(payments(m_session->db(), 1).size(), 1);
}

void TestCarryForward::interactiveAsksForTheMonth()
{
    pay(1, 2011, u"Март"_s, u"150"_s);
    ScriptedPrompter cancelled;
    // A prompter given no month answer behaves as a cancel: only the introduction is shown and
    // nothing changes.
    QCOMPARE(CarryForward::interactive(*m_session, cancelled, Progress::none(), {1}, Period{2011, 3}).has_value(), false);
    QCOMPARE(cancelled.informed, QStringList{CarryForward::introMessage()});
    QCOMPARE(payments(m_session->db(), 1).size(), 1);

    ScriptedPrompter chosen;
    chosen.monthAnswer = Period{2011, 3};
    // The chosen March overrides the July passed in; with no charge, all 150 moves into April.
    const auto r = CarryForward::interactive(*m_session, chosen, Progress::none(), {1}, Period{2011, 7});
    QVERIFY(r.has_value());
    QCOMPARE(r->moved, 1);
    QCOMPARE(payments(m_session->db(), 1), QStringList{u"2011 Апрель 150,00/0,00/0,00 2011-03-05 A1 Касса  Мария"_s});
}

QTEST_GUILESS_MAIN(TestCarryForward)
#include "tst_carryforward.moc"
