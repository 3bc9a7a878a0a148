// tarvena-cli user: managing users from a script, and the log-in every command goes through.
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcessEnvironment>
#include <QTest>

using namespace TestSupport;

namespace {
// This is the exact text, after trimming, that a command expected only of "Администратор" prints
// on standard error when another user runs it.
const QString Critical = QStringLiteral(
    "Данная операция относится к критическим, ее выполнение разрешено только пользователю "
    "\"Администратор\", нажмите в меню "
    "\"Открыть\" - \"Сеанс другого пользователя\" и войдите под именем \"Администратор\".");
} // namespace

class TestCliUser : public QObject {
    Q_OBJECT
private slots:
    void init();
    void passwordsNeverReachTheFileOrTheOutput();
    void commandsObeyTheLoggedInUser();
    void usageErrors_data();
    void usageErrors();

private:
    // Runs tarvena-cli on the test's program folder; env holds extra variables.
    CliRun cli(const QStringList& args, const QByteArray& input = {}, const QStringList& env = {}) {
        // Both password variables are removed from the inherited environment, so a value set in
        // the shell can never feed the program; only the pairs in env add them back.
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("TARVENA_PASSWORD"));
        e.remove(QStringLiteral("TARVENA_NEW_PASSWORD"));
        for (const QString& pair : env)
            e.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        // The input bytes are passed on to runCli together with the environment built above.
        return runCli(QStringList{QStringLiteral("--home"), m_home} + args, input, e);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliUser::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    QCOMPARE(cli({QStringLiteral("init")}).code, 0);
}

void TestCliUser::passwordsNeverReachTheFileOrTheOutput() {
    // The new user's password comes from standard input; "--rights zu1" gives "kassir" only that
    // right.
    CliRun r = cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kassir"),
                    QStringLiteral("--rights"), QStringLiteral("zu1")},
                   "first-Secret\n");
    QCOMPARE(r.code, 0);
    r = cli({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("kassir")},
            "second-Secret\n");
    QCOMPARE(r.code, 0);

    // The database holds a hash in argon2id form, not the plain text.
    QVERIFY(readFile(m_home + QStringLiteral("/VevoR.mdb")).contains("$argon2id$"));
    // Neither the database nor the journal file nor anything else the program wrote holds them.
    QDirIterator files(m_home, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QByteArray bytes = readFile(files.next());
        QVERIFY2(!bytes.contains("first-Secret") && !bytes.contains("second-Secret"),
                 qPrintable(files.filePath()));
    }

    r = cli({QStringLiteral("user"), QStringLiteral("list")});
    QCOMPARE(r.code, 0);
    // Each row holds the name, the rights and whether a password is set; the hash itself is never
    // printed, and "zu7" is absent from the administrator's full set.
    QCOMPARE(r.out,
             QStringLiteral("kassir\tzu1\tpassword set\n"
                            "Администратор\tzu1,zu2,zu3,zu4,zu5,zu6,zu8,zu9,zu10\tno password\n"));
    QVERIFY(!r.out.contains(QLatin1String("argon")));

    // The password given last is the one that works.
    QCOMPARE(
        cli({QStringLiteral("user"), QStringLiteral("ask-password"), QStringLiteral("yes")}, "\n")
            .code,
        0);
    // The first password no longer works after "passwd", and the message is the only thing on
    // standard error.
    QCOMPARE(cli({QStringLiteral("--user"), QStringLiteral("kassir"), QStringLiteral("info")}, {},
                 {QStringLiteral("TARVENA_PASSWORD=first-Secret")})
                 .err.trimmed(),
             QStringLiteral("Неправильно набран пароль."));
    // The login name is matched regardless of case: "KASSIR" logs in as "kassir".
    QCOMPARE(cli({QStringLiteral("--user"), QStringLiteral("KASSIR"), QStringLiteral("info")}, {},
                 {QStringLiteral("TARVENA_PASSWORD=second-Secret")})
                 .code,
             0);
}

