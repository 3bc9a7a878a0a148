// Users of a database: hashed passwords, the log-in, the rules of adding and deleting users.
#include "common/errors.h"
#include "safety/rights.h"
#include "safety/users.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "support/testsupport.h"

#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;

namespace {
// The login name that the tests below treat specially: it cannot be added or deleted and always
// keeps every right.
const QString Admin = QStringLiteral("Администратор");

// Starts from a default UserRights and switches on just the listed rights.
UserRights only(std::initializer_list<Right> rights) {
    UserRights r;
    for (Right right : rights)
        r.set(right, true);
    return r;
}

// The exact refusal expected when a user is added with an empty password.
const char* const CreateUserMessage =
    "Пароль пользователя не может быть пустым в момент добавления нового пользователя, Вы его "
    "можете изменить на пустой после заведения прямо в таблице.";
} // namespace

class TestUsers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void passwordsAreStoredAsHashes();
    void logIn_data();
    void logIn();
    void plainPasswordOfAnOlderDatabaseIsUpgradedOnce();
    void missingTableGrantsEveryRight();
    void unreadableTableRefuses_data();
    void unreadableTableRefuses();
    void passwordQuestionAtStart();
    void addUserRules_data();
    void addUserRules();
    void newUserGetsTheFirstNineRights();
    void deleteUser();
    void administratorKeepsEveryRight();
    void onlyTheAdministratorChangesUsers();
    void repeatedFailuresSlowTheNextAttempt();
    void failuresOfEarlierRunsCount();

private:
    // The raw Password value of a user, so tests can check the hash format and whether a stored
    // value changed.
    QString stored(const QString& login) {
        return m_session->db()
            .scalar(QStringLiteral("SELECT Password FROM Polnom WHERE login=?"), {login})
            .toString();
    }
    // The column name is put into the SQL text with arg(), so it must be a plain column name.
    // Tests only pass literals here.
    QVariant column(const QString& login, const QString& name) {
        return m_session->db().scalar(
            QStringLiteral("SELECT %1 FROM Polnom WHERE login=?").arg(name), {login});
    }
    // The newest journal line as "user|event".
    QString lastJournalLine() {
        // The journal row with the latest dat. An empty journal gives an empty string.
        QSqlQuery q = m_session->db().query(
            QStringLiteral("SELECT user, sob FROM wint ORDER BY dat DESC LIMIT 1"));
        return q.next() ? q.value(0).toString() + u'|' + q.value(1).toString() : QString();
    }
    int userCount() {
        return m_session->db().scalar(QStringLiteral("SELECT count(*) FROM Polnom")).toInt();
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DatabaseSession> m_session;
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(9, 30))};
    // The waits that log-in asks for, recorded instead of slept.
    QList<int> m_delays;
};

void TestUsers::initTestCase() {
    // The sleeper is replaced once for all tests. Log-in delays are then recorded in m_delays, so
    // the tests run without waiting and can compare the values.
    Users::setSleeper([this](int ms) { m_delays << ms; });
}

void TestUsers::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    createDatabase(m_dir->path());
    // Every test gets its own new database in a temporary folder, and a session on it with the
    // fixed clock.
    m_session = openSession(m_dir->path(), m_dir->path() + u'/', m_clock);
    // Failure counts kept in memory would carry over from the previous test, so they are cleared
    // here.
    Users::forgetFailures();
    m_delays.clear();
}

void TestUsers::cleanup() {
    m_session.reset();
    m_dir.reset();
}

void TestUsers::passwordsAreStoredAsHashes() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    const QString first = stored(QStringLiteral("kassir"));
    // The stored value is an Argon2id hash string and never contains the password.
    QVERIFY2(first.startsWith(QLatin1String("$argon2id$")), qPrintable(first));
    QVERIFY(!first.contains(QLatin1String("secret")));

    // The same password hashes differently each time (a salt), and the new one works.
    Users::setPassword(*m_session, QStringLiteral("kassir"), QStringLiteral("secret"));
    QVERIFY(stored(QStringLiteral("kassir")).startsWith(QLatin1String("$argon2id$")));
    QVERIFY(stored(QStringLiteral("kassir")) != first);
    QCOMPARE(Users::logIn(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")).user,
             QStringLiteral("kassir"));

    // An empty user with all rights is logged in before the password is cleared.
    m_session->setLogin(QString(), UserRights::all());
    Users::setPassword(*m_session, QStringLiteral("kassir"), QString());
    // Setting an empty password stores NULL, and list() then reports the user as having no
    // password.
    QVERIFY(column(QStringLiteral("kassir"), QStringLiteral("Password")).isNull());
    const QList<Users::UserRow> rows = Users::list(*m_session);
    // The two users are kassir and the administrator row that the new database already has.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).login, QStringLiteral("kassir")); // Latin sorts before Cyrillic
    QCOMPARE(rows.at(0).hasPassword, false);
    QCOMPARE(rows.at(1).login, Admin);
}

