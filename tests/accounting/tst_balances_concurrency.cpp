// Balances with other copies of the program on the same database: a run over all clients waits
// for exclusive use, one client's recomputation never mixes two states of his rows, and
// tarvena-cli obeys the same rules.
#include "accounting/balances.h"
#include "common/errors.h"
#include "common/progress.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

using namespace TestSupport;
using Variant = Balances::Variant;

namespace {

// Tail shared by every refusal of a run over all clients; refusalFor() puts it after the list of
// connected computers.
const QString Ending =
    QStringLiteral(" это действие возможно только при монопольном доступе. Если это не так, "
                   "нажмите кнопку \"Обновить\" и повторите операцию.");

// Builds the exact refusal text: a header ending in "\r", then one computer name with ",\n" per
// connected copy. Every copy in these tests runs on this machine, so the same name repeats. Both
// callers pass 2: the copy asking for the run plus the one Peer.
QString refusalFor(int copies) {
    QString names;
    for (int i = 0; i < copies; ++i)
        names += LockRegistry::computerName() + QStringLiteral(",\n");
    return QStringLiteral("К базе присоединены другие пользователи:\r") + names + Ending;
}

// Records what a run shows so a refused run can be checked to have shown nothing.
// cancelRequested() is always false, so a permitted run is never stopped.
class Recorder : public Progress {
public:
    void setText(const QString& text) override { texts << text; }
    void setPosition(int) override {}
    void setBarVisible(bool visible) override { bar << visible; }
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
    QStringList texts;
    QList<bool> bar;
};

} // namespace

Q_DECLARE_METATYPE(Variant)

class TestBalancesConcurrency : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Dropping the session closes the database before the next init() builds a new Workplace.
    void cleanup() { m_session.reset(); }
    void runOverAllClientsIsRefusedWhileAnotherCopyIsConnected_data();
    void runOverAllClientsIsRefusedWhileAnotherCopyIsConnected();
    void oneClientSeesEitherStateOfAConcurrentChange();
    void cliRecomputesAndObeysTheExclusiveCheck();

private:
    // Valid only while m_session is set; cliRecomputesAndObeysTheExclusiveCheck resets it first,
    // so that test must not call db().
    Database& db() { return m_session->db(); }
    // The whole state a refused run must leave alone.
    QString snapshot() {
        // Joins four parts: every client's number with his quoted Dolg, the count of payments
        // whose DopPl is still NULL, the row count of wint, and BalanceState from the ini. A write
        // to any of them changes the string.
        return db().scalar(QStringLiteral(
                               "SELECT group_concat(Numba || ':' || quote(Dolg), ' ') FROM VevoR"))
                   .toString() +
               u'|' +
               db().scalar(QStringLiteral("SELECT count(*) FROM Oplata WHERE DopPl IS NULL"))
                   .toString() +
               u'|' + db().scalar(QStringLiteral("SELECT count(*) FROM wint")).toString() + u'|' +
               SettingsFile(m_place->home() + QStringLiteral("Tarvena.ini")).get(Keys::BalanceState);
    }
    // Points the command line at the same home folder (and so the same Tarvena.ini) and the same
    // database folder as the in-process session.
    CliRun cli(const QStringList& args) {
        return runCli(QStringList{QStringLiteral("--home"), m_place->home()} + args +
                      QStringList{QStringLiteral("--db"), m_place->folder()});
    }

    std::unique_ptr<Workplace> m_place;
    // A fixed clock keeps the session's idea of "now" the same on every run.
    FixedClock m_clock{QDateTime(QDate(2026, 5, 15), QTime(10, 0))};
    std::unique_ptr<DatabaseSession> m_session;
};

void TestBalancesConcurrency::init() {
    m_place = std::make_unique<Workplace>();
    m_session = m_place->open(m_clock);
    // Client 1: charged 150, paid 100 (one amount empty), stored balance wrong; client 2: nothing.
    db().exec(QStringLiteral(
        "INSERT INTO VevoR (Numba, Familie, Dolg) VALUES (1, 'Иванов', 999), (2, 'Петров', 7)"));
    // The expected balance of client 1 is 100 paid minus 150 charged = -50. The stored 999 and 7
    // are deliberately wrong, so a recomputation that ran shows in Dolg.
    db().exec(QStringLiteral(
        "INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (1, 2026, 'Май', 150, 0, 0)"));
    db().exec(QStringLiteral("INSERT INTO Oplata (Num, God, Mes, OsPl, DopPl, Ostatok) VALUES (1, "
                             "2026, 'Апрель', 100, NULL, 0)"));
    // A known placeholder, so snapshot() reveals whether a refused run wrote its state text.
    SettingsFile(m_place->home() + QStringLiteral("Tarvena.ini"))
        .set(Keys::BalanceState, QStringLiteral("прежнее"));
}

// Each variant of the run over all clients must be refused in the same way.
void TestBalancesConcurrency::runOverAllClientsIsRefusedWhileAnotherCopyIsConnected_data() {
    QTest::addColumn<Variant>("variant");
    QTest::newRow("true") << Variant::True;
    QTest::newRow("without charges") << Variant::WithoutLastMonthCharges;
    QTest::newRow("without both") << Variant::WithoutLastMonth;
}

