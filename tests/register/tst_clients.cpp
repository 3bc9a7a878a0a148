// Adding, changing and deleting clients: what is stored, what is asked and told, what the
// journal and the undo keep, and what is refused.
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "register/clients.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QSqlRecord>
#include <QTest>

using namespace TestSupport;

namespace {
// The refusal text that every operation must raise when the login lacks the right; it is compared
// word for word.
const QString NoRight = QStringLiteral(
    "Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору программы.");

// A field of the card by a short name, so that the tables can name it.
QString& field(ClientRecord& r, const QString& name)
{
    // Pointers to members let a data row name a card field as text; the static map is built on the
    // first call only.
    static const QHash<QString, QString ClientRecord::*> members{
        {QStringLiteral("surname"), &ClientRecord::surname},   {QStringLiteral("firstName"), &ClientRecord::firstName},
        {QStringLiteral("street"), &ClientRecord::street},     {QStringLiteral("house"), &ClientRecord::house},
        {QStringLiteral("flat"), &ClientRecord::flat},         {QStringLiteral("contract"), &ClientRecord::contract},
        {QStringLiteral("card"), &ClientRecord::card},         {QStringLiteral("variant"), &ClientRecord::variant},
        {QStringLiteral("connectedOn"), &ClientRecord::connectedOn},
        {QStringLiteral("contractDate"), &ClientRecord::contractDate},
        {QStringLiteral("contractEnd"), &ClientRecord::contractEnd}, {QStringLiteral("phone"), &ClientRecord::phone},
    };
    // "custom:Name" addresses a custom field by the text after its seven-letter prefix, and
    // operator[] adds the key if the record lacks it.
    if (name.startsWith(QLatin1String("custom:")))
        return r.custom[name.mid(7)];
    return r.*members.value(name);
}
} // namespace

// init gives each test a fresh workplace with two tariffs, proposals of contract 41 and card
// 000120 in nastr, and one seeded client on ЛЕНИНА 1 2 with contract 40, balance -150 and an open
// contract end.
class TestClients : public QObject {
    Q_OBJECT
private slots:
    void init();
    void addStoresTheCardAndAdvancesTheProposals();
    void contractNumberProposal_data();
    void contractNumberProposal();
    void cardNumberProposalStaysInSixDigits_data();
    void cardNumberProposalStaysInSixDigits();
    void changeLeavesTheLettersOfUntouchedFields();
    void checksRefuseAndStoreNothing_data();
    void checksRefuseAndStoreNothing();
    void correctionsLetTheSaveGoOn_data();
    void correctionsLetTheSaveGoOn();
    void duplicateQuestion_data();
    void duplicateQuestion();
    void changeJournalsTheClientAsHeWas();
    void undoTakesBackEachOperation_data();
    void undoTakesBackEachOperation();
    void deleteKeepsPaymentsAndCharges();
    void missingRightRefusesEverything();
    void anotherWorkstationDeletedTheClient();
    void anotherWorkstationChangedTheClient();
    void customFieldsAreStoredTyped();
    void callUrl_data();
    void callUrl();

private:
    Database& db() { return m_session->db(); }
    // Starts from Clients::proposal, so the proposed contract, card, variant and dates are already
    // in the card and only the name and address are typed over, in mixed case.
    ClientRecord card(const QString& surname = QStringLiteral("Петров"))
    {
        ClientRecord r = Clients::proposal(*m_session);
        r.surname = surname;
        r.firstName = QStringLiteral("Пётр");
        r.patronymic = QStringLiteral("Петрович");
        r.street = QStringLiteral("Мира");
        r.house = QStringLiteral("5");
        r.flat = QStringLiteral("12");
        return r;
    }
    // One line per row with cells joined by '|' and NULL written apart from empty text, so two
    // equal dumps mean equal table contents.
    QString dump(const QString& table, const QString& order)
    {
        QStringList rows;
        QSqlQuery q = db().query(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" ORDER BY ") + order);
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i)
                cells << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            rows << cells.join(u'|');
        }
        return rows.join(u'\n');
    }
    // Everything an operation could touch.
    QString state()
    {
        // Dumps the tables VevoR, tarif, nastr and wint, each in a fixed order, so a write to any
        // of them changes the returned text.
        return dump(QStringLiteral("VevoR"), QStringLiteral("Numba")) + u'\n' + dump(QStringLiteral("tarif"), QStringLiteral("Kluch"))
               + u'\n' + dump(QStringLiteral("nastr"), QStringLiteral("param")) + u'\n'
               + dump(QStringLiteral("wint"), QStringLiteral("dat"));
    }
    QStringList journal() { return journalLines(db()); }
    // The name is pasted into the SQL, so a test can pass an expression such as typeof(Numdog) as
    // well as a plain column.
    QVariant column(int number, const QString& name)
    {
        return db().scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM VevoR WHERE Numba = ?"), {number});
    }
    // where is pasted in as SQL text too; the default "1" is true for every row.
    int count(const QString& table, const QString& where = QStringLiteral("1"))
    {
        return db().scalar(QStringLiteral("SELECT count(*) FROM ") + table + QStringLiteral(" WHERE ") + where).toInt();
    }
    // The duplicate check is the setting CheckBox12 in section Nastr of Tarvena.ini in the
    // workplace home.
    void setDuplicateCheck(bool on)
    {
        IniFile(m_place->home() + QStringLiteral("Tarvena.ini")).writeBool(QStringLiteral("Nastr"), QStringLiteral("CheckBox12"), on);
    }
    // tarvena-cli on the same database: another workstation.
    void otherWorkstation(const QStringList& args)
    {
        // A second home folder under the workplace, with --yes, and --db pointing the tool at this
        // test's database file.
        const QStringList other{QStringLiteral("--home"), m_place->path() + QStringLiteral("/other"), QStringLiteral("--yes")};
        const CliRun r = runCli(other + args + QStringList{QStringLiteral("--db"), m_place->databasePath()});
        // The test fails with the tool's error output if it does not exit with code 0.
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }

    std::unique_ptr<Workplace> m_place;
    // A fixed clock makes the proposed dates 15.05.2026 and the journal time 10:00:00.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
    // Declared after the workplace and clock, so it is destroyed before them.
    std::unique_ptr<DatabaseSession> m_session;
    int m_ivanov = 0;
};

