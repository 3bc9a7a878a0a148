// The penalty run and the penalty estimate of the charge dialog, on a real database.
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "accounting/penalties.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;

namespace {
// Parses a display amount such as "0,9". The result of Money::parse is dereferenced without a
// check, so every text passed here must parse.
Money rub(const QString& text) { return *Money::parse(text); }

// One fresh workplace per test. Its clock is fixed at noon on 20 March 2026, and that date is the
// "today" the estimate counts late days up to.
struct Office {
    Workplace place;
    FixedClock clock{QDateTime(QDate(2026, 3, 20), QTime(12, 0))};
    std::unique_ptr<DatabaseSession> session;

    Office()
    {
        // Due day, rate and currency go into Tarvena.ini under the workplace home, and only after
        // that is the session opened.
        SettingsFile ini(place.home() + QStringLiteral("Tarvena.ini"));
        ini.set(Keys::PenaltyDueDay, 10);
        ini.set(Keys::PenaltyRate, QStringLiteral("0,1"));
        ini.set(Keys::Currency, QStringLiteral("руб."));
        session = place.open(clock);
    }
    Database& db() { return session->db(); }
    int client()
    {
        // Every call adds another client with the same name, so in the error list clients differ
        // only by their number.
        db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, DatPod, Varopl) VALUES ('Зайцева', 'Анна', "
                                 "'Петровна', '2020-01-01', 1)"));
        // The new client's number is read back as the largest Numba, which is the row just
        // inserted as long as numbers grow.
        return db().scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toInt();
    }
    void pay(int client, int year, const QString& month, const QString& day, const QString& base)
    {
        // Records a payment of base for the named month of year, paid on day. Extra payment and
        // remainder are always zero here.
        db().exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, Ostatok) VALUES (?, ?, ?, ?, ?, 0, 0)"),
                  {client, year, month, day, rub(base).toDb()});
    }
    void charge(int client, int year, const QString& month, const QString& base, const QString& penalty = QStringLiteral("0"))
    {
        // Records a charge with base Os and penalty Peni, with Dop always zero. Without a penalty
        // argument the charge starts with a zero penalty.
        db().exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, 0, ?)"),
                  {client, year, month, rub(base).toDb(), rub(penalty).toDb()});
    }
};

// "Os/Peni" of each charge of the month.
QString monthOf(Database& db, int client, const Period& p)
{
    // Each charge of the period becomes e.g. "300,00/0,90". Several charges are joined by ';', and
    // "none" stands for no charge at all, which is how a test sees that the run inserted nothing.
    QStringList out;
    for (const ChargeRow& c : Ledger::charges(db, client, p))
        out << c.base.toDisplay() + u'/' + c.penalty.toDisplay();
    return out.isEmpty() ? QStringLiteral("none") : out.join(u';');
}
} // namespace

// Every slot builds its own Office, so no database state carries over between slots or data rows.
class TestPenalties : public QObject {
    Q_OBJECT
private slots:
    void run_data();
    void run();
    void errorListJournalAndBalance();
    void refusals();
    void estimate_data();
    void estimate();
};

void TestPenalties::run_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QStringList>("payments"); // "year|month|day|base", in the order entered
    QTest::addColumn<QString>("charged");      // "base/penalty" of the month's charge before the run; empty: none
    QTest::addColumn<QString>("expected");

    // D = 10, R = 0,1 % a day.
    QTest::newRow("paid on the 12th") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-12|300")} << "300/0" << "300,00/0,90";
    // D = 10 and R = 0,1 % a day. Paid on the due day itself counts as one late day: 300 × 0,001 ×
    // 1 = 0,30. Paid on the 12th counts 12 − 10 + 1 = 3 days, giving 0,90 in the row above.
    QTest::newRow("paid on the due day") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-10|300")} << "300/0" << "300,00/0,30";
    // Paid on the 9th, before due day 10: the run leaves the penalty of 5 already on the charge as
    // it is, rather than resetting it.
    QTest::newRow("paid in time changes nothing") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-09|300")} << "300/5"
                                                  << "300,00/5,00";
    // A late payment overwrites a penalty already on the charge: 7 becomes 300 × 0,001 × 3 = 0,90.
    QTest::newRow("old penalty replaced") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-12|300")} << "300/7"
                                          << "300,00/0,90";
    // For January 2011 the payment looked at is the one for December 2010. Paid on 15 January: 15
    // − 10 + 1 = 6 days, 300 × 0,001 × 6 = 1,80.
    QTest::newRow("January looks at December") << 2011 << 1 << QStringList{QStringLiteral("2010|Декабрь|2011-01-15|300")} << "300/0"
                                               << "300,00/1,80";
    // With no charge for the month, the run inserts one with base 0 that carries the penalty
    // worked out from the payment.
    QTest::newRow("no charge: one is made") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-12|300")} << "" << "0,00/0,90";
    // A zero payment base gives a zero penalty, and then no charge is inserted at all.
    QTest::newRow("no charge, nothing to charge") << 2026 << 3 << QStringList{QStringLiteral("2026|Февраль|2026-03-12|0")} << ""
                                                  << "none";
    // Only a payment for the month before the period counts. One for January, even dated 20 March,
    // leaves the penalty at 0,00.
    QTest::newRow("a payment for another month does not count") << 2026 << 3 << QStringList{QStringLiteral("2026|Январь|2026-03-20|300")}
                                                                 << "300/0" << "300,00/0,00";
    // Judged by the payment entered last, whatever its date.
    QTest::newRow("entered last was late") << 2026 << 3
                                           << QStringList{QStringLiteral("2026|Февраль|2026-03-05|300"), QStringLiteral("2026|Февраль|2026-03-12|100")}
                                           << "300/0" << "300,00/0,30";
    // Together with the row above: the rate applies to the base of the last entered payment, not
    // to the sum. A last payment of 100 on the 12th gives 100 × 0,001 × 3 = 0,30. A last payment
    // of 100 on the 1st is in time and gives 0,00, although an earlier 300 was late.
    QTest::newRow("entered last was in time") << 2026 << 3
                                              << QStringList{QStringLiteral("2026|Февраль|2026-03-12|300"), QStringLiteral("2026|Февраль|2026-03-01|100")}
                                              << "300/0" << "300,00/0,00";
}

