// tarvena-cli pay and payment: payments entered, corrected and deleted from a script, with the
// form's proposal, its questions, the refusals of bad input, and two desks paying at once.
#include "common/money.h"
#include "store/database.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

// Each test has its own home with one client, Петров (number 1), on tariff 1, who has a charge of
// 150 for January 2011.
class TestCliPay : public QObject {
    Q_OBJECT
private slots:
    // A new temporary directory replaces the previous one, and QTemporaryDir removes the old
    // directory when it is destroyed.
    void init();
    void proposedAmountsAndCorrections();
    void input_data();
    void input();
    void reconnectionFee();
    void twoDesksAtOnce();

private:
    CliRun cli(const QStringList& args) { return runCli(QStringList{u"--home"_s, m_home} + args); }
    std::unique_ptr<Database> db() { return Database::open(m_home + u"/VevoR.mdb"_s); }
    // The payments are returned in key order, one "Num|God|Mes|OsPl|DopPl|Ostatok" string each,
    // with the amounts in display form such as "12,50".
    QStringList payments()
    {
        QStringList out;
        const auto d = db();
        QSqlQuery q = d->query(u"SELECT Num, God, Mes, OsPl, DopPl, Ostatok FROM Oplata ORDER BY cluch"_s);
        while (q.next())
            out << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                               Money::fromDb(q.value(3)).toDisplay(), Money::fromDb(q.value(4)).toDisplay(),
                               Money::fromDb(q.value(5)).toDisplay()}
                       .join(u'|');
        return out;
    }
    // Client 1's stored balance in display form; a client who has paid exactly what was charged
    // shows "0,00".
    QString balance() { return Money::fromDb(db()->scalar(u"SELECT Dolg FROM VevoR WHERE Numba = 1"_s)).toDisplay(); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_home;
};

void TestCliPay::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_home = m_dir->path();
    // init must create the database before the rows below can be inserted into its tables.
    QCOMPARE(cli({u"init"_s}).code, 0);
    auto d = db();
    d->exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    d->exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, Varopl, DatPod) "
            "VALUES (1, 'Петров', 'Пётр', 'Ильич', 1, '2010-01-01')"_s);
    // This single 150 charge is what the form proposes and what the mismatch question compares
    // against.
    d->exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 150)"_s);
}

void TestCliPay::proposedAmountsAndCorrections()
{
    // A successful pay prints only the new payment's key on standard output.
    const CliRun first = cli({u"pay"_s, u"1"_s, u"--month"_s, u"Январь"_s, u"--year"_s, u"2011"_s, u"--base"_s, u"100"_s,
                              u"--date"_s, u"11.02.2011"_s, u"--way"_s, u"Касса"_s});
    QCOMPARE(first.code, 0);
    const QString key = first.out.trimmed();
    QVERIFY(key.toLongLong() > 0);
    // Left out, the base is what the form proposes: the 50 still owed.
    const CliRun second = cli({u"pay"_s, u"1"_s, u"--month"_s, u"1"_s, u"--year"_s, u"2011"_s});
    QCOMPARE(second.code, 0);
    QCOMPARE(payments(), (QStringList{u"1|2011|Январь|100,00|0,00|0,00"_s, u"1|2011|Январь|50,00|0,00|0,00"_s}));
    // 100 + 50 paid against 150 charged gives 0.
    QCOMPARE(balance(), u"0,00"_s);

    const CliRun list = cli({u"payment"_s, u"list"_s, u"1"_s});
    QCOMPARE(list.code, 0);
    QCOMPARE(list.out.split(u'\n', Qt::SkipEmptyParts).size(), 2);
    // The fields are key, year, month, ISO date, base, extra, penalty, an empty field and the way.
    QVERIFY(list.out.contains(key + u"\t2011\tЯнварь\t2011-02-11\t100,00\t0,00\t0,00\t\tКасса\t"_s));
    const CliRun json = cli({u"payment"_s, u"list"_s, u"1"_s, u"--json"_s});
    // In JSON the amounts stay display strings with a comma.
    QVERIFY(json.out.contains(u"\"base\": \"100,00\""_s));

    // Only the given fields change: the base goes to 70 and the month to Февраль, while the date
    // stays 11.02.2011.
    const CliRun edit = cli({u"payment"_s, u"edit"_s, key, u"--base"_s, u"70"_s, u"--month"_s, u"Февраль"_s});
    QCOMPARE(edit.code, 0);
    QVERIFY(edit.out.startsWith(key + u"\t2011\tФевраль\t2011-02-11\t70,00\t"_s));
    // The January charge still counts: 70 + 50 - 150 = -30.
    QCOMPARE(balance(), u"-30,00"_s);

    // Deleting asks; without an answer the question is the refusal.
    const CliRun unanswered = cli({u"payment"_s, u"delete"_s, key});
    QCOMPARE(unanswered.code, 1);
    QVERIFY(unanswered.err.contains(u"Вы точно хотите удалить оплату клиента Петров за Февраль 2011 года"_s));
    // --no is accepted after the subcommand too, and it refuses just as silence does.
    QCOMPARE(cli({u"payment"_s, u"delete"_s, key, u"--no"_s}).code, 1);
    QCOMPARE(payments().size(), 2);
    QCOMPARE(cli({u"--yes"_s, u"payment"_s, u"delete"_s, key}).code, 0);
    QCOMPARE(payments(), QStringList{u"1|2011|Январь|50,00|0,00|0,00"_s});
    // Only the 50 payment remains: 50 - 150 = -100.
    QCOMPARE(balance(), u"-100,00"_s);
    const CliRun nobody = cli({u"pay"_s, u"99"_s, u"--month"_s, u"Январь"_s, u"--year"_s, u"2011"_s, u"--base"_s, u"5"_s});
    QCOMPARE(nobody.code, 1);
    QVERIFY2(nobody.err.contains(u"Клиента с номером 99 нет в базе"_s), qPrintable(nobody.err));
    // The key is already gone, so a confirmed delete still fails.
    const CliRun gone = cli({u"--yes"_s, u"payment"_s, u"delete"_s, key});
    QCOMPARE(gone.code, 1);
    QVERIFY(gone.err.contains(u"Оплата не найдена в базе"_s));
}

