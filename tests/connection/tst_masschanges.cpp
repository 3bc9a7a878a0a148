// Rewriting one column of many clients at once: which clients a change reaches, the values it
// stores as typed, its refusals, the journal line and the undo snapshot.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/masschanges.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Today is the date of the fixed clock (10:00 on it, below), so every date this test writes or
// expects is the same on any day it runs.
const QDate Today(2026, 5, 15);

// Returns one VevoR column as strings in Numba order; the name is pasted into the SQL text, so
// only column names written in this test are passed.
QStringList column(Database& db, const QString& name)
{
    QStringList out;
    QSqlQuery q = db.query(u"SELECT "_s + name + u" FROM VevoR ORDER BY Numba"_s);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

// Returns the five VevoR columns the changes write, then the sob column of wint by dat, as one
// list; comparing it before and after a refused change shows that no row of either table was
// written.
QStringList everything(Database& db)
{
    QStringList out;
    for (const QString& c : {u"Ulitca"_s, u"Gorod"_s, u"kvartal"_s, u"Varopl"_s, u"DatPod"_s})
        out << column(db, c);
    QSqlQuery q = db.query(u"SELECT sob FROM wint ORDER BY dat"_s);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestMassChanges : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Dropping the Workplace after each test leaves the next init to build a fresh one, so rows
    // changed in one data row never reach another.
    void cleanup() { m_place.reset(); }
    void changes_data();
    void changes();
    void refusals_data();
    void refusals();
    void undoTakesTheChangeBack();

private:
    // Every test gets its session here, with the fixed clock and journalToFile off, before any
    // change is made.
    std::unique_ptr<DatabaseSession> open()
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        return s;
    }
    std::unique_ptr<Workplace> m_place;
    FixedClock m_clock{QDateTime(Today, QTime(10, 0))};
};

void TestMassChanges::init()
{
    m_place = std::make_unique<Workplace>();
    auto db = Database::open(m_place->databasePath());
    // The four clients each test one matching rule: "Мира" and "мира" differ only in letter case,
    // "Ми%" holds a LIKE wildcard, and the fourth holds a quote, an ampersand and angle brackets;
    // blocks "1" and "1а" test an exact match against a prefix, and client 3's block is empty.
    const struct {
        const char* street;
        const char* branch;
        const char* block;
        int variant;
        const char* connected;
    } clients[] = {{"Мира", "Центр", "1", 1, "2026-03-01"},
                   {"мира", "Центр", "1а", 1, "2026-03-05"},
                   {"Ми%", "Юг", "", 2, "2026-03-10"},
                   {"O'Neil & <Co>", "Юг", "1", 2, "2026-02-28"}};
    for (const auto& c : clients)
        db->exec(u"INSERT INTO VevoR (Familie, Ulitca, Gorod, kvartal, Varopl, DatPod) VALUES ('Иванов', ?, ?, ?, ?, ?)"_s,
                 {QString::fromUtf8(c.street), QString::fromUtf8(c.branch), QString::fromUtf8(c.block), c.variant,
                  QString::fromLatin1(c.connected)});
    // Tariffs 1, 2 and 3 exist, so replacing with 3 can succeed while 9 is refused as absent from
    // tarif.
    for (int variant : {1, 2, 3})
        db->exec(u"INSERT INTO tarif (Num, abplata) VALUES (?, 150)"_s, {variant});
}

using Change = std::function<int(DatabaseSession&)>;
// Registering the std::function type lets a QTest data column carry the change to run.
Q_DECLARE_METATYPE(Change)