void TestPenalties::run()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QStringList, payments);
    QFETCH(QString, charged);
    QFETCH(QString, expected);
    Office o;
    const int c = o.client();
    const QString monthName = Months::name(month);
    // Payments are entered in list order, which the last two data rows depend on.
    for (const QString& p : payments) {
        const QStringList f = p.split(u'|');
        o.pay(c, f.at(0).toInt(), f.at(1), f.at(2), f.at(3));
    }
    // The charge is filed under the month name Months::name gives for the period's month, the same
    // form of name the payments use.
    if (!charged.isEmpty())
        o.charge(c, year, monthName, charged.section(u'/', 0, 0), charged.section(u'/', 1, 1));

    const Period period{year, month};
    Penalties::run(*o.session, period, Progress::none(), false);
    QCOMPARE(monthOf(o.db(), c, period), expected);
    // Twice gives the same: the penalty replaces, it never adds up.
    Penalties::run(*o.session, period, Progress::none(), false);
    QCOMPARE(monthOf(o.db(), c, period), expected);
    // Balance check: Dolg must equal all payments minus base, extra and penalty of all charges.
    // Paid 300 against a charge 300/0,90 gives −0,90.
    const Money paid = Ledger::paid(o.db(), c, {}).total();
    Money owed;
    for (const ChargeRow& r : Ledger::charges(o.db(), c))
        owed += r.base + r.extra + r.penalty;
    QCOMPARE(Money::fromDb(o.db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {c})), paid - owed);
}

void TestPenalties::errorListJournalAndBalance()
{
    Office o;
    // Two clients, and only the first pays February late. The second has no February payment at
    // all.
    const int late = o.client();
    const int without = o.client();
    o.pay(late, 2026, QStringLiteral("Февраль"), QStringLiteral("2026-03-12"), QStringLiteral("300"));
    // One client is penalised and one charge is added, because the late client had none. The total
    // is that client's 300 × 0,001 × 3.
    const Penalties::Result r = Penalties::run(*o.session, Period{2026, 3}, Progress::none(), false);
    QCOMPARE(r.penalised, 1);
    QCOMPARE(r.added, 1);
    QCOMPARE(r.total, rub(QStringLiteral("0,9")));
    // error.txt in the workplace home names the month and lists the unpaid client by number, with
    // the reason.
    QCOMPARE(QString::fromUtf8(readFile(o.place.home() + QStringLiteral("error.txt"))),
             QStringLiteral("Ошибки при начислении пени за Март 2026. Пожалуйста внесите начисления указанных клиентов в "
                            "ручном режиме.\n"
                            "%1. Клиент Зайцева Анна Петровна Отсутствует оплата за предыдущий месяц\n")
                 .arg(without));
    // The run leaves a start line and an end line for the month in the journal.
    const QStringList lines = journalLines(o.db());
    QVERIFY(lines.contains(QStringLiteral("Началось начисление пени за Март 2026")));
    QVERIFY(lines.contains(QStringLiteral("Закончилось начисление пени за Март 2026")));
    // The late client's Dolg: 300 paid minus the new charge 0 + 0,90 = 299,10.
    QCOMPARE(Money::fromDb(o.db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {late})),
             rub(QStringLiteral("299,1")));
}

