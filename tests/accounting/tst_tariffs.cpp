// The fee of a tariff for a month and the commands that keep the tariff and channel lists.
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using Outcome = Tariffs::Outcome;

// QTest::addColumn and QFETCH need the Outcome columns' type registered as a metatype.
Q_DECLARE_METATYPE(Tariffs::Outcome)

namespace {
// Error texts the prompter must have received, compared whole against p.errors.
const QString WrongNumber = QStringLiteral("Вы неправильно ввели номер тарифа!");
const QString WrongFee = QStringLiteral("Вы неправильно ввели размер абонентской платы!");
const QString Duplicated = QStringLiteral("У Вас более одного тарифа с этим названием, удалите один!");
const QString AlreadyThere =
    QStringLiteral("Такой вариант тарифа уже существует, для изменения необходимо нажать кнопку \"Изменить\"!");
// Shown through informed after a raise while the option it names is off.
const QString SwitchItOn = QStringLiteral(
    "Для использования этой опции необходимо включить опцию \"При отсутствии начисления сравнивать оплаты с тарифом "
    "при принятии суммы\"! (в нижней левой части этой формы).");

// Same parse as with the penalties. Only ASCII amounts can be given, and each must parse, because
// the result is dereferenced unchecked.
Money rub(const char* text) { return *Money::parse(QString::fromLatin1(text)); }
} // namespace

// init runs before every test function, so each starts with a fresh workplace and an empty
// journal.
class TestTariffs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void feeOfAMonth_data();
    void feeOfAMonth();
    void addAsksNumberFeeAndName_data();
    void addAsksNumberFeeAndName();
    void changeStoresFeeAndName_data();
    void changeStoresFeeAndName();
    void removeAfterYesOnly();
    void removingOneOfTwinRowsSettlesTheFee();
    void raiseAppliesFromTheChosenMonth();
    void raiseIsRefusedOrCancelled_data();
    void raiseIsRefusedOrCancelled();
    void removeRaiseRestoresTheFee();
    void importOldTakesTheFeesOfTheSettingsFile();
    void importOldIsForTheAdministratorOnly();
    void channelTitlesShowNamesWhereSet();
    void channelTicksAndEditsAreStored();

private:
    Database& db() { return m_session->db(); }
    // tarif rows: 1 = 150,25 plain; 2 twice (100 and 120); 3 = 150 rising to 200 from March 2010.
    void addFixture();
    // Reads abplata of the tariff number. An empty value compares equal to Money(), which the
    // import test relies on for tariff 5.
    Money storedFee(int number)
    {
        return Money::fromDb(db().scalar(QStringLiteral("SELECT abplata FROM tarif WHERE Num = ?"), {number}));
    }
    // Row count for a number, used to see twins, deletions and rows created by the import.
    int count(int number) { return db().scalar(QStringLiteral("SELECT count(*) FROM tarif WHERE Num = ?"), {number}).toInt(); }
    QStringList journal() { return journalLines(db()); }

    std::unique_ptr<Workplace> m_place;
    // The fixed clock lies in May 2026, the month most fee lookups below use.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
    std::unique_ptr<DatabaseSession> m_session;
};

void TestTariffs::init()
{
    // The old session is dropped before the workplace it was opened from is replaced, so it never
    // outlives that workplace.
    m_session.reset();
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
}

void TestTariffs::addFixture()
{
    // Tariff 2 is given two rows on purpose: the twin cases depend on it.
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150.25, 'Базовый'), (2, 100, 'Первый'), "
                             "(2, 120, 'Второй')"));
    // Tariff 3 has base 150 and, from March 2010, a fee of 200 in plaa.
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi, plaa, mes, god) VALUES (3, 150, 'Растущий', 200, 'Март', 2010)"));
}