void TestUsers::logIn_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("refusal"); // empty: the log-in succeeds
    QTest::addColumn<QString>("user");    // the user in force afterwards
    QTest::addColumn<bool>("allRights");
    // The journal line is written under the user logged in before the attempt, so a refused
    // attempt is recorded under the previous user.
    QTest::addColumn<QString>("journal"); // user|event of the newest journal line

    const QString wrongLogin = QStringLiteral("Неправильно набран логин.");
    const QString wrongPassword = QStringLiteral("Неправильно набран пароль.");
    const QString before = QStringLiteral("прежний");
    // Logins are matched without regard to letter case, and the session then takes the stored
    // spelling. Passwords are compared exactly, and a user with no password gets in only when
    // nothing is typed.
    QTest::newRow("administrator") << Admin << QStringLiteral("Ключ-1") << QString() << Admin
                                   << true << Admin + QStringLiteral("|Начал сеанс");
    QTest::newRow("administrator in lower case")
        << QStringLiteral("администратор") << QStringLiteral("Ключ-1") << QString() << Admin << true
        << Admin + QStringLiteral("|Начал сеанс");
    QTest::newRow("cashier in capitals")
        << QStringLiteral("КАССИР") << QStringLiteral("secret") << QString()
        << QStringLiteral("Кассир") << false << QStringLiteral("Кассир|Начал сеанс");
    QTest::newRow("password differs in case")
        << QStringLiteral("Кассир") << QStringLiteral("Secret") << wrongPassword << before << false
        << before + QStringLiteral("|Неправильно набран пароль пользователя Кассир");
    QTest::newRow("password left empty")
        << QStringLiteral("Кассир") << QString() << wrongPassword << before << false
        << before + QStringLiteral("|Неправильно набран пароль пользователя Кассир");
    QTest::newRow("administrator without password")
        << Admin << QString() << wrongPassword << before << false
        << before + QStringLiteral("|Неправильно набран пароль пользователя ") + Admin;
    QTest::newRow("empty password, empty typed")
        << QStringLiteral("nopass") << QString() << QString() << QStringLiteral("nopass") << false
        << QStringLiteral("nopass|Начал сеанс");
    QTest::newRow("empty password, something typed")
        << QStringLiteral("nopass") << QStringLiteral("x") << wrongPassword << before << false
        << before + QStringLiteral("|Неправильно набран пароль пользователя nopass");
    // An unknown name gets a different refusal from a wrong password, and the journal line names
    // the typed login.
    QTest::newRow("unknown user") << QStringLiteral("Никто") << QStringLiteral("secret")
                                  << wrongLogin << before << false
                                  << before + QStringLiteral("|Неправильно набран логин Никто");
}

void TestUsers::logIn() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QFETCH(QString, user);
    QFETCH(bool, allRights);
    QFETCH(QString, journal);

    Users::setPassword(*m_session, Admin, QStringLiteral("Ключ-1"));
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")));
    Users::setRights(*m_session, QStringLiteral("Кассир"), only({Right::EnterPayments}));
    // addUser refuses an empty password, so nopass is created with a temporary one that is cleared
    // straight after.
    QVERIFY(Users::addUser(*m_session, QStringLiteral("nopass"), QStringLiteral("temporary")));
    Users::setPassword(*m_session, QStringLiteral("nopass"), QString());
    Users::setRights(*m_session, QStringLiteral("nopass"), only({Right::Statistics}));
    // Someone without rights is logged in; a failed attempt must leave that as it is.
    m_session->setLogin(QStringLiteral("прежний"), UserRights::none());

    QString refused;
    try {
        const Users::LogIn outcome = Users::logIn(*m_session, name, password);
        QCOMPARE(outcome.user, user);
        // On success the rights returned match the rights the session now holds.
        QCOMPARE(outcome.rights, m_session->rights());
    } catch (const Refusal& e) {
        refused = e.message();
    }
    // refusal is empty in the rows that succeed, so a single comparison covers both outcomes.
    QCOMPARE(refused, refusal);
    QCOMPARE(m_session->user(), user);
    // Only the administrator gets every right. Each other user has to end up with exactly the
    // rights set up above.
    QCOMPARE(m_session->rights() == UserRights::all(), allRights);
    if (user == QStringLiteral("Кассир"))
        QCOMPARE(m_session->rights(), only({Right::EnterPayments}));
    if (user == QLatin1String("nopass"))
        QCOMPARE(m_session->rights(), only({Right::Statistics}));
    if (user == QStringLiteral("прежний"))
        QCOMPARE(m_session->rights(), UserRights::none());
    QCOMPARE(lastJournalLine(), journal);
}