void TestMassChanges::changes_data()
{
    // Each row gives the change, the column it should rewrite, the client count it should return,
    // that column afterwards in Numba order, and the last journal line.
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("column");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QString>("journal");
    auto date = [](const char* iso) { return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate); };
    // Both ends of the range are left out: 2026-03-01 and 2026-03-10 stay, 2026-02-28 is outside,
    // and only 2026-03-05 becomes 2026-01-01, so the count is 1.
    QTest::newRow("1 to 10 March keeps both ends")
        << Change([=](DatabaseSession& s) {
               return MassChanges::setConnectionDate(s, Progress::none(), date("2026-03-01"), date("2026-03-10"),
                                                     date("2026-01-01"));
           })
        << u"DatPod"_s << 1 << QStringList{u"2026-03-01"_s, u"2026-01-01"_s, u"2026-03-10"_s, u"2026-02-28"_s}
        << u"Массовое изменение даты подключения: с 01.03.2026 по 10.03.2026 на 01.01.2026, клиентов: 1"_s;
    // Only the exact "Мира" matches; "мира" stays, so the comparison is case-sensitive.
    QTest::newRow("street: letter case counts")
        << Change([](DatabaseSession& s) { return MassChanges::renameStreet(s, Progress::none(), u"Мира"_s, u"Победы"_s); })
        << u"Ulitca"_s << 1 << QStringList{u"Победы"_s, u"мира"_s, u"Ми%"_s, u"O'Neil & <Co>"_s}
        << u"Массовое изменение поля \"Улица\": \"Мира\" на \"Победы\", клиентов: 1"_s;
    // "Ми%" matches only itself; "Мира" and "мира" stay, so % is compared as a character and not
    // as a wildcard.
    QTest::newRow("street: % is a letter")
        << Change([](DatabaseSession& s) { return MassChanges::renameStreet(s, Progress::none(), u"Ми%"_s, u"Лесная"_s); })
        << u"Ulitca"_s << 1 << QStringList{u"Мира"_s, u"мира"_s, u"Лесная"_s, u"O'Neil & <Co>"_s}
        << u"Массовое изменение поля \"Улица\": \"Ми%\" на \"Лесная\", клиентов: 1"_s;
    QTest::newRow("street: quote, ampersand, angle brackets stored as typed")
        << Change([](DatabaseSession& s) {
               return MassChanges::renameStreet(s, Progress::none(), u"O'Neil & <Co>"_s, u"Д'Арк <1> & 100%"_s);
           })
        << u"Ulitca"_s << 1 << QStringList{u"Мира"_s, u"мира"_s, u"Ми%"_s, u"Д'Арк <1> & 100%"_s}
        << u"Массовое изменение поля \"Улица\": \"O'Neil & <Co>\" на \"Д'Арк <1> & 100%\", клиентов: 1"_s;
    QTest::newRow("branch")
        << Change([](DatabaseSession& s) { return MassChanges::renameBranch(s, Progress::none(), u"Юг"_s, u"Север"_s); })
        << u"Gorod"_s << 2 << QStringList{u"Центр"_s, u"Центр"_s, u"Север"_s, u"Север"_s}
        << u"Массовое изменение поля \"Филиал\": \"Юг\" на \"Север\", клиентов: 2"_s;
    // "1" reaches clients 1 and 4 only: "1а" is not matched as a prefix and the empty block stays
    // empty.
    QTest::newRow("block")
        << Change([](DatabaseSession& s) { return MassChanges::renameBlock(s, Progress::none(), u"1"_s, u"2"_s); })
        << u"kvartal"_s << 2 << QStringList{u"2"_s, u"1а"_s, QString(), u"2"_s}
        << u"Массовое изменение поля \"Корпус\": \"1\" на \"2\", клиентов: 2"_s;
    QTest::newRow("tariff")
        << Change([](DatabaseSession& s) { return MassChanges::replaceTariff(s, Progress::none(), u"1"_s, u"3"_s); })
        << u"Varopl"_s << 2 << QStringList{u"3"_s, u"3"_s, u"2"_s, u"2"_s}
        << u"Массовая замена варианта оплаты 1 на 3, клиентов: 2"_s;
    // With no match the change still returns 0 and writes a journal line with 0, while dataChanged
    // stays false.
    QTest::newRow("nobody holds the value: a line with 0")
        << Change([](DatabaseSession& s) { return MassChanges::renameBranch(s, Progress::none(), u"Запад"_s, u"Юг"_s); })
        << u"Gorod"_s << 0 << QStringList{u"Центр"_s, u"Центр"_s, u"Юг"_s, u"Юг"_s}
        << u"Массовое изменение поля \"Филиал\": \"Запад\" на \"Юг\", клиентов: 0"_s;
}

void TestMassChanges::changes()
{
    QFETCH(Change, change);
    QFETCH(QString, column);
    QFETCH(int, count);
    QFETCH(QStringList, after);
    QFETCH(QString, journal);
    auto s = open();
    // The returned count, the rewritten column, the newest journal line and the dataChanged flag
    // are all checked, and dataChanged must be set exactly when at least one client changed.
    QCOMPARE(change(*s), count);
    QCOMPARE(::column(s->db(), column), after);
    // value() on the last index gives an empty string, not a crash, when there are no journal
    // lines.
    QCOMPARE(journalLines(s->db()).value(journalLines(s->db()).size() - 1), journal);
    QCOMPARE(s->flags().dataChanged, count > 0);
}