void TestTariffs::feeOfAMonth_data()
{
    // rows is a VALUES list appended to the insert, with columns Num, abplata, plaa, mes, god.
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<Money>("fee");
    // Tariff 7 costs 150, and 200 from March 2010 on, including every later year.
    const QString rising = QStringLiteral("(7, 150, 200, 'Март', 2010)");
    QTest::newRow("before the rise") << rising << 2010 << 2 << rub("150");
    QTest::newRow("month of the rise") << rising << 2010 << 3 << rub("200");
    QTest::newRow("year after the rise") << rising << 2011 << 1 << rub("200");
    QTest::newRow("December before") << rising << 2009 << 12 << rub("150");
    QTest::newRow("kopecks kept") << QStringLiteral("(7, 99.99, NULL, NULL, NULL)") << 2026 << 5 << rub("99,99");
    // Only tariff 8 exists, so asking for 7 yields an empty Money.
    QTest::newRow("missing tariff") << QStringLiteral("(8, 150, NULL, NULL, NULL)") << 2026 << 5 << Money();
    // Two rows with one number give an empty Money even when their fees agree.
    QTest::newRow("twice") << QStringLiteral("(7, 150, NULL, NULL, NULL), (7, 150, NULL, NULL, NULL)") << 2026 << 5 << Money();
    // With twins, a rise on the first row still applies: 300 from March 2010. In the next row the
    // rise sits only on the second row, and the result stays empty.
    QTest::newRow("twice, first row risen") << QStringLiteral("(7, 150, 300, 'Март', 2010), (7, 150, NULL, NULL, NULL)")
                                            << 2010 << 3 << rub("300");
    QTest::newRow("twice, only second row risen") << QStringLiteral("(7, 150, NULL, NULL, NULL), (7, 150, 300, 'Март', 2010)")
                                                  << 2011 << 3 << Money();
    // A rise missing either its month or its year is ignored, leaving the base 150.
    QTest::newRow("rise without month") << QStringLiteral("(7, 150, 200, NULL, 2010)") << 2026 << 5 << rub("150");
    QTest::newRow("rise without year") << QStringLiteral("(7, 150, 200, 'Март', NULL)") << 2026 << 5 << rub("150");
    // A month name not written exactly as stored counts as January, so 'март' 2010 raises the fee
    // from January 2010 and not before.
    QTest::newRow("odd month name counts as January") << QStringLiteral("(7, 150, 200, 'март', 2010)") << 2010 << 1 << rub("200");
    QTest::newRow("odd month name, year before") << QStringLiteral("(7, 150, 200, 'март', 2010)") << 2009 << 12 << rub("150");
}

void TestTariffs::feeOfAMonth()
{
    QFETCH(QString, rows);
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(Money, fee);
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, plaa, mes, god) VALUES ") + rows);
    // While a scope named "caller" is open, fee leaves a label that previous() returns afterwards.
    // The month is zero-padded: March 2010 gives "tarif 03 2010 7".
    OperationScope caller(QStringLiteral("caller"));
    QCOMPARE(Tariffs::fee(db(), 7, Period{year, month}).toDisplay(), fee.toDisplay());
    QCOMPARE(OperationScope::previous(), QStringLiteral("tarif %1 %2 7").arg(month, 2, 10, QLatin1Char('0')).arg(year));
}

