// The monthly charging run and the deletions of a month's charges, on a real database.
#include "accounting/chargingrun.h"
#include "accounting/ledger.h"
#include "common/errors.h"
#include "common/progress.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTest>

#include <csignal>

using namespace TestSupport;

namespace {
// Parses an amount written with a decimal comma, as in the expected strings, and dereferences the
// result unchecked, so every text passed here must be a valid amount.
Money rub(const QString& text) { return *Money::parse(text); }

// March 2026 has 31 days, so a proportional fee here is the tariff fee × charged days / 31.
const Period March{2026, 3};

// Each test builds its own Office: a fresh workplace, a clock fixed at noon on 20 March 2026, an
// open session, and two tariffs.
struct Office {
    Workplace place;
    FixedClock clock{QDateTime(QDate(2026, 3, 20), QTime(12, 0))};
    std::unique_ptr<DatabaseSession> session;

    // The proportional-fee switch is written to the workplace's ini file before the session is
    // opened; with false, a connected client is charged the whole tariff fee whatever his days.
    explicit Office(bool proportional = true)
    {
        SettingsFile ini(place.home() + QStringLiteral("Tarvena.ini"));
        ini.set(Keys::ProportionalFee, proportional);
        session = place.open(clock);
        // Tariff 1 is the clients' own; tariff 2, the last of the list, has another fee.
        db().exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (1, 300, 'Базовый'), (2, 500, 'Полный')"));
    }
    Database& db() { return session->db(); }
    // An empty connection date is stored as NULL, not as an empty string. The new client's number
    // is read back as max(Numba), the largest number in the table.
    int client(const QString& connected, int tariff = 1)
    {
        db().exec(QStringLiteral("INSERT INTO VevoR (Familie, Ime, Otchestvo, DatPod, Varopl) VALUES ('Орлов', 'Олег', "
                                 "'Олегович', ?, ?)"),
                  {connected.isEmpty() ? QVariant() : QVariant(connected), tariff});
        return db().scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toInt();
    }
    // Writes one Nach row with the month stored as its Russian name. The name is picked from a
    // list by p.month, and that list only reaches April, so p.month must be 1 to 4. Peni is always
    // 0.
    void charge(int client, const Period& p, const QString& base, const QString& extra = QStringLiteral("0"))
    {
        db().exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, ?, 0)"),
                  {client, p.year, QStringList{QString(), QStringLiteral("Январь"), QStringLiteral("Февраль"),
                                               QStringLiteral("Март"), QStringLiteral("Апрель")}
                                       .at(p.month),
                   rub(base).toDb(), rub(extra).toDb()});
    }
    // One disconnection period, from Date_otk to Date_pod, both given as ISO date strings.
    void period(int client, const QString& from, const QString& to)
    {
        db().exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, ?, ?)"), {client, from, to});
    }
    // Charges March with no progress reporting. The last argument is false; refusals shows that
    // with true the run refuses with markMessage.
    ChargingRun::Result run() { return ChargingRun::run(*session, March, Progress::none(), false); }
};

// "Os/Dop" of the client's charges of the month, or "none".
QString monthOf(Database& db, int client, const Period& p = March)
{
    // Each charge row of the month adds one "base/extra" entry. A duplicate charge therefore shows
    // as two entries joined by ';', which is how month() would catch a second charge from a
    // repeated run.
    QStringList out;
    for (const ChargeRow& c : Ledger::charges(db, client, p))
        out << c.base.toDisplay() + u'/' + c.extra.toDisplay();
    return out.isEmpty() ? QStringLiteral("none") : out.join(u';');
}
} // namespace

class TestChargingRun : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the mode, a connection date, an optional charge typed before the run,
    // disconnection periods and the expected result for that client in March.
    void month_data();
    void month();
    void customMoneyColumns();
    void refusals();
    void errorListAndJournal();
    void monthDeletions();
    void killedRunLeavesMonthWhole();
};

