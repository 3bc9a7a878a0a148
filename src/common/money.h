#pragma once

#include <QString>
#include <QVariant>
#include <compare>
#include <cstdint>
#include <optional>

// An amount of money in roubles, held exactly as a count of ten-thousandths of a rouble.
// There is no implicit conversion from floating point: a double becomes Money only through a
// named rounding (fromDouble rounds half away from zero to four decimals).
class Money {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t tenThousandths) { return Money(tenThousandths); }
    static constexpr Money fromKopecks(std::int64_t kopecks) { return Money(kopecks * 100); }
    static Money fromDouble(double roubles);
    // A value read from the database: null and empty are 0; numbers are rounded to four
    // decimals at once; text is parsed with either a comma or a point.
    static Money fromDb(const QVariant& value);
    // Parses "12,50", "12.5", "-3", " 1 234,56 "; nullopt for anything else.
    static std::optional<Money> parse(const QString& text);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / Scale; }

    // Rounded to kopecks, half away from zero.
    Money roundedToKopecks() const;
    // "1234,50": two decimals, a comma, no thousands separators.
    QString toDisplay() const;
    // "1234.5": the exact value with a point, for SQL and files read by machines.
    QString toSqlText() const;
    // The value to bind to a statement.
    QVariant toDb() const { return QVariant(toSqlText().toDouble()); }

    constexpr Money operator+(Money o) const { return Money(m_units + o.m_units); }
    constexpr Money operator-(Money o) const { return Money(m_units - o.m_units); }
    constexpr Money operator-() const { return Money(-m_units); }
    constexpr Money& operator+=(Money o) { m_units += o.m_units; return *this; }
    constexpr Money& operator-=(Money o) { m_units -= o.m_units; return *this; }
    constexpr auto operator<=>(const Money&) const = default;
    constexpr bool isZero() const { return m_units == 0; }

private:
    constexpr explicit Money(std::int64_t units) : m_units(units) {}
    std::int64_t m_units = 0;
};
