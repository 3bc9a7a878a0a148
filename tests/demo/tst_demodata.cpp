/*
 * Generates one demo database (200 clients, two years of history, seed 7, fixed Today) in
 * initTestCase and checks it against the rules the rest of the program relies on; every test reads
 * that shared database. Reported counts are compared with the tables, balances are recomputed from
 * payments and charges, and each charge is recomputed with Tariffs and ClientFee. Charging and
 * penalty runs are repeated and must leave a checksum of the written tables unchanged. SQL queries
 * count rule breaks, which must be zero, and expected cases, which must occur at least once. Two
 * more tests check that the seed alone decides the data and that a failed run leaves every table
 * empty.
 */
#include "demo/demodata.h"

#include "accounting/chargingrun.h"
#include "accounting/clientfee.h"
#include "accounting/months.h"
#include "accounting/penalties.h"
#include "accounting/tariffs.h"
#include "store/schema.h"

#include "common/errors.h"
#include "common/progress.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QCryptographicHash>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <map>
#include <set>

namespace {

// Fixed, so the generated history and every :today in the queries do not depend on the day the
// tests run.
const QDate Today(2024, 5, 17);
constexpr int Clients = 200;
constexpr int Years = 2;

// Month names as they are stored in Nach.mes and Oplata.Mes; a name's position is its month number
// minus one.
const QStringList MonthNames{
    QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
    QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
    QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};

// Counts months from year zero with a zero-based month, so May 2024 gives 2024*12+4 = 24292, the
// same as the QDate overload below. An unknown name stops the whole run.
int monthIndex(int year, const QString& name)
{
    const int n = int(MonthNames.indexOf(name));
    if (n < 0)
        qFatal("not a month name: %s", qPrintable(name));
    return year * 12 + n;
}

int monthIndex(const QDate& d) { return d.year() * 12 + d.month() - 1; }

// Each call builds a new database in its own folder. The optional result is copied out so that
// initTestCase can compare the counts it reports.
std::unique_ptr<Database> generated(const QString& folder, quint32 seed, DemoData::Result* result = nullptr)
{
    auto db = TestSupport::createDatabase(folder);
    DemoData::Options o;
    o.clients = Clients;
    o.years = Years;
    o.seed = seed;
    o.today = Today;
    const DemoData::Result r = DemoData::generate(*db, o, Progress::none());
    if (result)
        *result = r;
    return db;
}

// Every row of the tables the generator writes, in key order.
QByteArray checksum(Database& db)
{
    // Fields are joined with 0x1f and rows ended with 0x1e, and nulls are written as a marker, so
    // "a|b" cannot hash the same as "a" and "|b" and a null does not hash as an empty string.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const char* table : {"VevoR", "Nach", "Oplata", "Otkluch", "tarif"}) {
        QSqlQuery q = db.query(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(QLatin1String(table)));
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i)
                values << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            hash.addData(values.join(u'\x1f').toUtf8());
            hash.addData(QByteArrayView("\x1e"));
        }
    }
    return hash.result();
}

// :today in the statement stands for today's date.
qint64 count(Database& db, QString sql)
{
    // Every occurrence is replaced with a quoted ISO date literal, e.g. '2024-05-17'.
    sql.replace(QLatin1String(":today"), u'\'' + Today.toString(Qt::ISODate) + u'\'');
    return db.scalar(sql).toLongLong();
}

} // namespace