void TestUsers::plainPasswordOfAnOlderDatabaseIsUpgradedOnce() {
    // A row written the way an older database stored it: the password in plain text and only zu1
    // switched on.
    m_session->db().exec(
        QStringLiteral("INSERT INTO Polnom (login, Password, zu1) VALUES ('Старый', 'secret', 1)"));

    QVERIFY_THROWS_EXCEPTION(
        Refusal, Users::logIn(*m_session, QStringLiteral("Старый"), QStringLiteral("Secret")));
    // A refused attempt leaves the plain value in place.
    QCOMPARE(stored(QStringLiteral("Старый")), QStringLiteral("secret"));

    QCOMPARE(Users::logIn(*m_session, QStringLiteral("старый"), QStringLiteral("secret")).user,
             QStringLiteral("Старый"));
    // The row had only zu1 switched on, and the session now holds EnterPayments alone.
    QCOMPARE(m_session->rights(), only({Right::EnterPayments}));
    // A successful log-in replaces the plain value with an Argon2id hash.
    const QString upgraded = stored(QStringLiteral("Старый"));
    QVERIFY2(upgraded.startsWith(QLatin1String("$argon2id$")), qPrintable(upgraded));

    // From now on the hash is what is checked; the stored value itself is no password.
    QCOMPARE(Users::logIn(*m_session, QStringLiteral("Старый"), QStringLiteral("secret")).user,
             QStringLiteral("Старый"));
    // A second log-in checks the hash and does not hash again, so the stored value stays the same.
    QCOMPARE(stored(QStringLiteral("Старый")), upgraded);
    // Typing the stored hash string itself as the password is refused.
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::logIn(*m_session, QStringLiteral("Старый"), upgraded));
}

void TestUsers::missingTableGrantsEveryRight() {
    // Without Polnom there are no users: nobody is asked for a password, and any log-in gives an
    // empty user with every right.
    m_session->db().exec(QStringLiteral("DROP TABLE Polnom"));
    m_session->setLogin(QStringLiteral("kassir"), UserRights::none());
    QCOMPARE(Users::askPasswordAtStart(*m_session), false);
    QVERIFY(Users::logins(m_session->db()).isEmpty());

    const Users::LogIn outcome =
        Users::logIn(*m_session, QStringLiteral("kassir"), QStringLiteral("whatever"));
    QCOMPARE(outcome.user, QString());
    QCOMPARE(m_session->user(), QString());
    QCOMPARE(m_session->rights(), UserRights::all());
}

void TestUsers::unreadableTableRefuses_data() {
    QTest::addColumn<QString>("column");
    QTest::newRow("password column") << QStringLiteral("Password");
    QTest::newRow("login column") << QStringLiteral("login");
    QTest::newRow("start question") << QStringLiteral("zu7");
    QTest::newRow("a right") << QStringLiteral("zu4");
}

void TestUsers::unreadableTableRefuses() {
    QFETCH(QString, column);
    // One column at a time is renamed, so each row of the data breaks a different part of reading
    // Polnom.
    m_session->db().exec(
        QStringLiteral("ALTER TABLE Polnom RENAME COLUMN %1 TO broken").arg(column));
    m_session->setLogin(QStringLiteral("kassir"), UserRights::none());

    // Every read of the broken table refuses instead of falling back to the no-table rule above.
    // The refusal names Polnom, and the earlier login stays in force.
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::askPasswordAtStart(*m_session));
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::logins(m_session->db()));
    try {
        Users::logIn(*m_session, Admin, QString());
        QFAIL("a table that cannot be read let someone in");
    } catch (const Refusal& e) {
        QVERIFY2(e.message().contains(QLatin1String("Polnom")), qPrintable(e.message()));
    }
    QCOMPARE(m_session->user(), QStringLiteral("kassir"));
    QCOMPARE(m_session->rights(), UserRights::none());
}

