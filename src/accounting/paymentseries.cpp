#include "accounting/paymentseries.h"

#include "accounting/months.h"

void PaymentSeries::begin(int client, Money formTotal)
{
    m_client = client;
    m_total = formTotal;
}

void PaymentSeries::add(const MonthAmounts& entered, const Period& period, const QString& purpose)
{
    m_accumulated.base += entered.base;
    m_accumulated.extra += entered.extra;
    m_accumulated.penalty += entered.penalty;
    for (auto it = entered.custom.cbegin(); it != entered.custom.cend(); ++it)
        m_accumulated.custom[it.key()] += it.value();
    m_periods += periodEntry(period, purpose);
}

void PaymentSeries::count(qint64 key)
{
    ++m_count;
    // Every payment of the series gets the number of the document printed for it; a list cut
    // short left the later ones without it.
    m_keys.append(key);
}

void PaymentSeries::takeOff(const PaymentRow& row)
{
    if (!belongsTo(row.client))
        return;
    // The user-defined amounts count into the total as well, so they come off it too.
    Money amount = row.base + row.extra + row.penalty;
    m_accumulated.base -= row.base;
    m_accumulated.extra -= row.extra;
    m_accumulated.penalty -= row.penalty;
    for (auto it = row.custom.cbegin(); it != row.custom.cend(); ++it) {
        amount += it.value();
        if (m_accumulated.custom.contains(it.key()))
            m_accumulated.custom[it.key()] -= it.value();
    }
    m_total -= amount;
    const QString entry = periodEntry(row.period, row.purpose);
    const qsizetype at = m_periods.indexOf(entry);
    if (at >= 0)
        m_periods.remove(at, entry.size());
    m_keys.removeOne(row.key);
    if (m_count > 0)
        --m_count;
}

void PaymentSeries::clearTotals()
{
    m_total = Money{};
    m_accumulated = MonthAmounts{};
}

void PaymentSeries::clearPeriods() { m_periods = QStringLiteral(" "); }

QString PaymentSeries::periodEntry(const Period& period, const QString& purpose)
{
    QString out = Months::name(period.month) + u' ' + QString::number(period.year);
    if (!purpose.trimmed().isEmpty())
        out += u' ' + purpose;
    return out + QStringLiteral(", ");
}
