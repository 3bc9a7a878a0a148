// What the payment form proposes for a client's month and what entering a payment does, on a
// real database file: remaining amounts, tariff fee, lateness and penalty estimate, the header,
// the reconnection fee, the mismatch questions with the charge adjustment, the series, and the
// cash panel of a lump-sum run.
#include "accounting/paymentform.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {

// Dereferences the parsed optional directly, so every amount in the test data must be parseable
// money text such as "250,5".
Money rub(const QString& text) { return *Money::parse(text); }

// Turns each result row into its columns joined by '|', with NULL written as '-'. Columns are read
// until value(i) becomes invalid, past the last one, so a row with Os 150 and a NULL Dop gives
// "150|-".
QStringList rows(Database& db, const QString& sql)
{
    QStringList out;
    QSqlQuery q = db.query(sql);
    while (q.next()) {
        QStringList values;
        for (int i = 0; q.value(i).isValid(); ++i)
            values << (q.value(i).isNull() ? u"-"_s : q.value(i).toString());
        out << values.join(u'|');
    }
    return out;
}

} // namespace

class TestPaymentForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void proposal_data();
    void proposal();
    void lateness_data();
    void lateness();
    void headers();
    void secondPaymentWithoutQuestion();
    void mismatch_data();
    void mismatch();
    void zeroPaymentStoresNothing();
    void proposedDocumentNumberIsTakenWhenStored_data();
    void proposedDocumentNumberIsTakenWhenStored();
    void failedStoreLeavesSeriesAlone();
    void seriesCountsIntoTheTotal();
    void finalPayment_data();
    void finalPayment();

private:
    // Opens a session on the shared workplace at the fixed clock, with journalling to file off,
    // logged in as "Кассир" with all rights. Tests that need fewer rights change the login
    // afterwards.
    std::unique_ptr<DatabaseSession> open()
    {
        auto s = m_place->open(m_clock);
        s->flags().journalToFile = false;
        s->setLogin(u"Кассир"_s, UserRights::all());
        return s;
    }
    // Builds a new IniFile on the home settings file at each call, so writes made before open()
    // are seen by the session.
    IniFile ini() const { return IniFile(m_place->home() + u"Tarvena.ini"_s); }
    // Writes through a separate connection to the same file, standing for seeding or another desk
    // changing data while a session is open.
    void exec(const QString& sql, const QVariantList& binds = {})
    {
        Database::open(m_place->databasePath())->exec(sql, binds);
    }

    std::unique_ptr<Workplace> m_place;
    // Starts at 11 February 2011 10:00; lateness() moves it, and init() sets it back for every
    // test.
    FixedClock m_clock{QDateTime(QDate(2011, 2, 11), QTime(10, 0))};
    // Row id of the client that init() inserts, used as the client of every proposal and payment.
    int m_client = 0;
};

// Each test gets a new workplace with tariff 1 at 150 and one client with Varopl 1, connected on
// 2010-01-01. The settings give the currency text and the SpinEdit4 10 and SpinEdit2 "0,1" values
// that the lateness rows rely on: due day 10 and 0,1 % a day.
void TestPaymentForm::init()
{
    m_clock.set(QDateTime(QDate(2011, 2, 11), QTime(10, 0)));
    m_place = std::make_unique<Workplace>();
    auto db = Database::open(m_place->databasePath());
    db->exec(u"INSERT INTO tarif (Num, abplata) VALUES (1, 150)"_s);
    db->exec(u"INSERT INTO VevoR (Familie, Ime, Otchestvo, Varopl, DatPod) "
             "VALUES ('Петров', 'Пётр', 'Ильич', 1, '2010-01-01')"_s);
    m_client = db->scalar(u"SELECT last_insert_rowid()"_s).toInt();
    ini().writeString(u"Nastr"_s, u"valuta"_s, u"руб."_s);
    ini().writeInt(u"Nastr"_s, u"SpinEdit4"_s, 10);
    ini().writeString(u"Nastr"_s, u"SpinEdit2"_s, u"0,1"_s);
}