void TestUsers::passwordQuestionAtStart() {
    // A new database does not ask.
    QCOMPARE(Users::askPasswordAtStart(*m_session), false);
    // Logging in without a password gives an empty user with every right. The journal line carries
    // the session's login number, which is at least 1.
    Users::logInWithoutPassword(*m_session);
    QCOMPARE(m_session->user(), QString());
    QCOMPARE(m_session->rights(), UserRights::all());
    QCOMPARE(lastJournalLine(), QStringLiteral("|Начал сеанс индентификатор ") +
                                    QString::number(m_session->loginNumber()));
    QVERIFY(m_session->loginNumber() >= 1);

    // zu7 of the administrator row is stored inverted: asking at start stores 0 and not asking
    // stores 1.
    Users::setAskPasswordAtStart(*m_session, true);
    QCOMPARE(column(Admin, QStringLiteral("zu7")).toInt(), 0);
    QCOMPARE(Users::askPasswordAtStart(*m_session), true);
    QVERIFY(m_session->flags().dataChanged);
    Users::setAskPasswordAtStart(*m_session, false);
    QCOMPARE(column(Admin, QStringLiteral("zu7")).toInt(), 1);
    QCOMPARE(Users::askPasswordAtStart(*m_session), false);

    // A database that lost its administrator's row is asked for (and gets the row back when the
    // question is switched off).
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    // With the administrator row gone, the question counts as switched on. Switching it off puts
    // the row back, with zu10 set to 1.
    m_session->db().exec(QStringLiteral("DELETE FROM Polnom WHERE login=?"), {Admin});
    QCOMPARE(Users::askPasswordAtStart(*m_session), true);
    Users::setAskPasswordAtStart(*m_session, false);
    QCOMPARE(Users::askPasswordAtStart(*m_session), false);
    QCOMPARE(column(Admin, QStringLiteral("zu10")).toInt(), 1);
}

void TestUsers::addUserRules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // A refusal of "-" means addUser returns false without throwing.
    QTest::addColumn<QString>("refusal"); // "-": nothing happens, silently
    const QString silent = QStringLiteral("-");
    QTest::newRow("empty name") << QString() << QStringLiteral("secret") << silent;
    // Adding the administrator name is ignored without a message, whatever its letter case.
    QTest::newRow("administrator") << Admin << QStringLiteral("secret") << silent;
    QTest::newRow("administrator in other case")
        << QStringLiteral("АДМИНИСТРАТОР") << QStringLiteral("secret") << silent;
    QTest::newRow("empty password")
        << QStringLiteral("Петров") << QString() << QString::fromUtf8(CreateUserMessage);
    // Names are compared without regard to case, and the message quotes the spelling already
    // stored.
    QTest::newRow("name taken in other case")
        << QStringLiteral("КАССИР") << QStringLiteral("secret")
        << QStringLiteral("Пользователь с именем \"Кассир\" уже есть.");
    // Sixteen characters are one more than the limit of 15 given in the message.
    QTest::newRow("sixteen characters")
        << QStringLiteral("Абвгдеёжзийклмно") << QStringLiteral("secret")
        << QStringLiteral("Имя пользователя не может быть длиннее 15 знаков.");
    QTest::newRow("the placeholder")
        << QStringLiteral("@") << QStringLiteral("secret")
        << QStringLiteral("Имя \"@\" занято программой, выберите другое имя пользователя.");
}

void TestUsers::addUserRules() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, refusal);
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("first")));
    // The flag is cleared after the first user is added, so the check at the end shows whether the
    // failed attempt set it.
    m_session->flags().dataChanged = false;
    const QString storedBefore = stored(QStringLiteral("Кассир"));

    QString refused;
    // added starts true, so a silent row passes only if addUser really returned false.
    bool added = true;
    try {
        added = Users::addUser(*m_session, name, password);
    } catch (const Refusal& e) {
        refused = e.message();
    }
    if (refusal == QLatin1String("-")) {
        QCOMPARE(added, false);
        QCOMPARE(refused, QString());
    } else {
        QCOMPARE(refused, refusal);
    }
    // Every failed case leaves just the administrator and Кассир, Кассир's hash untouched and the
    // changed flag clear.
    QCOMPARE(userCount(), 2);
    QCOMPARE(stored(QStringLiteral("Кассир")), storedBefore);
    QCOMPARE(m_session->flags().dataChanged, false);
}