void TestChargingRun::month_data()
{
    QTest::addColumn<bool>("proportional");
    QTest::addColumn<QString>("connected");
    QTest::addColumn<QString>("existing"); // "base/extra" of a charge typed before the run
    QTest::addColumn<QStringList>("periods"); // "from/to"
    QTest::addColumn<QString>("expected");

    const QStringList none;
    // Tariff 1's fee is 300 in every row; the run puts it only into the base part.
    QTest::newRow("connected long ago") << true << "2020-01-15" << "" << none << "300,00/0,00";
    QTest::newRow("connected on the first day") << true << "2026-03-01" << "" << none << "300,00/0,00";
    // 22 of 31 days, the connection day included.
    QTest::newRow("connected on the 10th") << true << "2026-03-10" << "" << none << "212,90/0,00";
    QTest::newRow("connected on the 10th, whole fee") << false << "2026-03-10" << "" << none << "300,00/0,00";
    // With no connection date, or a date after March, the run writes no charge at all.
    QTest::newRow("connected next month") << true << "2026-04-01" << "" << none << "none";
    QTest::newRow("no connection date") << true << "" << "" << none << "none";
    // 250 differs from the tariff's 300, so the run treats it as typed by hand and leaves it
    // alone.
    QTest::newRow("hand-set fee kept") << true << "2020-01-15" << "250/0" << none << "250,00/0,00";
    // An existing charge with base 0 receives the fee while its extra amount of 50 stays.
    QTest::newRow("extra only gets the fee") << true << "2020-01-15" << "0/50" << none << "300,00/50,00";
    // A pre-existing 0/0 charge for a client not yet connected is removed, not left as an empty
    // row.
    QTest::newRow("zero charge deleted") << true << "2026-04-01" << "0/0" << none << "none";
    // Another tariff's fee, not his own: a fee set by hand for the connection month stays.
    QTest::newRow("connection month, fee set by hand") << true << "2026-03-10" << "500/0" << none << "500,00/0,00";
    // An existing 300 equals the client's own tariff fee, so the run counts it as its own and cuts
    // it to 300 × 22 / 31 = 212,90.
    QTest::newRow("connection month, his tariff's fee") << true << "2026-03-10" << "300/0" << none << "212,90/0,00";
    // The 11th … 14th are not charged: 27 of 31 days.
    QTest::newRow("disconnected 10th to 15th") << true << "2020-01-15" << "" << QStringList{QStringLiteral("2026-03-10/2026-03-15")}
                                               << "261,29/0,00";
    // Days 1 to 10 and 15 to 31 are charged: 300 × 27 / 31 = 261,29 in proportional mode, the
    // whole 300 here.
    QTest::newRow("disconnected 10th to 15th, whole fee") << false << "2020-01-15" << "" << QStringList{QStringLiteral("2026-03-10/2026-03-15")}
                                                          << "300,00/0,00";
    // The period covers all of March, so no day is charged and no charge row is written.
    QTest::newRow("disconnected all month") << true << "2020-01-15" << "" << QStringList{QStringLiteral("2026-02-20/2026-04-05")} << "none";
    // The base part is 0, but the row stays because its extra amount of 50 is not zero.
    QTest::newRow("disconnected all month, extra kept") << true << "2020-01-15" << "0/50" << QStringList{QStringLiteral("2026-02-20/2026-04-05")}
                                                        << "0,00/50,00";
    // The client is disconnected on the 21st with no reconnection, so days 1 to 21 are paid: 300 ×
    // 21 / 31 = 203,23. The disconnection day itself is charged.
    QTest::newRow("still disconnected") << true << "2020-01-15" << "" << QStringList{QStringLiteral("2026-03-21/9999-12-31")} << "203,23/0,00";
    // Connected on the 10th (22 days) and off from the 15th to the 20th (4 days less).
    QTest::newRow("connected and disconnected in the month") << true << "2026-03-10" << ""
                                                             << QStringList{QStringLiteral("2026-03-15/2026-03-20")} << "174,19/0,00";
}

