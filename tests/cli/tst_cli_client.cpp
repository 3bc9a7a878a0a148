// tarvena-cli client: the client card from a script, with the refusals of the card.
#include "store/database.h"
#include "store/paramstore.h"
#include "support/testsupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace TestSupport;

// Each test drives tarvena-cli commands through cli() against the home directory that init
// prepares, then checks the exit code, out and err of the returned CliRun.
class TestCliClient : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs init before every test function, so each test starts from a new home holding
    // one tariff and exactly one client, number 1.
    void init();
    void addShowListRoundTrip();
    void listFilters_data();
    void listFilters();
    void editChangesOnlyTheFlagsGiven();
    void refusalsStoreNothing_data();
    void refusalsStoreNothing();
    void deleteNeedsYes();
    void editKeepsTheLettersOfFieldsNotGiven();
    void anEmptyBalanceIsShownAsZero();
    void cardNumbersAfter999999();

private:
    // Prepends --home so every command, in every test, works on the temporary directory made by
    // init.
    CliRun cli(const QStringList& args) { return runCli(QStringList{QStringLiteral("--home"), m_home} + args); }
    QString list(const QStringList& filter = {})
    {
        const CliRun r = cli(QStringList{QStringLiteral("client"), QStringLiteral("list")} + filter);
        // On failure the exit code and error text are returned in place of the list, so a QCOMPARE
        // against expected rows prints why the command failed instead of an empty difference.
        return r.code == 0 ? r.out : QStringLiteral("exit %1: %2").arg(r.code).arg(r.err);
    }
    // "key: value" lines of client show.
    QHash<QString, QString> show(const QString& number)
    {
        QHash<QString, QString> fields;
        const CliRun r = cli({QStringLiteral("client"), QStringLiteral("show"), number});
        for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts)) {
            // Splits at the first ": " only, so a value that itself contains ": " is kept whole.
            const qsizetype colon = line.indexOf(QStringLiteral(": "));
            // insert replaces an existing key, so a key printed twice keeps its last value.
            fields.insert(line.left(colon), line.mid(colon + 2));
        }
        return fields;
    }

    // Owned through unique_ptr: assigning a new directory in init destroys the previous one, and
    // QTemporaryDir removes its directory when destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliClient::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    // Every later command, and the direct Database::open calls on VevoR.mdb in the tests, need the
    // home initialised first.
    QCOMPARE(cli({QStringLiteral("init")}).code, 0);
    QCOMPARE(cli({QStringLiteral("tariff"), QStringLiteral("add"), QStringLiteral("--fee"), QStringLiteral("150")}).code, 0);
    // The connected date is given in dd.MM.yyyy form here; addShowListRoundTrip gives the ISO form
    // instead.
    const CliRun second = cli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("Иванов"),
                               QStringLiteral("--street"), QStringLiteral("Ленина"), QStringLiteral("--house"), QStringLiteral("45"),
                               QStringLiteral("--contract"), QStringLiteral("40"), QStringLiteral("--connected"),
                               QStringLiteral("01.03.2020")});
    QCOMPARE(second.code, 0);
    // add prints only the new client number and a newline; the tests rely on this first client
    // being number 1.
    QCOMPARE(second.out, QStringLiteral("1\n"));
}

