#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

// The results an Excel 97–2003 workbook keeps beside the formulas of its first worksheet, read
// from the workbook stream of the compound file. FreeXL reads formula cells as empty; these are
// the values the program that saved the file computed last.
namespace BiffFormulas {

struct Result {
    enum class Kind { Number, Text, Bool, Error };
    int row = 0;
    int col = 0;
    Kind kind = Kind::Number;
    double number = 0;
    QString text; // Text: the string; Error: the error as Excel shows it ("#DIV/0!")
};

// Empty when the bytes hold no workbook that can be walked (never throws: what cannot be read
// here stays as FreeXL read it).
std::vector<Result> firstSheet(const QByteArray& file);

} // namespace BiffFormulas