void TestCliPay::input_data()
{
    // A row that gives its own --month or --year replaces the default one instead of adding a
    // second.
    QTest::addColumn<QStringList>("args");  // after "pay 1 --month Январь --year 2011"
    // This is written to CheckBox11 in Tarvena.ini and turns on the question asked when a payment
    // differs from the charge.
    QTest::addColumn<bool>("mismatchQuestions");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");   // part of standard error
    QTest::addColumn<QString>("stored");    // OsPl of the payment stored, empty: none
    // The comma and the point both work as decimal separator, and 12.5 is stored as 12,50.
    QTest::newRow("comma") << QStringList{u"--base"_s, u"12,5"_s} << false << 0 << QString() << u"12,50"_s;
    QTest::newRow("point") << QStringList{u"--base"_s, u"12.5"_s} << false << 0 << QString() << u"12,50"_s;
    // Usage errors exit with 2, before any question or check against the database is reached.
    QTest::newRow("blank inside") << QStringList{u"--base"_s, u"1 200"_s} << false << 2
                                  << u"неверная сумма --base: 1 200"_s << QString();
    QTest::newRow("negative") << QStringList{u"--extra"_s, u"-5"_s} << false << 2 << u"неверная сумма --extra: -5"_s
                              << QString();
    QTest::newRow("text") << QStringList{u"--penalty"_s, u"abc"_s} << false << 2 << u"неверная сумма --penalty: abc"_s
                          << QString();
    QTest::newRow("three decimals") << QStringList{u"--base"_s, u"1,005"_s} << false << 2 << u"неверная сумма"_s
                                    << QString();
    // Month names must match exactly; the lower-case "январь" is unknown.
    QTest::newRow("unknown month") << QStringList{u"--month"_s, u"январь"_s} << false << 2
                                   << u"неизвестный месяц: январь"_s << QString();
    QTest::newRow("year 1899") << QStringList{u"--year"_s, u"1899"_s} << false << 2 << u"неверный год: 1899"_s << QString();
    QTest::newRow("bad date") << QStringList{u"--date"_s, u"31.02.2011"_s} << false << 2 << u"неверная дата"_s << QString();
    // With the question on, 100 differs from the 150 charged; unanswered, the run stops with code
    // 1.
    QTest::newRow("question unanswered")
        << QStringList{u"--base"_s, u"100"_s} << true << 1
        << u"Вводимая оплата не соответствует начислению или предполагаемую к начислению, Продолжить?"_s << QString();
    QTest::newRow("question: no") << QStringList{u"--base"_s, u"100"_s, u"--no"_s} << true << 1 << u"Оплата не внесена."_s
                                  << QString();
    QTest::newRow("question: yes") << QStringList{u"--base"_s, u"100"_s, u"--yes"_s} << true << 0 << QString()
                                   << u"100,00"_s;
    // Without --base the proposal is the full 150, which matches the charge, so no question is
    // asked.
    QTest::newRow("the proposal asks nothing") << QStringList{} << true << 0 << QString() << u"150,00"_s;
    // A zero payment is refused even with the question off.
    QTest::newRow("zero") << QStringList{u"--base"_s, u"0"_s} << false << 1 << u"Бессмысленно вводить нулевую оплату."_s
                          << QString();
}