void TestCliClient::addShowListRoundTrip()
{
    // The surname mixes an apostrophe, digits and a per cent sign, the name is lower case, the
    // notes hold a real newline and the contract keeps leading zeros.
    const CliRun add = cli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("O'Brien 100%"),
                            QStringLiteral("--name"), QStringLiteral("анна"), QStringLiteral("--street"), QStringLiteral("Мира"),
                            QStringLiteral("--house"), QStringLiteral("4"), QStringLiteral("--flat"), QStringLiteral("12"),
                            QStringLiteral("--contract"), QStringLiteral("007"), QStringLiteral("--phone"), QStringLiteral("55-12-34"),
                            QStringLiteral("--tariff"), QStringLiteral("1"), QStringLiteral("--connected"), QStringLiteral("2026-02-01"),
                            QStringLiteral("--contract-date"), QStringLiteral("01.01.1900"), QStringLiteral("--notes"),
                            QStringLiteral("в две\nстроки")});
    QCOMPARE(add.code, 0);
    // Client 2, since init already added client 1; nothing is written to err on success.
    QCOMPARE(add.out, QStringLiteral("2\n"));
    QCOMPARE(add.err, QString());

    const QHash<QString, QString> shown = show(QStringLiteral("2"));
    // Letters are stored upper-cased, while the apostrophe, digits and per cent sign are kept as
    // typed.
    QCOMPARE(shown.value(QStringLiteral("surname")), QStringLiteral("O'BRIEN 100%"));
    // Surname and name joined with spaces, ending in a space because no patronymic was given.
    QCOMPARE(shown.value(QStringLiteral("full-name")), QStringLiteral("O'BRIEN 100% АННА "));
    QCOMPARE(shown.value(QStringLiteral("contract")), QStringLiteral("007"));
    // The ISO input 2026-02-01 is shown in the dd.MM.yyyy form.
    QCOMPARE(shown.value(QStringLiteral("connected")), QStringLiteral("01.02.2026"));
    // The contract date typed as 1900 is shown with the year 1940.
    QCOMPARE(shown.value(QStringLiteral("contract-date")), QStringLiteral("01.01.1940"));
    // A contract end that was never given is shown as 31.12.9999.
    QCOMPARE(shown.value(QStringLiteral("contract-end")), QStringLiteral("31.12.9999"));
    // The text form shows the newline as a backslash and n, so each field stays on one line; the
    // JSON form below keeps the real newline.
    QCOMPARE(shown.value(QStringLiteral("notes")), QStringLiteral("в две\\nстроки"));
    // Amounts use a comma as the decimal separator, with two decimals.
    QCOMPARE(shown.value(QStringLiteral("balance")), QStringLiteral("0,00"));

    const CliRun json = cli({QStringLiteral("client"), QStringLiteral("show"), QStringLiteral("2"), QStringLiteral("--json")});
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(o.value(QStringLiteral("number")).toInt(), 2);
    QCOMPARE(o.value(QStringLiteral("surname")).toString(), QStringLiteral("O'BRIEN 100%"));
    QCOMPARE(o.value(QStringLiteral("notes")).toString(), QStringLiteral("в две\nстроки"));

    // Rows are tab separated in client number order; fields never given stay as empty columns
    // rather than being dropped.
    QCOMPARE(list(), QStringLiteral("1\tИВАНОВ\t\t\tЛЕНИНА\t45\t\t\t40\t\t\t1\t0,00\n"
                                    "2\tO'BRIEN 100%\tАННА\t\tМИРА\t4\t\t12\t007\t55-12-34\t\t1\t0,00\n"));
    const QJsonArray rows =
        QJsonDocument::fromJson(cli({QStringLiteral("client"), QStringLiteral("list"), QStringLiteral("--json")}).out.toUtf8()).array();
    // The JSON list has the same order, so index 1 is client 2; its balance is a string in the
    // same comma format.
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(1).toObject().value(QStringLiteral("surname")).toString(), QStringLiteral("O'BRIEN 100%"));
    QCOMPARE(rows.at(1).toObject().value(QStringLiteral("balance")).toString(), QStringLiteral("0,00"));
    // The next contract proposed keeps the width.
    const CliRun third = cli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("Абрамов")});
    QCOMPARE(third.code, 0);
    // After "007", a client added without --contract is proposed "008": the number is incremented
    // and padded to three digits.
    QCOMPARE(show(QStringLiteral("3")).value(QStringLiteral("contract")), QStringLiteral("008"));
}