// Drops the workplace, so the next init() builds a new one rather than reusing this test's data.
void TestPaymentForm::cleanup() { m_place.reset(); }

// Worked overpaid row: charged 150|20|3 and paid 100+80|0+25|0+1 leave remaining 150-180 = -30,
// 20-25 = -5 and 3-1 = 2. Only the penalty 2 is proposed, and remaining base is -30. With no
// charge, the tariff 150 is proposed minus what was paid: 150-40 = 110, with remaining base 0-40 =
// -40.
void TestPaymentForm::proposal_data()
{
    QTest::addColumn<QString>("charge");    // Os|Dop|Peni of January, empty: no charge
    QTest::addColumn<QStringList>("paid");  // OsPl|DopPl|Ostatok of earlier payments
    QTest::addColumn<bool>("reconnection");
    QTest::addColumn<QString>("expected");  // base|extra|penalty|remaining base
    QTest::newRow("150 charged, 100 paid") << u"150|0|0"_s << QStringList{u"100|0|0"_s} << false << u"50|0|0|50"_s;
    QTest::newRow("no charge: the tariff fee") << QString() << QStringList{} << false << u"150|0|0|0"_s;
    QTest::newRow("no charge, partly paid") << QString() << QStringList{u"40|0|0"_s} << false << u"110|0|0|-40"_s;
    QTest::newRow("overpaid: never below 0")
        << u"150|20|3"_s << QStringList{u"100|0|0"_s, u"80|25|1"_s} << false << u"0|0|2|-30"_s;
    QTest::newRow("reconnection: base 0 whatever the charge")
        << u"150|0|0"_s << QStringList{} << true << u"0|250,5|0|150"_s;
}

// CurrencyEdit1 is written for every row, and only the reconnection row expects it, as the extra
// 250,5 with a base of 0.
void TestPaymentForm::proposal()
{
    QFETCH(QString, charge);
    QFETCH(QStringList, paid);
    QFETCH(bool, reconnection);
    QFETCH(QString, expected);
    ini().writeString(u"Nastr"_s, u"CurrencyEdit1"_s, u"250,50"_s);
    // The charge is inserted for January 2011 with purpose 'ТВ', so a purpose is expected only
    // when a charge row exists.
    if (!charge.isEmpty()) {
        const QStringList c = charge.split(u'|');
        exec(u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, 2011, 'Январь', ?, ?, ?, 'ТВ')"_s,
             {m_client, c[0], c[1], c[2]});
    }
    for (const QString& p : paid) {
        const QStringList v = p.split(u'|');
        exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (?, 2011, 'Январь', ?, ?, ?)"_s,
             {m_client, v[0], v[1], v[2]});
    }
    auto s = open();
    const auto mode = reconnection ? PaymentForm::Mode::Reconnection : PaymentForm::Mode::Normal;
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, mode);
    const QStringList want = expected.split(u'|');
    QCOMPARE(p.base, rub(want[0]));
    QCOMPARE(p.extra, rub(want[1]));
    QCOMPARE(p.penalty, rub(want[2]));
    QCOMPARE(p.remaining.base, rub(want[3]));
    // The total must equal the sum of the three proposed parts in every mode.
    QCOMPARE(p.total, p.base + p.extra + p.penalty);
    QCOMPARE(p.purpose, charge.isEmpty() ? QString() : u"ТВ"_s);
    QCOMPARE(p.date, QDate(2011, 2, 11));
    // A reconnection proposal shows the no-lateness line and no penalty estimate, whatever the
    // dates.
    if (reconnection) {
        QCOMPARE(p.latenessLine, u"Предположительно просрочки платежа нет"_s);
        QCOMPARE(p.estimateLine, QString());
    }
}

