/*
 * Parses CSV bytes into a SheetModel of text cells. The bytes are decoded first and the separator
 * is picked from the first line. A character-by-character state machine then splits out values,
 * quotes and line breaks, filling the model row by row and column by column.
 */
#include "exchange/csvsheetreader.h"

#include "common/errors.h"
#include "exchange/sheetmodel.h"
#include "exchange/sheetwriter.h"

#include <QFile>
#include <QStringDecoder>

namespace {

QString decode(const QByteArray& bytes)
{
    // A UTF-8 byte-order mark is dropped. Otherwise strict UTF-8 is tried, and on any invalid
    // sequence the whole text is decoded again as Windows-1251.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp1251("windows-1251");
    return cp1251.decode(bytes);
}

QChar separatorOf(const QString& text)
{
    // Only the first line counts, outside quotes. A tie, including a line with neither, gives ';':
    // "a,b;c" has one of each and so uses ';'.
    int semicolons = 0, commas = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\n' || c == u'\r'))
            break;
        else if (!quoted && c == u';')
            ++semicolons;
        else if (!quoted && c == u',')
            ++commas;
    }
    return commas > semicolons ? u',' : u';';
}

} // namespace

SheetModel CsvSheetReader::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Refusal(SheetModel::damagedMessage(path));
    return parse(file.readAll());
}

SheetModel CsvSheetReader::parse(const QByteArray& bytes)
{
    const QString text = decode(bytes);
    const QChar sep = separatorOf(text);
    SheetModel model;
    int row = 0, col = 0;
    QString value;
    bool quoted = false;
    bool any = false; // the current row has a value or a separator
    // Stores the current value at (row, col), an empty value as a null QVariant with empty text,
    // and clears it for the next cell.
    auto put = [&] {
        // Our own files guard texts that a spreadsheet would run as formulas with an apostrophe.
        if (value.size() > 1 && value.at(0) == u'\'' && SheetWriter::looksLikeFormula(value.mid(1)))
            value.remove(0, 1);
        model.set(row, col, value.isEmpty() ? QVariant() : QVariant(value), value);
        value.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // Inside quotes, a doubled quote stands for one quote character. A single quote
                // closes the quoted part, and any characters that follow go on into the same
                // value.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    value += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                value += c;
            }
        } else if (c == u'"') {
            quoted = true;
            any = true;
        } else if (c == sep) {
            put();
            ++col;
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            // CR LF, a lone CR and a lone LF each end exactly one row.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            put();
            ++row;
            col = 0;
            any = false;
        } else {
            value += c;
            any = true;
        }
    }
    // A last line without a line break is still stored, but a final line break does not add an
    // empty row.
    if (any || !value.isEmpty())
        put();
    return model;
}