void TestClients::init()
{
    // The old session is closed before the workplace it belongs to is replaced.
    m_session.reset();
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 150, 'Базовый'), (2, 250, 'Полный')"));
    // Clients::proposal reads the next contract (41) and the next card number (000120) from these
    // two settings.
    db().exec(QStringLiteral("INSERT INTO nastr (param, stringznach) VALUES ('Dogovor', '41'), ('crypt', '000120')"));
    db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, kvartal, Numdog, Varopl, DatPod, "
                             "DatDog, datakondog, pod, Dolg, Telef) VALUES ('ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', 'ЛЕНИНА', '1', '2', '', "
                             "'40', 1, '2020-03-01', '2020-02-20', '9999-12-31', 1, -150, '55-12-34')"));
    // The table held no other row, so the largest Numba is the seeded client's.
    m_ivanov = db().scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toInt();
    // Cleared so that a test's check of dataChanged sees only the operation under test.
    m_session->flags().dataChanged = false;
}

void TestClients::addStoresTheCardAndAdvancesTheProposals()
{
    ClientRecord r = card(QStringLiteral("петров"));
    // Traced from init: contract 41 and card 000120 from nastr, variant 1, today for both dates,
    // and the open end 31.12.9999.
    QCOMPARE(r.contract, QStringLiteral("41"));
    QCOMPARE(r.card, QStringLiteral("000120"));
    QCOMPARE(r.variant, QStringLiteral("1"));
    QCOMPARE(r.connectedOn, QStringLiteral("15.05.2026"));
    QCOMPARE(r.contractDate, QStringLiteral("15.05.2026"));
    QCOMPARE(r.contractEnd, QStringLiteral("31.12.9999"));
    r.town = QStringLiteral("Центр");
    r.mobile = QStringLiteral("+7 912 000-00-01");
    r.notes = QStringLiteral("Ключ у соседки\nвторой подъезд");
    r.variant = QStringLiteral("2");

    // The prompter answers No, so any question would have stopped the add; the check below shows
    // none is asked and nothing is told.
    ScriptedPrompter p(Prompter::Answer::No);
    const std::optional<int> number = Clients::add(*m_session, r, p);
    QVERIFY(number.has_value());
    QVERIFY(p.asked.isEmpty() && p.informed.isEmpty());
    QVERIFY(m_session->flags().dataChanged);

    const ClientRecord stored = Clients::read(db(), *number);
    // Names, town and street are stored in upper case, while notes and mobile keep their letters
    // as typed.
    QCOMPARE(stored.surname, QStringLiteral("ПЕТРОВ"));
    QCOMPARE(stored.fullName(), QStringLiteral("ПЕТРОВ ПЁТР ПЕТРОВИЧ"));
    QCOMPARE(stored.town, QStringLiteral("ЦЕНТР"));
    QCOMPARE(stored.street, QStringLiteral("МИРА"));
    QCOMPARE(stored.notes, r.notes);
    QCOMPARE(stored.mobile, r.mobile);
    QCOMPARE(stored.variant, QStringLiteral("2"));
    QCOMPARE(stored.connectedOn, QStringLiteral("15.05.2026"));
    QCOMPARE(stored.contractEnd, QStringLiteral("31.12.9999"));
    QVERIFY(stored.connected);
    // The date shown as dd.MM.yyyy is stored in DatPod as ISO text.
    QCOMPARE(column(*number, QStringLiteral("DatPod")).toString(), QStringLiteral("2026-05-15"));
    QCOMPARE(column(*number, QStringLiteral("kvartal")).toString(), QString()); // empty text, not null
    QVERIFY(!column(*number, QStringLiteral("kvartal")).isNull());
    QCOMPARE(journal().last(), QStringLiteral("Добавлен клиент ПЕТРОВ ПЁТР ПЕТРОВИЧ МИРА 5 12"));

    // A successful add moves the proposals on: contract 41 to 42 and card 000120 to 000121.
    const ClientRecord next = Clients::proposal(*m_session);
    QCOMPARE(next.contract, QStringLiteral("42"));
    QCOMPARE(next.card, QStringLiteral("000121"));
}