void TestTariffs::addAsksNumberFeeAndName_data()
{
    // Answers are used in order: number, fee, name. When answers run out, the remaining prompt
    // gets no answer.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("number");   // the tariff to look at afterwards
    QTest::addColumn<int>("rows");     // its rows afterwards
    QTest::addColumn<QString>("fee");
    QTest::newRow("comma") << QStringList{QStringLiteral("5"), QStringLiteral("150,50"), QStringLiteral("Новый")}
                           << Outcome::Done << QString() << 5 << 1 << QStringLiteral("150,50");
    // A point works as a decimal separator too and is stored as 99,90. An empty name is accepted.
    QTest::newRow("point") << QStringList{QStringLiteral("4"), QStringLiteral("99.9"), QString()}
                                            << Outcome::Done << QString() << 4 << 1 << QStringLiteral("99,90");
    // The number must be a whole number. A word or a fraction is refused at the first prompt.
    QTest::newRow("number a word") << QStringList{QStringLiteral("пять")} << Outcome::Refused << WrongNumber << 5 << 0 << QString();
    QTest::newRow("number a fraction") << QStringList{QStringLiteral("5,5")} << Outcome::Refused << WrongNumber << 5 << 0 << QString();
    // An empty number is refused, and tariff 4 still has no row afterwards.
    QTest::newRow("number empty") << QStringList{QString()} << Outcome::Refused << WrongNumber << 4 << 0 << QString();
    QTest::newRow("fee a word") << QStringList{QStringLiteral("5"), QStringLiteral("сто")} << Outcome::Refused << WrongFee << 5 << 0
                                << QString();
    QTest::newRow("fee empty") << QStringList{QStringLiteral("5"), QString()} << Outcome::Refused << WrongFee << 5 << 0 << QString();
    // Number 1 already exists. The add is refused with AlreadyThere and the stored 150,25 is kept.
    QTest::newRow("number taken") << QStringList{QStringLiteral("1"), QStringLiteral("10"), QStringLiteral("x")} << Outcome::Refused
                                  << AlreadyThere << 1 << 1 << QStringLiteral("150,25");
    // A 31-character name is refused against the 30-character limit named in the message.
    QTest::newRow("name too long") << QStringList{QStringLiteral("5"), QStringLiteral("10"), QString(31, u'я')} << Outcome::Refused
                                   << QStringLiteral("Название тарифа не должно быть длиннее 30 знаков!") << 5 << 0 << QString();
    // Only two answers, so the name prompt is cancelled and nothing is stored.
    QTest::newRow("name cancelled") << QStringList{QStringLiteral("5"), QStringLiteral("10")} << Outcome::Cancelled << QString() << 5
                                    << 0 << QString();
}

void TestTariffs::addAsksNumberFeeAndName()
{
    QFETCH(QStringList, answers);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    QFETCH(int, number);
    QFETCH(int, rows);
    QFETCH(QString, fee);
    addFixture();
    ScriptedPrompter p;
    p.textAnswers = answers;
    QCOMPARE(Tariffs::add(*m_session, p), outcome);
    QCOMPARE(p.errors, error.isEmpty() ? QStringList() : QStringList{error});
    // The first prompt offers 4 after the tab, with the fixture holding numbers 1 to 3.
    QCOMPARE(p.textPrompts.value(0), QStringLiteral("Введите номер тарифа\t4"));
    QCOMPARE(count(number), rows);
    if (!fee.isEmpty())
        QCOMPARE(storedFee(number).toDisplay(), fee);
    // The session's dataChanged flag and the single journal line appear only when the outcome is
    // Done.
    QCOMPARE(m_session->flags().dataChanged, outcome == Outcome::Done);
    QCOMPARE(journal(), outcome == Outcome::Done ? QStringList{QStringLiteral("Добавлен тариф %1").arg(number)} : QStringList());
    if (outcome == Outcome::Done) {
        // The fee prompt offers 0 and the name prompt offers nothing after the tab.
        QCOMPARE(p.textPrompts,
                 (QStringList{QStringLiteral("Введите номер тарифа\t4"),
                              QStringLiteral("Введите размер абонентской платы для тарифа %1\t0").arg(number),
                              QStringLiteral("Введите название для тарифа %1\t").arg(number)}));
        QCOMPARE(Tariffs::rows(db(), number).first().name, answers.at(2));
    }
}

void TestTariffs::changeStoresFeeAndName_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("error");
    QTest::newRow("stored") << 1 << QStringList{QStringLiteral("175.5"), QStringLiteral("Новое имя")} << Outcome::Done << QString();
    // Spaces and letters inside the fee are refused.
    QTest::newRow("bad fee") << 1 << QStringList{QStringLiteral("1 7 5 р.")} << Outcome::Refused << WrongFee;
    // Tariff 2 has twin rows, so change refuses with Duplicated rather than editing one of them.
    QTest::newRow("two rows") << 2 << QStringList{QStringLiteral("175"), QStringLiteral("x")} << Outcome::Refused << Duplicated;
    // With no row for 9, change refuses before asking anything, which is why no answers are given.
    QTest::newRow("no such tariff") << 9 << QStringList{} << Outcome::Refused << QStringLiteral("Тариф номер 9 не найден!");
}

