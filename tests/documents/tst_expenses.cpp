// Expense orders on a real database file: the right, the values refused before anything is
// written, the stored row, the journal, the settings of the next order and the undo of a deletion.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentkeys.h"
#include "documents/expenses.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Everything an expense call may touch: the rows, the journal and the settings of this computer.
QStringList state(Database& db, const QString& home)
{
    // Collects the expense rows in key order and the journal events in date order, so a
    // before/after comparison catches any write.
    QStringList rows =
        TestSupport::tableRows(db, {u"SELECT * FROM rashod ORDER BY Kluchob"_s, u"SELECT sob FROM wint ORDER BY dat"_s});
    // The settings file is compared as well, because the proposal for the next order is kept
    // there.
    rows << QString::fromUtf8(readFile(home + u"Tarvena.ini"_s));
    return rows;
}

// The account, recipient and note are fixed. The default date is one day before the session clock.
ExpenseDraft draft(const QString& number, const QString& amount, QDate date = QDate(2012, 3, 5))
{
    return {number, u"71.1"_s, u"Сидоров С.С."_s, amount, u"на кабель"_s, date};
}

// All rights with exactly one switched off.
UserRights allBut(Right r)
{
    UserRights rights = UserRights::all();
    rights.set(r, false);
    return rights;
}

} // namespace

class TestExpenses : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addStoresRowJournalAndNextProposal();
    void changeKeepsNextNumber();
    void badValuesRefusedBeforeWriting_data();
    void badValuesRefusedBeforeWriting();
    void withoutRightNothingIsWritten_data();
    void withoutRightNothingIsWritten();
    void deleteAsksTakesUndoAndJournals();
    void changeOfARowDeletedElsewhere();
    void listOrdersByEveryColumn();

private:
    // Each session has the fixed clock, keeps its journal in the database where journalLines reads
    // it, and is logged in as the user whose name appears in the stored rows and journal lines.
    std::unique_ptr<DatabaseSession> open(const UserRights& r = UserRights::all())
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        s->setLogin(u"Кассир"_s, r);
        return s;
    }
    std::unique_ptr<Workplace> m_place;
    // The changedAt value checked later, 2012-03-06 11:15:00.000, comes from this clock, not from
    // the order's date.
    FixedClock m_clock{QDateTime(QDate(2012, 3, 6), QTime(11, 15))};
};

void TestExpenses::init()
{
    m_place = std::make_unique<Workplace>();
    // An empty settings file makes a fresh computer, so the first proposal is number 1 with no
    // account or recipient.
    writeFile(m_place->home() + u"Tarvena.ini"_s, QByteArray());
}

void TestExpenses::cleanup() { m_place.reset(); }

void TestExpenses::addStoresRowJournalAndNextProposal()
{
    auto s = open();
    Database& db = s->db();
    // A fresh computer proposes number 1 and nothing else.
    const ExpenseProposal first = Expenses::proposal(m_place->home());
    QCOMPARE(first.number, u"1"_s);
    QVERIFY(first.account.isEmpty() && first.recipient.isEmpty());

    // The amount is typed with a decimal comma: 12,5 becomes 1250 kopecks. The returned key is
    // used to read the row back.
    const qint64 key = Expenses::add(*s, draft(u"41"_s, u"12,5"_s));
    const std::optional<ExpenseOrder> o = Expenses::find(db, key);
    QVERIFY(o);
    QCOMPARE(o->number, 41);
    QCOMPARE(o->amount, Money::fromKopecks(1250));
    QCOMPARE(o->date, QDate(2012, 3, 5));
    QCOMPARE(o->user, u"Кассир"_s);
    QCOMPARE(o->changedAt, u"2012-03-06 11:15:00.000"_s);
    QCOMPARE(o->note, u"на кабель"_s);
    // The journal line shows the amount with two decimals (12,50) and the date as dd.MM.yyyy.
    QCOMPARE(journalLines(db).last(),
             u"Добавлен или изменен расходный ордер 41 71.1 12,50 Сидоров С.С. 05.03.2012 на кабель  Кассир"_s);
    QVERIFY(s->flags().dataChanged);

    // The next proposal is the last added number plus one (41 gives 42), with the account and
    // recipient of that order.
    const ExpenseProposal next = Expenses::proposal(m_place->home());
    QCOMPARE(next.number, u"42"_s);
    QCOMPARE(next.account, u"71.1"_s);
    QCOMPARE(next.recipient, u"Сидоров С.С."_s);

    // An empty amount is an order of nothing, not a refusal.
    const qint64 empty = Expenses::add(*s, draft(u"42"_s, QString()));
    QCOMPARE(Expenses::find(db, empty)->amount, Money());
    // Even an order of nothing moves the proposal on: 42 gives 43.
    QCOMPARE(Expenses::proposal(m_place->home()).number, u"43"_s);
}

