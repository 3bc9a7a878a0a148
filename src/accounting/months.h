#pragma once

#include "common/period.h"

#include <QString>
#include <QStringList>

// The Russian month names, nominative with a capital letter, as charges and payments store them,
// and the conversions between names and the two-digit month numbers that older data and
// documents use. Names are compared exactly, letter case included.
namespace Months {
// "Январь" … "Декабрь" in order.
const QStringList& names();
// The name of month 1 … 12; empty for any other number.
QString name(int month);
// 1 … 12 for an exact name; 0 for anything else.
int number(const QString& name);
// "Март 2010".
QString periodText(const Period& period);

// The two-digit number "01" … "12" of a month name. A name outside the list gives "01"; then
// `nonstandard` (when given) receives the message for the user, else it is cleared. Callers go
// on with the value either way.
QString nummes(const QString& name, QString* nonstandard = nullptr);
// The month name of a number text: "1" or "01" … "12"; "0" stands for December and "-1" for
// November, so that a caller can step back from January by subtracting. Any other text gives
// "13" and the message as above.
QString unnummes(const QString& numberText, QString* nonstandard = nullptr);
// "Нестандартное название месяца " + the argument that was not understood.
QString nonstandardMessage(const QString& argument);
} // namespace Months