void TestBalancesConcurrency::runOverAllClientsIsRefusedWhileAnotherCopyIsConnected() {
    QFETCH(Variant, variant);
    // The Peer holds a second connection to the database folder. A negative result from
    // waitReady() fails the test.
    Peer peer(m_place->folder());
    QVERIFY(peer.waitReady() >= 0);
    const QString before = snapshot();
    Recorder progress;
    try {
        // The refusal has to come before any write or progress call, which the snapshot and
        // Recorder checks below confirm.
        Balances::all(*m_session, variant, progress);
        QFAIL("another copy is connected, yet the run went ahead");
    } catch (const Refusal& e) {
        QCOMPARE(e.message(), refusalFor(2));
    }
    QCOMPARE(snapshot(), before);
    QVERIFY(progress.texts.isEmpty());
    QVERIFY(progress.bar.isEmpty());

    // One client needs no exclusive use.
    QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("-50"));

    // Once the peer has gone, the same session may run over all clients, and the run returns the
    // state text of its variant.
    QVERIFY(peer.finish());
    QCOMPARE(Balances::all(*m_session, variant, progress), Balances::stateText(variant));
}

void TestBalancesConcurrency::oneClientSeesEitherStateOfAConcurrentChange() {
    // The other copy books pairs of a payment and a charge of 10, each pair one transaction, and
    // finally a payment of 5: any state it commits leaves client 1 at -50 or, at the end, -45.
    // A recomputation reading the payments and the charges at different moments would see -40
    // or -60.
    const int pairs = 1500;
    QProcess peer;
    // The helper program books `pairs` payment-and-charge pairs for client 1 directly in the
    // database file, then the final payment of 5.
    peer.start(program("TARVENA_PEER"),
               {QStringLiteral("pay-and-charge"), m_place->databasePath(),
                QStringLiteral("1"), QString::number(pairs)});
    QVERIFY(peer.waitForStarted());
    int runs = 0;
    QStringList seen;
    // A do-while guarantees at least one recomputation even if the peer finishes at once.
    do {
        const Money m = Balances::client(*m_session, 1);
        const QString text = m.toSqlText();
        QVERIFY2(text == QLatin1String("-50") || text == QLatin1String("-45"), qPrintable(text));
        // The stored Dolg must equal the value just returned. Another value here would mean the
        // balance was written from a different state than the one that was read.
        QCOMPARE(
            Money::fromDb(db().scalar(QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = 1")))
                .toSqlText(),
            text);
        if (!seen.contains(text))
            seen << text;
        ++runs;
    } while (!peer.waitForFinished(0) && peer.state() != QProcess::NotRunning);
    QCOMPARE(peer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.exitCode(), 0);
    QVERIFY(runs > 0);
    // 1500 charges from the pairs plus the May charge from init() gives 1501.
    QCOMPARE(db().scalar(QStringLiteral("SELECT count(*) FROM Nach WHERE Numer = 1")).toInt(),
             pairs + 1);
    // Final balance: 100 + 1500 x 10 + 5 paid, less 150 + 1500 x 10 charged = -45.
    QCOMPARE(Balances::client(*m_session, 1).toSqlText(), QStringLiteral("-45"));
    qInfo("%d recomputations while the other copy wrote; balances seen: %s", runs,
          qPrintable(seen.join(u' ')));
}

void TestBalancesConcurrency::cliRecomputesAndObeysTheExclusiveCheck() {
    // With the session closed, only the peer and each command-line process are connected, which is
    // again two copies.
    m_session.reset();
    Peer peer(m_place->folder());
    QVERIFY(peer.waitReady() >= 0);
    // A refused run exits with code 1, prints the refusal plus a newline on stderr and nothing on
    // stdout.
    CliRun r = cli({QStringLiteral("balance"), QStringLiteral("--all")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, refusalFor(2) + u'\n');
    QCOMPARE(r.out, QString());
    // One client needs no exclusive use. Output is "number<TAB>balance", with a comma and two
    // decimals.
    r = cli({QStringLiteral("balance"), QStringLiteral("--client"), QStringLiteral("1")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("1\t-50,00\n"));
    QVERIFY(peer.finish());

    // The leading 2 equals the number of clients that init() inserts. It is followed by the state
    // text of the variant.
    r = cli({QStringLiteral("balance"), QStringLiteral("--all"),
             QStringLiteral("--without-last-month")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("2\tБалланс без начисления за последний месяц\n"));
    r = cli({QStringLiteral("balance"), QStringLiteral("--all")});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out, QStringLiteral("2\tВ базе посчитан истинный балланс\n"));
    // Only the true run is checked to store its state text in the ini, replacing the placeholder
    // from init().
    QCOMPARE(SettingsFile(m_place->home() + QStringLiteral("Tarvena.ini")).get(Keys::BalanceState),
             QStringLiteral("В базе посчитан истинный балланс"));

    // An unknown client number is a failure with code 1, not a usage error.
    r = cli({QStringLiteral("balance"), QStringLiteral("--client"), QStringLiteral("9")});
    QCOMPARE(r.code, 1);
    QCOMPARE(r.err, QStringLiteral("Клиент с номером 9 не найден\n"));
    // Usage errors exit with 2: no mode, both --all and --client, two "without" options together,
    // and a client number that is not a number.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("balance")},
          QStringList{QStringLiteral("balance"), QStringLiteral("--all"),
                      QStringLiteral("--client"), QStringLiteral("1")},
          QStringList{QStringLiteral("balance"), QStringLiteral("--all"),
                      QStringLiteral("--without-last-month"),
                      QStringLiteral("--without-last-month-payments")},
          QStringList{QStringLiteral("balance"), QStringLiteral("--client"), QStringLiteral("x")}})
        QCOMPARE(cli(wrong).code, 2);
}

QTEST_GUILESS_MAIN(TestBalancesConcurrency)
#include "tst_balances_concurrency.moc"