void TestPenalties::refusals()
{
    Office o;
    const int c = o.client();
    o.pay(c, 2026, QStringLiteral("Февраль"), QStringLiteral("2026-03-12"), QStringLiteral("300"));
    ScriptedPrompter no(Prompter::Answer::No);
    // Answering No to the question makes ask return false, and the question shown is exactly
    // question().
    QVERIFY(!Penalties::ask(no));
    QCOMPARE(no.asked.value(0), Penalties::question());
    QVERIFY(Penalties::question().endsWith(QStringLiteral("Вы точно хотите начислить пеню?")));
    // With the last argument true, the run throws Refusal.
    QVERIFY_THROWS_EXCEPTION(Refusal, Penalties::run(*o.session, Period{2026, 3}, Progress::none(), true));
    // A login without rights is refused as well. An empty login with all rights is restored
    // afterwards so that the next case is judged on its own.
    o.session->setLogin(QStringLiteral("kassir"), UserRights::none());
    QVERIFY_THROWS_EXCEPTION(Refusal, Penalties::run(*o.session, Period{2026, 3}, Progress::none(), false));
    o.session->setLogin(QString(), UserRights::all());
    {
        // The Peer is scoped so it is gone before the final check. While it is ready on the same
        // folder, the run is refused.
        Peer peer(o.place.folder());
        QVERIFY(peer.waitReady() >= 0);
        QVERIFY_THROWS_EXCEPTION(Refusal, Penalties::run(*o.session, Period{2026, 3}, Progress::none(), false));
    }
    // None of the refused runs left a charge in Nach.
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT count(*) FROM Nach")).toInt(), 0);
}

void TestPenalties::estimate_data()
{
    QTest::addColumn<QString>("charge");   // "base" of the February charge; empty: none
    QTest::addColumn<QString>("payment");  // date of the February payment; empty: none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suggestion");

    // Without a February charge nothing can be estimated, and the suggestion is 0.
    QTest::newRow("no charge") << "" << ""
                               << "Начисление за Февраль 2026г.  отсутствует. Предположительную пеню нельзя подсчитать из-за "
                                  "отсутствия начисления за этот месяц!"
                               << "0";
    // Paid on 9 March, before the due day: no delay and a suggestion of 0.
    QTest::newRow("paid in time") << "300" << "2026-03-09" << "Предположительно просрочки платежа за Февраль 2026г. нет"
                                  << "0";
    // Paid on 12 March: 3 days, 300 × 0,001 × 3 = 0,90. The suggestion is that sum as Money.
    QTest::newRow("paid late") << "300" << "2026-03-12"
                               << "Оплата за Февраль 2026г. поступила 12.03.2026. Предположительная просрочка платежа 3 дней.\n"
                                  "Начислено за этот месяц аб.300,00руб. доп.0,00 руб. пеня 0,00 руб.. \n"
                                  " Предположительная пеня 0,90 руб."
                               << "0,9";
    // Today is 20 March: ten days after the due date, eleven counted.
    QTest::newRow("not paid") << "300" << ""
                              << "Платеж за Февраль 2026г.  отсутствует.\n"
                                 "Начислено за этот месяц аб.300,00руб. доп.0,00 руб. пеня 0,00 руб.. \n"
                                 "Предположительная просрочка платежа 11 дней\n"
                                 " Предположительная пеня 3,30 руб."
                              << "3,3";
}

void TestPenalties::estimate()
{
    QFETCH(QString, charge);
    QFETCH(QString, payment);
    QFETCH(QString, text);
    QFETCH(QString, suggestion);
    Office o;
    const int c = o.client();
    if (!charge.isEmpty())
        o.charge(c, 2026, QStringLiteral("Февраль"), charge);
    // The payment always has base 300, so the charge alone decides the penalty base in the rows
    // above.
    if (!payment.isEmpty())
        o.pay(c, 2026, QStringLiteral("Февраль"), payment, QStringLiteral("300"));
    // The session form takes due day, rate, currency and today from the settings and the clock of
    // the Office.
    const Penalties::Estimate e = Penalties::estimate(*o.session, c, Period{2026, 3});
    QCOMPARE(e.text, text);
    QCOMPARE(e.suggestion, rub(suggestion));
    QVERIFY(!e.dateError);
    // A due day the month does not have: nothing to estimate.
    const Penalties::Estimate bad = Penalties::estimate(o.db(), c, Period{2026, 2}, 31, QStringLiteral("0,1"),
                                                        o.clock.today(), QStringLiteral("руб."));
    QVERIFY(bad.dateError);
    QCOMPARE(bad.text, Penalties::dateErrorMessage());
}

QTEST_GUILESS_MAIN(TestPenalties)
#include "tst_penalties.moc"
