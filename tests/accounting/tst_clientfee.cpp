// The fee a client owes for a month: the days counted from his connection and disconnection
// periods, and the same read from a real database and through tarvena-cli.
#include "accounting/clientfee.h"
#include "common/errors.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "support/testsupport.h"

#include <QDir>
#include <QTest>

using namespace TestSupport;
using Outcome = ClientFee::Outcome;

// Registers Outcome with the meta-type system so it can be used as a QTest data column.
Q_DECLARE_METATYPE(ClientFee::Outcome)

namespace {
Money rub(const QString& text) { return *Money::parse(text); }

// A malformed or empty text gives an invalid QDate.
QDate day(const QString& iso) { return QDate::fromString(iso, Qt::ISODate); }

// "2025-04-10..2025-04-15" per period; an open period ends on 9999-12-31.
QList<ClientFee::Disconnection> periodsOf(const QStringList& texts)
{
    QList<ClientFee::Disconnection> periods;
    for (const QString& t : texts)
        periods.append({day(t.section(QStringLiteral(".."), 0, 0)), day(t.section(QStringLiteral(".."), 1, 1))});
    return periods;
}
} // namespace

class TestClientFee : public QObject {
    Q_OBJECT
private slots:
    void daysOfTheMonth_data();
    void daysOfTheMonth();
    void feeOfAClientInTheDatabase_data();
    void feeOfAClientInTheDatabase();
    void settingOfTheProgramFolderDecides();
    void cliPrintsTheClientsFee();

private:
    // Tariff 1: 300 rising to 600 from May 2025. Clients: 1 connected long ago, disconnected
    // 10.04.2025 – 15.04.2025 and 10.05.2025 – 15.05.2025; 2 connected 15.06.2025; 3 charged
    // for April 2025 already; 4 without a connection date on a missing tariff 9.
    void makeDatabase(const QString& folder);
};