void TestChargingRun::month()
{
    QFETCH(bool, proportional);
    QFETCH(QString, connected);
    QFETCH(QString, existing);
    QFETCH(QStringList, periods);
    QFETCH(QString, expected);
    // Each data row gets a fresh Office, so rows cannot see each other's clients or charges.
    Office o(proportional);
    const int c = o.client(connected);
    // The typed charge and the periods are stored before the run, as an operator would have
    // entered them.
    if (!existing.isEmpty())
        o.charge(c, March, existing.section(u'/', 0, 0), existing.section(u'/', 1, 1));
    for (const QString& p : periods)
        o.period(c, p.section(u'/', 0, 0), p.section(u'/', 1, 1));
    // A neighbour connected long ago shows that the run charges others while it keeps this one.
    const int neighbour = o.client(QStringLiteral("2019-05-05"));

    o.run();
    QCOMPARE(monthOf(o.db(), c), expected);
    QCOMPARE(monthOf(o.db(), neighbour), QStringLiteral("300,00/0,00"));
    // A second run finds everything in place: no second charge, no fee reduced again.
    o.run();
    QCOMPARE(monthOf(o.db(), c), expected);
    QCOMPARE(monthOf(o.db(), neighbour), QStringLiteral("300,00/0,00"));
    // Balances are true afterwards.
    const Money charged = expected == QLatin1String("none") ? Money() : Ledger::charged(o.db(), c, March).total();
    QCOMPARE(Money::fromDb(o.db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {c})), -charged);
}

void TestChargingRun::customMoneyColumns()
{
    Office o;
    // A custom money column on the charges table, registered in Pola with sum = 1, so the run has
    // to treat it as one of the charge's amounts.
    o.db().exec(QStringLiteral("ALTER TABLE Nach ADD COLUMN Skidka CURRENCY"));
    o.db().exec(QStringLiteral("INSERT INTO Pola (tabl, name, tip, sum) VALUES ('Nach', 'Skidka', 'money', 1)"));
    const int zeroFee = o.client(QStringLiteral("2020-01-01"), 7); // tariff 7 does not exist: fee 0
    const int paying = o.client(QStringLiteral("2020-01-01"));
    // Both charges start with base 0. zeroFee's tariff gives a fee of 0, so its row keeps 0 in
    // both standard amounts.
    o.charge(zeroFee, March, QStringLiteral("0"));
    o.charge(paying, March, QStringLiteral("0"));
    o.db().exec(QStringLiteral("UPDATE Nach SET Skidka = 40 WHERE Numer = ?"), {zeroFee});
    o.db().exec(QStringLiteral("UPDATE Nach SET Skidka = 15 WHERE Numer = ?"), {paying});
    // This client has no typed charge, so the run creates a new row for him, and that row must
    // fill the custom column as well.
    const int plain = o.client(QStringLiteral("2020-01-01"));

    o.run();
    // The charge holding only the custom amount is not empty, and no stored amount was zeroed.
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT Skidka FROM Nach WHERE Numer = ?"), {zeroFee}).toInt(), 40);
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT Skidka FROM Nach WHERE Numer = ?"), {paying}).toInt(), 15);
    // A new charge gets 0 there, not an empty value.
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT typeof(Skidka) || ':' || Skidka FROM Nach WHERE Numer = ?"), {plain})
                 .toString(),
             QStringLiteral("integer:0"));
    // The row survives with 0/0 because its custom amount of 40 is not zero.
    QCOMPARE(monthOf(o.db(), zeroFee), QStringLiteral("0,00/0,00"));
}

