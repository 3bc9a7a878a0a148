// tarvena-cli under a user without rights: every command that changes data is refused with the
// text the windows show, and nothing is written; log-in failures count across runs.
#include "store/database.h"
#include "support/testsupport.h"

#include <QProcessEnvironment>
#include <QSqlQuery>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Each constant is an exact refusal text that a command must print to standard error.
const QString Clients = u"Вы не имеете полномочий на изменение таблицы данных о клиентах, обратитесь к администратору программы."_s;
const QString Periods = u"Вы не имеете полномочий на отключение/подключение клиентов, обратитесь к администратору программы."_s;
const QString Page = u"Вход на эту закладку разрешен только пользователю \"Администратор\", нажмите в меню \"Открыть\" - "
                     "\"Сеанс другого пользователя\" и войдите под именем \"Администратор\"."_s;
const QString ImportOld = u"Это действие может выполнить только только пользователь \"Администратор\", нажмите в меню "
                          "\"Открыть\" - \"Сеанс другого пользователя\" и войдите под именем \"Администратор\"."_s;
const QString Critical = u"Данная операция относится к критическим, ее выполнение разрешено только пользователю "
                         "\"Администратор\", нажмите в меню \"Открыть\" - \"Сеанс другого пользователя\" и войдите под "
                         "именем \"Администратор\"."_s;
const QString Expenses = u"Вы не имеете полномочий на изменение таблицы Расходных ордеров, обратитесь к администратору "
                         "программы."_s;
const QString ExpenseRows = u"Вы не имеете полномочий на изменение таблицы расходов, обратитесь к администратору программы."_s;
const QString Payments = u"Вы не имеете полномочий на изменение таблицы оплат, обратитесь к администратору программы."_s;
const QString Charges = u"Вы не имеете полномочий на изменение таблицы начислений, обратитесь к администратору программы."_s;
// The user created in setup with an empty rights list, and the password it is given.
const QString Cashier = u"kassir"_s;
const QString CashierPassword = u"касса-1"_s;

} // namespace

class TestCliRights : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void withoutRightsNothingIsWritten_data();
    void withoutRightsNothingIsWritten();
    void failedLogInsCountAcrossRuns();
    void demoOnlyIntoADatabaseWithoutClients();

private:
    // Passwords come from the environment, not from arguments. A new password is supplied too, so
    // any prompt for one is answered instead of waiting.
    CliRun as(const QString& user, const QString& password, const QStringList& args)
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(u"TARVENA_PASSWORD"_s, password);
        e.insert(u"TARVENA_NEW_PASSWORD"_s, u"новый-1"_s);
        return runCli(QStringList{u"--home"_s, m_home, u"--user"_s, user} + args, {}, e);
    }
    // The administrator logs in with an empty password.
    CliRun admin(const QStringList& args) { return as(u"Администратор"_s, QString(), args); }
    QString database() const { return m_home + u"/VevoR.mdb"_s; }
    // Every row of every table but the journal, and the journal apart.
    QStringList contents(QStringList* journal)
    {
        auto db = Database::open(database());
        QStringList tables;
        // Tables are read in name order and rows in rowid order, so two snapshots can be compared
        // as plain lists.
        QSqlQuery t = db->query(u"SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' ORDER BY name"_s);
        while (t.next())
            tables << t.value(0).toString();
        QStringList rows;
        for (const QString& table : tables) {
            // The login number of the last opening is no data of the office.
            const QString where = table == u"nastr"_s ? u" WHERE param <> 'logincount'"_s : QString();
            QSqlQuery q = db->query(u"SELECT * FROM \""_s + table + u'"' + where + u" ORDER BY rowid"_s);
            while (q.next()) {
                QStringList cells;
                // Reading past the last column gives an invalid QVariant, which ends the row.
                for (int i = 0; q.value(i).isValid(); ++i)
                    cells << q.value(i).toString();
                (table == u"wint"_s ? *journal : rows) << table + u'|' + cells.join(u'|');
            }
        }
        return rows;
    }

    QTemporaryDir m_dir;
    QString m_home;
};

