#pragma once

#include <QString>

class SheetModel;

// Reads the first sheet of an Excel 97–2003 workbook (.xls) through FreeXL, with the results of
// its formulas taken from the file (BiffFormulas), which FreeXL leaves empty. An OLE file that
// holds an encrypted Office Open XML workbook (what Excel writes for an .xlsx with a password)
// is told apart and refused as protected.
class XlsSheetReader {
public:
    // Throws Refusal when the file is protected, damaged or holds no workbook.
    static SheetModel read(const QString& path);
};