void TestClients::cardNumberProposalStaysInSixDigits_data()
{
    QTest::addColumn<QString>("typed");     // the card number of the client added
    QTest::addColumn<QStringList>("taken"); // card numbers other clients carry
    QTest::addColumn<QString>("proposedNext");
    QTest::addColumn<QStringList>("told");
    const QStringList none;
    QTest::newRow("next one") << QStringLiteral("123456") << none << QStringLiteral("123457") << none;
    // After 999999 the count wraps to 100000, the lowest six-digit number.
    QTest::newRow("after the last, the lowest") << QStringLiteral("999999") << none << QStringLiteral("100000") << none;
    // After the wrap, taken numbers are skipped: 100000 and 100001 are taken, so 100002 is
    // proposed, even though 100003 is taken too.
    QTest::newRow("after the last, the lowest free")
        << QStringLiteral("999999") << QStringList{QStringLiteral("100000"), QStringLiteral("100001"), QStringLiteral("100003")}
        << QStringLiteral("100002") << none;
    // A short number counts up as it is, 7 to 8, with no padding to six digits.
    QTest::newRow("a short number still counts up") << QStringLiteral("7") << none << QStringLiteral("8") << none;
    QTest::newRow("every one taken") << QStringLiteral("999999") << QStringList{QStringLiteral("all the others")} << QString()
                                     << QStringList{QStringLiteral("Свободных шестизначных номеров карт DV_CRYPT больше нет: "
                                                                   "номер карты следующему клиенту не предложен.")};
}

void TestClients::cardNumberProposalStaysInSixDigits()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, taken);
    QFETCH(QString, proposedNext);
    QFETCH(QStringList, told);
    // For the last row a recursive insert gives the clients every card number from 100000 to
    // 999998, so once 999999 is typed no six-digit number stays free.
    if (taken == QStringList{QStringLiteral("all the others")})
        db().exec(QStringLiteral("INSERT INTO VevoR (Familie, datfdog) WITH RECURSIVE n(x) AS (SELECT 100000 UNION ALL "
                                 "SELECT x + 1 FROM n WHERE x < 999998) SELECT 'ЗАНЯТ', x FROM n"));
    else
        for (const QString& card : taken)
            db().exec(QStringLiteral("INSERT INTO VevoR (Familie, datfdog) VALUES ('ЗАНЯТ', ?)"), {card});
    ClientRecord r = card();
    r.card = typed;
    ScriptedPrompter p;
    // The add itself succeeds even when no card can be proposed; the shortage only reaches the
    // prompter as a notice in informed.
    QVERIFY(Clients::add(*m_session, r, p));
    QCOMPARE(p.informed, told);
    QCOMPARE(Clients::proposal(*m_session).card, proposedNext);

    // The proposal is taken as it comes: the next client is stored with it.
    ScriptedPrompter next;
    // The next add takes the proposal unchanged, so datfdog holds proposedNext, an empty text in
    // the last row.
    const std::optional<int> number = Clients::add(*m_session, card(QStringLiteral("Сидоров")), next);
    QVERIFY(number);
    QCOMPARE(column(*number, QStringLiteral("datfdog")).toString(), proposedNext);
}

void TestClients::changeLeavesTheLettersOfUntouchedFields()
{
    // A row typed by an older version, or imported, in lower case.
    db().exec(QStringLiteral("UPDATE VevoR SET Familie = 'Филатов', Ime = 'Иван', Gorod = 'Центр', Ulitca = 'Ленина', "
                             "Numdog = '40а' WHERE Numba = ?"),
              {m_ivanov});
    // Only the patronymic and the notes change; the fields set in lower case above are written
    // back with their stored letters.
    ScriptedPrompter p;
    ClientRecord r = Clients::read(db(), m_ivanov);
    r.notes = QStringLiteral("Звонить вечером");
    r.patronymic = QStringLiteral("петрович");
    QVERIFY(Clients::change(*m_session, m_ivanov, r, p));
    const ClientRecord stored = Clients::read(db(), m_ivanov);
    QCOMPARE(stored.surname, QStringLiteral("Филатов"));
    QCOMPARE(stored.firstName, QStringLiteral("Иван"));
    QCOMPARE(stored.town, QStringLiteral("Центр"));
    QCOMPARE(stored.street, QStringLiteral("Ленина"));
    // The untouched contract keeps its lower-case letter, while a typed "15а" is stored upper case
    // in contractNumberProposal.
    QCOMPARE(stored.contract, QStringLiteral("40а"));
    // What was typed is upper case, as the card writes it.
    QCOMPARE(stored.patronymic, QStringLiteral("ПЕТРОВИЧ"));
    QCOMPARE(stored.notes, QStringLiteral("Звонить вечером"));
}