void TestUsers::newUserGetsTheFirstNineRights() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")));
    QVERIFY(m_session->flags().dataChanged);
    // A new user has zu1 to zu9 set to 1 and zu10 to zu12 set to 0.
    for (int n = 1; n <= 12; ++n)
        QCOMPARE(column(QStringLiteral("Кассир"), QStringLiteral("zu%1").arg(n)).toInt(),
                 n <= 9 ? 1 : 0);
    Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret"));
    QCOMPARE(m_session->rights().has(Right::EditExpenses), false);
    QCOMPARE(m_session->rights().has(Right::EditRequests), true);
}

void TestUsers::deleteUser() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    try {
        // The administrator cannot be deleted, and the refusal points to the ask-at-start setting
        // instead.
        Users::deleteUser(*m_session, Admin);
        QFAIL("the administrator was deleted");
    } catch (const Refusal& e) {
        QCOMPARE(
            e.message(),
            QStringLiteral(
                "Вы не можете удалить пользователя \"Администратор\", если вы не хотите, что бы "
                "программа запрашивала пароль при запуске, уберите галочку \"Запрашивать пароль "
                "при входе\"."));
    }
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::deleteUser(*m_session, QStringLiteral("nobody")));
    QCOMPARE(userCount(), 2);

    m_session->flags().dataChanged = false;
    // Deletion finds the user without regard to letter case and sets the changed flag.
    Users::deleteUser(*m_session, QStringLiteral("KASSIR"));
    QCOMPARE(Users::logins(m_session->db()), QStringList{Admin});
    QVERIFY(m_session->flags().dataChanged);
}

void TestUsers::administratorKeepsEveryRight() {
    Users::setRights(*m_session, Admin, UserRights::none());
    // Taking every right from the administrator changes none of the columns zu1 to zu12. zu7 is
    // skipped because it holds the start question, not a right.
    for (int n = 1; n <= 12; ++n)
        if (n != 7)
            QCOMPARE(column(Admin, QStringLiteral("zu%1").arg(n)).toInt(), 1);

    // A password change saves the row too, and repairs rights an older version left off.
    m_session->db().exec(QStringLiteral("UPDATE Polnom SET zu1=0, zu11=NULL WHERE login=?"),
                         {Admin});
    // Breaking zu1 and zu11 by hand and then changing the password sets both back to 1.
    Users::setPassword(*m_session, Admin, QStringLiteral("Ключ"));
    QCOMPARE(column(Admin, QStringLiteral("zu1")).toInt(), 1);
    QCOMPARE(column(Admin, QStringLiteral("zu11")).toInt(), 1);

    // Other users get exactly what they are given.
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    const UserRights some = only({Right::EditOthersPayments, Right::EditExpenses});
    Users::setRights(*m_session, QStringLiteral("kassir"), some);
    // list() puts kassir before the administrator, so at(0) shows the rights were stored exactly
    // as given.
    QCOMPARE(Users::list(*m_session).at(0).rights, some);
    // Even with its own row emptied by hand, the administrator logs in with every right.
    m_session->db().exec(QStringLiteral("UPDATE Polnom SET zu1=0, zu5=NULL WHERE login=?"),
                         {Admin});
    // Even with zu1 and zu5 spoiled in its row, the administrator logs in with every right.
    Users::logIn(*m_session, Admin, QStringLiteral("Ключ"));
    QCOMPARE(m_session->rights(), UserRights::all());
}

