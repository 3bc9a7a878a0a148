#pragma once

#include "common/money.h"
#include "exchange/sheetwriter.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <variant>
#include <vector>

class Progress;
class Statement;

// One cell of an exported list: empty, a text (written as text whatever it looks like: "007",
// "=1+1"), a whole number, an amount (two decimals) or a date.
using SheetValue = std::variant<std::monostate, QString, qint64, Money, QDate>;

// How a column of a row set is written.
enum class SheetKind { Text, Integer, Money, Date };

// What an export wrote: its data rows, the rows it would have written, whether it was cancelled.
struct ExportReport {
    QString path;
    int rows = 0;
    int total = 0;
    bool cancelled = false;
};

// The layout the exported lists share: the title in A1 (bold, size 12), the captions in row 2
// (bold, red), the data from row 3 with thin borders from A1 to the last data cell, a totals
// row directly under the data (bold, yellow over the given columns), the columns as wide as
// their contents, the two heading rows frozen and the cursor on A3.
class ExportSheet {
public:
    // Data start here (0-based row).
    static constexpr int FirstDataRow = 2;

    // Creates the writer for the path's format; throws TarvenaError for an unknown extension or
    // a folder that cannot be written.
    ExportSheet(const QString& path, const QString& title, const QStringList& captions, int columns,
                QList<int> textColumns);

    // A data row, `index` counted from 0. Cells after the values get a border up to the last
    // column. Throws TarvenaError.
    void row(int index, const std::vector<SheetValue>& values);
    void cell(int index, int col, const SheetValue& value);

    struct Total {
        int col;
        Money sum;
    };
    // The totals row under `rows` data rows: "ИТОГО:", "Записей:", the count of the numbers in
    // column `countCol` and the sums. The results of the formulas are written with them.
    void totals(int rows, int countCol, int counted, const QList<Total>& sums, int yellowColumns);

    void setWidth(int col, double width) { m_fixedWidths.push_back({col, width}); }
    // Writes the file under its name; throws TarvenaError, leaving no file.
    void finish();

    // "Экспортировано 40 % записей." for `done` of `total` rows.
    static QString progressText(int done, int total);
    // Tells the progress the share before row `done`; false when the user cancelled.
    static bool step(Progress& progress, int done, int total, int& shownPercent);

    // The value of a statement's column read as `kind`: null gives an empty cell; an amount is
    // rounded to kopecks; a date or number the column does not hold as such stays the text it is.
    static SheetValue read(const Statement& q, int column, SheetKind kind);

private:
    void put(int row, int col, const SheetValue& value, SheetWriter::Looks looks);
    void measure(int col, int chars);

    std::unique_ptr<SheetWriter> m_writer;
    int m_columns;
    QList<int> m_textColumns;
    std::vector<int> m_widths;
    std::vector<std::pair<int, double>> m_fixedWidths;
};
