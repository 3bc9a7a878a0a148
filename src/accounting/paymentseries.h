#pragma once

#include "accounting/ledger.h"
#include "common/money.h"
#include "common/period.h"

#include <QList>
#include <QString>

// The running record of payments entered one after another for one client at the desk: what the
// documents "на всю сумму" print and what the acceptance of a lump sum drives. It lives as long as
// the program runs and follows whichever client was last paid for; a series of another client
// neither adds to the form's total nor enables the buttons "на всю сумму".
class PaymentSeries {
public:
    int client() const { return m_client; }
    bool belongsTo(int client) const { return m_client != 0 && m_client == client; }
    // The sum of everything entered in the series, as the form's "Сумма оплаты" showed it.
    Money total() const { return m_total; }
    // Base, additional, penalty and user-defined amounts entered.
    const MonthAmounts& accumulated() const { return m_accumulated; }
    // "Январь 2011, Февраль 2011 Подключение, ": starts as a single blank.
    const QString& periods() const { return m_periods; }
    bool hasPeriods() const { return m_periods != QLatin1String(" "); }
    // Keys of the payments counted, all of them.
    const QList<qint64>& keys() const { return m_keys; }
    int count() const { return m_count; }

    // The lump-sum marks: a run is on; the next showing of the form may enter by itself.
    bool lumpSumOn() const { return m_lumpSumOn; }
    bool autoEnter() const { return m_autoEnter; }
    void setLumpSumOn(bool on) { m_lumpSumOn = on; }
    void setAutoEnter(bool on) { m_autoEnter = on; }

    // A payment is about to be stored: the series is now this client's and its total is the form's.
    void begin(int client, Money formTotal);
    // "Ввести без печати" adds what was entered and its period.
    void add(const MonthAmounts& entered, const Period& period, const QString& purpose);
    // The payment was stored: counted, its key kept while there is room.
    void count(qint64 key);
    // A payment of the series' client was deleted: its amounts, its period entry and one count go.
    void takeOff(const PaymentRow& row);
    // The lump-sum acceptance starts and ends with an empty total.
    void clearTotals();
    // Printing a document "на всю сумму" starts a new list.
    void clearPeriods();
    // Sum of the accumulated amounts.
    Money accumulatedTotal() const { return m_accumulated.total(); }

    // "Январь 2011, " or "Январь 2011 Подключение, ".
    static QString periodEntry(const Period& period, const QString& purpose);

private:
    int m_client = 0;
    Money m_total;
    MonthAmounts m_accumulated;
    QString m_periods = QStringLiteral(" ");
    QList<qint64> m_keys;
    int m_count = 0;
    bool m_lumpSumOn = false;
    bool m_autoEnter = false;
};