void TestClients::contractNumberProposal_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("proposedNext");
    QTest::newRow("integer") << QStringLiteral("15") << QStringLiteral("15") << QStringLiteral("16");
    // A contract that is not an integer is stored upper case, and the next proposal is that same
    // text, not incremented.
    QTest::newRow("not an integer stays") << QStringLiteral("15а") << QStringLiteral("15А") << QStringLiteral("15А");
    // The width is kept, so "007" counts to "008" and not to "8".
    QTest::newRow("leading zeros are text") << QStringLiteral("007") << QStringLiteral("007") << QStringLiteral("008");
    // "099" counts to "100".
    QTest::newRow("nines widen") << QStringLiteral("099") << QStringLiteral("099") << QStringLiteral("100");
    // An empty contract is stored empty and leaves the proposal at 41.
    QTest::newRow("empty keeps the proposal") << QString() << QString() << QStringLiteral("41");
}

void TestClients::contractNumberProposal()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, proposedNext);
    ClientRecord r = card();
    r.contract = typed;
    ScriptedPrompter p;
    const std::optional<int> number = Clients::add(*m_session, r, p);
    QVERIFY(number);
    QCOMPARE(column(*number, QStringLiteral("Numdog")).toString(), stored);
    // typeof checks the stored type: the value stays text and is not turned into an integer.
    QCOMPARE(column(*number, QStringLiteral("typeof(Numdog)")).toString(), QStringLiteral("text"));
    QCOMPARE(Clients::proposal(*m_session).contract, proposedNext);
}

void TestClients::checksRefuseAndStoreNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // Every missing mandatory field gives this same message.
    const QString mandatory = Clients::mandatoryMessage();
    QTest::newRow("no surname") << "surname" << QString() << mandatory;
    // A surname of spaces only counts as missing.
    QTest::newRow("blank surname") << "surname" << QStringLiteral("   ") << mandatory;
    QTest::newRow("no connection date") << "connectedOn" << QString() << mandatory;
    // A date that does not exist is refused with the field's name and the value as typed.
    QTest::newRow("31 February") << "connectedOn" << QStringLiteral("31.02.2024")
                                 << QStringLiteral("В поле \"Дата подключения\" неверная дата: 31.02.2024");
    // The ISO form is checked too: 2024-02-30 is refused.
    QTest::newRow("contract date no date") << "contractDate" << QStringLiteral("2024-02-30")
                                           << QStringLiteral("В поле \"Дата договора\" неверная дата: 2024-02-30");
    QTest::newRow("contract end month 13") << "contractEnd" << QStringLiteral("01.13.2026")
                                           << QStringLiteral("В поле \"Дата окончания договора\" неверная дата: 01.13.2026");
    // 50 letters is the limit; the message gives the limit and the length typed.
    QTest::newRow("surname 51 letters") << "surname" << QString(51, u'Щ')
                                        << QStringLiteral("Поле \"Фамилия\" не может быть длиннее 50 знаков, введено 51.");
    QTest::newRow("house 11") << "house" << QStringLiteral("12345678901")
                              << QStringLiteral("Поле \"Дом\" не может быть длиннее 10 знаков, введено 11.");
    QTest::newRow("contract 11") << "contract" << QStringLiteral("12345678901")
                                 << QStringLiteral("Поле \"Номер договора\" не может быть длиннее 10 знаков, введено 11.");
    // The card number takes six characters at most, and digits only.
    QTest::newRow("card 7 digits") << "card" << QStringLiteral("1234567")
                                   << QStringLiteral("Поле \"номер карты DV_CRYPT\" не может быть длиннее 6 знаков, введено 7.");
    QTest::newRow("card letters") << "card" << QStringLiteral("12a") << QStringLiteral("Номер карты DV_CRYPT может состоять только из цифр.");
}

void TestClients::checksRefuseAndStoreNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    const QString before = state();
    // Each row is tried for an add and then for a change of the seeded client, and both must be
    // refused.
    for (const bool adding : {true, false}) {
        ClientRecord r = adding ? card() : Clients::read(db(), m_ivanov);
        ::field(r, field) = value;
        // The prompter would answer Yes, so only a check that refuses before any question can keep
        // the card from being stored.
        ScriptedPrompter p(Prompter::Answer::Yes);
        try {
            if (adding)
                Clients::add(*m_session, r, p);
            else
                Clients::change(*m_session, m_ivanov, r, p);
            QFAIL("the card was stored");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(p.asked.isEmpty());
    }
    // After both tries the tables, and the dataChanged flag, are as they were before.
    QCOMPARE(state(), before);
    QVERIFY(!m_session->flags().dataChanged);
}