void TestChargingRun::refusals()
{
    Office o;
    o.client(QStringLiteral("2020-01-01"));
    // Passing true as the last argument makes the run refuse outright.
    QVERIFY_THROWS_EXCEPTION(Refusal, ChargingRun::run(*o.session, March, Progress::none(), true));
    // Run again so the message can be compared; QVERIFY_THROWS_EXCEPTION only checks the exception
    // type.
    try {
        ChargingRun::run(*o.session, March, Progress::none(), true);
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), ChargingRun::markMessage());
    }
    // A login with no rights must be refused before anything is written.
    o.session->setLogin(QStringLiteral("kassir"), UserRights::none());
    try {
        ChargingRun::run(*o.session, March, Progress::none(), false);
        QFAIL("a user without the right ran the charging");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), QStringLiteral("Вы не имеете полномочий на изменение таблицы начислений, обратитесь к "
                                             "администратору программы."));
    }
    // All rights are restored so that only the connected peer can cause the next refusal.
    o.session->setLogin(QString(), UserRights::all());
    {
        // Peer is another copy attached to the same database folder. It lives only inside this
        // block, so it is gone before the checks below.
        Peer peer(o.place.folder());
        QVERIFY(peer.waitReady() >= 0);
        try {
            ChargingRun::run(*o.session, March, Progress::none(), false);
            QFAIL("the run went on while another copy was connected");
        } catch (const Refusal& e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("К базе присоединены другие пользователи:")), qPrintable(e.message()));
        }
    }
    // None of the three refused runs wrote a charge or logged the start of a charging run.
    QCOMPARE(o.db().scalar(QStringLiteral("SELECT count(*) FROM Nach")).toInt(), 0);
    QVERIFY(!journalLines(o.db()).join(u'\n').contains(QStringLiteral("начисление основной платы")));
}

void TestChargingRun::errorListAndJournal()
{
    Office o;
    o.client(QStringLiteral("2020-01-01"));
    // With undo enabled, the run leaves an undo point named after the month.
    o.session->flags().undoEnabled = true;
    const ChargingRun::Result r = o.run();
    QCOMPARE(Undo::hint(*o.session), QStringLiteral("Начисление за Март 2026"));
    QCOMPARE(r.clients, 1);
    QCOMPARE(r.total, rub(QStringLiteral("300")));
    // error.txt holds only its header line, so no client produced an error.
    QCOMPARE(QString::fromUtf8(readFile(o.place.home() + QStringLiteral("error.txt"))),
             ChargingRun::errorFileHeader() + u'\n');
    const QStringList lines = journalLines(o.db());
    const qsizetype started = lines.indexOf(QStringLiteral("Началось начисление основной платы за Март 2026"));
    const qsizetype finished = lines.indexOf(QStringLiteral("Закончилось начисление основной платы за Март 2026"));
    QVERIFY(started >= 0);
    QVERIFY(finished > started);
    // The balance recalculation is logged after the start line, not before it.
    QVERIFY(lines.mid(started).contains(QStringLiteral("Пересчитан балланс всех клиентов")));
}

void TestChargingRun::monthDeletions()
{
    // Client a has March 300/50 and February 300/20; client b has only March 300/0.
    Office o;
    const int a = o.client(QStringLiteral("2020-01-01"));
    const int b = o.client(QStringLiteral("2020-01-01"));
    o.charge(a, March, QStringLiteral("300"), QStringLiteral("50"));
    o.charge(b, March, QStringLiteral("300"));
    o.charge(a, Period{2026, 2}, QStringLiteral("300"), QStringLiteral("20"));

    // Cancelled in the month chooser: nothing deleted, and the journal says nothing was.
    QCOMPARE(ChargingRun::deleteMonth(*o.session, ChargingRun::Part::Base, std::nullopt, Progress::none(), false), 0);
    QVERIFY(!journalLines(o.db()).join(u'\n').contains(QStringLiteral("Удалено")));
    // With the mark set to true, deleting only the extra part is refused.
    QVERIFY_THROWS_EXCEPTION(Refusal, ChargingRun::deleteMonth(*o.session, ChargingRun::Part::Extra, March,
                                                               Progress::none(), true));

    // The count is 2 because b's March row is counted too, even though its extra amount was
    // already 0. February is not touched.
    QCOMPARE(ChargingRun::deleteMonth(*o.session, ChargingRun::Part::Extra, March, Progress::none(), false), 2);
    QCOMPARE(monthOf(o.db(), a), QStringLiteral("300,00/0,00"));
    QCOMPARE(monthOf(o.db(), a, Period{2026, 2}), QStringLiteral("300,00/20,00"));
    // Deleting the base part zeroes the amount but keeps the rows, so b is left with an 0,00/0,00
    // row.
    QCOMPARE(ChargingRun::deleteMonth(*o.session, ChargingRun::Part::Base, March, Progress::none(), false), 2);
    QCOMPARE(monthOf(o.db(), b), QStringLiteral("0,00/0,00"));
    // The whole month goes even with the disconnection mark set; February stays.
    QCOMPARE(ChargingRun::deleteMonth(*o.session, ChargingRun::Part::All, March, Progress::none(), true), 2);
    QCOMPARE(monthOf(o.db(), a), QStringLiteral("none"));
    // Only February's 300 + 20 remain, so the recalculated debt is −320.
    QCOMPARE(Money::fromDb(o.db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {a})),
             rub(QStringLiteral("-320")));
    const QStringList lines = journalLines(o.db());
    QVERIFY(lines.contains(QStringLiteral("Удалено начисление дополнительной платы за Март 2026")));
    QVERIFY(lines.contains(QStringLiteral("Удалено начисление основной платы за Март 2026")));
    QVERIFY(lines.contains(QStringLiteral("Удалено начисление всей платы за Март 2026")));
}

