// The single charge of a client: adding, changing and deleting, with rights, checks, journal and
// balance, on a real database.
#include "accounting/charges.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QTest>

using namespace TestSupport;

namespace {
// Dereferences the parse result unchecked, so it is only given valid amounts.
Money rub(const QString& text) { return *Money::parse(text); }

struct Office {
    Workplace place;
    FixedClock clock{QDateTime(QDate(2026, 3, 20), QTime(12, 0))};
    std::unique_ptr<DatabaseSession> session;
    int client = 0;

    // ProportionalFee is written to the ini before the session opens, so the session starts with
    // it set.
    Office()
    {
        SettingsFile ini(place.home() + QStringLiteral("Tarvena.ini"));
        ini.set(Keys::ProportionalFee, true);
        session = place.open(clock);
        db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata) VALUES (1, 300)"));
        db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, Ulitca, Dom, kvartira, DatPod, Varopl) "
                                 "VALUES ('Петров', 'Пётр', 'Петрович', 'Ленина', '5', '12', '2026-03-10', 1)"));
        // The insert gives no number, so the new client is taken as the highest Numba.
        client = db().scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toInt();
    }
    Database& db() { return session->db(); }
    // Empty amounts become 0; every entry carries the same purpose.
    ChargeEntry entry(const Period& p, const QString& base, const QString& extra = {}, const QString& penalty = {})
    {
        ChargeEntry e;
        e.client = client;
        e.period = p;
        e.base = rub(base.isEmpty() ? QStringLiteral("0") : base);
        e.extra = rub(extra.isEmpty() ? QStringLiteral("0") : extra);
        e.penalty = rub(penalty.isEmpty() ? QStringLiteral("0") : penalty);
        e.purpose = QStringLiteral("Ремонт кабеля");
        return e;
    }
    // Reads the stored Dolg, not a recomputation, so the checks show what each operation wrote.
    Money balance() { return Money::fromDb(db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {client})); }
    int charges() { return db().scalar(QStringLiteral("SELECT count(*) FROM Nach")).toInt(); }
};
} // namespace

class TestCharges : public QObject {
    Q_OBJECT
private slots:
    void amounts_data();
    void amounts();
    void addChangeRemove();
    void proposal();
    void refusedChangesStoreNothing();
    void customFields();
};

void TestCharges::amounts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // empty: refused
    // Comma and point both act as the decimal separator, and a space between thousands is dropped.
    QTest::newRow("comma") << "12,5" << "12.5";
    QTest::newRow("point") << "12.5" << "12.5";
    QTest::newRow("blank between thousands") << "1 200" << "1200";
    QTest::newRow("empty is nothing") << "" << "0";
    QTest::newRow("negative") << "-5" << "";
    QTest::newRow("letters") << "abc" << "";
    // Three decimals are finer than kopecks and are refused rather than rounded.
    QTest::newRow("finer than a kopeck") << "1,005" << "";
    QTest::newRow("two commas") << "1,2,3" << "";
}

void TestCharges::amounts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A refusal must start with the field name given to parseAmount() followed by ": ".
    if (expected.isEmpty()) {
        try {
            Charges::parseAmount(text, QStringLiteral("Пеня"));
            QFAIL("the amount was taken");
        } catch (const Refusal& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Пеня: ")), qPrintable(e.message()));
        }
        return;
    }
    QCOMPARE(Charges::parseAmount(text, QStringLiteral("Пеня")), rub(expected));
}