// Rows check ClientFee::compute directly: the tariff fee, the month, the connection date, the
// periods and the mode, giving the outcome, the charged days and the fee.
void TestClientFee::daysOfTheMonth_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("tariffFee");
    QTest::addColumn<QDate>("connected");
    QTest::addColumn<QStringList>("periods");
    QTest::addColumn<bool>("proportional");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("fee");

    const QDate longAgo(2001, 1, 1);
    const QString open = QStringLiteral("9999-12-31");
    // April has 30 days, and days 10 to 30 make 21, so 150 × 21 / 30 = 105.
    QTest::newRow("connected on the 10th of a 30-day month")
        << 2025 << 4 << QStringLiteral("150") << day(QStringLiteral("2025-04-10")) << QStringList() << true << Outcome::Fee
        << 21 << QStringLiteral("105");
    QTest::newRow("connected on the first day") << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-04-01"))
                                                << QStringList() << true << Outcome::Fee << 30 << QStringLiteral("300");
    // Only days 11 to 14 are lost, so both the disconnection day and the reconnection day are
    // paid: 300 × 26 / 30 = 260.
    QTest::newRow("disconnected 10th, reconnected 15th")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-04-10..2025-04-15")} << true
        << Outcome::Fee << 26 << QStringLiteral("260");
    QTest::newRow("disconnected before, reconnected after")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-03-20..2025-05-02")} << true
        << Outcome::Fee << 0 << QStringLiteral("0");
    // Days 1 to 20 are charged: 300 × 20 / 30 = 200.
    QTest::newRow("open period from the 20th")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-04-20..") + open} << true
        << Outcome::Fee << 20 << QStringLiteral("200");
    // 6 … 11 and 11 … 19 off: 14 days, not 6 + 9.
    QTest::newRow("overlapping periods")
        << 2025 << 4 << QStringLiteral("300") << longAgo
        << QStringList{QStringLiteral("2025-04-05..2025-04-12"), QStringLiteral("2025-04-10..2025-04-20")} << true
        << Outcome::Fee << 16 << QStringLiteral("160");
    // The reconnection day is charged, so nothing of April is lost.
    QTest::newRow("reconnected on the first day")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-03-10..2025-04-01")} << true
        << Outcome::Fee << 30 << QStringLiteral("300");
    QTest::newRow("disconnected on the last day")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-04-30..2025-05-10")} << true
        << Outcome::Fee << 30 << QStringLiteral("300");
    // No whole day lies between the 10th and the 11th, so all 30 days stay.
    QTest::newRow("reconnected the next day") << 2025 << 4 << QStringLiteral("300") << longAgo
                                              << QStringList{QStringLiteral("2025-04-10..2025-04-11")} << true
                                              << Outcome::Fee << 30 << QStringLiteral("300");
    // A period whose end comes before its start takes no days.
    QTest::newRow("period ending before it starts")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-04-20..2025-04-05")} << true
        << Outcome::Fee << 30 << QStringLiteral("300");
    // Days 10 … 30 connected, 16 … 19 off.
    QTest::newRow("connected and disconnected in one month")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-04-10"))
        << QStringList{QStringLiteral("2025-04-15..2025-04-20")} << true << Outcome::Fee << 17 << QStringLiteral("170");
    // Days 6 … 14 were off before he was connected on the 20th: nothing more to take.
    QTest::newRow("disconnection before the connection day")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-04-20"))
        << QStringList{QStringLiteral("2025-04-05..2025-04-15")} << true << Outcome::Fee << 11 << QStringLiteral("110");
    // A leap February has 29 days; from the 15th that is 15 days, so 290 × 15 / 29 = 150.
    QTest::newRow("leap February") << 2024 << 2 << QStringLiteral("290") << day(QStringLiteral("2024-02-15"))
                                   << QStringList() << true << Outcome::Fee << 15 << QStringLiteral("150");
    // A plain February has 28 days; from the 15th that is 14 days, so 280 × 14 / 28 = 140.
    QTest::newRow("plain February") << 2025 << 2 << QStringLiteral("280") << day(QStringLiteral("2025-02-15"))
                                    << QStringList() << true << Outcome::Fee << 14 << QStringLiteral("140");
    // 600 × 27 / 31 = 522,580…, kept to the kopeck.
    QTest::newRow("31-day month rounds to the kopeck")
        << 2025 << 5 << QStringLiteral("600") << longAgo << QStringList{QStringLiteral("2025-05-10..2025-05-15")} << true
        << Outcome::Fee << 27 << QStringLiteral("522,58");
    // 0,03 × 15 / 30 = 0,015, which rounds half up to 0,02.
    QTest::newRow("half a kopeck rounds up") << 2025 << 4 << QStringLiteral("0,03") << day(QStringLiteral("2025-04-16"))
                                             << QStringList() << true << Outcome::Fee << 15 << QStringLiteral("0,02");
    // A whole month is not divided, so the fee keeps all four decimals.
    QTest::newRow("a whole month keeps four decimals")
        << 2025 << 4 << QStringLiteral("150,1234") << longAgo << QStringList() << true << Outcome::Fee << 30
        << QStringLiteral("150,1234");
    // A missing connection date counts as connected for the whole month.
    QTest::newRow("no connection date") << 2025 << 4 << QStringLiteral("300") << QDate() << QStringList() << true
                                        << Outcome::Fee << 30 << QStringLiteral("300");
    // A connection on 2 May or later gives NotConnected, while one on 1 May itself gives Fee with
    // 0 days. This holds in both modes.
    QTest::newRow("connected after the next month's first")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-05-02")) << QStringList() << true
        << Outcome::NotConnected << 0 << QStringLiteral("0");
    QTest::newRow("connected on the next month's first")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-05-01")) << QStringList() << true << Outcome::Fee
        << 0 << QStringLiteral("0");
    QTest::newRow("next month's first, whole months") << 2025 << 4 << QStringLiteral("300")
                                                      << day(QStringLiteral("2025-05-01")) << QStringList() << false
                                                      << Outcome::Fee << 0 << QStringLiteral("0");
    QTest::newRow("after the next month's first, whole months")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-05-02")) << QStringList() << false
        << Outcome::NotConnected << 0 << QStringLiteral("0");
    // With the switch off, disconnections are ignored and all 30 days are reported.
    QTest::newRow("switch off: whole fee")
        << 2025 << 4 << QStringLiteral("300") << day(QStringLiteral("2025-04-10"))
        << QStringList{QStringLiteral("2025-04-15..2025-04-20")} << false << Outcome::Fee << 30 << QStringLiteral("300");
    QTest::newRow("switch off, disconnected all month")
        << 2025 << 4 << QStringLiteral("300") << longAgo << QStringList{QStringLiteral("2025-03-20..2025-05-02")} << false
        << Outcome::Fee << 30 << QStringLiteral("300");
}