void TestTariffs::changeStoresFeeAndName()
{
    QFETCH(int, number);
    QFETCH(QStringList, answers);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    addFixture();
    // Snapshot of every row, compared field by field after a refusal to show that nothing was
    // written.
    const QList<TariffRow> before = Tariffs::list(db());
    ScriptedPrompter p;
    p.textAnswers = answers;
    QCOMPARE(Tariffs::change(*m_session, p, number), outcome);
    QCOMPARE(p.errors, error.isEmpty() ? QStringList() : QStringList{error});
    if (outcome == Outcome::Done) {
        // Both prompts offer the current fee and name of tariff 1 after the tab.
        QCOMPARE(p.textPrompts, (QStringList{QStringLiteral("Введите размер абонентской платы для тарифа 1\t150,25"),
                                             QStringLiteral("Введите название для тарифа 1\tБазовый")}));
        QCOMPARE(storedFee(1), rub("175,5"));
        QCOMPARE(Tariffs::rows(db(), 1).first().name, QStringLiteral("Новое имя"));
        QCOMPARE(journal(), QStringList{QStringLiteral("Изменен тариф 1")});
    } else {
        const QList<TariffRow> after = Tariffs::list(db());
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            QCOMPARE(after[i].fee, before[i].fee);
            QCOMPARE(after[i].name, before[i].name);
        }
        QVERIFY(journal().isEmpty());
    }
}

void TestTariffs::removeAfterYesOnly()
{
    addFixture();
    // A client row that refers to 1 in Varopl.
    db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Varopl) VALUES ('Абрамов', 1)"));
    ScriptedPrompter no(Prompter::Answer::No);
    // Answering No asks the exact question once, returns Cancelled and keeps the row.
    QCOMPARE(Tariffs::remove(*m_session, no, 1), Outcome::Cancelled);
    QCOMPARE(no.asked, QStringList{QStringLiteral("Вы точно хотите удалить тариф номер 1?")});
    QCOMPARE(count(1), 1);

    ScriptedPrompter yes(Prompter::Answer::Yes);
    QCOMPARE(Tariffs::remove(*m_session, yes, 1), Outcome::Done);
    QCOMPARE(count(1), 0);
    // Removing the tariff leaves the client's Varopl value unchanged at 1.
    QCOMPARE(db().scalar(QStringLiteral("SELECT Varopl FROM VevoR")).toInt(), 1);
    // A removed tariff yields an empty fee.
    QCOMPARE(Tariffs::fee(db(), 1, Period{2026, 5}), Money());
    QCOMPARE(journal(), QStringList{QStringLiteral("Удален тариф 1")});
    QVERIFY(m_session->flags().dataChanged);
}

void TestTariffs::removingOneOfTwinRowsSettlesTheFee()
{
    addFixture();
    const QList<TariffRow> twins = Tariffs::rows(db(), 2);
    QCOMPARE(twins.size(), 2);
    // While twins exist the fee is empty, as in the fee table above.
    QCOMPARE(Tariffs::fee(db(), 2, Period{2026, 5}), Money());
    ScriptedPrompter yes(Prompter::Answer::Yes);
    // Given the key of one row, remove deletes only that row. The surviving row's 120 then becomes
    // the fee.
    QCOMPARE(Tariffs::remove(*m_session, yes, 2, twins.first().key), Outcome::Done);
    QCOMPARE(count(2), 1);
    QCOMPARE(Tariffs::fee(db(), 2, Period{2026, 5}), rub("120"));
}