void TestCliClient::listFilters_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QString>("numbers");
    const QString surname = QStringLiteral("--surname");
    // Matches the beginning of the surname and ignores case.
    QTest::newRow("beginning, any case") << QStringList{surname, QStringLiteral("o'b")} << "2";
    // % is compared as a literal character, so it does not match every surname; no surname here
    // begins with it.
    QTest::newRow("per cent is a letter") << QStringList{surname, QStringLiteral("%")} << "";
    // --exact compares the whole value, still without regard to case.
    QTest::newRow("exact whole name") << QStringList{surname, QStringLiteral("o'brien 100%"), QStringLiteral("--exact")} << "2";
    // With --exact a value that is only the beginning of the surname matches nothing.
    QTest::newRow("exact not a beginning") << QStringList{surname, QStringLiteral("O'BRIEN"), QStringLiteral("--exact")} << "";
    // Client 1 lives at house 45, which begins with 4, so both clients match.
    QTest::newRow("house 4 by beginnings") << QStringList{QStringLiteral("--house"), QStringLiteral("4")} << "1 2";
    QTest::newRow("house 4 exactly") << QStringList{QStringLiteral("--house"), QStringLiteral("4"), QStringLiteral("--exact")} << "2";
    // The contract is compared as text, so the leading zeros must be given.
    QTest::newRow("contract with zeros") << QStringList{QStringLiteral("--contract"), QStringLiteral("007")} << "2";
    // ЛЕНИНА sorts before МИРА, which happens to match the number order.
    QTest::newRow("sorted by street") << QStringList{QStringLiteral("--sort"), QStringLiteral("street")} << "1 2";
    QTest::newRow("sorted by name") << QStringList{QStringLiteral("--sort"), QStringLiteral("name")} << "2 1";
    // Both balances are 0,00, so a bound of -1 leaves no rows.
    QTest::newRow("balance at most") << QStringList{QStringLiteral("--balance"), QStringLiteral("-1")} << "";
}

void TestCliClient::listFilters()
{
    QFETCH(QStringList, filter);
    QFETCH(QString, numbers);
    // Each row adds client 2 on top of client 1 from init, so every filter chooses between these
    // two.
    QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("O'Brien 100%"),
                  QStringLiteral("--street"), QStringLiteral("Мира"), QStringLiteral("--house"), QStringLiteral("4"),
                  QStringLiteral("--contract"), QStringLiteral("007")})
                 .code,
             0);
    QStringList found;
    for (const QString& line : list(filter).split(u'\n', Qt::SkipEmptyParts))
        found << line.section(u'\t', 0, 0);
    // Numbers joined by spaces; no rows gives the empty string the data expects.
    QCOMPARE(found.join(u' '), numbers);
}

void TestCliClient::editChangesOnlyTheFlagsGiven()
{
    // Sets only phone and name; the checks below show that every other field keeps its value.
    QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--phone"),
                  QStringLiteral("55-00-00"), QStringLiteral("--name"), QStringLiteral("Иван")})
                 .code,
             0);
    // An empty --house value clears the field, which is different from leaving the flag out; a
    // contract end in the past makes connected-now "no".
    QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--house"), QString(),
                  QStringLiteral("--contract-end"), QStringLiteral("01.01.2020")})
                 .code,
             0);
    const QHash<QString, QString> shown = show(QStringLiteral("1"));
    QCOMPARE(shown.value(QStringLiteral("phone")), QStringLiteral("55-00-00"));
    // An edited field is upper-cased just as add does it.
    QCOMPARE(shown.value(QStringLiteral("name")), QStringLiteral("ИВАН"));
    QCOMPARE(shown.value(QStringLiteral("house")), QString());
    QCOMPARE(shown.value(QStringLiteral("street")), QStringLiteral("ЛЕНИНА"));
    QCOMPARE(shown.value(QStringLiteral("contract")), QStringLiteral("40"));
    QCOMPARE(shown.value(QStringLiteral("connected-now")), QStringLiteral("no"));
}