void TestClientFee::daysOfTheMonth()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(QString, tariffFee);
    QFETCH(QDate, connected);
    QFETCH(QStringList, periods);
    QFETCH(bool, proportional);
    QFETCH(Outcome, outcome);
    QFETCH(int, days);
    QFETCH(QString, fee);
    // An invalid date from the data row becomes nullopt, meaning no connection date.
    const std::optional<QDate> connection = connected.isValid() ? std::optional<QDate>(connected) : std::nullopt;
    const ClientFee::Result r =
        ClientFee::compute(rub(tariffFee), Period{year, month}, connection, periodsOf(periods), proportional);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.chargedDays, days);
    QCOMPARE(r.fee, rub(fee));
    // A message is expected only for outcomes other than Fee.
    QCOMPARE(r.message().isEmpty(), outcome == Outcome::Fee);
}

void TestClientFee::makeDatabase(const QString& folder)
{
    auto db = createDatabase(folder);
    // plaa 600 together with 'Май' 2025 makes May 2025 the month the fee rises to 600.
    db->exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi, plaa, mes, god) VALUES (1, 300, 'Базовый', 600, 'Май', 2025)"));
    db->exec(QStringLiteral("INSERT INTO VevoR (Numba, Familie, DatPod, Varopl) VALUES "
                            "(1, 'Иванов', '2001-01-01', 1), (2, 'Петров', '2025-06-15', 1),"
                            " (3, 'Сидоров', '2001-01-01', 1), (4, 'Орлов', NULL, 9)"));
    // Client 3's period has no real end, so he stays disconnected from 1 March on.
    db->exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES "
                            "(1, '2025-04-10', '2025-04-15'), (1, '2025-05-10', '2025-05-15'),"
                            " (3, '2025-03-01', '9999-12-31')"));
    // Only client 3 has an April 2025 charge. Client 1's charges are in other months and do not
    // block April 2025.
    db->exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os) VALUES (3, 2025, 'Апрель', 300), (1, 2024, 'Апрель', 300),"
                            " (1, 2025, 'Март', 300)"));
}

void TestClientFee::feeOfAClientInTheDatabase_data()
{
    QTest::addColumn<int>("client");
    QTest::addColumn<int>("month");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("fee");
    QTest::newRow("disconnected 10th to 15th") << 1 << 4 << Outcome::Fee << QStringLiteral("260");
    // May uses the raised fee with days 10 to 15 off: 600 × 27 / 31 = 522,58.
    QTest::newRow("the rise applies from May") << 1 << 5 << Outcome::Fee << QStringLiteral("522,58");
    QTest::newRow("a whole month after the rise") << 1 << 6 << Outcome::Fee << QStringLiteral("600");
    QTest::newRow("connected in June, asked for April") << 2 << 4 << Outcome::NotConnected << QStringLiteral("0");
    // June has 30 days, and days 15 to 30 make 16, so 600 × 16 / 30 = 320.
    QTest::newRow("connected on the 15th of June") << 2 << 6 << Outcome::Fee << QStringLiteral("320");
    QTest::newRow("April already charged") << 3 << 4 << Outcome::AlreadyCharged << QStringLiteral("0");
    // Client 3 has no May charge but is disconnected all month, so the outcome is Fee with 0.
    QTest::newRow("May not charged, disconnected") << 3 << 5 << Outcome::Fee << QStringLiteral("0");
    // Client 4's tariff 9 does not exist, so the fee is 0 even though a missing date would count
    // as a whole month.
    QTest::newRow("missing tariff") << 4 << 4 << Outcome::Fee << QStringLiteral("0");
    QTest::newRow("no such client") << 99 << 4 << Outcome::UnknownClient << QStringLiteral("0");
}

