#pragma once

#include <QByteArray>
#include <QString>

class SheetModel;

// Reads a text file of values separated by ";" or "," (whichever the first line uses more of
// outside quotes), in UTF-8 (with or without a byte-order mark) or, when the bytes are not valid
// UTF-8, in Windows-1251. Quoted values may hold separators, doubled quotes and line breaks.
// Every cell is text: the imports read amounts and dates from it as typed.
class CsvSheetReader {
public:
    // Throws Refusal when the file cannot be read.
    static SheetModel read(const QString& path);
    static SheetModel parse(const QByteArray& bytes);
};