void TestCliClient::refusalsStoreNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString client = QStringLiteral("client");
    // The surname is the one required field, so this add is refused with exit code 1.
    QTest::newRow("no surname") << QStringList{client, QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("Анна")} << 1
                                << QStringLiteral("Перед сохранением необходимо заполнить обязательные поля, помеченные красным шрифтом");
    // An impossible date is refused and quoted back, not rolled over into March.
    QTest::newRow("31 February") << QStringList{client, QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("Бо"),
                                                QStringLiteral("--connected"), QStringLiteral("31.02.2026")}
                                 << 1 << QStringLiteral("В поле \"Дата подключения\" неверная дата: 31.02.2026");
    // The limit is 10 characters; the message reports how many were typed, here 11.
    QTest::newRow("house too long") << QStringList{client, QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--house"),
                                                   QStringLiteral("12345678901")}
                                    << 1 << QStringLiteral("Поле \"Дом\" не может быть длиннее 10 знаков, введено 11.");
    QTest::newRow("edit no such client") << QStringList{client, QStringLiteral("edit"), QStringLiteral("9"), QStringLiteral("--house"),
                                                        QStringLiteral("1")}
                                         << 1 << QStringLiteral("Клиента с номером 9 нет в базе.");
    QTest::newRow("show no such client") << QStringList{client, QStringLiteral("show"), QStringLiteral("999")} << 1
                                         << QStringLiteral("Клиента с номером 999 нет в базе.");
    // --yes is given so the refusal comes from the missing client, not from the confirmation
    // question.
    QTest::newRow("delete no such client")
        << QStringList{QStringLiteral("--yes"), client, QStringLiteral("delete"), QStringLiteral("999")} << 1
        << QStringLiteral("Клиента с номером 999 нет в базе.");
    QTest::newRow("periods of no such client") << QStringList{QStringLiteral("periods"), QStringLiteral("999")} << 1
                                               << QStringLiteral("Клиента с номером 999 нет в базе.");
    // --field takes Column=value for a column of the client table; a column that does not exist is
    // refused by name.
    QTest::newRow("unknown field") << QStringList{client, QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--field"),
                                                  QStringLiteral("Podezd=2")}
                                   << 1 << QStringLiteral("В таблице клиентов нет поля \"Podezd\".");
    // An unknown flag exits with 2 and the usage text, unlike the checks on values, which exit
    // with 1.
    QTest::newRow("unknown flag") << QStringList{client, QStringLiteral("add"), QStringLiteral("--surname"), QStringLiteral("Бо"),
                                                 QStringLiteral("--town"), QStringLiteral("X")}
                                  << 2 << QStringLiteral("usage: tarvena-cli client");
}

void TestCliClient::refusalsStoreNothing()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    // Snapshot of the list before the command; the comparison at the end shows the refused command
    // wrote nothing.
    const QString before = list();
    const CliRun r = cli(args);
    QCOMPARE(r.code, code);
    // Only a substring is required, so the message may carry more text around it.
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refusal prints nothing to out, only to err.
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QCOMPARE(list(), before);
}

void TestCliClient::editKeepsTheLettersOfFieldsNotGiven()
{
    // A client typed by an older version, in lower case.
    Database::open(m_home + QStringLiteral("/VevoR.mdb"))
        ->exec(QStringLiteral("UPDATE VevoR SET Familie = 'Филатов', Ime = 'Пётр', Ulitca = 'Ленина' WHERE Numba = 1"));
    // Edits only the notes, so the lower-case letters written straight into VevoR must come back
    // unchanged and not be upper-cased.
    QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--notes"),
                  QStringLiteral("звонить вечером")})
                 .code,
             0);
    QHash<QString, QString> shown = show(QStringLiteral("1"));
    QCOMPARE(shown.value(QStringLiteral("surname")), QStringLiteral("Филатов"));
    QCOMPARE(shown.value(QStringLiteral("name")), QStringLiteral("Пётр"));
    QCOMPARE(shown.value(QStringLiteral("street")), QStringLiteral("Ленина"));
    QCOMPARE(shown.value(QStringLiteral("notes")), QStringLiteral("звонить вечером"));
    // A field given is written as the card writes what is typed into it.
    QCOMPARE(cli({QStringLiteral("client"), QStringLiteral("edit"), QStringLiteral("1"), QStringLiteral("--street"),
                  QStringLiteral("мира")})
                 .code,
             0);
    shown = show(QStringLiteral("1"));
    // A given field is upper-cased, while the surname, which was not given, keeps its stored
    // letters.
    QCOMPARE(shown.value(QStringLiteral("street")), QStringLiteral("МИРА"));
    QCOMPARE(shown.value(QStringLiteral("surname")), QStringLiteral("Филатов"));
}

