/*
 * Turns sheet cells into import values. `money` and `date` give nothing for an empty cell and
 * leave `why` empty. For a refused cell they put a Russian reason in `why`, which lets callers
 * tell empty from refused. `amounts` reads columns B to D of a row through `money`. `letter`,
 * `endsData` and `folded` name columns, find the end of the data and prepare texts for comparison.
 */
#include "exchange/importcells.h"

#include "exchange/sheetmodel.h"
#include "register/clients.h"

#include <cmath>

namespace {
// Far beyond any amount of this trade, and within what Money holds exactly.
constexpr double Limit = 1e12;
} // namespace

QString ImportCells::text(const SheetCell& cell) { return cell.text.trimmed(); }

std::optional<Money> ImportCells::money(const SheetCell& cell, QString* why)
{
    // Cleared first, so an empty `why` after the call means the cell was empty or accepted.
    why->clear();
    // Blanks alone count as an empty cell.
    if (cell.isEmpty() || (cell.value.typeId() == QMetaType::QString && cell.text.trimmed().isEmpty()))
        return std::nullopt;
    std::optional<Money> m;
    // Numeric cells are only checked against Limit. Text cells are parsed, and dates are refused
    // outright.
    if (cell.value.typeId() == QMetaType::Double) {
        const double v = cell.value.toDouble();
        if (!std::isfinite(v) || std::fabs(v) > Limit) {
            *why = QStringLiteral("сумма \"%1\" вне допустимых пределов").arg(cell.text);
            return std::nullopt;
        }
        m = Money::fromDouble(v);
    } else if (cell.value.typeId() == QMetaType::QDate) {
        *why = QStringLiteral("вместо суммы указана дата %1").arg(cell.text);
        return std::nullopt;
    } else {
        m = Money::parse(cell.text);
        if (!m) {
            *why = QStringLiteral("\"%1\" не является суммой").arg(cell.text.trimmed());
            return std::nullopt;
        }
        if (std::fabs(m->toDouble()) > Limit) {
            *why = QStringLiteral("сумма \"%1\" вне допустимых пределов").arg(cell.text.trimmed());
            return std::nullopt;
        }
    }
    if (*m < Money()) {
        *why = QStringLiteral("сумма не может быть отрицательной: %1").arg(cell.text.trimmed());
        return std::nullopt;
    }
    // Payments and charges are booked in whole kopecks, as the forms take them.
    if (m->roundedToKopecks() != *m) {
        *why = QStringLiteral("сумма указывается с точностью до копейки: %1").arg(cell.text.trimmed());
        return std::nullopt;
    }
    return m;
}

bool ImportCells::amounts(const SheetModel& sheet, int row, std::array<Money*, 3> into, int* refusedColumn, QString* why)
{
    // The loop stops at the first refused column, leaving the earlier targets written. With B =
    // 100 and C = "abc", the first target holds 100, the refused column is 2, and the third target
    // is left as it was. An empty cell gives zero.
    for (int i = 0; i < 3; ++i) {
        const int col = 1 + i;  // B, C, D
        const std::optional<Money> m = money(sheet.cell(row, col), why);
        if (!why->isEmpty()) {
            *refusedColumn = col;
            return false;
        }
        *into[std::size_t(i)] = m.value_or(Money());
    }
    return true;
}

QDate ImportCells::date(const SheetCell& cell, QString* why)
{
    why->clear();
    if (cell.isEmpty())
        return {};
    // A date cell needs a year from 1900 to 9999. A numeric cell is refused, and text goes through
    // `Clients::parseDate` with the year at least 1900.
    if (cell.value.typeId() == QMetaType::QDate) {
        const QDate d = cell.value.toDate();
        if (d.isValid() && d.year() >= 1900 && d.year() <= 9999)
            return d;
    } else if (cell.value.typeId() != QMetaType::Double) {
        const QDate d = Clients::parseDate(cell.text.trimmed());
        if (d.isValid() && d.year() >= 1900)
            return d;
    }
    *why = QStringLiteral("\"%1\" не является датой").arg(cell.text.trimmed());
    return {};
}

QString ImportCells::letter(int col)
{
    QString name;
    // `col` counts from 0, and the loop uses bijective base 26: col 0 gives "A", col 25 gives "Z",
    // and col 27 gives "B" and then "A", making "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString ImportCells::tooLongMessage(int width, qsizetype length)
{
    return QStringLiteral("текст длиннее %1 знаков (%2)").arg(width).arg(length);
}

bool ImportCells::endsData(const SheetCell& first)
{
    const QString t = text(first);
    // "ИТОГО:" is the label `ExportSheet::totals` writes in column A, so a sheet exported by this
    // program and read back stops before its totals row.
    return t.isEmpty() || t == QStringLiteral("ИТОГО:");
}

QString ImportCells::folded(const QString& text)
{
    QString f = text.toCaseFolded();
    // Case folding first turns Ё into ё. The replacement then makes ё and е compare equal.
    f.replace(QChar(0x0451), QChar(0x0435));
    return f;
}