void TestExpenses::changeKeepsNextNumber()
{
    auto s = open();
    const qint64 key = Expenses::add(*s, draft(u"7"_s, u"100"_s));
    ExpenseDraft d = draft(u"3"_s, u"99,99"_s);
    d.account = u"50.2"_s;
    d.recipient = u"Петров"_s;
    // The change sets number 3 on the row first added as 7.
    Expenses::change(*s, key, d);
    const ExpenseOrder o = *Expenses::find(s->db(), key);
    QCOMPARE(o.number, 3);
    QCOMPARE(o.amount, Money::fromKopecks(9999));
    const ExpenseProposal p = Expenses::proposal(m_place->home());
    // The account and recipient are taken from the change, while the number still follows the add:
    // 7 gives 8.
    QCOMPARE(p.number, u"8"_s); // from the add, not from the change
    QCOMPARE(p.account, u"50.2"_s);
    QCOMPARE(p.recipient, u"Петров"_s);
    // One line from the add and one from the change.
    QCOMPARE(journalLines(s->db()).size(), 2);
    QVERIFY(journalLines(s->db()).last().startsWith(u"Добавлен или изменен расходный ордер 3 50.2 99,99 Петров"_s));
}

void TestExpenses::badValuesRefusedBeforeWriting_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("message");
    const QDate day(2012, 3, 5);
    // Each row must be refused with exactly this message by both add and change.
    QTest::newRow("fractional number") << u"1.5"_s << u"10"_s << day << Expenses::badNumberMessage(u"1.5"_s);
    QTest::newRow("empty number") << QString() << u"10"_s << day << Expenses::badNumberMessage(QString());
    QTest::newRow("negative number") << u"-3"_s << u"10"_s << day << Expenses::badNumberMessage(u"-3"_s);
    QTest::newRow("letters as amount") << u"1"_s << u"abc"_s << day << Expenses::badAmountMessage(u"abc"_s);
    QTest::newRow("negative amount") << u"1"_s << u"-5"_s << day << Expenses::negativeAmountMessage();
    // 1,005 has a fraction of a kopeck, so it is refused as a bad amount rather than rounded.
    QTest::newRow("fraction of a kopeck") << u"1"_s << u"1,005"_s << day << Expenses::badAmountMessage(u"1,005"_s);
    // 31.02 reaches the core as no date at all.
    QTest::newRow("31 February") << u"1"_s << u"10"_s << QDate(2012, 2, 31) << Expenses::badDateMessage();
}