void TestCliClient::anEmptyBalanceIsShownAsZero()
{
    // Writes NULL straight into the balance column, a value the CLI's own commands are not used to
    // produce here.
    Database::open(m_home + QStringLiteral("/VevoR.mdb"))->exec(QStringLiteral("UPDATE VevoR SET Dolg = NULL WHERE Numba = 1"));
    // A NULL balance shows as 0,00 in show, in the text list and in the JSON list alike.
    QCOMPARE(show(QStringLiteral("1")).value(QStringLiteral("balance")), QStringLiteral("0,00"));
    QCOMPARE(list(), QStringLiteral("1\tИВАНОВ\t\t\tЛЕНИНА\t45\t\t\t40\t\t\t1\t0,00\n"));
    const QJsonArray rows =
        QJsonDocument::fromJson(cli({QStringLiteral("client"), QStringLiteral("list"), QStringLiteral("--json")}).out.toUtf8()).array();
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("balance")).toString(), QStringLiteral("0,00"));
}

void TestCliClient::cardNumbersAfter999999()
{
    // The proposal 999999 is taken; the next client gets the lowest free six-digit number, and so
    // does a database where an older version already stored a seven-digit proposal.
    ParamStore(Database::open(m_home + QStringLiteral("/VevoR.mdb")).get()).writeString(QStringLiteral("crypt"), QStringLiteral("999999"));
    // Adds a client with only a surname and returns the card shown for the number add printed, or
    // the exit text when the add fails.
    const auto add = [this](const char* surname) {
        const CliRun r = cli({QStringLiteral("client"), QStringLiteral("add"), QStringLiteral("--surname"), QString::fromUtf8(surname)});
        return r.code == 0 ? show(r.out.trimmed()).value(QStringLiteral("card")) : QStringLiteral("exit %1: %2").arg(r.code).arg(r.err);
    };
    // The stored proposal 999999 is still free, so the first client gets it.
    QCOMPARE(add("Первый"), QStringLiteral("999999"));
    // After 999999 the next card wraps to 100000, the lowest free six-digit number.
    QCOMPARE(add("Второй"), QStringLiteral("100000"));
    QCOMPARE(add("Третий"), QStringLiteral("100001"));
    // Stores a seven-digit proposal in the same parameter.
    ParamStore(Database::open(m_home + QStringLiteral("/VevoR.mdb")).get()).writeString(QStringLiteral("crypt"), QStringLiteral("1000000"));
    // The seven-digit value is not used; the card continues at the lowest free six-digit number
    // after 100000 and 100001.
    QCOMPARE(add("Четвёртый"), QStringLiteral("100002"));
}

void TestCliClient::deleteNeedsYes()
{
    // Without --yes the delete asks its question on err, exits with 1 and keeps the client.
    const CliRun asked = cli({QStringLiteral("client"), QStringLiteral("delete"), QStringLiteral("1")});
    QCOMPARE(asked.code, 1);
    QVERIFY2(asked.err.contains(QStringLiteral("Вы точно хотите удалить клиента ИВАНОВ (answer with --yes)")), qPrintable(asked.err));
    QVERIFY(list().startsWith(QStringLiteral("1\t")));
    // --yes is a global option, so it goes before the command words.
    QCOMPARE(cli({QStringLiteral("--yes"), QStringLiteral("client"), QStringLiteral("delete"), QStringLiteral("1")}).code, 0);
    QCOMPARE(list(), QString());
}

QTEST_GUILESS_MAIN(TestCliClient)
#include "tst_cli_client.moc"