void TestUsers::onlyTheAdministratorChangesUsers() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("kassir"), QStringLiteral("secret")));
    // Logging in as kassir, who is not the administrator, makes each change below refuse. The
    // checks after them show nothing was written.
    Users::logIn(*m_session, QStringLiteral("kassir"), QStringLiteral("secret"));
    const QString before = stored(QStringLiteral("kassir"));
    QVERIFY_THROWS_EXCEPTION(
        Refusal, Users::addUser(*m_session, QStringLiteral("friend"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(
        Refusal, Users::setRights(*m_session, QStringLiteral("kassir"), UserRights::all()));
    QVERIFY_THROWS_EXCEPTION(Refusal,
                             Users::setPassword(*m_session, QStringLiteral("kassir"), QString()));
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::deleteUser(*m_session, QStringLiteral("kassir")));
    QVERIFY_THROWS_EXCEPTION(Refusal, Users::setAskPasswordAtStart(*m_session, true));
    QCOMPARE(userCount(), 2);
    QCOMPARE(stored(QStringLiteral("kassir")), before);
    QCOMPARE(column(QStringLiteral("kassir"), QStringLiteral("zu10")).toInt(), 0);
    QCOMPARE(column(Admin, QStringLiteral("zu7")).toInt(), 1);
}

void TestUsers::failuresOfEarlierRunsCount() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")));
    for (int i = 0; i < 4; ++i)
        QVERIFY_THROWS_EXCEPTION(
            Refusal, Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("wrong")));
    // The first three failures are not slowed, so only the fourth attempt waits 500 ms.
    QCOMPARE(m_delays, QList<int>{500});

    // A new run of the program knows nothing of the failures above but what the database
    // keeps; the wait counts from the latest failure.
    Users::forgetFailures();
    m_delays.clear();
    // The failure count is kept in the database. After four failures the next wait is 1000 ms, and
    // 300 ms have passed since the latest failure, so the new session waits 1000 − 300 = 700 ms.
    m_clock.set(m_clock.now().addMSecs(300));
    {
        auto again = openSession(m_dir->path(), m_dir->path() + u'/', m_clock);
        QCOMPARE(Users::logIn(*again, QStringLiteral("кассир"), QStringLiteral("secret")).user,
                 QStringLiteral("Кассир"));
    }
    QCOMPARE(m_delays, QList<int>{700});

    // The successful log-in cleared the count for every later run.
    Users::forgetFailures();
    m_delays.clear();
    // The success above cleared the count in the database, so this new failure waits for nothing.
    QVERIFY_THROWS_EXCEPTION(
        Refusal, Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("wrong")));
    QCOMPARE(m_delays, QList<int>{});

    // Once the wait has passed, nothing is added to it (three failures in all by now).
    for (int i = 0; i < 2; ++i)
        QVERIFY_THROWS_EXCEPTION(
            Refusal, Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("wrong")));
    Users::forgetFailures();
    // After three failures the pending wait is 500 ms. 60 seconds have passed since then, so the
    // right password gets in without waiting.
    m_clock.set(m_clock.now().addSecs(60));
    Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret"));
    QCOMPARE(m_delays, QList<int>{});
}

void TestUsers::repeatedFailuresSlowTheNextAttempt() {
    QVERIFY(Users::addUser(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")));
    const auto fail = [this](const QString& name) {
        QVERIFY_THROWS_EXCEPTION(Refusal, Users::logIn(*m_session, name, QStringLiteral("wrong")));
    };
    for (int i = 0; i < 3; ++i)
        fail(QStringLiteral("Кассир"));
    QCOMPARE(m_delays, QList<int>{});
    // After three failures the next attempt for this name, typed in any case, must wait 500 ms.
    QCOMPARE(Users::pendingDelayMs(QStringLiteral("кассир")), 500);

    // The count belongs to the name, whatever its letter case; another name is not slowed.
    fail(QStringLiteral("КАССИР"));
    // Another name is not slowed by Кассир's failures, so the administrator log-in adds no wait.
    Users::logIn(*m_session, Admin, QString());
    QCOMPARE(m_delays, QList<int>{500});
    for (int i = 0; i < 5; ++i)
        fail(QStringLiteral("кассир"));
    // Each further failure doubles the wait up to 8000 ms, then stays there: 500, 1000, 2000,
    // 4000, 8000, 8000.
    QCOMPARE(m_delays, (QList<int>{500, 1000, 2000, 4000, 8000, 8000}));

    // The right password still gets in after the wait, and clears the count.
    m_delays.clear();
    QCOMPARE(Users::logIn(*m_session, QStringLiteral("Кассир"), QStringLiteral("secret")).user,
             QStringLiteral("Кассир"));
    // The right password still waits the pending 8000 ms, then clears the count, so the failure
    // after it waits for nothing.
    QCOMPARE(m_delays, QList<int>{8000});
    QCOMPARE(Users::pendingDelayMs(QStringLiteral("Кассир")), 0);
    fail(QStringLiteral("Кассир"));
    QCOMPARE(m_delays, QList<int>{8000});

    // Typing an unknown name again and again is slowed the same way.
    for (int i = 0; i < 4; ++i)
        fail(QStringLiteral("Никто"));
    // A name with no user is counted the same way, so its fourth failure waits 500 ms.
    QCOMPARE(m_delays, (QList<int>{8000, 500}));
}

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