void TestClients::correctionsLetTheSaveGoOn_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("told");
    const auto row = [](const char* name, const char* field, const QString& value, const char* column, const char* stored,
                        const QStringList& told = {}) {
        // Each row is registered twice, as "add: ..." and "change: ...", so every correction is
        // checked for both operations.
        for (const bool adding : {true, false})
            QTest::addRow("%s: %s", adding ? "add" : "change", name)
                << adding << QString::fromLatin1(field) << value << QString::fromLatin1(column) << QString::fromLatin1(stored) << told;
    };
    // Dates before 1940-01-01 are raised to it, while 2.1.1940 is kept and its one-digit day and
    // month are read.
    row("contract date 1900", "contractDate", QStringLiteral("01.01.1900"), "DatDog", "1940-01-01");
    row("connected 1939", "connectedOn", QStringLiteral("15.06.1939"), "DatPod", "1940-01-01");
    row("2 January 1940 stays", "connectedOn", QStringLiteral("2.1.1940"), "DatPod", "1940-01-02");
    row("ISO date", "contractDate", QStringLiteral("2026-04-30"), "DatDog", "2026-04-30");
    // An empty contract date is stored empty, but an empty contract end becomes the open end
    // 9999-12-31.
    row("empty contract date", "contractDate", QString(), "DatDog", "");
    row("empty contract end is open", "contractEnd", QString(), "datakondog", "9999-12-31");
    // pod compares the contract end with today from the fixed clock: an end of 14.05.2026 gives 0,
    // while 15.05.2026 still gives 1.
    row("ended yesterday: not connected", "contractEnd", QStringLiteral("14.05.2026"), "pod", "0");
    row("ends today: connected", "contractEnd", QStringLiteral("15.05.2026"), "pod", "1");
    // A variant that is not a positive number is stored as 1, with wrongVariantMessage told.
    row("variant a word", "variant", QStringLiteral("abc"), "Varopl", "1", {Clients::wrongVariantMessage()});
    row("variant 0", "variant", QStringLiteral("0"), "Varopl", "1", {Clients::wrongVariantMessage()});
    // A variant with no tariff row is kept as 7, and the user is told a tariff will be added with
    // the value 0.
    row("variant without tariff", "variant", QStringLiteral("7"), "Varopl", "7",
        {QStringLiteral("отсутствует вариант оплаты 7 система защиты базы введет его со значением \"0\"")});
}

void TestClients::correctionsLetTheSaveGoOn()
{
    QFETCH(bool, adding);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QStringList, told);
    ClientRecord r = adding ? card() : Clients::read(db(), m_ivanov);
    ::field(r, field) = value;
    ScriptedPrompter p;
    int number = m_ivanov;
    if (adding)
        number = Clients::add(*m_session, r, p).value_or(0);
    else
        QVERIFY(Clients::change(*m_session, m_ivanov, r, p));
    QCOMPARE(this->column(number, column).toString(), stored);
    QCOMPARE(p.informed, told);
    // The wrong variant is the card's check: a notice titled as the questions are.
    QCOMPARE(p.noticed.contains(Clients::wrongVariantMessage()), told.contains(Clients::wrongVariantMessage()));
    QVERIFY(p.asked.isEmpty());
    // group_concat would show "0,0" had two tariff rows been added, so this also checks that
    // exactly one tariff 7 is added, with abplata 0.
    if (value == QLatin1String("7"))
        QCOMPARE(db().scalar(QStringLiteral("SELECT group_concat(abplata) FROM tarif WHERE Num = 7")).toString(), QStringLiteral("0"));
}

void TestClients::duplicateQuestion_data()
{
    QTest::addColumn<bool>("checkOn");
    QTest::addColumn<bool>("changing"); // change Иванов instead of adding his namesake
    QTest::addColumn<QString>("street");
    QTest::addColumn<QString>("contract");
    QTest::addColumn<bool>("noFirstName"); // Иванов and the card without a first name
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("stored");
    const int yes = int(Prompter::Answer::Yes);
    const int no = int(Prompter::Answer::No);
    // Иванов lives on Ленина 1 with contract 40; his namesake on Садовая 1 has no contract.
    QTest::newRow("check off") << false << false << "Ленина" << "99" << false << no << false << true;
    QTest::newRow("same name and address, no") << true << false << "Ленина" << "99" << false << no << true << false;
    QTest::newRow("same name and address, yes") << true << false << "Ленина" << "99" << false << yes << true << true;
    QTest::newRow("same contract, no") << true << false << "Мира" << "40" << false << no << true << false;
    QTest::newRow("empty contracts are no match") << true << false << "Мира" << "" << false << no << false << true;
    QTest::newRow("other address and contract") << true << false << "Мира" << "99" << false << no << false << true;
    QTest::newRow("empty first names match") << true << false << "Ленина" << "99" << true << no << true << false;
    QTest::newRow("changing: himself is no duplicate") << true << true << "Ленина" << "40" << false << no << false << true;
    QTest::newRow("changing onto his namesake, no") << true << true << "Садовая" << "40" << false << no << true << false;
}

