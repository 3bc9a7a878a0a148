// The rights checks every command makes: which right each refusal stands for, the exact
// messages, the payment rule and the administrator-only operations.
#include "common/errors.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {
// Starting from every right and clearing one leaves only the right under test missing.
UserRights allBut(Right missing) {
    UserRights r = UserRights::all();
    r.set(missing, false);
    return r;
}

// Only the listed rights are set, on a default-constructed UserRights.
UserRights only(std::initializer_list<Right> rights) {
    UserRights r;
    for (Right right : rights)
        r.set(right, true);
    return r;
}

// The same refusal text is expected for every Critical kind, both from the thrown Refusal and from
// criticalMessage().
const QString CriticalMessage = QStringLiteral(
    "Данная операция относится к критическим, ее выполнение разрешено только пользователю "
    "\"Администратор\", нажмите в меню "
    "\"Открыть\" - \"Сеанс другого пользователя\" и войдите под именем \"Администратор\".");
} // namespace

// Each test gets a new temporary folder with a freshly created database, and a session opened on
// it with a fixed clock.
class TestRights : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachRefusalNeedsItsRight_data();
    void eachRefusalNeedsItsRight();
    void paymentRule_data();
    void paymentRule();
    void administrator_data();
    void administrator();
    void criticalOperations_data();
    void criticalOperations();

private:
    // Rows come back in time order as "user|event", so a test can compare exactly which journal
    // lines a check wrote.
    QStringList journal() {
        QStringList lines;
        QSqlQuery q =
            m_session->db().query(QStringLiteral("SELECT user, sob FROM wint ORDER BY dat"));
        while (q.next())
            lines << q.value(0).toString() + u'|' + q.value(1).toString();
        return lines;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(9, 30))};
};

void TestRights::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    createDatabase(m_dir->path());
    m_session = openSession(m_dir->path(), m_dir->path() + u'/', m_clock);
}

// The session is destroyed before the temporary folder that holds its database is removed.
void TestRights::cleanup() {
    m_session.reset();
    m_dir.reset();
}

void TestRights::eachRefusalNeedsItsRight_data() {
    QTest::addColumn<int>("denial");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("message");
    // The Denial and Right values are stored as int, since the data columns are declared as int.
    const auto row = [](const char* name, Denial d, Right r, const char* message) {
        QTest::newRow(name) << int(d) << int(r) << QString::fromUtf8(message);
    };
    row("enter payment", Denial::EnterPayment, Right::EnterPayments,
        "Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы.");
    // Importing payments shares the EnterPayments right with entering one but has its own message.
    row("import payments", Denial::ChangePaymentTable, Right::EnterPayments,
        "Вы не имеете полномочий на изменение таблицы оплат, обратитесь к администратору "
        "программы.");
    row("change payment", Denial::ChangePayment, Right::EditOwnPayments,
        "Вы не имеете полномочий на изменение оплаты, обратитесь к администратору программы.");
    row("delete payment", Denial::DeletePayment, Right::EditOwnPayments,
        "Вы не имеете полномочий на удаление оплаты, обратитесь к администратору программы.");
    row("carry overpayment", Denial::ChangeOthersPayments, Right::EditOthersPayments,
        "Вы не имеете полномочий на изменение оплат, внесенных другими пользователями, обратитесь "
        "к администратору программы.");
    row("charges", Denial::ChangeCharges, Right::EditCharges,
        "Вы не имеете полномочий на изменение таблицы начислений, обратитесь к администратору "
        "программы.");
    row("clients", Denial::ChangeClients, Right::EditClients,
        "Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к "
        "администратору программы.");
    row("statistics", Denial::OpenStatistics, Right::Statistics,
        "Вы не имеете полномочий на открытие формы статистики, обратитесь к администратору "
        "программы.");
    row("disconnections", Denial::DisconnectClients, Right::EditPeriods,
        "Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору "
        "программы.");
    row("requests", Denial::ChangeRequests, Right::EditRequests,
        "Вы не имеете полномочий на изменение таблицы заявок клиентов, обратитесь к администратору "
        "программы.");
    // The equipment table shares the EditRequests right with requests.
    row("equipment", Denial::ChangeEquipment, Right::EditRequests,
        "Вы не имеете полномочий на изменение таблицы оборудования клиентов, обратитесь к "
        "администратору программы.");
    row("expense orders", Denial::ChangeExpenses, Right::EditExpenses,
        "Вы не имеете полномочий на изменение таблицы Расходных ордеров, обратитесь к "
        "администратору программы.");
    // Deleting an expense order shares EditExpenses with changing one but uses a different
    // message.
    row("delete expense order", Denial::DeleteExpenses, Right::EditExpenses,
        "Вы не имеете полномочий на изменение таблицы расходов, обратитесь к администратору "
        "программы.");
}

void TestRights::eachRefusalNeedsItsRight() {
    QFETCH(int, denial);
    QFETCH(int, right);
    QFETCH(QString, message);
    const auto d = Denial(denial);
    const auto r = Right(right);

    // Holding just the one right is enough: check returns an empty string and require must not
    // throw.
    m_session->setLogin(QStringLiteral("kassir"), only({r}));
    QCOMPARE(Rights::check(*m_session, d), QString());
    Rights::require(*m_session, d);

    // Every other right does not help: check returns the message, and require throws a Refusal
    // carrying the same text.
    m_session->setLogin(QStringLiteral("kassir"), allBut(r));
    QCOMPARE(Rights::check(*m_session, d), message);
    try {
        Rights::require(*m_session, d);
        QFAIL("refusal expected");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), message);
    }

    // No user (no password asked): every right.
    m_session->setLogin(QString(), UserRights::none());
    QCOMPARE(Rights::check(*m_session, d), QString());
}

