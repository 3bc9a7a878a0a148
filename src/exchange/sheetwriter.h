#pragma once

#include "common/money.h"

#include <QDate>
#include <QString>
#include <memory>
#include <optional>

// One sheet of a spreadsheet being written, by row and column from 0. The looks are a set of
// flags; a writer turns each combination into its own cell format once. finish() writes the
// file and must be called for anything to be kept: a writer destroyed unfinished leaves no file
// behind. Failures throw TarvenaError with a message for the user.
class SheetWriter {
public:
    enum Look : unsigned {
        Plain = 0,
        Bold = 1u << 0,
        Title = 1u << 1,       // bold, size 12
        RedText = 1u << 2,     // captions
        YellowFill = 1u << 3,  // totals
        RedFill = 1u << 4,     // rows a run could not change
        Border = 1u << 5,      // thin border on every side
        TextFormat = 1u << 6,  // the cell shows what was typed: "007" stays "007"
        DateFormat = 1u << 7,  // dd.mm.yyyy
        MoneyFormat = 1u << 8, // two decimals
    };
    using Looks = unsigned;

    enum class Format { Xlsx, Ods, Csv };
    // The format a file name asks for by its extension; nullopt for any other extension.
    static std::optional<Format> formatOf(const QString& path);
    // A writer for the path's format, writing into a temporary file beside it that takes the
    // final name in finish(). Throws TarvenaError for an unknown extension.
    static std::unique_ptr<SheetWriter> create(const QString& path, const QString& sheetName);

    virtual ~SheetWriter() = default;

    virtual void text(int row, int col, const QString& value, Looks looks = Plain) = 0;
    virtual void number(int row, int col, double value, Looks looks = Plain) = 0;
    virtual void date(int row, int col, QDate value, Looks looks = Plain) = 0;
    // An empty cell that still carries its looks (borders, fills).
    virtual void blank(int row, int col, Looks looks) = 0;
    // A formula in the spreadsheet's English syntax ("=SUM(O1:O12)") with its computed result,
    // so readers that do not recalculate see the right value.
    virtual void formula(int row, int col, const QString& formula, double result,
                         Looks looks = Plain) = 0;
    void money(int row, int col, Money value, Looks looks = Plain)
    {
        number(row, col, value.toDouble(), looks | MoneyFormat);
    }

    // Width in characters of the default font.
    virtual void columnWidth(int col, double width) = 0;
    // Rows above `rows` stay in view while scrolling.
    virtual void freezeRows(int rows) = 0;
    // The cell the cursor stands on when the file is opened.
    virtual void selectCell(int row, int col) = 0;

    // Writes the file; throws TarvenaError when it cannot be written whole.
    virtual void finish() = 0;

    // Whether a spreadsheet program opening a text file would take this text for a formula
    // ("=", "+", "-", "@" first, or a tab or line break). A .csv writes such a text after an
    // apostrophe, so that a name like "=HYPERLINK(…)" is shown, never run.
    static bool looksLikeFormula(const QString& text);

protected:
    SheetWriter() = default;
};

// "A1" style name of a cell, from 0-based row and column.
QString cellName(int row, int col);
// "A", "B", …, "Z", "AA", … from a 0-based column.
QString columnName(int col);
