/*
 * Converts Money to and from doubles, database values and text, and formats it. All of these work
 * on the exact count of ten-thousandths held in m_units.
 */
#include "common/money.h"

#include <cmath>

Money Money::fromDouble(double roubles)
{
    // llround rounds half away from zero after scaling, so 2.5 roubles becomes 25000 units.
    return Money(static_cast<std::int64_t>(std::llround(roubles * Scale)));
}

Money Money::fromDb(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return {};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Integer values count whole roubles, so 7 becomes 70000 units.
        return Money(value.toLongLong() * Scale);
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Text that does not parse becomes zero rather than failing.
        return parse(value.toString()).value_or(Money());
    default:
        return fromDouble(value.toDouble());
    }
}

std::optional<Money> Money::parse(const QString& text)
{
    QString t = text.trimmed();
    // Ordinary and no-break spaces are dropped, so "1 234,56" parses as 1234,56.
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    if (t.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    t.replace(u',', u'.');
    const qsizetype dot = t.indexOf(u'.');
    const QString whole = dot < 0 ? t : t.left(dot);
    const QString frac = dot < 0 ? QString() : t.mid(dot + 1);
    if (whole.isEmpty() && frac.isEmpty())
        return std::nullopt;
    auto allDigits = [](const QString& s) {
        for (QChar c : s)
            if (!c.isDigit() || c.unicode() > 127)
                return false;
        return true;
    };
    // At most 14 whole digits keeps whole times Scale within int64: 10^14 times 10^4 is 10^18.
    if (!allDigits(whole) || !allDigits(frac) || whole.size() > 14)
        return std::nullopt;
    std::int64_t units = whole.isEmpty() ? 0 : whole.toLongLong() * Scale;
    // Four decimals are kept exactly; a fifth and later digits round half away from zero.
    std::int64_t fracUnits = 0;
    // For "12,34567", whole gives 120000 and the first four fraction digits give 3456; the fifth
    // digit, 7, makes it 3457, so the total is 123457.
    for (int i = 0; i < 4; ++i)
        fracUnits = fracUnits * 10 + (i < frac.size() ? frac.at(i).digitValue() : 0);
    if (frac.size() > 4 && frac.at(4).digitValue() >= 5)
        ++fracUnits;
    units += fracUnits;
    return Money(negative ? -units : units);
}

Money Money::roundedToKopecks() const
{
    const std::int64_t step = 100;
    const std::int64_t magnitude = m_units < 0 ? -m_units : m_units;
    // Rounds the magnitude to a multiple of 100 units: 12345 becomes 12300 and -12350 becomes
    // -12400.
    const std::int64_t rounded = (magnitude + step / 2) / step * step;
    return Money(m_units < 0 ? -rounded : rounded);
}

QString Money::toDisplay() const
{
    // k counts kopecks, so 12300 units becomes 123 kopecks and displays as "1,23".
    const std::int64_t k = roundedToKopecks().m_units / 100;
    const std::int64_t magnitude = k < 0 ? -k : k;
    return QStringLiteral("%1%2,%3")
        .arg(k < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

QString Money::toSqlText() const
{
    const std::int64_t magnitude = m_units < 0 ? -m_units : m_units;
    // 12500 units gives "1" plus the fraction "2500", trimmed to "25", so the result is "1.25"; a
    // zero fraction adds no point.
    QString text = QString::number(magnitude / Scale);
    std::int64_t frac = magnitude % Scale;
    if (frac != 0) {
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        text += u'.' + f;
    }
    return m_units < 0 ? u'-' + text : text;
}