// The due date for January is 10 February, and the due day itself counts: 10 February gives 1 day,
// 11 February 2 days, and 12 January for December 3 days. Each day costs 150 × 0,1 %, which gives
// 0,15, 0,30 and 0,45. On 9 February nothing is late, so there is no estimate and the button gives
// no amount.
void TestPaymentForm::lateness_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("lateness");
    QTest::addColumn<QString>("estimate");
    QTest::addColumn<QString>("penaltyButton"); // empty: the button does nothing
    const QString none = u"Предположительно просрочки платежа нет"_s;
    // 150 × 0.1 % × 2 = 0.3
    QTest::newRow("11 February for January, due day 10")
        << QDate(2011, 2, 11) << 1 << u"Предположительная просрочка платежа 2 дней."_s
        << u"Предположительная пеня 0,3 руб."_s << u"0,30"_s;
    QTest::newRow("the due day itself") << QDate(2011, 2, 10) << 1 << u"Предположительная просрочка платежа 1 дней."_s
                                        << u"Предположительная пеня 0,15 руб."_s << u"0,15"_s;
    QTest::newRow("the day before") << QDate(2011, 2, 9) << 1 << none << QString() << QString();
    QTest::newRow("December is due in January") << QDate(2011, 1, 12) << 12 << u"Предположительная просрочка платежа 3 дней."_s
                                                << u"Предположительная пеня 0,45 руб."_s << u"0,45"_s;
}

void TestPaymentForm::lateness()
{
    QFETCH(QDate, today);
    QFETCH(int, month);
    QFETCH(QString, lateness);
    QFETCH(QString, estimate);
    QFETCH(QString, penaltyButton);
    // The time is 15:00, so any lateness count here depends only on the date and not on the hour.
    m_clock.set(QDateTime(today, QTime(15, 0)));
    auto s = open();
    // December is taken from 2010 so that its due date falls in January 2011, the month the row's
    // today is in.
    const Period period{month == 12 ? 2010 : 2011, month};
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, period, PaymentForm::Mode::Normal);
    QCOMPARE(p.latenessLine, lateness);
    QCOMPARE(p.estimateLine, estimate);
    // penaltyFor recomputes the amount from the proposal's base, due date and rate; an empty
    // optional is shown as an empty string.
    const std::optional<Money> button = PaymentForm::penaltyFor(p.base, p.dueDate, today, p.rate);
    QCOMPARE(button ? button->toDisplay() : QString(), penaltyButton);
    // With the penalty column hidden there is no lateness to show.
    PaymentForm::Context hidden;
    hidden.penaltyVisible = false;
    const PaymentForm::Proposal q = PaymentForm::propose(*s, m_client, period, PaymentForm::Mode::Normal, hidden);
    QCOMPARE(q.latenessLine, QString());
    QVERIFY(!q.dueDate);
}

// The normal header names the client's full name, the month and the year. A reconnection header
// names the connection instead of a month.
void TestPaymentForm::headers()
{
    auto s = open();
    PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    QCOMPARE(p.header, u"Клиент Петров Пётр Ильич\nвносит плату за Январь 2011год\u0061\nв размере"_s);
    QVERIFY(!p.contractEnded);
    QCOMPARE(p.halfYearWarning, QString());
    p = PaymentForm::propose(*s, m_client, Period{2011, 2}, PaymentForm::Mode::Reconnection);
    QCOMPARE(p.header, u"Клиент Петров Пётр Ильич\nвносит плату за подключение в размере"_s);

    // With an end date set and CheckBox21 on, the header starts with the end date in dd.MM.yyyy
    // form and contractEnded is set.
    exec(u"UPDATE VevoR SET datakondog = '2011-02-10'"_s);
    ini().writeBool(u"Nastr"_s, u"CheckBox21"_s, true);
    p = PaymentForm::propose(*s, m_client, Period{2010, 8}, PaymentForm::Mode::Normal);
    QVERIFY(p.contractEnded);
    QVERIFY(p.header.startsWith(u"Договор закончился 10.02.2011\nКлиент Петров"_s));
    // 1 August 2010 is 194 days before 11 February; 1 September only 163, 1 October 133.
    QCOMPARE(p.halfYearWarning, u"Платеж с задолжностью более полугода!"_s);
    QCOMPARE(PaymentForm::propose(*s, m_client, Period{2010, 10}, PaymentForm::Mode::Normal).halfYearWarning, QString());

    // A client not yet connected owes nothing, and the user is told.
    exec(u"UPDATE VevoR SET DatPod = '2011-03-05'"_s);
    p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    QCOMPARE(p.base, Money{});
    QCOMPARE(p.notices, QStringList{u"Клиент еще не был подключен!"_s});

    // A login without rights is refused at propose() already, before anything is entered.
    s->setLogin(u"Гость"_s, UserRights::none());
    QVERIFY_THROWS_EXCEPTION(Refusal, PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal));
}

