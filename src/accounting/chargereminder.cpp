/*
 * Works out which month the start-up charging reminder concerns and whether the journal already
 * records that month's base charging as finished.
 */
#include "accounting/chargereminder.h"

#include "accounting/months.h"

#include "common/operationscope.h"
#include "store/database.h"


namespace ChargeReminder {

Period dueMonth(const QDate& today, Kind kind, int reminderDay)
{
    int shift = kind == Kind::Past ? -1 : kind == Kind::Current ? 0 : 1;
    // Before the reminder day every kind looks one month further back: on 10 March with day 15,
    // Current gives shift −1 and so February, while on 15 March it gives March.
    if (reminderDay > today.day())
        --shift;
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(shift);
    return {first.year(), first.month()};
}

std::optional<QString> check(Database& db, const Period& due)
{
    OperationScope op(QStringLiteral("ChargeReminder"));
    const QString period = Months::name(due.month) + u' ' + QString::number(due.year);
    const QVariant found = db.scalar(QStringLiteral("SELECT count(*) FROM wint WHERE sob = ?"),
                                     {QVariant(QStringLiteral("Закончилось начисление основной платы за ") + period)});
    if (found.toInt() > 0)
        return std::nullopt;
    return QStringLiteral("Необходимо произвести начисление за ") + period;
}

} // namespace ChargeReminder