// A run killed in the middle leaves the month as it was: the whole month charged or none of it.
void TestChargingRun::killedRunLeavesMonthWhole()
{
    Workplace place;
    // Enough clients that the run is still writing when the journal check below fires.
    const int clients = 30000;
    {
        auto session = place.open();
        Database& db = session->db();
        // All fill rows go in one transaction, so the CLI later starts from a fully committed
        // database.
        Transaction t(db, QStringLiteral("fill"));
        db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata) VALUES (1, 300)"));
        // The recursive CTE numbers 1 to clients, and each number becomes a client connected in
        // 2020 on tariff 1.
        db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                               "INSERT INTO VevoR (Familie, DatPod, Varopl) SELECT 'Клиент' || i, '2020-01-01', 1 FROM n"),
                {clients});
        // History, so that the run has a real table to work through.
        db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) SELECT v.Numba, y.y, 'Январь', 300, 0, 0 "
                               "FROM VevoR v, (WITH RECURSIVE y(y) AS (SELECT 2000 UNION ALL SELECT y + 1 FROM y WHERE "
                               "y < 2019) SELECT y FROM y) y"));
        t.commit();
    }
    // SQLite's rollback journal beside the database file; it holds pages the run has changed but
    // not yet committed.
    const QString journal = place.databasePath() + QStringLiteral("-journal");
    bool killedInside = false;
    // Up to 5 attempts, because a fast run can finish before the kill lands.
    for (int attempt = 0; attempt < 5 && !killedInside; ++attempt) {
        QProcess cli;
        // The run happens in a separate tarvena-cli process, so SIGKILL ends that process and not
        // the test.
        cli.start(program("TARVENA_CLI"), {QStringLiteral("--home"), place.home(), QStringLiteral("charge"),
                                          QStringLiteral("run"), QStringLiteral("--month"), QStringLiteral("Март"),
                                          QStringLiteral("--year"), QStringLiteral("2026"), QStringLiteral("--db"),
                                          place.folder()});
        QVERIFY(cli.waitForStarted());
        // The rollback journal grows once the run has begun to write the month's rows; opening
        // the database writes far less than this.
        while (cli.state() == QProcess::Running && QFileInfo(journal).size() < 256 * 1024)
            QThread::usleep(200);
        // The journal passed 256 KiB while the process was still alive, so the kill hits mid-run.
        if (cli.state() == QProcess::Running) {
            ::kill(pid_t(cli.processId()), SIGKILL);
            killedInside = true;
        }
        cli.waitForFinished();
        // Reopening the database after the kill lets SQLite roll back the leftover journal before
        // the count below is read.
        auto session = place.open();
        const int charged = session->db()
                                .scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE god = 2026 AND mes = 'Март'"))
                                .toInt();
        QVERIFY2(charged == 0 || charged == clients, qPrintable(QString::number(charged)));
        // The run completed before it was killed, so its charges are removed; the next attempt
        // then starts with March uncharged again.
        if (charged == clients)
            session->db().exec(QStringLiteral("DELETE FROM Nach WHERE god = 2026"));
    }
    QVERIFY2(killedInside, "the run always ended before it could be killed");
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestChargingRun)
#include "tst_chargingrun.moc"