void TestRights::paymentRule_data() {
    QTest::addColumn<bool>("own");    // zu2
    QTest::addColumn<bool>("others"); // zu3
    QTest::addColumn<QString>("operatorOfRow");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QString>("message");
    const QString change = QStringLiteral(
        "Вы не имеете полномочий на изменение оплаты, обратитесь к администратору программы.");
    const QString remove = QStringLiteral(
        "Вы не имеете полномочий на удаление оплаты, обратитесь к администратору программы.");
    const QString me = QStringLiteral("Кассир");
    const QString other = QStringLiteral("Бухгалтер");
    // The rows show the rule: the user's own row needs EditOwnPayments, while any other operator's
    // row needs EditOthersPayments, and deleting picks the removal message instead of the change
    // one.
    QTest::newRow("own row with zu2") << true << false << me << false << QString();
    QTest::newRow("own row without zu2") << false << true << me << false << change;
    QTest::newRow("own row without zu2, deleting") << false << true << me << true << remove;
    // EditOthersPayments alone covers another user's row, even without EditOwnPayments.
    QTest::newRow("other's row with zu3") << false << true << other << true << QString();
    QTest::newRow("other's row without zu3") << true << false << other << false << change;
    QTest::newRow("other's row without zu3, deleting") << true << false << other << true << remove;
    // Names are compared case-sensitively, so "кассир" counts as another user and
    // EditOthersPayments is needed.
    QTest::newRow("operator differs in case")
        << true << false << QStringLiteral("кассир") << false << change;
    // A row with no operator is treated as another user's row.
    QTest::newRow("row without operator") << true << false << QString() << true << remove;
}

void TestRights::paymentRule() {
    QFETCH(bool, own);
    QFETCH(bool, others);
    QFETCH(QString, operatorOfRow);
    QFETCH(bool, deleting);
    QFETCH(QString, message);
    // Every other right is held, so only the two payment rights decide the outcome.
    UserRights rights = UserRights::all();
    rights.set(Right::EditOwnPayments, own);
    rights.set(Right::EditOthersPayments, others);
    m_session->setLogin(QStringLiteral("Кассир"), rights);
    QCOMPARE(Rights::checkPayment(*m_session, operatorOfRow, deleting), message);
}

void TestRights::administrator_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("administrator");
    // Only the exact name counts, together with an empty name and the lone "@". A trailing space,
    // a suffix or a leading "@" does not.
    QTest::newRow("administrator") << QStringLiteral("Администратор") << true;
    QTest::newRow("no user") << QString() << true;
    QTest::newRow("before any database") << QStringLiteral("@") << true;
    QTest::newRow("cashier") << QStringLiteral("kassir") << false;
    QTest::newRow("trailing space") << QStringLiteral("Администратор ") << false;
    QTest::newRow("longer name") << QStringLiteral("Администратор2") << false;
    QTest::newRow("at sign in a name") << QStringLiteral("@kassir") << false;
}

void TestRights::administrator() {
    QFETCH(QString, user);
    QFETCH(bool, administrator);
    QCOMPARE(Rights::isAdministrator(user), administrator);
}

void TestRights::criticalOperations_data() {
    QTest::addColumn<int>("what");
    QTest::addColumn<QString>("line"); // empty: refused without a journal line
    QTest::newRow("direct query") << int(Critical::DirectQuery)
                                  << QStringLiteral(
                                         "Попытка выполнить прямой запрос к базе без полномочий ");
    QTest::newRow("reorganize") << int(Critical::Reorganize)
                                << QStringLiteral("Попытка выполнить реорганизацию без полномочий");
    QTest::newRow("merge") << int(Critical::Merge)
                           << QStringLiteral("Попытка выполнить слияние баз без полномочий");
    QTest::newRow("other program")
        << int(Critical::OpenInOtherProgram)
        << QStringLiteral("Попытка открыть базу в сторонней программе без полномочий");
    QTest::newRow("old data")
        << int(Critical::MoveOldData)
        << QStringLiteral("Попытка выполнить вывод устаревших данных в другую базу без полномочий");
    // Silent is refused like the others but writes no journal line.
    QTest::newRow("silent") << int(Critical::Silent) << QString();
}

void TestRights::criticalOperations() {
    QFETCH(int, what);
    QFETCH(QString, line);

    // The administrator passes every kind of operation and leaves no journal line.
    m_session->setLogin(QStringLiteral("Администратор"), UserRights::all());
    Rights::requireAdministrator(*m_session, Critical(what));
    QCOMPARE(journal(), QStringList{});

    // Every right, but not the administrator: still refused.
    m_session->setLogin(QStringLiteral("kassir"), UserRights::all());
    try {
        Rights::requireAdministrator(*m_session, Critical(what));
        QFAIL("a cashier ran a critical operation");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), CriticalMessage);
    }
    QCOMPARE(Rights::criticalMessage(), CriticalMessage);
    // The refused cashier leaves exactly one line, under the name "kassir", for every kind except
    // Silent.
    QCOMPARE(journal(),
             line.isEmpty() ? QStringList{} : QStringList{QStringLiteral("kassir|") + line});
}

QTEST_GUILESS_MAIN(TestRights)
#include "tst_rights.moc"