void TestCharges::addChangeRemove()
{
    Office o;
    // Undo must be on for Undo::hint() to describe the last operation.
    o.session->flags().undoEnabled = true;
    const qint64 key = Charges::add(*o.session, o.entry(Period{2026, 3}, QStringLiteral("150"), QStringLiteral("20")),
                                    Progress::none());
    QCOMPARE(Undo::hint(*o.session), QStringLiteral("Изменение начисления за Март 2026 клиенту Петров"));
    // 150 base + 20 additional gives a balance of -170.
    QCOMPARE(o.balance(), rub(QStringLiteral("-170")));
    QCOMPARE(journalLines(o.db()).last(),
             QStringLiteral("Произведено начисление Петров Пётр Петрович Ленина 5 12 за Март 2026"));
    // A second charge for the month is refused with the office's message.
    try {
        Charges::add(*o.session, o.entry(Period{2026, 3}, QStringLiteral("1")), Progress::none());
        QFAIL("a second charge for the month was stored");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), Charges::duplicateMessage());
    }
    QCOMPARE(o.charges(), 1);

    // Moving the charge to April with 300 + 0,9 replaces the March amounts: 300 + 0 + 0,9 = 300,9
    // is charged.
    Charges::change(*o.session, key, o.entry(Period{2026, 4}, QStringLiteral("300"), {}, QStringLiteral("0,9")),
                    Progress::none());
    const std::optional<ChargeRow> row = Charges::find(o.db(), key);
    QVERIFY(row);
    QCOMPARE(row->period, (Period{2026, 4}));
    QCOMPARE(row->base + row->extra + row->penalty, rub(QStringLiteral("300,9")));
    QCOMPARE(o.balance(), rub(QStringLiteral("-300,9")));
    // The line keeps the values that were replaced.
    QCOMPARE(journalLines(o.db()).last(),
             QStringLiteral("Изменено начисление Петров Пётр Петрович Ленина 5 12 за Апрель 2026 Абонентская плата 150,00 "
                            "Дополнительная плата 20,00 Пеня 0,00"));

    // No: nothing deleted and no journal line.
    const qsizetype lines = journalLines(o.db()).size();
    ScriptedPrompter no(Prompter::Answer::No);
    // A "No" answer makes remove() return false after asking exactly once.
    QVERIFY(!Charges::remove(*o.session, key, no, Progress::none()));
    QCOMPARE(no.asked, QStringList{QStringLiteral("Вы точно хотите удалить начисление клиента Петров Пётр Петрович за "
                                                  "Апрель 2026 года")});
    QCOMPARE(journalLines(o.db()).size(), lines);
    QCOMPARE(o.charges(), 1);

    ScriptedPrompter yes(Prompter::Answer::Yes);
    // Deleting the only charge brings the balance back to zero.
    QVERIFY(Charges::remove(*o.session, key, yes, Progress::none()));
    QCOMPARE(Undo::hint(*o.session), QStringLiteral("Удаление начисления за Апрель 2026 клиенту Петров Пётр Петрович"));
    QCOMPARE(o.charges(), 0);
    QCOMPARE(o.balance(), Money());
    QCOMPARE(journalLines(o.db()).last(),
             QStringLiteral(" Удалено начисление Петров Пётр Петрович Ленина 5 12 за Апрель 2026 Абонентская плата 300,00 "
                            "Дополнительная плата 0,00 Пеня 0,90"));
}

void TestCharges::proposal()
{
    Office o;
    // Connected on the 10th of March: 22 of 31 days.
    QCOMPARE(Charges::propose(*o.session, o.client, Period{2026, 3}).base, rub(QStringLiteral("212,9")));
    // February is before the connection date, so nothing is proposed and a notice is given
    // instead.
    const Charges::Proposal early = Charges::propose(*o.session, o.client, Period{2026, 2});
    QCOMPARE(early.base, Money());
    QCOMPARE(early.notice, QStringLiteral("Клиент еще не был подключен!"));
    Charges::add(*o.session, o.entry(Period{2026, 3}, QStringLiteral("1")), Progress::none());
    // A proposal for a month that already has a charge is refused.
    QVERIFY_THROWS_EXCEPTION(Refusal, Charges::propose(*o.session, o.client, Period{2026, 3}));
}