void TestClientFee::feeOfAClientInTheDatabase()
{
    QFETCH(int, client);
    QFETCH(int, month);
    QFETCH(Outcome, outcome);
    QFETCH(QString, fee);
    // The temporary folder and its database are removed when dir goes out of scope.
    QTemporaryDir dir;
    makeDatabase(dir.path());
    auto db = Database::open(dir.path() + QStringLiteral("/VevoR.mdb"));
    // The last argument asks for the proportional mode directly, without reading the ini file.
    const ClientFee::Result r = ClientFee::forClient(*db, client, Period{2025, month}, true);
    QCOMPARE(r.outcome, outcome);
    QCOMPARE(r.fee, rub(fee));
    if (outcome == Outcome::NotConnected)
        QCOMPARE(r.message(), QStringLiteral("Клиент еще не был подключен!"));
}

void TestClientFee::settingOfTheProgramFolderDecides()
{
    QTemporaryDir dir;
    makeDatabase(dir.path() + QStringLiteral("/db"));
    const QString home = dir.path() + QStringLiteral("/home/");
    QDir().mkpath(home);
    auto session = openSession(dir.path() + QStringLiteral("/db"), home);
    // No ini file has been written yet, and the fee comes out proportional: 260.
    QCOMPARE(ClientFee::forClient(*session, 1, Period{2025, 4}).fee, rub(QStringLiteral("260")));

    SettingsFile ini(home + QStringLiteral("Tarvena.ini"));
    QVERIFY(ini.set(Keys::ProportionalFee, false));
    // The setting is written after the session was opened, and the next call already charges the
    // whole fee.
    QCOMPARE(ClientFee::forClient(*session, 1, Period{2025, 4}).fee, rub(QStringLiteral("300")));
}

void TestClientFee::cliPrintsTheClientsFee()
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/db");
    makeDatabase(folder);
    const QString home = dir.path() + QStringLiteral("/home");
    QDir().mkpath(home);
    // Formats the exit code, standard output and error output as one trimmed line, so each check
    // compares a single string.
    const auto fee = [&](const QString& option, int number, const char* month) {
        const CliRun r = runCli({QStringLiteral("--home"), home, QStringLiteral("fee"), option, QString::number(number),
                                 QStringLiteral("--month"), QString::fromUtf8(month), QStringLiteral("--year"),
                                 QStringLiteral("2025"), QStringLiteral("--db"), folder});
        return QStringLiteral("%1 %2%3").arg(r.code).arg(r.out, r.err).trimmed();
    };
    const QString client = QStringLiteral("--client");
    // Exit code 0, followed by the fee in display form.
    QCOMPARE(fee(client, 1, "Апрель"), QStringLiteral("0 260,00"));
    // A client not yet connected makes the CLI exit with code 1 and print the message.
    QCOMPARE(fee(client, 2, "Апрель"), QStringLiteral("1 Клиент еще не был подключен!"));
    // --tariff prints tariff 1's whole fee for April, with no client days involved.
    QCOMPARE(fee(QStringLiteral("--tariff"), 1, "Апрель"), QStringLiteral("0 300,00"));

    SettingsFile ini(home + QStringLiteral("/Tarvena.ini"));
    QVERIFY(ini.set(Keys::ProportionalFee, false));
    // The same request now yields the whole fee, so the CLI reads the setting from the --home
    // folder.
    QCOMPARE(fee(client, 1, "Апрель"), QStringLiteral("0 300,00"));
}

QTEST_GUILESS_MAIN(TestClientFee)
#include "tst_clientfee.moc"