// Mismatch questions are on, yet entering exactly the proposed remaining 50 asks nothing. The
// payment is stored next to the earlier 100, Dolg becomes zero (150 charged, 150 paid), and the
// series now records the client, the total 50, the new key and the period text.
void TestPaymentForm::secondPaymentWithoutQuestion()
{
    ini().writeBool(u"Nastr"_s, u"CheckBox11"_s, true); // ask about mismatches
    exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2011, 'Январь', 150)"_s, {m_client});
    exec(u"INSERT INTO Oplata (Num, God, Mes, OsPl) VALUES (?, 2011, 'Январь', 100)"_s, {m_client});
    auto s = open();
    PaymentSeries series;
    // A default answer of No would decline any question; the empty asked list proves none was put.
    ScriptedPrompter prompter(Prompter::Answer::No);
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    QCOMPARE(p.base, rub(u"50"_s));
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = p.base;
    r.entry.extra = p.extra;
    r.entry.penalty = p.penalty;
    r.formTotal = p.total;
    const PaymentForm::Outcome out = PaymentForm::enter(*s, prompter, series, p, r);
    QCOMPARE(out.kind, PaymentForm::Outcome::Kind::Stored);
    QVERIFY(prompter.asked.isEmpty());
    QCOMPARE(rows(s->db(), u"SELECT OsPl FROM Oplata ORDER BY cluch"_s), (QStringList{u"100"_s, u"50"_s}));
    QCOMPARE(Money::fromDb(s->db().scalar(u"SELECT Dolg FROM VevoR"_s)), Money{});
    QVERIFY(series.belongsTo(m_client));
    QCOMPARE(series.total(), rub(u"50"_s));
    QCOMPARE(series.keys(), QList<qint64>{out.key});
    // The period text has a leading blank and a trailing ", " after each period.
    QCOMPARE(series.periods(), u" Январь 2011, "_s);
    // Paid in full: the next opening proposes nothing.
    QCOMPARE(PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal).base, Money{});
}

// Worked rows: 100 entered against 150 and adjusted leaves the charge at 150, the larger of 100
// and the tariff's 150. 200|30 adjusted rewrites the charge to 200|30. Answering no to adjusting
// keeps 150|0 but still stores the payment. Answering no to the first question stores nothing and
// asks only once.
void TestPaymentForm::mismatch_data()
{
    QTest::addColumn<bool>("charged");         // January has a charge Os 150 (else the tariff's 150 is proposed)
    QTest::addColumn<QString>("base");         // entered
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("answers");  // to the questions asked, in order
    QTest::addColumn<QStringList>("charges");  // Os|Dop of January afterwards
    QTest::addColumn<int>("payments");
    // Less than the charge, adjusted: the charge keeps the larger of entered base and the tariff fee.
    QTest::newRow("less, adjust") << true << u"100"_s << u"0"_s << QStringList{u"y"_s, u"y"_s}
                                  << QStringList{u"150|0"_s} << 1;
    QTest::newRow("more, adjust") << true << u"200"_s << u"30"_s << QStringList{u"y"_s, u"y"_s}
                                  << QStringList{u"200|30"_s} << 1;
    QTest::newRow("more, keep the charge") << true << u"200"_s << u"0"_s << QStringList{u"y"_s, u"n"_s}
                                           << QStringList{u"150|0"_s} << 1;
    QTest::newRow("declined") << true << u"200"_s << u"0"_s << QStringList{u"n"_s} << QStringList{u"150|0"_s} << 0;
    // A month without charge has nothing remaining: even the proposed tariff fee asks.
    QTest::newRow("no charge, adjust makes one") << false << u"150"_s << u"0"_s << QStringList{u"y"_s, u"y"_s}
                                                 << QStringList{u"150|0"_s} << 1;
}