void TestCliPay::input()
{
    QFETCH(QStringList, args);
    QFETCH(bool, mismatchQuestions);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, stored);
    // The setting is written before the run, so each row sees its own value.
    IniFile(m_home + u"/Tarvena.ini"_s).writeBool(u"Nastr"_s, u"CheckBox11"_s, mismatchQuestions);
    QStringList command{u"pay"_s, u"1"_s};
    if (!args.contains(u"--month"_s))
        command << u"--month"_s << u"Январь"_s;
    if (!args.contains(u"--year"_s))
        command << u"--year"_s << u"2011"_s;
    const CliRun r = cli(command + args);
    QCOMPARE(r.code, code);
    if (!message.isEmpty())
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // Either exactly one January 2011 payment with the expected base, or none at all.
    QCOMPARE(payments(), stored.isEmpty() ? QStringList{} : QStringList{u"1|2011|Январь|"_s + stored + u"|0,00|0,00"_s});
    // A refused payment must leave the balance where init put it.
    if (stored.isEmpty())
        QCOMPARE(balance(), u"0,00"_s);
}

void TestCliPay::reconnectionFee()
{
    // The reconnection fee comes from CurrencyEdit1 in Tarvena.ini, not from the command line.
    IniFile(m_home + u"/Tarvena.ini"_s).writeString(u"Nastr"_s, u"CurrencyEdit1"_s, u"250,50"_s);
    const CliRun r = cli({u"pay"_s, u"1"_s, u"--reconnection"_s});
    QCOMPARE(r.code, 0);
    const QDate today = QDate::currentDate();
    const auto d = db();
    QSqlQuery q = d->query(u"SELECT God, Mes, OsPl, DopPl FROM Oplata"_s);
    QVERIFY(q.next());
    // A reconnection payment is booked in the current year and month.
    QCOMPARE(q.value(0).toInt(), today.year());
    const QStringList months{u"Январь"_s, u"Февраль"_s, u"Март"_s,     u"Апрель"_s,  u"Май"_s,    u"Июнь"_s,
                             u"Июль"_s,   u"Август"_s,  u"Сентябрь"_s, u"Октябрь"_s, u"Ноябрь"_s, u"Декабрь"_s};
    QCOMPARE(q.value(1).toString(), months.at(today.month() - 1));
    // The base stays zero; the fee goes into DopPl.
    QCOMPARE(Money::fromDb(q.value(2)), Money{});
    QCOMPARE(Money::fromDb(q.value(3)).toDisplay(), u"250,50"_s);
    // The mode takes no month and no amounts of its own.
    QCOMPARE(cli({u"pay"_s, u"1"_s, u"--reconnection"_s, u"--month"_s, u"Май"_s}).code, 2);
}

void TestCliPay::twoDesksAtOnce()
{
    // Two desks take money from the same client at the same moment: both payments are kept and
    // the stored balance counts both.
    const QStringList common{u"--home"_s, m_home, u"pay"_s, u"1"_s, u"--month"_s, u"Январь"_s, u"--year"_s, u"2011"_s};
    std::vector<std::unique_ptr<QProcess>> desks;
    // Both processes are started before either is waited for, so their payments overlap in time.
    for (const char* base : {"60", "90"}) {
        auto p = std::make_unique<QProcess>();
        p->start(program("TARVENA_CLI"), common + QStringList{u"--base"_s, QString::fromLatin1(base)});
        desks.push_back(std::move(p));
    }
    for (auto& p : desks) {
        // Each desk gets up to 120 s and must succeed; neither may be turned away by the other.
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
    }
    QStringList stored = payments();
    stored.sort();
    QCOMPARE(stored, (QStringList{u"1|2011|Январь|60,00|0,00|0,00"_s, u"1|2011|Январь|90,00|0,00|0,00"_s}));
    // 60 + 90 - 150 = 0, so the balance is right only if both payments are counted.
    QCOMPARE(balance(), u"0,00"_s);
}

QTEST_GUILESS_MAIN(TestCliPay)
#include "tst_cli_pay.moc"
