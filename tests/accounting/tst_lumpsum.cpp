// Spreading a lump sum over a client's months, oldest debt first: the payments it makes, where
// it stops, and the amounts it refuses.
#include "accounting/lumpsum.h"
#include "accounting/months.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QTest>

#include <deque>

using namespace TestSupport;
using namespace Qt::StringLiterals;

namespace {
const FixedClock Clock2011(QDateTime(QDate(2011, 7, 20), QTime(10, 0)));

Money rub(const QString& text) { return *Money::parse(text); }

// The payments of a client as "Месяц год base/extra/penalty", entered first first.
QStringList payments(Database& db, int client)
{
    // cluch gives the entry order, so a payment split over one month shows up as consecutive
    // lines.
    QSqlQuery q = db.query(u"SELECT Mes, God, OsPl, DopPl, Ostatok FROM Oplata WHERE Num = ? ORDER BY cluch"_s, {client});
    QStringList out;
    while (q.next())
        out << u"%1 %2 %3/%4/%5"_s.arg(q.value(0).toString())
                   .arg(q.value(1).toInt())
                   .arg(Money::fromDb(q.value(2)).toDisplay(), Money::fromDb(q.value(3)).toDisplay(),
                        Money::fromDb(q.value(4)).toDisplay());
    return out;
}

// A desk that answers from a queue: true enters what the form proposes, false cancels.
class ScriptedDesk : public LumpSumDesk {
public:
    // Holds references only, so the session and series must outlive the desk.
    ScriptedDesk(DatabaseSession& s, PaymentSeries& series) : m_session(s), m_series(series) {}
    Answer confirm(const PaymentForm::Proposal& proposal, const PaymentForm::FinalPayment& fields, Money) override
    {
        // Each question is recorded as the month, with " final" when the form marks the last
        // payment.
        asked << Months::periodText(proposal.period) + (fields.isFinal ? u" final"_s : QString());
        Answer a;
        // A false answer is not popped, so once one is reached every later question is cancelled
        // too; an empty queue also cancels.
        if (answers.empty() || !answers.front()) {
            a.kind = Answer::Kind::Cancelled;
            return a;
        }
        answers.pop_front();
        // Any question the payment form asks while storing is answered Yes.
        ScriptedPrompter yes(Prompter::Answer::Yes);
        PaymentForm::Request r;
        r.entry.client = proposal.client;
        r.entry.period = proposal.period;
        r.entry.date = proposal.date;
        // The request takes the amounts from the form's fields, not from the proposal, so the desk
        // stores exactly what the form shows.
        r.entry.base = fields.fields.base;
        r.entry.extra = fields.fields.extra;
        r.entry.penalty = fields.fields.penalty;
        r.formTotal = fields.total;
        const PaymentForm::Outcome o = PaymentForm::enter(m_session, yes, m_series, proposal, r);
        // Reports the key the form stored and the amounts entered, which the run uses to go on to
        // the next month.
        a.kind = Answer::Kind::Stored;
        a.key = o.key;
        a.entered = fields.fields;
        return a;
    }
    std::deque<bool> answers;
    QStringList asked;

private:
    DatabaseSession& m_session;
    PaymentSeries& m_series;
};
} // namespace

class TestLumpSum : public QObject {
    Q_OBJECT
private slots:
    void init();
    void spreadsOldestFirst_data();
    void spreadsOldestFirst();
    void amountsRefused_data();
    void amountsRefused();
    void stopsAtAMonthWithoutFee();
    void deskConfirmsAndCancels();
    void withoutTheRightNothingIsStored();

private:
    // Both are recreated by init before each test function, so every test starts from a fresh
    // database.
    std::unique_ptr<Workplace> m_place;
    std::unique_ptr<DatabaseSession> m_session;
};

void TestLumpSum::init()
{
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(Clock2011);
    Database& db = m_session->db();
    db.exec(u"INSERT INTO tarif (Num, abplata, shi) VALUES (1, 100, 'Базовый')"_s);
    // Client 1 is on tariff 1 with a fee of 100; client 2's tariff number 7 matches no tariff row.
    db.exec(u"INSERT INTO VevoR (Numba, Familie, Ime, Otchestvo, DatPod, Varopl, pod) VALUES "
            "(1, 'Иванов', 'Иван', 'Иванович', '2010-01-01', 1, 1), (2, 'Орлов', 'Олег', 'Олегович', '2010-01-01', 7, 1)"_s);
}