void TestClients::duplicateQuestion()
{
    QFETCH(bool, checkOn);
    QFETCH(bool, changing);
    QFETCH(QString, street);
    QFETCH(QString, contract);
    QFETCH(bool, noFirstName);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, stored);
    // A copy of the seeded client, moved to Садовая and with no contract, is added first as the
    // namesake; its stamp is cleared before it goes in as a new card.
    ClientRecord namesake = Clients::read(db(), m_ivanov);
    namesake.street = QStringLiteral("Садовая");
    namesake.contract.clear();
    namesake.stamp.clear();
    ScriptedPrompter quiet;
    QVERIFY(Clients::add(*m_session, namesake, quiet));
    // The switch is set only after the namesake is in, so the namesake is added whatever the row
    // sets.
    setDuplicateCheck(checkOn);

    // Both first names are made empty, to show that two empty first names count as equal.
    if (noFirstName) {
        db().exec(QStringLiteral("UPDATE VevoR SET Ime = '' WHERE Numba = ?"), {m_ivanov});
        namesake.firstName = QString();
    }
    ClientRecord r = changing ? Clients::read(db(), m_ivanov) : namesake;
    r.street = street;
    r.contract = contract;
    // The phone 11-11-11 marks the card under test, so counting it tells whether that card was
    // stored.
    r.phone = QStringLiteral("11-11-11");
    const QString before = state();
    ScriptedPrompter p{Prompter::Answer(answer)};
    const bool done = changing ? Clients::change(*m_session, m_ivanov, r, p) : Clients::add(*m_session, r, p).has_value();
    QCOMPARE(done, stored);
    // The question, when asked, is asked once and in duplicateQuestion's words.
    QCOMPARE(p.asked, asked ? QStringList{Clients::duplicateQuestion()} : QStringList());
    QCOMPARE(count(QStringLiteral("VevoR"), QStringLiteral("Telef = '11-11-11'")), stored ? 1 : 0);
    // After a No every table, wint included, is as it was before.
    if (!stored)
        QCOMPARE(state(), before);
}

void TestClients::changeJournalsTheClientAsHeWas()
{
    // The login name ends the journal line below.
    m_session->setLogin(QStringLiteral("Кассир"), UserRights::all());
    ClientRecord r = Clients::read(db(), m_ivanov);
    QCOMPARE(r.connectedOn, QStringLiteral("01.03.2020"));
    // The stored balance of -150 reads as -15000 kopecks.
    QCOMPARE(r.balance, Money::fromKopecks(-15000));
    r.surname = QStringLiteral("Иванова");
    r.street = QStringLiteral("Мира");
    r.flat = QString();
    ScriptedPrompter p;
    QVERIFY(Clients::change(*m_session, m_ivanov, r, p));
    QVERIFY(m_session->flags().dataChanged);
    // The journal names the client as he was before the change, with the time of the fixed clock
    // and the operator's login.
    QCOMPARE(journal().last(), QStringLiteral("15.05.2026 10:00:00 Изменены данные в записи ИВАНОВ ИВАН ИВАНОВИЧ ЛЕНИНА 1 2 "
                                              "Оператор Кассир"));
    const ClientRecord after = Clients::read(db(), m_ivanov);
    QCOMPARE(after.surname, QStringLiteral("ИВАНОВА"));
    QCOMPARE(after.street, QStringLiteral("МИРА"));
    QCOMPARE(after.flat, QString());
    QCOMPARE(after.balance, Money::fromKopecks(-15000)); // the balance is not the card's
}

void TestClients::undoTakesBackEachOperation_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("hint");
    QTest::newRow("add") << "add" << QStringLiteral("Добавление клиента ПЕТРОВ");
    QTest::newRow("change") << "change" << QStringLiteral("Изменение данных клиента ИВАНОВ-ПЕТРОВ");
    QTest::newRow("delete") << "delete" << QStringLiteral("Удаление  клиента ИВАНОВ");
}

void TestClients::undoTakesBackEachOperation()
{
    QFETCH(QString, operation);
    QFETCH(QString, hint);
    // Undo is switched on for the session, so each operation records a step that can be taken
    // back.
    m_session->flags().undoEnabled = true;
    const QString clients = dump(QStringLiteral("VevoR"), QStringLiteral("Numba"));
    ScriptedPrompter p(Prompter::Answer::Yes);
    if (operation == QLatin1String("add")) {
        QVERIFY(Clients::add(*m_session, card(), p));
    } else if (operation == QLatin1String("change")) {
        ClientRecord r = Clients::read(db(), m_ivanov);
        r.surname = QStringLiteral("Иванов-Петров");
        QVERIFY(Clients::change(*m_session, m_ivanov, r, p));
    } else {
        QVERIFY(Clients::remove(*m_session, m_ivanov, p));
    }
    QVERIFY(dump(QStringLiteral("VevoR"), QStringLiteral("Numba")) != clients);
    // The hint names the last operation, and undo must bring the client table back exactly, Numba
    // included.
    QCOMPARE(Undo::hint(*m_session), hint);
    QVERIFY(Undo::undo(*m_session, p, Progress::none()));
    QCOMPARE(dump(QStringLiteral("VevoR"), QStringLiteral("Numba")), clients);
}

