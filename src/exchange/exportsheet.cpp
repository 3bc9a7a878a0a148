/*
 * Writes one exported list through a SheetWriter in a fixed order: the constructor puts the title
 * and caption rows, `row` and `cell` put data cells, `totals` may add a formula row under the
 * data, and `finish` writes the file last. `put` chooses the writer call by the SheetValue's
 * alternative and passes the cell's character count to `measure`, which keeps the widest count per
 * column in `m_widths`. `finish` turns those counts into column widths and then applies the fixed
 * widths from `setWidth`, so those always win. The static `progressText`, `step` and `read` need
 * no sheet and serve the export loops.
 */
#include "exchange/exportsheet.h"

#include "common/progress.h"
#include "store/statement.h"

#include <QVariant>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Column widths are the widest character count plus 2, kept within these bounds: a column whose
// longest text has 3 characters gets 6, and one of 100 characters gets 60.
constexpr int MinWidth = 6;
constexpr int MaxWidth = 60;

// Spreadsheets count days from 1900; older dates (a typing error in a card) stay readable text.
bool spreadsheetDate(const QDate& d) { return d.isValid() && d.year() >= 1900; }

// Ten characters, which is also the width `put` records for every date cell.
QString dateText(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

} // namespace

// `m_widths` starts as long as the larger of `columns` and the caption count, but only captions
// below `columns` are written.
ExportSheet::ExportSheet(const QString& path, const QString& title, const QStringList& captions, int columns,
                         QList<int> textColumns)
    : m_writer(SheetWriter::create(path, title))
    , m_columns(columns)
    , m_textColumns(std::move(textColumns))
    , m_widths(std::size_t(std::max(columns, int(captions.size()))), 0)
{
    m_writer->text(0, 0, title, SheetWriter::Title | SheetWriter::Border);
    // Bordered blanks carry the title row's border across every column after A.
    for (int col = 1; col < m_columns; ++col)
        m_writer->blank(0, col, SheetWriter::Border);
    for (int col = 0; col < m_columns; ++col) {
        // A missing caption comes back from `value` as an empty string, so a short caption list
        // gives bordered blank heading cells.
        const QString caption = captions.value(col);
        if (caption.isEmpty())
            m_writer->blank(1, col, SheetWriter::Border);
        else
            m_writer->text(1, col, caption, SheetWriter::Bold | SheetWriter::RedText | SheetWriter::Border);
        // An empty caption measures 0 and leaves the width as it was.
        measure(col, int(caption.size()));
    }
}

void ExportSheet::row(int index, const std::vector<SheetValue>& values)
{
    const int sheetRow = FirstDataRow + index;
    for (int col = 0; col < m_columns; ++col) {
        // Missing values become empty cells, so a short row still gets borders up to the last
        // column; values past `m_columns` are not written.
        const SheetValue& v = std::size_t(col) < values.size() ? values[std::size_t(col)] : SheetValue{};
        SheetWriter::Looks looks = SheetWriter::Border;
        // Only text and blank cells keep this flag, because `put` removes it for numbers, amounts
        // and dates.
        if (m_textColumns.contains(col))
            looks |= SheetWriter::TextFormat;
        put(sheetRow, col, v, looks);
    }
}

// Unlike `row`, the column is not checked against `m_columns`; `measure` grows `m_widths` for a
// column further right.
void ExportSheet::cell(int index, int col, const SheetValue& value)
{
    SheetWriter::Looks looks = SheetWriter::Border;
    if (m_textColumns.contains(col))
        looks |= SheetWriter::TextFormat;
    put(FirstDataRow + index, col, value, looks);
}

void ExportSheet::put(int row, int col, const SheetValue& value, SheetWriter::Looks looks)
{
    if (const auto* text = std::get_if<QString>(&value)) {
        // An empty string is written as a blank and does not count toward the width.
        if (text->isEmpty()) {
            m_writer->blank(row, col, looks);
        } else {
            m_writer->text(row, col, *text, looks);
            measure(col, int(text->size()));
        }
    } else if (const auto* number = std::get_if<qint64>(&value)) {
        m_writer->number(row, col, double(*number), looks & ~SheetWriter::TextFormat);
        // The width counts the digits and any minus sign, so -1500 counts 5.
        measure(col, int(QString::number(*number).size()));
    } else if (const auto* amount = std::get_if<Money>(&value)) {
        m_writer->money(row, col, *amount, looks & ~SheetWriter::TextFormat);
        // The width is that of the amount as displayed after rounding to kopecks, which is the
        // value `read` already stores.
        measure(col, int(amount->roundedToKopecks().toDisplay().size()));
    } else if (const auto* date = std::get_if<QDate>(&value)) {
        if (spreadsheetDate(*date))
            m_writer->date(row, col, *date, looks & ~SheetWriter::TextFormat);
        else
            m_writer->text(row, col, dateText(*date), looks);
        measure(col, 10);
    } else {
        m_writer->blank(row, col, looks);
    }
}

