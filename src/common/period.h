#pragma once

#include <QString>
#include <compare>

// A year and a month (1 … 12), the unit every charge and payment is booked against.
struct Period {
    int year = 0;
    int month = 0;

    bool isValid() const { return year > 0 && month >= 1 && month <= 12; }
    auto operator<=>(const Period&) const = default;
};