// Mismatch questions are switched on for every row; the charge row is present only when the row
// says so.
void TestPaymentForm::mismatch()
{
    QFETCH(bool, charged);
    QFETCH(QString, base);
    QFETCH(QString, extra);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, charges);
    QFETCH(int, payments);
    ini().writeBool(u"Nastr"_s, u"CheckBox11"_s, true);
    if (charged)
        exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2011, 'Январь', 150)"_s, {m_client});
    auto s = open();
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);

    // The prompter records each question and consumes one scripted answer per question. An
    // exhausted script or any answer other than "y" counts as No.
    struct Answers : ScriptedPrompter {
        QStringList script;
        Answer ask(const QString& text, Choices) override
        {
            asked << text;
            return !script.isEmpty() && script.takeFirst() == u"y" ? Answer::Yes : Answer::No;
        }
    } prompter;
    prompter.script = answers;
    PaymentSeries series;
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = rub(base);
    r.entry.extra = rub(extra);
    const PaymentForm::Outcome out = PaymentForm::enter(*s, prompter, series, p, r);
    // The mismatch question comes first in every row; the adjust question follows only if the
    // first answer was yes.
    QStringList expectedQuestions{PaymentForm::mismatchQuestion()};
    if (answers.first() == u"y")
        expectedQuestions << PaymentForm::adjustQuestion();
    QCOMPARE(prompter.asked, expectedQuestions);
    QCOMPARE(out.kind, payments ? PaymentForm::Outcome::Kind::Stored : PaymentForm::Outcome::Kind::Declined);
    QCOMPARE(rows(s->db(), u"SELECT Os, Dop FROM Nach"_s), charges);
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Oplata"_s).toInt(), payments);
    QCOMPARE(series.belongsTo(m_client), payments > 0);
}

// With CheckBox4 on and the year counter at 15, the proposal offers "15". The number is taken at
// store time, so if another desk moved the counter to 16, the payment gets 16 and the counter goes
// to 17. A number typed over is stored as typed and leaves the counter at 15.
void TestPaymentForm::proposedDocumentNumberIsTakenWhenStored_data()
{
    QTest::addColumn<int>("counterMeanwhile"); // another desk's document meanwhile; 0: none
    QTest::addColumn<QString>("typed");        // "Платёжный документ" as entered; "*": as proposed
    QTest::addColumn<QString>("stored");       // NumPl
    QTest::addColumn<int>("counter");          // the year's next number afterwards
    QTest::newRow("proposed 15 taken") << 0 << u"*"_s << u"15"_s << 16;
    QTest::newRow("another desk took 15 meanwhile") << 16 << u"*"_s << u"16"_s << 17;
    QTest::newRow("typed over: the counter is left") << 0 << u"А-12"_s << u"А-12"_s << 15;
}

void TestPaymentForm::proposedDocumentNumberIsTakenWhenStored()
{
    QFETCH(int, counterMeanwhile);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(int, counter);
    ini().writeBool(u"Nastr"_s, u"CheckBox4"_s, true);
    auto s = open();
    s->params().writeInt(u"2011"_s, 15);
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    QCOMPARE(p.document, u"15"_s);
    if (counterMeanwhile)
        m_place->open()->params().writeInt(u"2011"_s, counterMeanwhile);
    ScriptedPrompter prompter;
    PaymentSeries series;
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = rub(u"150"_s);
    r.entry.document = typed == u"*" ? p.document : typed;
    const PaymentForm::Outcome out = PaymentForm::enter(*s, prompter, series, p, r);
    QCOMPARE(out.kind, PaymentForm::Outcome::Kind::Stored);
    QCOMPARE(out.document, stored);
    QCOMPARE(s->db().scalar(u"SELECT NumPl FROM Oplata"_s).toString(), stored);
    QCOMPARE(s->params().readInt(u"2011"_s), counter);
}