void TestCliRights::initTestCase()
{
    m_home = m_dir.path() + u"/office"_s;
    // Run as the default user, these steps give each refused command something to act on: a
    // tariff, an extra field, a client, a period, an expense and the cashier.
    const QList<QStringList> steps{
        {u"init"_s},
        {u"tariff"_s, u"add"_s, u"--fee"_s, u"150"_s},
        {u"field"_s, u"add"_s, u"VevoR"_s, u"etazh"_s, u"string"_s},
        {u"client"_s, u"add"_s, u"--surname"_s, u"Иванов"_s},
        {u"disconnect"_s, u"1"_s},
        {u"expense"_s, u"add"_s, u"--amount"_s, u"5"_s},
        {u"user"_s, u"add"_s, Cashier, u"--rights"_s, QString()},
        {u"user"_s, u"ask-password"_s, u"yes"_s},
    };
    for (const QStringList& step : steps) {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Supplied for every step. It is read when the cashier is created, which gives the cashier
        // its password.
        e.insert(u"TARVENA_NEW_PASSWORD"_s, CashierPassword);
        const CliRun r = runCli(QStringList{u"--home"_s, m_home} + step, {}, e);
        QVERIFY2(r.code == 0, qPrintable(step.join(u' ') + u": "_s + r.err));
    }
    // A sheet every import could read: a heading row, then rows from the first client on.
    writeFile(m_dir.path() + u"/rows.csv"_s,
              u"Заголовок;;\nЗаголовок;;\nИванов;100;\n"_s.toUtf8());
    // An undo snapshot taken by the administrator, the last change before the cashier comes.
    const CliRun snapshot = admin({u"--undo"_s, u"client"_s, u"add"_s, u"--surname"_s, u"Борисов"_s});
    QVERIFY2(snapshot.code == 0, qPrintable(snapshot.err));
    // Exit code 1 here comes after a successful log-in, which shows the password works and only
    // the right is missing.
    QCOMPARE(as(Cashier, CashierPassword, {u"user"_s, u"list"_s}).code, 1); // logged in, then refused
    // The cashier has an empty rights column and a password set. The administrator has rights but
    // no password.
    QCOMPARE(admin({u"user"_s, u"list"_s}).out, u"kassir\t\tpassword set\nАдминистратор\tzu1,zu2,zu3,zu4,zu5,zu6,zu8,zu9,zu10\tno password\n"_s);
}

void TestCliRights::withoutRightsNothingIsWritten_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message"); // empty: any refusal
    const QString client = u"client"_s;
    const QString tariff = u"tariff"_s;
    const QString user = u"user"_s;
    QTest::newRow("client add") << QStringList{client, u"add"_s, u"--surname"_s, u"Новиков"_s} << Clients;
    QTest::newRow("client edit") << QStringList{client, u"edit"_s, u"1"_s, u"--notes"_s, u"x"_s} << Clients;
    QTest::newRow("client delete") << QStringList{u"--yes"_s, client, u"delete"_s, u"1"_s} << Clients;
    QTest::newRow("tariff add") << QStringList{tariff, u"add"_s, u"--num"_s, u"5"_s, u"--fee"_s, u"10"_s} << Page;
    QTest::newRow("tariff edit") << QStringList{tariff, u"edit"_s, u"1"_s, u"--fee"_s, u"20"_s} << Page;
    QTest::newRow("tariff delete") << QStringList{u"--yes"_s, tariff, u"delete"_s, u"1"_s} << Page;
    QTest::newRow("tariff raise") << QStringList{tariff, u"raise"_s, u"1"_s, u"--month"_s, u"Март"_s, u"--year"_s,
                                                 u"2026"_s, u"--fee"_s, u"200"_s}
                                  << Page;
    QTest::newRow("tariff unraise") << QStringList{u"--yes"_s, tariff, u"unraise"_s, u"1"_s} << Page;
    QTest::newRow("tariff import-old") << QStringList{tariff, u"import-old"_s} << ImportOld;
    QTest::newRow("disconnect") << QStringList{u"disconnect"_s, u"2"_s} << Periods;
    QTest::newRow("expense add") << QStringList{u"expense"_s, u"add"_s, u"--amount"_s, u"7"_s} << Expenses;
    QTest::newRow("expense edit") << QStringList{u"expense"_s, u"edit"_s, u"1"_s, u"--amount"_s, u"7"_s} << Expenses;
    QTest::newRow("expense delete") << QStringList{u"--yes"_s, u"expense"_s, u"delete"_s, u"1"_s} << ExpenseRows;
    QTest::newRow("connect") << QStringList{u"connect"_s, u"1"_s} << Periods;
    QTest::newRow("field add") << QStringList{u"field"_s, u"add"_s, u"VevoR"_s, u"podezd"_s, u"string"_s} << Critical;
    QTest::newRow("field delete") << QStringList{u"--yes"_s, u"field"_s, u"delete"_s, u"VevoR"_s, u"etazh"_s} << Critical;
    QTest::newRow("user list") << QStringList{user, u"list"_s} << Critical;
    QTest::newRow("user add") << QStringList{user, u"add"_s, u"kassa2"_s} << Critical;
    QTest::newRow("user passwd") << QStringList{user, u"passwd"_s, Cashier} << Critical;
    QTest::newRow("user rights") << QStringList{user, u"rights"_s, Cashier, u"zu1,zu5"_s} << Critical;
    QTest::newRow("user delete") << QStringList{user, u"delete"_s, Cashier} << Critical;
    QTest::newRow("user ask-password") << QStringList{user, u"ask-password"_s, u"no"_s} << Critical;
    QTest::newRow("journal") << QStringList{u"journal"_s} << Critical;
    QTest::newRow("demo") << QStringList{u"demo"_s, u"--clients"_s, u"5"_s, u"--years"_s, u"1"_s} << Critical;
    // Spreadsheet imports and mass changes, answered Yes so that only the right stops them.
    const QString sheet = m_dir.path() + u"/rows.csv"_s;
    QTest::newRow("import clients") << QStringList{u"--yes"_s, u"import"_s, u"clients"_s, sheet} << Clients;
    QTest::newRow("import payments") << QStringList{u"--yes"_s, u"import"_s, u"payments"_s, sheet, u"--month"_s,
                                                    u"Март"_s, u"--year"_s, u"2026"_s}
                                     << Payments;
    QTest::newRow("import spread") << QStringList{u"--yes"_s, u"import"_s, u"payments"_s, sheet, u"--spread"_s} << Payments;
    QTest::newRow("import charges") << QStringList{u"--yes"_s, u"import"_s, u"charges"_s, sheet, u"--month"_s,
                                                   u"Март"_s, u"--year"_s, u"2026"_s}
                                    << Charges;
    QTest::newRow("mass street") << QStringList{u"--yes"_s, u"mass"_s, u"street"_s, u"Мира"_s, u"Ленина"_s} << Clients;
    QTest::newRow("mass tariff") << QStringList{u"--yes"_s, u"mass"_s, u"tariff"_s, u"1"_s, u"1"_s} << Clients;
    QTest::newRow("mass disconnect") << QStringList{u"--yes"_s, u"mass"_s, u"disconnect"_s, u"--below"_s, u"1000"_s}
                                     << Periods;
    QTest::newRow("mass connect") << QStringList{u"--yes"_s, u"mass"_s, u"connect"_s, u"--clients"_s, u"1"_s} << Periods;
    // undo and redo are refused with the same text, even though an undo snapshot exists.
    const QString undoMessage = u"Откат может выполнить только администратор"_s;
    QTest::newRow("undo") << QStringList{u"--yes"_s, u"undo"_s} << undoMessage;
    QTest::newRow("redo") << QStringList{u"--yes"_s, u"redo"_s} << undoMessage;
}