void TestClients::deleteKeepsPaymentsAndCharges()
{
    ScriptedPrompter quiet;
    // A second client gets the same related rows, to show that the delete touches only the deleted
    // number.
    const int other = Clients::add(*m_session, card(), quiet).value_or(0);
    for (const int n : {m_ivanov, other}) {
        db().exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (?, 2026, 'Март', 150)"), {n});
        db().exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2026, 'Март', 150)"), {n});
        db().exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, '2026-01-01', '2026-02-01')"), {n});
        db().exec(QStringLiteral("INSERT INTO Zayvka (NumbaZ, ZA) VALUES (?, 'Нет сигнала')"), {n});
        db().exec(QStringLiteral("INSERT INTO obor (Numbaob, nameob) VALUES (?, 'Приставка')"), {n});
    }
    const QString before = state();
    ScriptedPrompter no(Prompter::Answer::No);
    // After a No nothing is deleted; the question names the client by surname.
    QVERIFY(!Clients::remove(*m_session, m_ivanov, no));
    QCOMPARE(no.asked, QStringList{QStringLiteral("Вы точно хотите удалить клиента ИВАНОВ")});
    QCOMPARE(state(), before);

    // Cleared so that the check below sees only the delete.
    m_session->flags().dataChanged = false;
    ScriptedPrompter yes(Prompter::Answer::Yes);
    QVERIFY(Clients::remove(*m_session, m_ivanov, yes));
    QVERIFY(m_session->flags().dataChanged);
    QCOMPARE(count(QStringLiteral("VevoR")), 1);
    const QString mine = QStringLiteral("%1 = %2");
    // Payments in Oplata and charges in Nach of the deleted number stay, while his Otkluch, Zayvka
    // and obor rows go.
    QCOMPARE(count(QStringLiteral("Oplata"), mine.arg(QStringLiteral("Num")).arg(m_ivanov)), 1);
    QCOMPARE(count(QStringLiteral("Nach"), mine.arg(QStringLiteral("Numer")).arg(m_ivanov)), 1);
    QCOMPARE(count(QStringLiteral("Otkluch"), mine.arg(QStringLiteral("NumerO")).arg(m_ivanov)), 0);
    QCOMPARE(count(QStringLiteral("Zayvka"), mine.arg(QStringLiteral("NumbaZ")).arg(m_ivanov)), 0);
    QCOMPARE(count(QStringLiteral("obor"), mine.arg(QStringLiteral("Numbaob")).arg(m_ivanov)), 0);
    // The other client keeps all of his.
    QCOMPARE(count(QStringLiteral("Otkluch"), mine.arg(QStringLiteral("NumerO")).arg(other)), 1);
    QCOMPARE(count(QStringLiteral("Zayvka"), mine.arg(QStringLiteral("NumbaZ")).arg(other)), 1);
    QCOMPARE(count(QStringLiteral("obor"), mine.arg(QStringLiteral("Numbaob")).arg(other)), 1);
    QCOMPARE(journal().last(), QStringLiteral(" Удален клиент ИВАНОВ ИВАН ИВАНОВИЧ ЛЕНИНА 1 2"));
}

void TestClients::missingRightRefusesEverything()
{
    m_session->setLogin(QStringLiteral("Кассир"), UserRights::none());
    const QString before = state();
    ScriptedPrompter p(Prompter::Answer::Yes);
    // The three operations run in turn, and each must throw Refusal with NoRight before it asks
    // anything.
    const std::function<void()> operations[] = {
        [&] { Clients::add(*m_session, card(), p); },
        [&] { Clients::change(*m_session, m_ivanov, Clients::read(db(), m_ivanov), p); },
        [&] { Clients::remove(*m_session, m_ivanov, p); },
    };
    for (const auto& operation : operations) {
        try {
            operation();
            QFAIL("not refused");
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), NoRight);
        }
    }
    QVERIFY(p.asked.isEmpty());
    QCOMPARE(state(), before);
}

void TestClients::anotherWorkstationDeletedTheClient()
{
    // The card is read before the other workstation acts, as an open card would have been.
    const ClientRecord opened = Clients::read(db(), m_ivanov);
    otherWorkstation({QStringLiteral("client"), QStringLiteral("delete"), QString::number(m_ivanov)});
    const QString before = state();
    ClientRecord r = opened;
    r.street = QStringLiteral("Мира");
    ScriptedPrompter p(Prompter::Answer::Yes);
    try {
        Clients::change(*m_session, m_ivanov, r, p);
        QFAIL("stored over a deleted client");
    } catch (const Refusal& e) {
        // A change of the deleted client and a second delete both refuse with goneMessage and
        // write nothing.
        QCOMPARE(e.message(), Clients::goneMessage());
    }
    try {
        Clients::remove(*m_session, m_ivanov, p);
        QFAIL("deleted twice");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), Clients::goneMessage());
    }
    QCOMPARE(state(), before);
    // The seeded client was the only row, so the table is now empty.
    QCOMPARE(count(QStringLiteral("VevoR")), 0);
}

void TestClients::anotherWorkstationChangedTheClient()
{
    const ClientRecord opened = Clients::read(db(), m_ivanov);
    // The other workstation changes only the phone, and the card read before still holds the old
    // one.
    otherWorkstation({QStringLiteral("client"), QStringLiteral("edit"), QString::number(m_ivanov), QStringLiteral("--phone"),
                      QStringLiteral("99-99-99")});
    const QString before = state();
    ClientRecord r = opened;
    r.street = QStringLiteral("Мира");
    ScriptedPrompter p(Prompter::Answer::Yes);
    try {
        Clients::change(*m_session, m_ivanov, r, p);
        QFAIL("stored over another workstation's change");
    } catch (const Refusal& e) {
        // The change is refused though it touches another field than the other workstation did,
        // and the phone written there stays.
        QCOMPARE(e.message(), Clients::changedMessage());
    }
    QCOMPARE(state(), before);
    QCOMPARE(column(m_ivanov, QStringLiteral("Telef")).toString(), QStringLiteral("99-99-99"));
    // Read afresh, the same change goes through.
    r = Clients::read(db(), m_ivanov);
    r.street = QStringLiteral("Мира");
    QVERIFY(Clients::change(*m_session, m_ivanov, r, p));
    QCOMPARE(column(m_ivanov, QStringLiteral("Ulitca")).toString(), QStringLiteral("МИРА"));
}

