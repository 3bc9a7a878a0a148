#pragma once

#include <QString>
#include <QVariant>
#include <vector>

// One cell of a sheet read from a file: the value as stored (a double for numbers, a QDate for
// dates, a QString for text, invalid when the cell is empty) and the text the sheet displays.
struct SheetCell {
    QVariant value;
    QString text;

    bool isEmpty() const { return !value.isValid() && text.trimmed().isEmpty(); }
};

// The first sheet of a spreadsheet file, rows by columns from 0. Only cells that hold something
// are kept; every other cell reads as empty.
class SheetModel {
public:
    // Reads the first sheet of a .xlsx, .ods, .xls or .csv file. The kind is taken from the
    // file's content, not its name, so a workbook saved under the wrong extension still reads.
    // Throws Refusal with a message naming the file when it cannot be read: not a spreadsheet,
    // protected by a password, damaged or cut short.
    static SheetModel read(const QString& path);

    void set(int row, int col, const QVariant& value, const QString& text);
    // An empty cell for any position never set.
    const SheetCell& cell(int row, int col) const;
    // One past the last row that holds a cell.
    int rowCount() const { return int(m_rows.size()); }

    // What a reader says when a file is none of the kinds it knows, and when it is damaged.
    static QString notSpreadsheetMessage(const QString& path);
    static QString damagedMessage(const QString& path);
    static QString encryptedMessage(const QString& path);

private:
    std::vector<std::vector<SheetCell>> m_rows;
    std::size_t m_widest = 0; // the most cells a row has held
};
