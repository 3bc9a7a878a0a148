/*
 * Converts between the stored Russian month names and month numbers; the two-digit conversions
 * report a name or number they do not know through an optional message and still return a value.
 */
#include "accounting/months.h"

#include "common/operationscope.h"

const QStringList& Months::names()
{
    static const QStringList list{
        QStringLiteral("Январь"), QStringLiteral("Февраль"), QStringLiteral("Март"), QStringLiteral("Апрель"),
        QStringLiteral("Май"), QStringLiteral("Июнь"), QStringLiteral("Июль"), QStringLiteral("Август"),
        QStringLiteral("Сентябрь"), QStringLiteral("Октябрь"), QStringLiteral("Ноябрь"), QStringLiteral("Декабрь")};
    return list;
}

QString Months::name(int month)
{
    return month >= 1 && month <= 12 ? names().at(month - 1) : QString();
}

int Months::number(const QString& name)
{
    // indexOf gives -1 for a name not in the list, and the +1 turns that into 0.
    return int(names().indexOf(name)) + 1;
}

QString Months::periodText(const Period& period)
{
    // A month outside 1 … 12 gives an empty name, so the text then starts with a blank.
    return name(period.month) + u' ' + QString::number(period.year);
}

QString Months::nonstandardMessage(const QString& argument)
{
    return QStringLiteral("Нестандартное название месяца ") + argument;
}

QString Months::nummes(const QString& name, QString* nonstandard)
{
    OperationScope op(QStringLiteral("nummes"), name);
    int month = number(name);
    if (nonstandard)
        *nonstandard = month == 0 ? nonstandardMessage(name) : QString();
    if (month == 0)
        month = 1;
    // The number is padded to width 2 with '0': month 3 gives "03" and month 12 gives "12".
    return QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'));
}

QString Months::unnummes(const QString& numberText, QString* nonstandard)
{
    OperationScope op(QStringLiteral("unnummes"), numberText);
    QString text = numberText;
    if (text == QLatin1String("0"))
        text = QStringLiteral("12");
    else if (text == QLatin1String("-1"))
        text = QStringLiteral("11");
    // Only the exact forms "1" … "12" and "01" … "09" are month numbers: " 3", "+3" or "003" are not.
    int month = 0;
    // Traced: "3" and "03" give March and "10" gives October; "00", "13", "003" and "+3" leave
    // month at 0, so "13" is returned.
    if (!text.isEmpty() && text.size() <= 2 && text.at(0).isDigit() && text.at(text.size() - 1).isDigit()) {
        const int n = text.toInt();
        if (n >= 1 && n <= 12 && (text.size() == 1 || n >= 10 || text.at(0) == u'0'))
            month = n;
    }
    if (nonstandard)
        *nonstandard = month == 0 ? nonstandardMessage(text) : QString();
    return month == 0 ? QStringLiteral("13") : name(month);
}