void TestClients::customFieldsAreStoredTyped()
{
    ScriptedPrompter admin(Prompter::Answer::Yes);
    // Three custom columns are added to the client table: a string, a money and an integer field.
    CustomFields::add(*m_session, {QStringLiteral("VevoR"), QStringLiteral("Podezd"), QStringLiteral("string"), false, {}}, admin);
    CustomFields::add(*m_session, {QStringLiteral("VevoR"), QStringLiteral("Zalog"), QStringLiteral("money"), false, {}}, admin);
    CustomFields::add(*m_session, {QStringLiteral("VevoR"), QStringLiteral("Etazh"), QStringLiteral("integer"), false, {}}, admin);
    ClientRecord r = card();
    // The proposal offers all three custom fields, each empty.
    QCOMPARE(r.custom.keys().size(), 3); // the proposal offers every field, empty
    r.custom[QStringLiteral("Podezd")] = QStringLiteral("2-й");
    // A comma decimal is accepted and stored as a real, and an empty integer is stored as NULL.
    r.custom[QStringLiteral("Zalog")] = QStringLiteral("0,1");
    r.custom[QStringLiteral("Etazh")] = QString();
    ScriptedPrompter p;
    const int number = Clients::add(*m_session, r, p).value_or(0);
    QVERIFY(number > 0);
    QCOMPARE(column(number, QStringLiteral("typeof(Zalog)")).toString(), QStringLiteral("real"));
    QVERIFY(column(number, QStringLiteral("Etazh")).isNull());
    const ClientRecord stored = Clients::read(db(), number);
    QCOMPARE(stored.custom.value(QStringLiteral("Podezd")), QStringLiteral("2-й"));
    // Money reads back with two decimals, "0,10".
    QCOMPARE(stored.custom.value(QStringLiteral("Zalog")), QStringLiteral("0,10"));

    ClientRecord changed = stored;
    changed.custom[QStringLiteral("Etazh")] = QStringLiteral("7");
    // A point decimal is accepted as well.
    changed.custom[QStringLiteral("Zalog")] = QStringLiteral("0.2");
    QVERIFY(Clients::change(*m_session, number, changed, p));
    QCOMPARE(column(number, QStringLiteral("Etazh")).toInt(), 7);
    // The check is made in Money after adding 0.1, so 0.2 + 0.1 is compared as 30 kopecks and not
    // as two floating-point numbers.
    QCOMPARE(Money::fromDb(column(number, QStringLiteral("Zalog"))) + Money::fromDb(QVariant(0.1)), Money::fromKopecks(30));

    const struct {
        const char* column;
        const char* value;
        const char* message;
    } wrong[] = {{"Zalog", "12 руб", "В поле \"Zalog\" должна быть сумма, введено: 12 руб"},
                 {"Etazh", "1.5", "В поле \"Etazh\" должно быть целое число, введено: 1.5"},
                 {"Nosuch", "1", "В таблице клиентов нет поля \"Nosuch\"."}};
    // Each wrong value, and a custom name the table lacks, must refuse with its own message.
    for (const auto& w : wrong) {
        ClientRecord bad = Clients::read(db(), number);
        bad.custom[QString::fromLatin1(w.column)] = QString::fromUtf8(w.value);
        try {
            Clients::change(*m_session, number, bad, p);
            QFAIL(w.column);
        } catch (const Refusal& e) {
            QCOMPARE(e.message(), QString::fromUtf8(w.message));
        }
    }
    // None of the refused changes touched the stored value 7.
    QCOMPARE(column(number, QStringLiteral("Etazh")).toInt(), 7);
}

void TestClients::callUrl_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("url");
    // Only digits are kept, with a plus only where it is the first character: "+7 (912) 345-67-89"
    // gives "+79123456789".
    QTest::newRow("international") << "+7 (912) 345-67-89" << "tel:+79123456789";
    QTest::newRow("local") << "55-12-34" << "tel:551234";
    // A plus anywhere but first is dropped.
    QTest::newRow("a plus inside is dropped") << "12+34" << "tel:1234";
    QTest::newRow("words around") << "дом 8 912 000" << "tel:8912000";
    // With no digit at all the url is empty, even when a plus is present.
    QTest::newRow("no digits") << "нет" << "";
    QTest::newRow("only a plus") << "+" << "";
    QTest::newRow("empty") << "" << "";
}

void TestClients::callUrl()
{
    QFETCH(QString, phone);
    QFETCH(QString, url);
    QCOMPARE(Clients::callUrl(phone), url);
}

QTEST_GUILESS_MAIN(TestClients)
#include "tst_clients.moc"