class TestDemoData : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Database> m_db;
    // Filled once in initTestCase and read by reportsTheRowsItWrote.
    DemoData::Result m_result;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = generated(m_dir.filePath(QStringLiteral("main")), 7, &m_result);
        // Month numbers for the checks below that compare a payment's date with its month.
        m_db->exec(QStringLiteral("CREATE TEMP TABLE months (name TEXT, n INTEGER)"));
        for (int i = 0; i < 12; ++i)
            m_db->exec(QStringLiteral("INSERT INTO months VALUES (?, ?)"), {MonthNames.at(i), i + 1});
    }

    void reportsTheRowsItWrote()
    {
        QCOMPARE(m_result.clients, Clients);
        QCOMPARE(m_result.charges, count(*m_db, QStringLiteral("SELECT count(*) FROM Nach")));
        QCOMPARE(m_result.payments, count(*m_db, QStringLiteral("SELECT count(*) FROM Oplata")));
        QCOMPARE(m_result.periods, count(*m_db, QStringLiteral("SELECT count(*) FROM Otkluch")));
        QCOMPARE(count(*m_db, QStringLiteral("SELECT count(*) FROM VevoR")), qint64(Clients));
    }

    void balanceIsPaymentsMinusCharges()
    {
        // Each amount is scaled to ten-thousandths and rounded before summing, so the check is
        // made in whole numbers: a client who paid 300 and was charged 310,5 must have a Dolg of
        // -105000.
        QSqlQuery q = m_db->query(QStringLiteral(
            "SELECT v.Numba, round(v.Dolg * 10000),"
            " (SELECT coalesce(sum(round(OsPl * 10000) + round(DopPl * 10000) + round(Ostatok * 10000)), 0)"
            "    FROM Oplata WHERE Num = v.Numba),"
            " (SELECT coalesce(sum(round(Os * 10000) + round(Dop * 10000) + round(Peni * 10000)), 0)"
            "    FROM Nach WHERE Numer = v.Numba)"
            " FROM VevoR v"));
        int clients = 0;
        while (q.next()) {
            ++clients;
            const qint64 dolg = q.value(1).toLongLong();
            const qint64 paid = q.value(2).toLongLong();
            const qint64 charged = q.value(3).toLongLong();
            if (dolg != paid - charged)
                QFAIL(qPrintable(QStringLiteral("client %1: Dolg %2 ten-thousandths, payments %3 minus charges %4")
                                     .arg(q.value(0).toString()).arg(dolg).arg(paid).arg(charged)));
        }
        QCOMPARE(clients, Clients);
    }

    // Every month from the connection on has one charge, unless the client was disconnected for
    // the whole month.
    void everyMonthChargedOnceFromConnection()
    {
        const int last = monthIndex(Today);
        // The 24 months ending with Today's month: from June 2022 (24269) to May 2024 (24292).
        const int first = last - 12 * Years + 1;
        std::map<int, int> connected;
        QSqlQuery v = m_db->query(QStringLiteral("SELECT Numba, DatPod FROM VevoR"));
        while (v.next())
            connected[v.value(0).toInt()] = monthIndex(QDate::fromString(v.value(1).toString(), Qt::ISODate));
        QCOMPARE(int(connected.size()), Clients);

        std::map<int, std::set<int>> charged;
        QSqlQuery n = m_db->query(QStringLiteral("SELECT Numer, god, mes FROM Nach"));
        while (n.next()) {
            const int client = n.value(0).toInt();
            const int month = monthIndex(n.value(1).toInt(), n.value(2).toString());
            QVERIFY2(connected.count(client), "a charge of a client who does not exist");
            // insert() reports false when the month is already in the set, which means the month
            // was charged twice.
            QVERIFY2(charged[client].insert(month).second, "a month charged twice");
            QVERIFY2(month >= connected[client], "a charge before the client was connected");
            QVERIFY2(month >= first && month <= last, "a charge outside the history");
        }
        for (const auto& [client, connection] : connected) {
            // A missing month is allowed only when a period started before its first day and ends
            // after its last day, both strictly. For May 2024, a period 2024-04-30 to 2024-06-01
            // qualifies, one from 2024-05-01 does not. scalar returns an invalid QVariant when no
            // row matches.
            for (int month = std::max(connection, first); month <= last; ++month) {
                if (charged[client].count(month))
                    continue;
                // The inverse of monthIndex: 24292 gives year 2024 and month 5.
                const QDate d1(month / 12, month % 12 + 1, 1);
                const bool offAllMonth = m_db->scalar(QStringLiteral("SELECT 1 FROM Otkluch WHERE NumerO = ? AND Date_otk < ? "
                                                                     "AND Date_pod > ?"),
                                                      {client, d1.toString(Qt::ISODate),
                                                       d1.addMonths(1).addDays(-1).toString(Qt::ISODate)})
                                            .isValid();
                QVERIFY2(offAllMonth, qPrintable(QStringLiteral("client %1 not charged for %2").arg(client).arg(month)));
            }
        }
    }

    // The base fee is the tariff's fee of the month for the days the client was connected.
    void chargeIsTheTariffFeeOfTheMonth()
    {
        QSqlQuery n = m_db->query(QStringLiteral(
            "SELECT v.Numba, v.Varopl, v.DatPod, n.god, n.mes, n.Os FROM Nach n JOIN VevoR v ON v.Numba = n.Numer"));
        int whole = 0;
        int reduced = 0;
        std::set<qint64> fees;
        while (n.next()) {
            const Period period{n.value(3).toInt(), Months::number(n.value(4).toString())};
            const QDate d1(period.year, period.month, 1);
            QList<ClientFee::Disconnection> periods;
            // Periods touching the month at all, that is starting by its last day and ending on or
            // after its first, are passed to ClientFee, which works out the connected days.
            QSqlQuery p = m_db->query(QStringLiteral("SELECT Date_otk, Date_pod FROM Otkluch WHERE NumerO = ? AND Date_otk <= ? "
                                                     "AND Date_pod >= ?"),
                                      {n.value(0), d1.addMonths(1).addDays(-1).toString(Qt::ISODate), d1.toString(Qt::ISODate)});
            while (p.next())
                periods.append({QDate::fromString(p.value(0).toString(), Qt::ISODate),
                                QDate::fromString(p.value(1).toString(), Qt::ISODate)});
            const Money tariffFee = Tariffs::fee(*m_db, n.value(1).toInt(), period);
            const ClientFee::Result expected = ClientFee::compute(
                tariffFee, period, QDate::fromString(n.value(2).toString(), Qt::ISODate), periods, true);
            QCOMPARE(Money::fromDb(n.value(5)), expected.fee);
            (expected.fee == tariffFee ? whole : reduced)++;
            fees.insert(tariffFee.units());
        }
        // Whole months and reduced ones, and fees before and after a rise, all occur.
        QVERIFY(whole > 0);
        QVERIFY(reduced > 0);
        QVERIFY(fees.size() > 5);
    }

    // The history is what the office's own runs make: running them again for a month of it
    // changes nothing.
    void rerunningAMonthChangesNothing()
    {
        const QByteArray before = checksum(*m_db);
        // The login table is created because chargeMonth takes that table's name.
        Schema::createLoginTable(*m_db, 1);
        const QDate current(Today.year(), Today.month(), 1);
        // The current month, the last one, five back and the oldest month of the history, each
        // charged and then given penalties with the same arguments.
        for (int back : {0, 1, 5, 12 * Years - 1}) {
            const QDate d = current.addMonths(-back);
            const Period period{d.year(), d.month()};
            const ChargingRun::Result r =
                ChargingRun::chargeMonth(*m_db, period, true, Schema::loginTableName(1), Progress::none());
            // The run did produce charges, so an unchanged checksum means it wrote the same values
            // again and not that it skipped the month.
            QVERIFY(r.charges > 0);
            Penalties::chargeMonth(*m_db, period, 11, QStringLiteral("0,05"), Progress::none());
        }
        QCOMPARE(checksum(*m_db), before);
    }

    void connectedFlagFollowsPeriodsAndContract()
    {
        // Counts clients whose pod disagrees with the rule: 0 when the contract ended before today
        // or a period has Date_otk ≤ today < Date_pod, otherwise 1. Any such client is a failure.
        QCOMPARE(count(*m_db, QStringLiteral(
                     "SELECT count(*) FROM VevoR v WHERE pod <> CASE WHEN datakondog < :today OR EXISTS ("
                     " SELECT 1 FROM Otkluch o WHERE o.NumerO = v.Numba AND o.Date_otk <= :today AND o.Date_pod > :today)"
                     " THEN 0 ELSE 1 END")),
                 qint64(0));
    }

    // Rules every reader of the data relies on.
    void dataKeepsItsRules_data()
    {
        // Each row is a query counting the rows that break one rule; dataKeepsItsRules expects 0
        // from each.
        QTest::addColumn<QString>("violations");
        QTest::newRow("tariff of every client exists")
            << QStringLiteral("SELECT count(*) FROM VevoR WHERE Varopl NOT IN (SELECT Num FROM tarif)");
        // The 1e-6 tolerance allows for amounts stored as floating point, while anything with a
        // fraction of a kopeck is still counted.
        QTest::newRow("amounts in whole kopecks") << QStringLiteral(
            "SELECT count(*) FROM (SELECT Os x FROM Nach UNION ALL SELECT Dop FROM Nach"
            " UNION ALL SELECT OsPl FROM Oplata UNION ALL SELECT DopPl FROM Oplata UNION ALL SELECT Ostatok FROM Oplata)"
            " WHERE x IS NULL OR abs(x * 100 - round(x * 100)) > 1e-6");
        // A penalty is (days + 1) × rate × fee / 100 kept to four decimals, and so are the balances.
        QTest::newRow("penalties and balances in ten-thousandths") << QStringLiteral(
            "SELECT count(*) FROM (SELECT Peni x FROM Nach UNION ALL SELECT Dolg FROM VevoR)"
            " WHERE x IS NULL OR abs(x * 10000 - round(x * 10000)) > 1e-4");
        QTest::newRow("no payment after today") << QStringLiteral("SELECT count(*) FROM Oplata WHERE Dat > :today");
        QTest::newRow("no payment before connection") << QStringLiteral(
            "SELECT count(*) FROM Oplata o JOIN VevoR v ON v.Numba = o.Num WHERE o.Dat < v.DatPod");
        // IS NOT treats NULL as a value, so a missing VTPL also counts as a break.
        QTest::newRow("entered on the day paid") << QStringLiteral("SELECT count(*) FROM Oplata WHERE VTPL IS NOT Dat");
        // naznn must never be null or empty, and when Dop is 0 it must be a single space.
        QTest::newRow("purposes are a space, not null") << QStringLiteral(
            "SELECT (SELECT count(*) FROM Nach WHERE naznn IS NULL OR naznn = '' OR (Dop = 0 AND naznn <> ' '))"
            " + (SELECT count(*) FROM Oplata WHERE nazno IS NULL OR nazno = '')");
        QTest::newRow("address and contract texts not null") << QStringLiteral(
            "SELECT count(*) FROM VevoR WHERE Familie IS NULL OR Numdog IS NULL OR Dom IS NULL OR kvartira IS NULL"
            " OR kvartal IS NULL OR Ulitca IS NULL OR datakondog IS NULL");
        QTest::newRow("surname agrees with patronymic") << QStringLiteral(
            "SELECT count(*) FROM VevoR WHERE (Otchestvo LIKE '%ич' AND (Familie LIKE '%ова' OR Familie LIKE '%ева'"
            " OR Familie LIKE '%ёва' OR Familie LIKE '%ина' OR Familie LIKE '%ая'))"
            " OR (Otchestvo LIKE '%на' AND (Familie LIKE '%ов' OR Familie LIKE '%ев' OR Familie LIKE '%ёв'"
            " OR Familie LIKE '%ин' OR Familie LIKE '%ий' OR Familie LIKE '%ой'))");
        // A period counts as broken when it ends on or before its start day, or when it starts
        // after today.
        QTest::newRow("periods end after they start") << QStringLiteral(
            "SELECT count(*) FROM Otkluch WHERE Date_pod <= Date_otk OR Date_otk > :today");
    }

    void dataKeepsItsRules()
    {
        QFETCH(QString, violations);
        QCOMPARE(count(*m_db, violations), qint64(0));
    }

    // What the payment, balance and disconnection code must cope with is in the data.
    void historyHoldsEveryCase_data()
    {
        QTest::addColumn<QString>("occurrences");
        // Both expressions give year*12 plus the month number from 1 to 12, so the paid month and
        // the payment date's month can be compared directly; the temp months table maps Mes to its
        // number.
        const QString paidMonth = QStringLiteral("(o.God * 12 + (SELECT n FROM months WHERE name = o.Mes))");
        const QString datMonth = QStringLiteral("(CAST(strftime('%Y', o.Dat) AS INTEGER) * 12 + CAST(strftime('%m', o.Dat) AS INTEGER))");
        QTest::newRow("paid late") << QStringLiteral("SELECT count(*) FROM Oplata o WHERE %1 < %2").arg(paidMonth, datMonth);
        QTest::newRow("paid in advance") << QStringLiteral("SELECT count(*) FROM Oplata o WHERE %1 > %2").arg(paidMonth, datMonth);
        QTest::newRow("several payments for a month")
            << QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM Oplata GROUP BY Num, God, Mes HAVING count(*) > 1)");
        QTest::newRow("month never paid") << QStringLiteral(
            "SELECT count(*) FROM Nach n WHERE NOT EXISTS (SELECT 1 FROM Oplata o WHERE o.Num = n.Numer AND o.God = n.god AND o.Mes = n.mes)");
        QTest::newRow("overpaid client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Dolg > 0");
        QTest::newRow("debtor") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Dolg < 0");
        QTest::newRow("settled client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Dolg = 0");
        QTest::newRow("additional fee with purpose") << QStringLiteral("SELECT count(*) FROM Nach WHERE Dop > 0 AND naznn <> ' '");
        QTest::newRow("additional fee paid with purpose") << QStringLiteral("SELECT count(*) FROM Oplata WHERE DopPl > 0 AND nazno <> ' '");
        QTest::newRow("penalty charged") << QStringLiteral("SELECT count(*) FROM Nach WHERE Peni > 0");
        QTest::newRow("penalty paid") << QStringLiteral("SELECT count(*) FROM Oplata WHERE Ostatok > 0");
        QTest::newRow("paid at a bank") << QStringLiteral("SELECT count(*) FROM Oplata WHERE PorPl <> 'Касса'");
        QTest::newRow("receipt number") << QStringLiteral("SELECT count(*) FROM Oplata WHERE NumPl <> ''");
        QTest::newRow("contract number with leading zero") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Numdog LIKE '0%'");
        QTest::newRow("closed period") << QStringLiteral("SELECT count(*) FROM Otkluch WHERE Date_pod <= :today");
        QTest::newRow("open period") << QStringLiteral("SELECT count(*) FROM Otkluch WHERE Date_pod = '9999-12-31'");
        QTest::newRow("disconnected client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE pod = 0");
        QTest::newRow("connected client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE pod = 1");
        QTest::newRow("contract ended") << QStringLiteral("SELECT count(*) FROM VevoR WHERE datakondog < :today");
        // The first day of the oldest month of the history, 2022-06-01 for Today 2024-05-17.
        const QDate historyStart = QDate(Today.year(), Today.month(), 1).addMonths(-(12 * Years - 1));
        QTest::newRow("joined during the history")
            << QStringLiteral("SELECT count(*) FROM VevoR WHERE DatPod >= '%1'").arg(historyStart.toString(Qt::ISODate));
        QTest::newRow("joined before the history")
            << QStringLiteral("SELECT count(*) FROM VevoR WHERE DatPod < '%1'").arg(historyStart.toString(Qt::ISODate));
        QTest::newRow("female client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Otchestvo LIKE '%на'");
        QTest::newRow("male client") << QStringLiteral("SELECT count(*) FROM VevoR WHERE Otchestvo LIKE '%ич'");
    }

    void historyHoldsEveryCase()
    {
        QFETCH(QString, occurrences);
        // Each case only has to occur at least once.
        QVERIFY(count(*m_db, occurrences) > 0);
    }

    void seedDecidesTheData()
    {
        const QByteArray first = checksum(*m_db);
        QTemporaryDir dir;
        // The same seed in a different folder has to give identical rows, in the same rowid order,
        // and seed 8 has to give different ones.
        QCOMPARE(checksum(*generated(dir.filePath(QStringLiteral("same")), 7)), first);
        QVERIFY(checksum(*generated(dir.filePath(QStringLiteral("other")), 8)) != first);
    }

    void failureLeavesNothingBehind()
    {
        QTemporaryDir dir;
        auto db = TestSupport::createDatabase(dir.path());
        // The disk fills up part-way through the payments.
        db->exec(QStringLiteral("CREATE TRIGGER stop_when_full BEFORE INSERT ON Oplata WHEN (SELECT count(*) FROM Oplata) >= 500"
                                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        DemoData::Options o;
        o.clients = Clients;
        o.years = Years;
        o.today = Today;
        try {
            DemoData::generate(*db, o, Progress::none());
            QFAIL("the run went on past a failed insert");
        } catch (const DbError& e) {
            QVERIFY2(e.driverText().contains(QStringLiteral("disk is full")), qPrintable(e.driverText()));
        }
        // All five tables are empty afterwards, so the clients and tariffs written before the
        // failure were rolled back along with the payments.
        for (const char* table : {"VevoR", "Nach", "Oplata", "Otkluch", "tarif"})
            QCOMPARE(db->scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
        // The connection is usable afterwards: no transaction was left open.
        db->exec(QStringLiteral("BEGIN IMMEDIATE"));
        db->exec(QStringLiteral("ROLLBACK"));
    }
};

QTEST_GUILESS_MAIN(TestDemoData)
#include "tst_demodata.moc"