void TestCharges::refusedChangesStoreNothing()
{
    Office o;
    const qint64 key = Charges::add(*o.session, o.entry(Period{2026, 3}, QStringLiteral("150")), Progress::none());
    const QStringList before = journalLines(o.db());
    const Money balance = o.balance();

    struct Case {
        const char* name;
        std::function<void()> call;
        QString message;
    };
    // Each case must be refused with its exact message. Only the last one stores something: its
    // April charge succeeds before the move onto April is refused.
    const std::vector<Case> cases{
        {"year 1899", [&] { Charges::add(*o.session, o.entry(Period{1899, 5}, QStringLiteral("1")), Progress::none()); },
         Charges::badPeriodMessage()},
        {"month 13", [&] { Charges::add(*o.session, o.entry(Period{2026, 13}, QStringLiteral("1")), Progress::none()); },
         Charges::badPeriodMessage()},
        {"negative", [&] { Charges::change(*o.session, key, o.entry(Period{2026, 3}, QStringLiteral("-5")), Progress::none()); },
         QStringLiteral("Сумма начисления не может быть отрицательной.")},
        {"moved onto a charged month",
         [&] {
             Charges::add(*o.session, o.entry(Period{2026, 4}, QStringLiteral("1")), Progress::none());
             Charges::change(*o.session, key, o.entry(Period{2026, 4}, QStringLiteral("2")), Progress::none());
         },
         Charges::duplicateMessage()},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            QFAIL(c.name);
        } catch (const Refusal& e) {
            QVERIFY2(e.message() == c.message, c.name);
        }
    }
    // None of the refused calls altered the March charge.
    QCOMPARE(Charges::find(o.db(), key)->base, rub(QStringLiteral("150")));

    // Deleted meanwhile by another desk.
    const Money stored = o.balance();
    // The client row is deleted directly to act as another desk. It is restored with the same Dolg
    // afterwards so the balance checks below still hold.
    o.db().exec(QStringLiteral("DELETE FROM VevoR WHERE Numba = ?"), {o.client});
    QVERIFY_THROWS_EXCEPTION(Refusal, Charges::add(*o.session, o.entry(Period{2026, 6}, QStringLiteral("1")), Progress::none()));
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE god = 2026 AND mes = 'Июнь'")).toInt(), 0);
    o.db().exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, Dolg) VALUES (?, 'Петров', ?)"), {o.client, stored.toDb()});

    // Without any rights, change is refused with the rights message.
    o.session->setLogin(QStringLiteral("kassir"), UserRights::none());
    try {
        Charges::change(*o.session, key, o.entry(Period{2026, 3}, QStringLiteral("1")), Progress::none());
        QFAIL("changed without the right");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), QStringLiteral("Вы не имеете полномочий на изменение таблицы начислений, обратитесь к "
                                             "администратору программы."));
    }
    ScriptedPrompter yes(Prompter::Answer::Yes);
    // remove() is refused before the prompter is asked anything.
    QVERIFY_THROWS_EXCEPTION(Refusal, Charges::remove(*o.session, key, yes, Progress::none()));
    QVERIFY(yes.asked.isEmpty());
    QCOMPARE(Charges::find(o.db(), key)->base, rub(QStringLiteral("150")));
    // Only the April charge of the refused move was stored, with its own line.
    const QStringList after = journalLines(o.db());
    // The one extra line is from the April charge in the last case.
    QCOMPARE(after.size(), before.size() + 1);
    QVERIFY(after.last().startsWith(QStringLiteral("Произведено начисление")));
    // That April charge of 1 is the only change to the balance.
    QCOMPARE(o.balance(), balance - rub(QStringLiteral("1")));
}

void TestCharges::customFields()
{
    Office o;
    // The columns are created directly and registered in Pola. sum = 1 marks Skidka as counted
    // into the balance.
    o.db().exec(QStringLiteral("ALTER TABLE Nach ADD COLUMN Skidka CURRENCY"));
    o.db().exec(QStringLiteral("ALTER TABLE Nach ADD COLUMN Kod INTEGER"));
    o.db().exec(QStringLiteral("INSERT INTO Pola (tabl, name, tip, sum) VALUES ('Nach', 'Skidka', 'money', 1), "
                               "('Nach', 'Kod', 'integer', 0)"));
    ChargeEntry e = o.entry(Period{2026, 3}, QStringLiteral("100"));
    e.custom = {{QStringLiteral("Skidka"), QStringLiteral("25,5")}, {QStringLiteral("Kod"), QString()}};
    const qint64 key = Charges::add(*o.session, e, Progress::none());
    const QMap<QString, QString> texts = Charges::customTexts(o.db(), key);
    // An empty integer is stored as NULL but read back as "0".
    QCOMPARE(texts.value(QStringLiteral("Kod")), QStringLiteral("0"));
    QVERIFY(o.db().scalar(QStringLiteral("SELECT Kod FROM Nach WHERE kluch = ?"), {key}).isNull());
    // The summed custom amount counts into the balance.
    QCOMPARE(o.balance(), rub(QStringLiteral("-125,5")));
    e.custom = {{QStringLiteral("Kod"), QStringLiteral("abc")}};
    // A non-numeric integer is refused and the balance stays as it was.
    QVERIFY_THROWS_EXCEPTION(Refusal, Charges::change(*o.session, key, e, Progress::none()));
    QCOMPARE(o.balance(), rub(QStringLiteral("-125,5")));
}

QTEST_GUILESS_MAIN(TestCharges)
#include "tst_charges.moc"