void TestTariffs::raiseAppliesFromTheChosenMonth()
{
    addFixture();
    ScriptedPrompter p;
    // The month answer picks when the rise starts. The text answer is the new fee.
    p.monthAnswer = Period{2010, 3};
    p.textAnswers = QStringList{QStringLiteral("180,40")};
    QCOMPARE(Tariffs::raise(*m_session, p, 1), Outcome::Done);
    // The prompt offers the current fee 150,25.
    QCOMPARE(p.textPrompts, QStringList{QStringLiteral("Введите размер абонентской платы после повышения для тарифа 1\t150,25")});
    // In a fresh workplace the comparison option is off, so the raise tells the user to switch it
    // on.
    QCOMPARE(p.informed, QStringList{SwitchItOn});
    const TariffRow row = Tariffs::rows(db(), 1).first();
    QCOMPARE(row.riseMonth, QStringLiteral("Март"));
    QCOMPARE(row.riseYear, 2010);
    QCOMPARE(row.feeAfterRise, std::optional<Money>(rub("180,4")));
    QCOMPARE(Tariffs::fee(db(), 1, Period{2010, 2}), rub("150,25"));
    QCOMPARE(Tariffs::fee(db(), 1, Period{2010, 3}), rub("180,4"));
    QCOMPARE(journal(), QStringList{QStringLiteral("Повышение тарифа 1 с Март 2010")});

    // A second rise replaces the first; with the comparison setting on nothing more is said.
    writeFile(m_place->home() + QStringLiteral("Tarvena.ini"), "[Nastr]\nCheckBox16=1\n");
    ScriptedPrompter again;
    again.monthAnswer = Period{2012, 1};
    again.textAnswers = QStringList{QStringLiteral("190")};
    QCOMPARE(Tariffs::raise(*m_session, again, 1), Outcome::Done);
    QVERIFY(again.informed.isEmpty());
    // The second rise replaced the first: December 2011, which had 180,40 after the first rise, is
    // back at 150,25.
    QCOMPARE(Tariffs::fee(db(), 1, Period{2011, 12}), rub("150,25"));
    QCOMPARE(Tariffs::fee(db(), 1, Period{2012, 1}), rub("190"));
}

void TestTariffs::raiseIsRefusedOrCancelled_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("monthChosen");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("error");
    // Without a month answer the month choice is cancelled. In the next row the month is chosen
    // but the fee prompt has no answer.
    QTest::newRow("month cancelled") << 1 << false << QStringList{} << Outcome::Cancelled << QString();
    QTest::newRow("fee cancelled") << 1 << true << QStringList{} << Outcome::Cancelled << QString();
    QTest::newRow("bad fee") << 1 << true << QStringList{QStringLiteral("двести")} << Outcome::Refused << WrongFee;
    // Tariff 2 has twin rows, so the raise is refused after the fee is given.
    QTest::newRow("two rows") << 2 << true << QStringList{QStringLiteral("200")} << Outcome::Refused << Duplicated;
}