void TestCliUser::commandsObeyTheLoggedInUser() {
    const QString kassirPassword = QStringLiteral("TARVENA_PASSWORD=k-pass");
    // Here the new password comes from TARVENA_NEW_PASSWORD, not from standard input.
    QCOMPARE(cli({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("kassir")}, {},
                 {QStringLiteral("TARVENA_NEW_PASSWORD=k-pass")})
                 .code,
             0);
    // The administrator's password is set while the log-in is still off, so this command needs no
    // "--user".
    QCOMPARE(
        cli({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("Администратор")},
            "adm-pass\n")
            .code,
        0);
    QCOMPARE(
        cli({QStringLiteral("user"), QStringLiteral("ask-password"), QStringLiteral("yes")}).code,
        0);

    // From now on every command logs in first.
    CliRun r = cli({QStringLiteral("user"), QStringLiteral("list")});
    // With the log-in on, a command without "--user" is refused with code 1.
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("укажите --user")), qPrintable(r.err));

    // "kassir" logs in correctly but lacks the right for a critical command, so adding a user is
    // refused with the exact critical text.
    r = cli({QStringLiteral("--user"), QStringLiteral("kassir"), QStringLiteral("user"),
             QStringLiteral("add"), QStringLiteral("friend")},
            "f-pass\n", {kassirPassword});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), Critical);
    // Switching the log-in question is also reserved to the administrator.
    r = cli({QStringLiteral("--user"), QStringLiteral("kassir"), QStringLiteral("user"),
             QStringLiteral("ask-password"), QStringLiteral("no")},
            {}, {kassirPassword});
    QCOMPARE(r.code, 1);

    // The administrator's password on the first line of standard input, the new user's on the
    // second.
    r = cli({QStringLiteral("--user"), QStringLiteral("администратор"), QStringLiteral("user"),
             QStringLiteral("add"), QStringLiteral("friend"), QStringLiteral("--rights"),
             QStringLiteral("zu5,zu10")},
            "adm-pass\nf-pass\n");
    // The administrator's name in lower case is accepted, as "KASSIR" was above.
    QCOMPARE(r.code, 0);
    r = cli({QStringLiteral("--user"), QStringLiteral("Администратор"), QStringLiteral("user"),
             QStringLiteral("list")},
            {}, {QStringLiteral("TARVENA_PASSWORD=adm-pass")});
    QCOMPARE(r.code, 0);
    // "kassir", added without "--rights", got every right the administrator has except zu10.
    QCOMPARE(
        r.out.split(u'\n', Qt::SkipEmptyParts),
        (QStringList{
            QStringLiteral("friend\tzu5,zu10\tpassword set"),
            QStringLiteral("kassir\tzu1,zu2,zu3,zu4,zu5,zu6,zu8,zu9\tpassword set"),
            QStringLiteral("Администратор\tzu1,zu2,zu3,zu4,zu5,zu6,zu8,zu9,zu10\tpassword set")}));

    r = cli({QStringLiteral("--user"), QStringLiteral("friend"), QStringLiteral("user"),
             QStringLiteral("list")},
            {}, {QStringLiteral("TARVENA_PASSWORD=wrong")});
    // A wrong password and an unknown login give different messages.
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QStringLiteral("Неправильно набран пароль."));
    r = cli({QStringLiteral("--user"), QStringLiteral("nobody"), QStringLiteral("info")}, {},
            {kassirPassword});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err.trimmed(), QStringLiteral("Неправильно набран логин."));

    // Switching the question off again: every command runs without a log-in.
    QCOMPARE(cli({QStringLiteral("--user"), QStringLiteral("Администратор"), QStringLiteral("user"),
                  QStringLiteral("ask-password"), QStringLiteral("no")},
                 "adm-pass\n")
                 .code,
             0);
    // With the question off again, delete runs without "--user".
    QCOMPARE(cli({QStringLiteral("user"), QStringLiteral("delete"), QStringLiteral("friend")}).code,
             0);
    // The administrator can never be deleted, even when no one is logged in.
    r = cli({QStringLiteral("user"), QStringLiteral("delete"), QStringLiteral("Администратор")});
    QCOMPARE(r.code, 1);
    QVERIFY(
        r.err.startsWith(QStringLiteral("Вы не можете удалить пользователя \"Администратор\"")));
    // Two users remain, "kassir" and "Администратор", one line each.
    QCOMPARE(cli({QStringLiteral("user"), QStringLiteral("list")}).out.count(u'\n'), 2);
}

void TestCliUser::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no subcommand") << QStringList{QStringLiteral("user")};
    QTest::newRow("unknown subcommand")
        << QStringList{QStringLiteral("user"), QStringLiteral("rename"), QStringLiteral("a")};
    // "zu7" is not an accepted right, which matches its absence from the administrator's list.
    QTest::newRow("zu7 is no right")
        << QStringList{QStringLiteral("user"), QStringLiteral("rights"), QStringLiteral("kassir"),
                       QStringLiteral("zu1,zu7")};
    QTest::newRow("rights without list")
        << QStringList{QStringLiteral("user"), QStringLiteral("rights"), QStringLiteral("kassir")};
    QTest::newRow("--rights outside add")
        << QStringList{QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("kassir"),
                       QStringLiteral("--rights"), QStringLiteral("zu1")};
    QTest::newRow("ask-password maybe") << QStringList{
        QStringLiteral("user"), QStringLiteral("ask-password"), QStringLiteral("maybe")};
}

void TestCliUser::usageErrors() {
    QFETCH(QStringList, args);
    const CliRun r = cli(args);
    // Every malformed command ends with code 2 and prints a usage text.
    QCOMPARE(r.code, 2);
    QVERIFY(r.err.contains(QLatin1String("usage")));
}

QTEST_GUILESS_MAIN(TestCliUser)
#include "tst_cli_user.moc"