void TestExpenses::badValuesRefusedBeforeWriting()
{
    QFETCH(QString, number);
    QFETCH(QString, amount);
    QFETCH(QDate, date);
    QFETCH(QString, message);
    auto s = open();
    // A valid order exists first, so change has a target and the state has a row to keep.
    const qint64 key = Expenses::add(*s, draft(u"5"_s, u"1"_s));
    const QStringList before = state(s->db(), m_place->home());
    try {
        Expenses::add(*s, draft(number, amount, date));
        QFAIL("add stored a bad order");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    try {
        Expenses::change(*s, key, draft(number, amount, date));
        QFAIL("change stored a bad order");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    // A refusal must leave the rows, the journal and the settings file byte for byte as they were.
    QCOMPARE(state(s->db(), m_place->home()), before);
}

void TestExpenses::withoutRightNothingIsWritten_data()
{
    QTest::addColumn<int>("what");
    QTest::newRow("add") << 0;
    QTest::newRow("change") << 1;
    QTest::newRow("delete") << 2;
}

void TestExpenses::withoutRightNothingIsWritten()
{
    QFETCH(int, what);
    qint64 key = 0;
    {
        auto admin = open();
        key = Expenses::add(*admin, draft(u"5"_s, u"1"_s));
    }
    auto s = open(allBut(Right::EditExpenses));
    const QStringList before = state(s->db(), m_place->home());
    ScriptedPrompter yes(Prompter::Answer::Yes);
    try {
        if (what == 0)
            Expenses::add(*s, draft(u"6"_s, u"2"_s));
        else if (what == 1)
            Expenses::change(*s, key, draft(u"6"_s, u"2"_s));
        else
            Expenses::remove(*s, yes, key);
        QFAIL("stored without the right");
    } catch (const Refusal& e) {
        // Deleting is refused with its own wording, which differs from that of add and change.
        QCOMPARE(e.message(), what == 2 ? u"Вы не имеете полномочий на изменение таблицы расходов, обратитесь к "
                                          "администратору программы."_s
                                        : u"Вы не имеете полномочий на изменение таблицы Расходных ордеров, обратитесь "
                                          "к администратору программы."_s);
    }
    // Without the right, remove refuses before asking for confirmation.
    QVERIFY(yes.asked.isEmpty());
    QCOMPARE(state(s->db(), m_place->home()), before);
}

void TestExpenses::deleteAsksTakesUndoAndJournals()
{
    auto s = open();
    Database& db = s->db();
    const qint64 key = Expenses::add(*s, draft(u"9"_s, u"300"_s));
    // Undo is switched on only after the add, so the canUndo check below depends on remove alone.
    s->flags().undoEnabled = true;

    ScriptedPrompter no(Prompter::Answer::No);
    QVERIFY(!Expenses::remove(*s, no, key));
    QCOMPARE(no.asked, QStringList{u"Вы точно хотите удалить расходный ордер?"_s});
    QVERIFY(Expenses::find(db, key));
    // Answering No deletes nothing and takes no undo snapshot.
    QVERIFY(!Undo::canUndo(*s));

    ScriptedPrompter yes(Prompter::Answer::Yes);
    QVERIFY(Expenses::remove(*s, yes, key));
    QVERIFY(!Expenses::find(db, key));
    QCOMPARE(journalLines(db).last(), u"Удален расходный ордер 9 71.1 300,00 Сидоров С.С. 05.03.2012 на кабель  Кассир"_s);
    // The undo hint names the deleted order by its number.
    QCOMPARE(Undo::hint(*s), u"Удаление  заявки расходного ордера 9"_s);

    // The snapshot was taken before the row went: undo brings it back.
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QVERIFY(Expenses::find(db, key));
}

// A change to a row that another session has deleted must be refused with goneMessage, write
// nothing, and not bring the row back.
void TestExpenses::changeOfARowDeletedElsewhere()
{
    auto s = open();
    const qint64 key = Expenses::add(*s, draft(u"9"_s, u"300"_s));
    {
        auto other = open();
        ScriptedPrompter yes(Prompter::Answer::Yes);
        Expenses::remove(*other, yes, key);
    }
    const QStringList before = state(s->db(), m_place->home());
    try {
        Expenses::change(*s, key, draft(u"10"_s, u"1"_s));
        QFAIL("changed a deleted row");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), Expenses::goneMessage());
    }
    QCOMPARE(state(s->db(), m_place->home()), before);
    QCOMPARE(s->db().scalar(u"SELECT COUNT(*) FROM rashod"_s).toInt(), 0);
}

void TestExpenses::listOrdersByEveryColumn()
{
    auto s = open();
    // The number, account, recipient, amount and date each sort these three orders differently, so
    // every column's order is visible in the result.
    Expenses::add(*s, {u"2"_s, u"b"_s, u"Яковлев"_s, u"5"_s, {}, QDate(2012, 1, 3)});
    Expenses::add(*s, {u"10"_s, u"a"_s, u"Борисов"_s, u"40"_s, {}, QDate(2012, 1, 1)});
    Expenses::add(*s, {u"1"_s, u"c"_s, u"Анисимов"_s, u"300"_s, {}, QDate(2012, 1, 2)});
    auto numbers = [&](Expenses::Column c, bool descending) {
        QList<qint64> out;
        for (const ExpenseOrder& o : Expenses::list(s->db(), c, descending))
            out << o.number;
        return out;
    };
    QCOMPARE(numbers(Expenses::Column::Number, false), (QList<qint64>{1, 2, 10})); // numbers, not texts
    QCOMPARE(numbers(Expenses::Column::Number, true), (QList<qint64>{10, 2, 1}));
    // The amounts 5, 40 and 300 sort as numbers, giving 2, 10, 1. As texts, 300 would come before
    // 40 and 5.
    QCOMPARE(numbers(Expenses::Column::Amount, false), (QList<qint64>{2, 10, 1}));
    // The accounts a, b and c give the numbers 10, 2, 1.
    QCOMPARE(numbers(Expenses::Column::Account, false), (QList<qint64>{10, 2, 1}));
    // Descending by recipient: Яковлев, Борисов, Анисимов.
    QCOMPARE(numbers(Expenses::Column::Recipient, true), (QList<qint64>{2, 10, 1}));
    // The dates 1, 2 and 3 January belong to orders 10, 1 and 2.
    QCOMPARE(numbers(Expenses::Column::Date, false), (QList<qint64>{10, 1, 2}));
}

QTEST_GUILESS_MAIN(TestExpenses)
#include "tst_expenses.moc"