void TestTariffs::raiseIsRefusedOrCancelled()
{
    QFETCH(int, number);
    QFETCH(bool, monthChosen);
    QFETCH(QStringList, answers);
    QFETCH(Outcome, outcome);
    QFETCH(QString, error);
    addFixture();
    ScriptedPrompter p;
    if (monthChosen)
        p.monthAnswer = Period{2026, 6};
    p.textAnswers = answers;
    QCOMPARE(Tariffs::raise(*m_session, p, number), outcome);
    QCOMPARE(p.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QVERIFY(p.informed.isEmpty());
    // Only fixture tariff 3 still has plaa set, so none of these cases wrote a rise.
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM tarif WHERE plaa IS NOT NULL")).toInt(), 1);
    QVERIFY(journal().isEmpty());
}

void TestTariffs::removeRaiseRestoresTheFee()
{
    addFixture();
    ScriptedPrompter no(Prompter::Answer::No);
    // Answering No keeps the rise: May 2026 still costs 200.
    QCOMPARE(Tariffs::removeRaise(*m_session, no, 3), Outcome::Cancelled);
    QCOMPARE(no.asked, QStringList{QStringLiteral("Вы точно хотите удалить повышение тарифа номер 3?")});
    QCOMPARE(Tariffs::fee(db(), 3, Period{2026, 5}), rub("200"));

    ScriptedPrompter yes(Prompter::Answer::Yes);
    QCOMPARE(Tariffs::removeRaise(*m_session, yes, 3), Outcome::Done);
    const TariffRow row = Tariffs::rows(db(), 3).first();
    // After removal the row has no rise, an empty rise month and rise year 0, and the base 150
    // applies again.
    QVERIFY(!row.hasRise());
    QVERIFY(row.riseMonth.isEmpty());
    QCOMPARE(row.riseYear, 0);
    QCOMPARE(Tariffs::fee(db(), 3, Period{2026, 5}), rub("150"));
    QCOMPARE(journal(), QStringList{QStringLiteral("Удалено повышение тарифа 3")});
}

void TestTariffs::importOldTakesTheFeesOfTheSettingsFile()
{
    addFixture();
    // 1 exists once, 2 twice, 3 once with a rise; 4 … 40 are missing; 5 has no key; 6 is no amount.
    writeFile(m_session->folder() + QStringLiteral("Tarvena.ini"),
              "[Plata]\n1=175\n2=99,5\n3=160.5\n4=80\n6=много\n");
    ScriptedPrompter p;
    QCOMPARE(Tariffs::importOld(*m_session, p), Outcome::Done);
    // Errors come in this order: the twin number 2, then the non-amount 6. The import still ends
    // as Done.
    QCOMPARE(p.errors, (QStringList{QStringLiteral("У Вас более одного тарифа с названием 2, удалите один!"),
                                    QStringLiteral("Плата тарифа 6 в файле Tarvena.ini не является суммой: много")}));
    QCOMPARE(p.informed,
             QStringList{QStringLiteral("Операция закончена, если имеются ненужные варианты оплаты, Вы можете их удалить!")});
    // Tariff 1 gets the fee from the file and keeps its name.
    QCOMPARE(storedFee(1), rub("175"));
    QCOMPARE(Tariffs::rows(db(), 1).first().name, QStringLiteral("Базовый"));
    const QList<TariffRow> twins = Tariffs::rows(db(), 2);
    QCOMPARE(twins.size(), 2);
    // Twin rows are left untouched, in their original order.
    QCOMPARE(twins[0].fee, rub("100"));
    QCOMPARE(twins[1].fee, rub("120"));
    // Only the base of tariff 3 changes. Its rise to 200 stays.
    QCOMPARE(storedFee(3), rub("160,5"));
    QCOMPARE(Tariffs::fee(db(), 3, Period{2026, 5}), rub("200")); // the rise stays
    QCOMPARE(storedFee(4), rub("80"));
    // Number 5 has no key in [Plata], but its row is still created, with an empty fee.
    QCOMPARE(count(5), 1);
    QCOMPARE(storedFee(5), Money());
    // The value for 6 is not an amount, so no row is made for it.
    QCOMPARE(count(6), 0);
    // 40 is the highest number created. 41 is not.
    QCOMPARE(count(40), 1);
    QCOMPARE(count(41), 0);
    QCOMPARE(Tariffs::list(db()).size(), 4 + 36); // the four fixture rows, 4 … 40 without 6, and 5
    QCOMPARE(journal(), QStringList{QStringLiteral("Импорт старых вариантов тарифов")});
}

void TestTariffs::importOldIsForTheAdministratorOnly()
{
    addFixture();
    writeFile(m_session->folder() + QStringLiteral("Tarvena.ini"), "[Plata]\n1=175\n");
    m_session->setLogin(QStringLiteral("kassir"), UserRights::none());
    ScriptedPrompter p;
    // A login without rights is refused with the administrator message, and nothing is informed or
    // written.
    QCOMPARE(Tariffs::importOld(*m_session, p), Outcome::Refused);
    QCOMPARE(p.errors, QStringList{QStringLiteral(
                           "Это действие может выполнить только только пользователь \"Администратор\", нажмите в меню "
                           "\"Открыть\" - \"Сеанс другого пользователя\" и войдите под именем \"Администратор\".")});
    QVERIFY(p.informed.isEmpty());
    QCOMPARE(storedFee(1), rub("150,25"));
    QCOMPARE(Tariffs::list(db()).size(), 4);

    // Logged in as Администратор with all rights, the same file is imported and fee 1 becomes 175.
    m_session->setLogin(QStringLiteral("Администратор"), UserRights::all());
    ScriptedPrompter admin;
    QCOMPARE(Tariffs::importOld(*m_session, admin), Outcome::Done);
    QCOMPARE(storedFee(1), rub("175"));
}

void TestTariffs::channelTitlesShowNamesWhereSet()
{
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'Первый канал HD' WHERE Num = 1"));
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'Россия' WHERE Num = 2"));
    db().exec(QStringLiteral("UPDATE chenal SET namee = 'НТВ' WHERE Num = 3"));
    const QStringList titles = Tariffs::channelTitles(db());
    // One title for each of the 128 channels, whether named or not.
    QCOMPARE(titles.size(), 128);
    // A title is the number, a space and the first 10 characters of the name: "Первый канал HD"
    // becomes "1 Первый кан". An unnamed channel shows only its number.
    QCOMPARE(titles.mid(0, 4), (QStringList{QStringLiteral("1 Первый кан"), QStringLiteral("2 Россия"),
                                            QStringLiteral("3 НТВ"), QStringLiteral("4")}));
    QCOMPARE(titles.last(), QStringLiteral("128"));
}

void TestTariffs::channelTicksAndEditsAreStored()
{
    addFixture();
    const TariffRow first = Tariffs::rows(db(), 1).first();
    // Channel 128 is ticked and then unticked, so only channel 5 stays on.
    Tariffs::setChannel(*m_session, first.key, 5, true);
    Tariffs::setChannel(*m_session, first.key, 128, true);
    Tariffs::setChannel(*m_session, first.key, 128, false);
    const TariffRow after = Tariffs::rows(db(), 1).first();
    // channels is indexed from zero, so channel n sits at n − 1.
    for (int n = 1; n <= 128; ++n)
        QCOMPARE(after.channels[std::size_t(n - 1)], n == 5);
    // Ticks belong to one tariff row. Tariff 3 does not get channel 5.
    QVERIFY(!Tariffs::rows(db(), 3).first().channels[4]);
    // Channel 129 lies outside 1 to 128 and is refused.
    QVERIFY_THROWS_EXCEPTION(Refusal, Tariffs::setChannel(*m_session, first.key, 129, true));

    const QList<ChannelRow> channels = Tariffs::channels(db());
    QCOMPARE(channels.size(), 128);
    // Edits address a channel by its key, here the seventh in list order.
    const qint64 seventh = channels[6].key;
    Tariffs::setChannelName(*m_session, seventh, QStringLiteral("Культура"));
    // The frequency text uses a decimal comma and is stored as the double 471.25.
    Tariffs::setChannelFrequency(*m_session, seventh, QStringLiteral("471,25"));
    Tariffs::setChannelNote(*m_session, seventh, QStringLiteral("с 2024 года"));
    // A word as frequency and a 51-character name are refused. The values set just before stay, as
    // checked below.
    QVERIFY_THROWS_EXCEPTION(Refusal, Tariffs::setChannelFrequency(*m_session, seventh, QStringLiteral("шесть")));
    QVERIFY_THROWS_EXCEPTION(Refusal, Tariffs::setChannelName(*m_session, seventh, QString(51, u'я')));
    const ChannelRow seventhAfter = Tariffs::channels(db())[6];
    QCOMPARE(seventhAfter.number, 7);
    QCOMPARE(seventhAfter.name, QStringLiteral("Культура"));
    QCOMPARE(seventhAfter.frequency, std::optional<double>(471.25));
    QCOMPARE(seventhAfter.note, QStringLiteral("с 2024 года"));
    QCOMPARE(Tariffs::channelTitles(db()).at(6), QStringLiteral("7 Культура"));
    // An empty name or frequency clears it: the title falls back to "7" and the frequency becomes
    // empty.
    Tariffs::setChannelName(*m_session, seventh, QString());
    Tariffs::setChannelFrequency(*m_session, seventh, QString());
    QCOMPARE(Tariffs::channelTitles(db()).at(6), QStringLiteral("7"));
    QVERIFY(!Tariffs::channels(db())[6].frequency);
    // Ticks and channel edits are journalled, both under their channel number.
    QVERIFY(journal().contains(QStringLiteral("Канал 5 включен в тариф 1")));
    QVERIFY(journal().contains(QStringLiteral("Изменен канал 7")));
}

QTEST_GUILESS_MAIN(TestTariffs)
#include "tst_tariffs.moc"