void TestCliRights::withoutRightsNothingIsWritten()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QStringList journalBefore;
    // The snapshot is taken before each command, so the rows can be compared exactly.
    const QStringList before = contents(&journalBefore);
    const CliRun r = as(Cashier, CashierPassword, args);
    QCOMPARE(r.code, 1);
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Even the rows with no message to check must print some reason.
    QVERIFY(!r.err.trimmed().isEmpty());
    QStringList journalAfter;
    // Every table except the journal must be unchanged row for row.
    QCOMPARE(contents(&journalAfter), before);
    // The journal gains at most the session of the run.
    for (const QString& line : journalAfter.mid(journalBefore.size()))
        QVERIFY2(line.contains(u"|Начал сеанс"_s) || line.contains(u"|Закончил сеанс"_s), qPrintable(line));
    QCOMPARE(journalAfter.mid(0, journalBefore.size()), journalBefore);
}

void TestCliRights::failedLogInsCountAcrossRuns()
{
    const QStringList info{u"info"_s};
    // Six wrong passwords, each in its own process.
    for (int i = 0; i < 6; ++i) {
        const CliRun wrong = as(Cashier, u"не тот"_s, info);
        QCOMPARE(wrong.code, 1);
        QVERIFY2(wrong.err.contains(u"Неправильно набран пароль."_s), qPrintable(wrong.err));
    }
    // Each run is a new process: only the database remembers the six failures before it.
    const CliRun right = as(Cashier, CashierPassword, info);
    QCOMPARE(right.code, 0);
    // The correct password is accepted, but after a delay it reports on standard error.
    QVERIFY2(right.err.contains(u"После неудачных попыток входа вход задержан"_s), qPrintable(right.err));

    // The log-in that got through cleared the count.
    const CliRun next = as(Cashier, CashierPassword, info);
    QCOMPARE(next.code, 0);
    QCOMPARE(next.err, QString());
}

void TestCliRights::demoOnlyIntoADatabaseWithoutClients()
{
    QStringList journal;
    // Only the rows outside the journal are compared. The second snapshot appends to the same
    // journal list, which is not checked.
    const QStringList before = contents(&journal);
    const CliRun refused = admin({u"demo"_s, u"--clients"_s, u"5"_s, u"--years"_s, u"1"_s});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(u"В базе уже есть клиенты"_s), qPrintable(refused.err));
    QCOMPARE(contents(&journal), before);

    const QString empty = m_dir.path() + u"/empty"_s;
    // A freshly created database has no clients, so demo runs there.
    QCOMPARE(runCli({u"--home"_s, empty, u"init"_s}).code, 0);
    const CliRun filled = runCli({u"--home"_s, empty, u"demo"_s, u"--clients"_s, u"5"_s, u"--years"_s, u"1"_s});
    QCOMPARE(filled.code, 0);
    QVERIFY2(filled.out.startsWith(u"clients\t5\t"_s), qPrintable(filled.out));
}

QTEST_GUILESS_MAIN(TestCliRights)
#include "tst_cli_rights.moc"
