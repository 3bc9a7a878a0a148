#pragma once

#include <QString>

class SheetModel;

// Reads the first sheet of an Office Open XML (.xlsx) or OpenDocument (.ods) workbook through
// liborcus: values, shared strings, formula results, and which number formats show dates (a
// date is stored as a day number that only its format tells apart from an amount).
class OrcusSheetReader {
public:
    // Throws Refusal when the file is not such a workbook or is damaged.
    static SheetModel read(const QString& path);

    // Whether an Excel number format code shows a date ("DD.MM.YYYY", "d/m/yy h:mm", …):
    // a day or year part outside quotes and brackets.
    static bool isDateFormat(const QString& code);
    // The text a sheet shows for a number in the general format ("12,5", "150").
    static QString numberText(double value);
};
