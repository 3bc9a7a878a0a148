#pragma once

#include "common/period.h"

#include <QDate>
#include <QString>
#include <optional>

class Database;

// The reminder at start that a month has not been charged yet.
namespace ChargeReminder {
enum class Kind { Past, Current, Next }; // "Прошедший", "Текущий", "Будущий"

// The month the reminder is about on `today`, with the reminder day (1 … 28): once the day has
// come, "Текущий" is this month; before it, every choice looks one month further back.
Period dueMonth(const QDate& today, Kind kind, int reminderDay);
// The reminder text when the journal holds no line saying the month's charging ended, else
// nothing.
std::optional<QString> check(Database& db, const Period& due);
} // namespace ChargeReminder