void TestLumpSum::spreadsOldestFirst_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QStringList>("expected"); // every payment of the client afterwards
    QTest::addColumn<int>("made");
    // January to March charged 100 each and paid in full, so nothing is owed and the sum goes
    // ahead.
    const QStringList paidToMarch{
        u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 100), (1, 2011, 'Февраль', 100), (1, 2011, 'Март', 100)"_s,
        u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Январь', 100, 0, 0), "
        "(1, 2011, 'Февраль', 100, 0, 0), (1, 2011, 'Март', 100, 0, 0)"_s};
    const QStringList toMarch{u"Январь 2011 100,00/0,00/0,00"_s, u"Февраль 2011 100,00/0,00/0,00"_s,
                              u"Март 2011 100,00/0,00/0,00"_s};
    // 300 at the fee of 100 pays April, May and June; only the three new payments count as made.
    QTest::newRow("300 after March: April to June")
        << paidToMarch << u"300"_s
        << toMarch + QStringList{u"Апрель 2011 100,00/0,00/0,00"_s, u"Май 2011 100,00/0,00/0,00"_s, u"Июнь 2011 100,00/0,00/0,00"_s}
        << 3;
    // 250 gives 100 to April and May and the remaining 50 to June, which ends the run.
    QTest::newRow("the last month gets what is left")
        << paidToMarch << u"250"_s
        << toMarch + QStringList{u"Апрель 2011 100,00/0,00/0,00"_s, u"Май 2011 100,00/0,00/0,00"_s, u"Июнь 2011 50,00/0,00/0,00"_s}
        << 3;
    // The charges are entered February first, yet January is paid first: 100 to January, then the
    // remaining 50 to February.
    QTest::newRow("debts of January and February: January first")
        << QStringList{u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Февраль', 100), (1, 2011, 'Январь', 100)"_s}
        << u"150"_s << QStringList{u"Январь 2011 100,00/0,00/0,00"_s, u"Февраль 2011 50,00/0,00/0,00"_s} << 2;
    // 125 owed, 110 handed over: the shortfall of 15 comes off the base.
    QTest::newRow("shortfall off the base first")
        << QStringList{u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2011, 'Январь', 100, 20, 5)"_s} << u"110"_s
        << QStringList{u"Январь 2011 85,00/20,00/5,00"_s} << 1;
    // 35 owed, 20 handed over: the shortfall of 15 takes the whole base of 10 first and then 5 off
    // the additional fee, giving 0/15/5.
    QTest::newRow("then off the additional fee")
        << QStringList{u"INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2011, 'Январь', 10, 20, 5)"_s} << u"20"_s
        << QStringList{u"Январь 2011 0,00/15,00/5,00"_s} << 1;
    // July was charged 100 with 40 already paid; 60 completes July and the other 40 goes to
    // August. The earlier payment is not one of the two made.
    QTest::newRow("partly paid month: the rest of it, then the next")
        << QStringList{u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Июль', 100)"_s,
                       u"INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, 2011, 'Июль', 40, 0, 0)"_s}
        << u"100"_s
        << QStringList{u"Июль 2011 40,00/0,00/0,00"_s, u"Июль 2011 60,00/0,00/0,00"_s, u"Август 2011 40,00/0,00/0,00"_s}
        << 2;
}

void TestLumpSum::spreadsOldestFirst()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, amount);
    QFETCH(QStringList, expected);
    QFETCH(int, made);
    for (const QString& sql : setup)
        m_session->db().exec(sql);
    PaymentSeries series;
    // Without a desk, no payment is put to a confirmation.
    const LumpSum::Result r = LumpSum::run(*m_session, series, 1, rub(amount), nullptr, true);
    QCOMPARE(payments(m_session->db(), 1), expected);
    QCOMPARE(int(r.payments.size()), made);
    // The whole amount is entered and the run ends with its final payment.
    QCOMPARE(r.end, LumpSum::End::Final);
    QCOMPARE(r.entered, rub(amount));
    QVERIFY(r.message.startsWith(u"Введено "_s));
    // The run leaves the series without its marks and totals.
    QVERIFY(!series.lumpSumOn());
    QCOMPARE(series.total(), Money());
}

void TestLumpSum::amountsRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("parsed"); // empty: refused
    QTest::newRow("zero") << u"0"_s << QString();
    QTest::newRow("text") << u"abc"_s << QString();
    QTest::newRow("negative") << u"-5"_s << QString();
    QTest::newRow("empty") << u""_s << QString();
    // Blanks are dropped and the comma is the decimal mark, giving 1200,50.
    QTest::newRow("with blanks and a comma") << u"1 200,50"_s << u"1200,50"_s;
    // A decimal point is accepted as well and shown with a comma.
    QTest::newRow("with a point") << u"12.5"_s << u"12,50"_s;
}

void TestLumpSum::amountsRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, parsed);
    // Accepted amounts are only checked for how they parse.
    if (!parsed.isEmpty()) {
        QCOMPARE(LumpSum::parseAmount(text).toDisplay(), parsed);
        return;
    }
    // Every refused amount throws Refusal from the parser.
    QVERIFY_THROWS_EXCEPTION(Refusal, LumpSum::parseAmount(text));
    // The window's way in: the message is shown and nothing is stored.
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 100)"_s);
    ScriptedPrompter prompter;
    // The prompter answers the amount question with the same text.
    prompter.textAnswers << text;
    PaymentSeries series;
    ScriptedDesk desk(*m_session, series);
    QCOMPARE(LumpSum::interactive(*m_session, prompter, series, 1, desk, true), std::nullopt);
    // The prompt's text before the first tab names the client by surname.
    QCOMPARE(prompter.textPrompts.value(0).section(u'\t', 0, 0), u"Введите сумму оплаченную клиентом Иванов"_s);
    // Each refused amount shows its own amount message, except empty text, which shows no error.
    QCOMPARE(prompter.errors, text.isEmpty() ? QStringList{} : QStringList{LumpSum::amountMessage(text)});
    // The desk is never asked and nothing is stored.
    QVERIFY(desk.asked.isEmpty());
    QCOMPARE(payments(m_session->db(), 1), QStringList{});
}

