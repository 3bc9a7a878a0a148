#pragma once

#include "common/money.h"

#include <QDate>
#include <QString>
#include <array>
#include <optional>

struct SheetCell;
class SheetModel;

// Reading the cells of an import sheet by the same rules in every import. Each reader returns
// the value, or sets `why` to the reason the cell cannot be taken. An empty cell is never an
// error here: the caller gives it its meaning.
class ImportCells {
public:
    // The cell's text as the sheet shows it, without surrounding blanks.
    static QString text(const SheetCell& cell);
    // An amount of roubles: a number, or text such as "12,5", "1 200", "12.50". Refused: text
    // that is no amount, a date, a value that is not finite or beyond a trillion, a negative one,
    // fractions of a kopeck. Empty (blanks included): nullopt with `why` empty.
    static std::optional<Money> money(const SheetCell& cell, QString* why);
    // The amounts of columns B, C and D of a sheet row into `into` (empty cells count 0); false
    // with the refused column and `why` at the first amount refused.
    static bool amounts(const SheetModel& sheet, int row, std::array<Money*, 3> into, int* refusedColumn, QString* why);
    // A date: a date value, or text "dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd". Refused: any other
    // text, a plain number, a day that does not exist ("31.02.2024"). Empty: invalid date with
    // `why` empty.
    static QDate date(const SheetCell& cell, QString* why);
    // "A", "B", … from a column number from 0.
    static QString letter(int col);
    // The text is too long for its column: the reason.
    static QString tooLongMessage(int width, qsizetype length);
    // Text compared as the database compares names: letter case folded (Cyrillic included), Ё
    // read as Е.
    static QString folded(const QString& text);
    // The row that ends the data: column A empty, or the totals row of an export.
    static bool endsData(const SheetCell& first);
};