// Each row is a change that must throw a Refusal with this exact message; withRight false logs in
// without EditClients.
void TestMassChanges::refusals_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("withRight");
    QTest::addColumn<QString>("message");
    QTest::newRow("tariff not in the table")
        << Change([](DatabaseSession& s) { return MassChanges::replaceTariff(s, Progress::none(), u"1"_s, u"9"_s); })
        << true << u"Варианта оплаты 9 нет в таблице тарифов: сначала добавьте тариф. Ничего не изменено."_s;
    QTest::newRow("tariff left empty")
        << Change([](DatabaseSession& s) { return MassChanges::replaceTariff(s, Progress::none(), u"1"_s, QString()); })
        << true << MassChanges::emptyFieldsMessage();
    // "1 OR 1" is refused as non-digits before any client is looked up.
    QTest::newRow("tariff not a number")
        << Change([](DatabaseSession& s) { return MassChanges::replaceTariff(s, Progress::none(), u"1 OR 1"_s, u"2"_s); })
        << true << u"Вариант оплаты может состоять только из цифр: \"1 OR 1\"."_s;
    QTest::newRow("street left empty")
        << Change([](DatabaseSession& s) { return MassChanges::renameStreet(s, Progress::none(), u"Мира"_s, QString()); })
        << true << MassChanges::emptyFieldsMessage();
    // 51 letters is one over the 50-character limit the message reports.
    QTest::newRow("street too long")
        << Change([](DatabaseSession& s) {
               return MassChanges::renameStreet(s, Progress::none(), u"Мира"_s, QString(51, u'я'));
           })
        << true << u"Поле \"Улица\" не может быть длиннее 50 знаков, введено 51."_s;
    // A default QDate is invalid, so the new connection date is refused.
    QTest::newRow("connection date not given")
        << Change([](DatabaseSession& s) {
               return MassChanges::setConnectionDate(s, Progress::none(), QDate(2026, 3, 1), QDate(2026, 3, 10), QDate());
           })
        << true << u"Дата подключения не указана или неверна."_s;
    QTest::newRow("no right to change clients")
        << Change([](DatabaseSession& s) { return MassChanges::renameBranch(s, Progress::none(), u"Юг"_s, u"Север"_s); })
        << false << u"Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору программы."_s;
}

void TestMassChanges::refusals()
{
    QFETCH(Change, change);
    QFETCH(bool, withRight);
    QFETCH(QString, message);
    auto s = open();
    // With undo on, a change that got past its checks would take a snapshot, so the canUndo check
    // at the end proves the refusal came first.
    s->flags().undoEnabled = true;
    if (!withRight) {
        UserRights rights = UserRights::all();
        rights.set(Right::EditClients, false);
        s->setLogin(u"Кассир"_s, rights);
    }
    // The whole watched state is read before the attempt and must be identical after it.
    const QStringList before = everything(s->db());
    try {
        change(*s);
        QFAIL("not refused");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }
    QCOMPARE(everything(s->db()), before);
    QVERIFY(!Undo::canUndo(*s)); // a refused change takes no snapshot
}

void TestMassChanges::undoTakesTheChangeBack()
{
    auto s = open();
    s->flags().undoEnabled = true;
    const QStringList before = column(s->db(), u"Varopl"_s);
    // Tariff 2 is held by clients 3 and 4, so the change reports 2 and takes an undo snapshot.
    QCOMPARE(MassChanges::replaceTariff(*s, Progress::none(), u"2"_s, u"1"_s), 2);
    QVERIFY(Undo::canUndo(*s));
    QCOMPARE(Undo::hint(*s), u"Массовое изменение данных клиентов"_s);
    // Undo asks for confirmation; the scripted Yes lets it go ahead and restore the column.
    ScriptedPrompter yes(Prompter::Answer::Yes);
    QVERIFY(Undo::undo(*s, yes, Progress::none()));
    QCOMPARE(column(s->db(), u"Varopl"_s), before);
}

QTEST_GUILESS_MAIN(TestMassChanges)
#include "tst_masschanges.moc"