void TestLumpSum::stopsAtAMonthWithoutFee()
{
    // Client 2 has no tariff: once January is paid, nothing is owed and the fee ahead is 0.
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (2, 2011, 'Январь', 100)"_s);
    PaymentSeries series;
    // 500 is handed over, but after January's 100 the next month, February, has fee 0, so the run
    // stops there.
    const LumpSum::Result r = LumpSum::run(*m_session, series, 2, rub(u"500"_s), nullptr, true);
    QCOMPARE(payments(m_session->db(), 2), QStringList{u"Январь 2011 100,00/0,00/0,00"_s});
    QCOMPARE(r.end, LumpSum::End::ZeroMonth);
    QCOMPARE(r.zeroMonth, (Period{2011, 2}));
    // Only the 100 actually entered is reported, not the 500 handed over.
    QCOMPARE(r.entered, rub(u"100"_s));
    // The message opens with the text for the month without fee.
    QVERIFY(r.message.startsWith(LumpSum::zeroMonthMessage(Period{2011, 2})));
}

void TestLumpSum::deskConfirmsAndCancels()
{
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 100), (1, 2011, 'Февраль', 100)"_s);
    {
        PaymentSeries series;
        ScriptedDesk desk(*m_session, series);
        desk.answers = {true, false};
        // 150 gives January 100 and February 50 as the final payment; January is confirmed and
        // February cancelled.
        const LumpSum::Result r = LumpSum::run(*m_session, series, 1, rub(u"150"_s), &desk, true);
        QCOMPARE(desk.asked, (QStringList{u"Январь 2011"_s, u"Февраль 2011 final"_s}));
        QCOMPARE(r.end, LumpSum::End::Cancelled);
        // The cancelled February payment is not stored, while January's stays.
        QCOMPARE(payments(m_session->db(), 1), QStringList{u"Январь 2011 100,00/0,00/0,00"_s});
    }
    // With automatic acceptance on, only the last payment goes to the desk.
    SettingsFile ini(m_session->programFolder() + u"Tarvena.ini"_s);
    QVERIFY(ini.set(Keys::AutoAcceptLumpSum, true));
    PaymentSeries series;
    ScriptedDesk desk(*m_session, series);
    desk.answers = {true};
    // January was already paid in the block above, so 250 goes to February 100, March 100 and
    // April 50.
    const LumpSum::Result r = LumpSum::run(*m_session, series, 1, rub(u"250"_s), &desk, true);
    // Only April, the final payment, is put to the desk; the others are stored without a question.
    QCOMPARE(desk.asked, QStringList{u"Апрель 2011 final"_s});
    QCOMPARE(r.end, LumpSum::End::Final);
    QCOMPARE(payments(m_session->db(), 1),
             (QStringList{u"Январь 2011 100,00/0,00/0,00"_s, u"Февраль 2011 100,00/0,00/0,00"_s,
                          u"Март 2011 100,00/0,00/0,00"_s, u"Апрель 2011 50,00/0,00/0,00"_s}));
}

void TestLumpSum::withoutTheRightNothingIsStored()
{
    m_session->db().exec(u"INSERT INTO Nach (Numer, god, mes, Os) VALUES (1, 2011, 'Январь', 100)"_s);
    UserRights rights = UserRights::all();
    // Every right except entering payments.
    rights.set(Right::EnterPayments, false);
    m_session->setLogin(u"Кассир"_s, rights);
    PaymentSeries series;
    // A direct run is refused with an exception.
    QVERIFY_THROWS_EXCEPTION(Refusal, LumpSum::run(*m_session, series, 1, rub(u"100"_s), nullptr, true));
    ScriptedPrompter prompter;
    prompter.textAnswers << u"100"_s;
    ScriptedDesk desk(*m_session, series);
    QCOMPARE(LumpSum::interactive(*m_session, prompter, series, 1, desk, true), std::nullopt);
    QCOMPARE(prompter.informed, QStringList{u"Вы не имеете полномочий на ввод оплаты, обратитесь к администратору программы."_s});
    // In the interactive path the user is only informed; the amount is never asked and nothing is
    // stored.
    QVERIFY(prompter.textPrompts.isEmpty());
    QCOMPARE(payments(m_session->db(), 1), QStringList{});
}

QTEST_GUILESS_MAIN(TestLumpSum)
#include "tst_lumpsum.moc"