// A lump-sum run begun at 300 with 500 handed over. A zero base stores nothing and ends the run.
// The user gets the zero-payment notice and then a summary built from the form total and the
// handed-over amount. Lump sum is switched off and the series total drops to zero.
void TestPaymentForm::zeroPaymentStoresNothing()
{
    auto s = open();
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    PaymentSeries series;
    series.setLumpSumOn(true);
    series.begin(m_client, rub(u"300"_s));
    ScriptedPrompter prompter;
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = Money{};
    r.formTotal = rub(u"300"_s);
    r.handedOver = rub(u"500"_s);
    const PaymentForm::Outcome out = PaymentForm::enter(*s, prompter, series, p, r);
    QCOMPARE(out.kind, PaymentForm::Outcome::Kind::Nothing);
    QVERIFY(out.runEnded);
    QCOMPARE(prompter.informed, (QStringList{u"Бессмысленно вводить нулевую оплату."_s, u"Введено 300,00 руб. из 500,00 руб."_s}));
    QVERIFY(!series.lumpSumOn());
    QCOMPARE(series.total(), Money{});
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Oplata"_s).toInt(), 0);

    // The zero check does not apply to a base of 5, so the missing date is what refuses this call.
    r.entry.date = QDate();
    r.entry.base = rub(u"5"_s);
    try {
        PaymentForm::enter(*s, prompter, series, p, r);
        QFAIL("entered without a date");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), u"Введите дату платежа."_s);
    }
}

// The Yes prompter accepts both the 200-against-150 mismatch and the adjustment. The client row
// vanishes through another connection before entry. The refusal must roll back the adjustment
// together with the payment, add no journal line, and leave the series without a client, count or
// periods.
void TestPaymentForm::failedStoreLeavesSeriesAlone()
{
    ini().writeBool(u"Nastr"_s, u"CheckBox11"_s, true);
    exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (?, 2011, 'Январь', 150)"_s, {m_client});
    auto s = open();
    const PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal);
    // The client is deleted at another desk while the form is open.
    exec(u"DELETE FROM VevoR"_s);
    const QStringList journal = journalLines(s->db());
    PaymentSeries series;
    ScriptedPrompter prompter(Prompter::Answer::Yes);
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = rub(u"200"_s);
    r.formTotal = rub(u"200"_s);
    QVERIFY_THROWS_EXCEPTION(Refusal, PaymentForm::enter(*s, prompter, series, p, r));
    QCOMPARE(s->db().scalar(u"SELECT count(*) FROM Oplata"_s).toInt(), 0);
    // The charge adjustment asked for went with the payment.
    QCOMPARE(rows(s->db(), u"SELECT Os FROM Nach"_s), QStringList{u"150"_s});
    QCOMPARE(journalLines(s->db()), journal);
    QCOMPARE(series.client(), 0);
    QCOMPARE(series.count(), 0);
    QVERIFY(!series.hasPeriods());
}

