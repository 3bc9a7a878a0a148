// The reminder at start that a month still waits for its charging run.
#include "accounting/chargereminder.h"
#include "store/database.h"
#include "support/testsupport.h"

#include <QTest>

// Lets the enum be a column of the data table.
Q_DECLARE_METATYPE(ChargeReminder::Kind)

class TestChargeReminder : public QObject {
    Q_OBJECT
private slots:
    void dueMonth_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<ChargeReminder::Kind>("kind");
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        using K = ChargeReminder::Kind;
        // Past, before the due day 5: on 3 January the due month is two months back, November
        // 2012. From the 5th on it is December 2012.
        QTest::newRow("past, before the day, wraps two months back") << QDate(2013, 1, 3) << K::Past << 5 << 2012 << 11;
        QTest::newRow("past, after the day") << QDate(2013, 1, 10) << K::Past << 5 << 2012 << 12;
        // Reaching the day counts as being past it.
        QTest::newRow("past, on the day") << QDate(2013, 1, 5) << K::Past << 5 << 2012 << 12;
        // Current is one month behind the Past result: before the day it is the previous month,
        // from the day on the current month.
        QTest::newRow("current, before the day") << QDate(2013, 1, 3) << K::Current << 5 << 2012 << 12;
        QTest::newRow("current, after the day") << QDate(2013, 3, 20) << K::Current << 5 << 2013 << 3;
        // Next, with day 28: on 1 December the due month is December. On the 28th it wraps to
        // January 2014.
        QTest::newRow("next, before the day") << QDate(2013, 12, 1) << K::Next << 28 << 2013 << 12;
        QTest::newRow("next, after the day, wraps forward") << QDate(2013, 12, 28) << K::Next << 28 << 2014 << 1;
    }
    void dueMonth()
    {
        QFETCH(QDate, today);
        QFETCH(ChargeReminder::Kind, kind);
        QFETCH(int, day);
        QFETCH(int, year);
        QFETCH(int, month);
        const Period p = ChargeReminder::dueMonth(today, kind, day);
        QCOMPARE(p.year, year);
        QCOMPARE(p.month, month);
    }

    void remindsUntilTheRunHasEnded()
    {
        QTemporaryDir dir;
        // A new database has no journal rows, so the December run is still due.
        auto db = TestSupport::createDatabase(dir.path());
        const Period december{2012, 12};
        QCOMPARE(ChargeReminder::check(*db, december).value_or(QString()),
                 QStringLiteral("Необходимо произвести начисление за Декабрь 2012"));
        // A run that started but did not end still needs doing; one of another month does not count.
        db->exec(QStringLiteral("INSERT INTO wint (dat, sob) VALUES ('2013-01-02 10:00:00.000', "
                                "'Началось начисление основной платы за Декабрь 2012'),"
                                "('2013-01-02 10:00:01.000', 'Закончилось начисление основной платы за Ноябрь 2012')"));
        // A "started" line alone still leaves December due, and the "ended" line for November does
        // not count for it.
        QVERIFY(ChargeReminder::check(*db, december).has_value());
        db->exec(QStringLiteral("INSERT INTO wint (dat, sob) VALUES ('2013-01-02 10:05:00.000', "
                                "'Закончилось начисление основной платы за Декабрь 2012')"));
        // The matching "ended" line for December 2012 stops the reminder.
        QVERIFY(!ChargeReminder::check(*db, december).has_value());
    }
};

QTEST_GUILESS_MAIN(TestChargeReminder)
#include "tst_chargereminder.moc"
