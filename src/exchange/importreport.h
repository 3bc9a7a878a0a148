#pragma once

#include <QString>
#include <QStringList>
#include <vector>

// One row of a spreadsheet as an import judged it.
struct ImportLine {
    int row = 0;        // the sheet's row number, from 1
    bool accepted = false;
    QString column;     // the column that made the row refused ("K"); empty when accepted
    QString reason;     // why it was refused, or what will be done with it
};

// What an import found in a file before anything is written: every row it read, accepted or
// refused with its column and reason. Nothing is written unless the person confirms it.
class ImportReport {
public:
    QString file;
    std::vector<ImportLine> lines;
    int lastRow = 0; // the last row that was read

    int accepted() const;
    int refused() const;
    void accept(int row, const QString& note = {});
    void refuse(int row, const QString& column, const QString& reason);

    // One line per row: row, "принята" or "отказ", the column and the reason, tab-separated.
    QStringList table() const;
    // The question that asks to write the accepted rows.
    QString question() const;
    // When no row can be written.
    QString nothingMessage() const;

    // Rewrites error.txt in the program folder (given with a trailing "/"), one entry a line;
    // false when it cannot be written (the import is stored all the same).
    static bool writeLog(const QString& programFolder, const QStringList& lines);
    static QString logFileName() { return QStringLiteral("error.txt"); }

    static QString acceptedWord();
    static QString refusedWord();
};