void ExportSheet::measure(int col, int chars)
{
    // Only `cell` can reach a column beyond the initial size.
    if (col >= int(m_widths.size()))
        m_widths.resize(std::size_t(col) + 1, 0);
    m_widths[std::size_t(col)] = std::max(m_widths[std::size_t(col)], chars);
}

// `t` is the row directly under the data. For rows = 5, the data fill 0-based rows 2 to 6, `t` is
// 7, and `last` is "7", the 1-based number of the last data row.
void ExportSheet::totals(int rows, int countCol, int counted, const QList<Total>& sums, int yellowColumns)
{
    const int t = FirstDataRow + rows;
    const QString last = QString::number(t); // the last data row, counted from 1
    const auto looksOf = [yellowColumns](int col) {
        return SheetWriter::Bold | (col < yellowColumns ? SheetWriter::YellowFill : SheetWriter::Plain);
    };
    // Only columns below `yellowColumns` need gap filling. `mark` ignores a column outside this
    // vector, and such a column is never blanked.
    std::vector<bool> written(std::size_t(std::max(m_columns, yellowColumns)), false);
    const auto mark = [&written](int col) {
        if (col < int(written.size()))
            written[std::size_t(col)] = true;
    };
    m_writer->text(t, 0, QStringLiteral("ИТОГО:"), looksOf(0));
    m_writer->text(t, 1, QStringLiteral("Записей:"), looksOf(1));
    mark(0);
    mark(1);
    const QString c = columnName(countCol);
    // For rows = 5 and a count column named A, this gives "=COUNT(A3:A7)". The value in `counted`
    // is stored as the formula's result.
    m_writer->formula(t, 2, u"=COUNT("_s + c + QString::number(FirstDataRow + 1) + u':' + c + last + u')',
                      double(counted), looksOf(2));
    mark(2);
    for (const Total& s : sums) {
        const QString summed = columnName(s.col);
        // The stored result is `s.sum`, so the sheet shows the total before any recalculation.
        m_writer->formula(t, s.col, u"=SUM("_s + summed + u"1:"_s + summed + last + u')', s.sum.toDouble(),
                          looksOf(s.col) | SheetWriter::MoneyFormat);
        mark(s.col);
    }
    // Blanks with the yellow fill close the gaps between the written totals, so the coloured band
    // is continuous.
    for (int col = 0; col < yellowColumns; ++col)
        if (!written[std::size_t(col)])
            m_writer->blank(t, col, looksOf(col));
}

void ExportSheet::finish()
{
    // Every measured column gets a width, including those reached only by `cell`. The fixed widths
    // follow and replace them.
    for (std::size_t col = 0; col < m_widths.size(); ++col)
        m_writer->columnWidth(int(col), std::clamp(m_widths[col] + 2, MinWidth, MaxWidth));
    for (const auto& [col, width] : m_fixedWidths)
        m_writer->columnWidth(col, width);
    // This freezes the title and caption rows (1-based rows 1 and 2) and puts the cursor on A3.
    m_writer->freezeRows(FirstDataRow);
    m_writer->selectCell(FirstDataRow, 0);
    m_writer->finish();
}

QString ExportSheet::progressText(int done, int total)
{
    // With done = 2 and total = 5 this gives 40. When total is 0 it gives 0 instead of dividing by
    // zero.
    const int percent = total > 0 ? int(std::lround(100.0 * done / total)) : 0;
    return QStringLiteral("Экспортировано ") + QString::number(percent) + QStringLiteral(" % записей.");
}

bool ExportSheet::step(Progress& progress, int done, int total, int& shownPercent)
{
    const int percent = total > 0 ? int(std::lround(100.0 * done / total)) : 0;
    // The text and position change only when the rounded percentage changes, so 10000 rows make at
    // most 101 updates.
    if (percent != shownPercent) {
        shownPercent = percent;
        progress.setText(progressText(done, total));
        progress.setPosition(percent);
    }
    // Cancellation is checked on every call, even when nothing was updated.
    return !progress.cancelRequested();
}

SheetValue ExportSheet::read(const Statement& q, int column, SheetKind kind)
{
    // A null value becomes an empty cell, whatever the kind.
    if (q.isNull(column))
        return {};
    switch (kind) {
    case SheetKind::Text:
        return q.toString(column);
    case SheetKind::Money:
        // The sheet holds what it shows, so that its sums are the sums of the amounts one reads.
        return q.toMoney(column).roundedToKopecks();
    case SheetKind::Integer: {
        // A value that does not convert to a whole number, such as "12a", stays text rather than
        // becoming 0.
        bool ok = false;
        const qint64 n = q.value(column).toLongLong(&ok);
        if (ok)
            return n;
        return q.toString(column);
    }
    case SheetKind::Date: {
        // A value that gives no valid date keeps its text, so `put` never receives an invalid
        // QDate from here.
        const QDate d = q.toDate(column);
        if (d.isValid())
            return d;
        return q.toString(column);
    }
    }
    // This line is reached only for a SheetKind value outside the listed cases.
    return {};
}