// With context.series set, a later proposal for the same client adds the series total. The
// February form shows 150 from January plus the tariff's 150 = 300, enables the whole-sum field
// and keeps the handed-over amount.
void TestPaymentForm::seriesCountsIntoTheTotal()
{
    auto s = open();
    // The other client is inserted through a separate connection and found through the session as
    // the highest Numba.
    exec(u"INSERT INTO VevoR (Familie, Varopl) VALUES ('Орлов', 1)"_s);
    const int other = s->db().scalar(u"SELECT max(Numba) FROM VevoR"_s).toInt();
    PaymentSeries series;
    ScriptedPrompter prompter;
    PaymentForm::Context context;
    context.series = &series;
    PaymentForm::Proposal p = PaymentForm::propose(*s, m_client, Period{2011, 1}, PaymentForm::Mode::Normal, context);
    PaymentForm::Request r;
    r.entry.client = m_client;
    r.entry.period = p.period;
    r.entry.date = p.date;
    r.entry.base = p.base;
    r.formTotal = p.total;
    const qint64 first = PaymentForm::enter(*s, prompter, series, p, r).key;

    p = PaymentForm::propose(*s, m_client, Period{2011, 2}, PaymentForm::Mode::Normal, context);
    QCOMPARE(p.seriesTotal, rub(u"150"_s));
    QCOMPARE(p.total, rub(u"300"_s));
    QVERIFY(p.wholeSumEnabled);
    QVERIFY(!p.clearHandedOver);

    // Deleting the series' first payment lowers the next form's total.
    Payments::Options options;
    options.series = &series;
    // Removing with options.series takes the first payment's 150 off the series, so February's
    // total falls back to the tariff's 150.
    Payments::remove(*s, first, options);
    p = PaymentForm::propose(*s, m_client, Period{2011, 2}, PaymentForm::Mode::Normal, context);
    QCOMPARE(p.total, rub(u"150"_s));

    // Another client's form ignores the series.
    p = PaymentForm::propose(*s, other, Period{2011, 1}, PaymentForm::Mode::Normal, context);
    QCOMPARE(p.total, rub(u"150"_s));
    QVERIFY(!p.wholeSumEnabled);
    QVERIFY(p.clearHandedOver);
}

// The form's fields 150|20|5 sum to 175. With a series of 300 and 400 handed over, 300+175 exceeds
// 400 by 75, taken from base: 75|20|5. With 305 the excess is 170: base to 0, then extra to 0.
// With 302 the excess is 173, which also takes 3 off the penalty, leaving 2. If the run is off,
// nothing is cut and the total is 300+175 = 475.
void TestPaymentForm::finalPayment_data()
{
    QTest::addColumn<QString>("fields");      // base|extra|penalty
    QTest::addColumn<QString>("seriesTotal");
    QTest::addColumn<QString>("handedOver");
    QTest::addColumn<bool>("runOn");
    QTest::addColumn<bool>("isFinal");
    QTest::addColumn<QString>("after");       // base|extra|penalty|total
    QTest::newRow("money left over") << u"150|0|0"_s << u"0"_s << u"500"_s << true << false << u"150|0|0|150"_s;
    QTest::newRow("exactly enough") << u"150|0|0"_s << u"150"_s << u"300"_s << true << true << u"150|0|0|300"_s;
    QTest::newRow("base lowered") << u"150|20|5"_s << u"300"_s << u"400"_s << true << true << u"75|20|5|400"_s;
    QTest::newRow("base and extra") << u"150|20|5"_s << u"300"_s << u"305"_s << true << true << u"0|0|5|305"_s;
    QTest::newRow("all three") << u"150|20|5"_s << u"300"_s << u"302"_s << true << true << u"0|0|2|302"_s;
    QTest::newRow("no run") << u"150|20|5"_s << u"300"_s << u"10"_s << false << false << u"150|20|5|475"_s;
}

void TestPaymentForm::finalPayment()
{
    QFETCH(QString, fields);
    QFETCH(QString, seriesTotal);
    QFETCH(QString, handedOver);
    QFETCH(bool, runOn);
    QFETCH(bool, isFinal);
    QFETCH(QString, after);
    const QStringList f = fields.split(u'|');
    // The fourth MonthAmounts member is left empty; only base, extra and penalty take part.
    const PaymentForm::FinalPayment result = PaymentForm::finalPayment(
        MonthAmounts{rub(f[0]), rub(f[1]), rub(f[2]), {}}, rub(seriesTotal), rub(handedOver), runOn);
    const QStringList a = after.split(u'|');
    QCOMPARE(result.isFinal, isFinal);
    QCOMPARE(result.fields.base, rub(a[0]));
    QCOMPARE(result.fields.extra, rub(a[1]));
    QCOMPARE(result.fields.penalty, rub(a[2]));
    QCOMPARE(result.total, rub(a[3]));
}

QTEST_GUILESS_MAIN(TestPaymentForm)
#include "tst_paymentform.moc"
