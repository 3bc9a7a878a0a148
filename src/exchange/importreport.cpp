/*
 * Counts and formats what an import judged. accept and refuse append one line per sheet row,
 * accepted and refused count those lines, and table and question turn them into text for the
 * person. writeLog stores log lines in the program folder. refused is derived from accepted, so
 * every line falls into exactly one of the two counts.
 */
#include "exchange/importreport.h"

#include "store/atomicfile.h"

#include <QFileInfo>

int ImportReport::accepted() const
{
    int n = 0;
    for (const ImportLine& l : lines)
        n += l.accepted ? 1 : 0;
    return n;
}

int ImportReport::refused() const { return int(lines.size()) - accepted(); }

void ImportReport::accept(int row, const QString& note) { lines.push_back({row, true, {}, note}); }

void ImportReport::refuse(int row, const QString& column, const QString& reason)
{
    lines.push_back({row, false, column, reason});
}

QStringList ImportReport::table() const
{
    QStringList out;
    for (const ImportLine& l : lines) {
        QString reason = l.reason;
        // Tabs and line breaks in a reason become spaces, so each row stays one line with exactly
        // four tab-separated fields.
        reason.replace(u'\t', u' ').replace(u'\n', u' ');
        out << QString::number(l.row) + u'\t' + (l.accepted ? acceptedWord() : refusedWord()) + u'\t' + l.column + u'\t'
                   + reason;
    }
    return out;
}

QString ImportReport::question() const
{
    return QStringLiteral("В файле \"%1\" проверено строк: %2. Будут внесены в базу: %3, отказано: %4. Внести принятые "
                          "строки в базу?")
        .arg(QFileInfo(file).fileName())
        .arg(lines.size())
        .arg(accepted())
        .arg(refused());
}

QString ImportReport::nothingMessage() const
{
    return QStringLiteral("В файле \"%1\" нет строк, которые можно внести в базу.").arg(QFileInfo(file).fileName());
}

QString ImportReport::acceptedWord() { return QStringLiteral("принята"); }

QString ImportReport::refusedWord() { return QStringLiteral("отказ"); }

bool ImportReport::writeLog(const QString& programFolder, const QStringList& lines)
{
    // With no folder nothing is written and the result is false, instead of writing the log
    // relative to the working directory.
    if (programFolder.isEmpty())
        return false;
    // The lines are joined by line breaks, with one final line break, and written as UTF-8 through
    // AtomicFile::write, whose result is returned.
    return AtomicFile::write(programFolder + logFileName(), (lines.join(u'\n') + u'\n').toUtf8());
}
