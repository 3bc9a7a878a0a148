/*
 * Opens a spreadsheet file, picks a reader from its first bytes, and holds the cells that reader
 * produces in a sparse grid of rows. read refuses a missing path, a folder or an unopenable file,
 * each with its own message, and otherwise passes the path to the reader for zip, OLE or text
 * content. Readers fill the model through set, and cell answers for every position, whether stored
 * or not.
 */
#include "exchange/sheetmodel.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "exchange/csvsheetreader.h"
#include "exchange/orcussheetreader.h"
#include "exchange/xlssheetreader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// The first bytes are enough to tell the kinds apart: zip (.xlsx, .ods), OLE compound file
// (.xls, or an .xlsx encrypted with a password), anything else is plain text or no sheet at all.
enum class Kind { Zip, Ole, Text, Other };

Kind sniff(const QByteArray& head)
{
    // The full four-byte zip signature is tested before the bare "PK" below, so a file that starts
    // with PK but is not a zip is refused rather than read.
    if (head.startsWith("PK\x03\x04"))
        return Kind::Zip;
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
        return Kind::Ole;
    if (head.startsWith("%PDF") || head.startsWith("\x89PNG") || head.startsWith("\xFF\xD8\xFF") || head.startsWith("PK"))
        return Kind::Other;
    // Any control byte other than tab, the line breaks and 0x1a marks the file as binary. Bytes
    // from 0x80 up pass, so UTF-8 or single-byte text counts as text, while UTF-16 text, with zero
    // bytes beside its ASCII characters, does not. An empty file passes and goes to the text
    // reader.
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != 0x1a)
            return Kind::Other;
    }
    return Kind::Text;
}

} // namespace

SheetModel SheetModel::read(const QString& path)
{
    OperationScope op(QStringLiteral("ReadSheet"), path);
    const QFileInfo info(path);
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.exists())
        throw Refusal(QStringLiteral("Файл \"%1\" не найден.").arg(shown));
    if (info.isDir())
        throw Refusal(QStringLiteral("\"%1\" — это папка, а не файл таблицы.").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Refusal(QStringLiteral("Не удалось открыть файл \"%1\": нет прав на чтение или файл занят.").arg(shown));
    // At most 4096 bytes are sniffed, and the file is closed before the chosen reader opens the
    // path again.
    const QByteArray head = file.read(4096);
    file.close();
    switch (sniff(head)) {
    case Kind::Zip:
        return OrcusSheetReader::read(path);
    case Kind::Ole:
        return XlsSheetReader::read(path);
    case Kind::Text:
        return CsvSheetReader::read(path);
    case Kind::Other:
        break;
    }
    throw Refusal(notSpreadsheetMessage(path));
}

void SheetModel::set(int row, int col, const QVariant& value, const QString& text)
{
    // Negative coordinates are ignored without an error.
    if (row < 0 || col < 0)
        return;
    // A cell with no value and no text is not stored, so a row is only as long as its last real
    // cell. Text made only of spaces is stored, though SheetCell::isEmpty still calls it empty.
    if (!value.isValid() && text.isEmpty())
        return;
    if (std::size_t(row) >= m_rows.size())
        m_rows.resize(std::size_t(row) + 1);
    std::vector<SheetCell>& cells = m_rows[std::size_t(row)];
    if (std::size_t(col) >= cells.size()) {
        // A row usually runs as wide as the one before it: room for that at once, rather than
        // growing cell by cell.
        if (cells.empty())
            cells.reserve(std::max(std::size_t(col) + 1, m_widest));
        cells.resize(std::size_t(col) + 1);
        m_widest = std::max(m_widest, cells.size());
    }
    cells[std::size_t(col)] = SheetCell{value, text};
}

const SheetCell& SheetModel::cell(int row, int col) const
{
    // One shared empty cell answers for every absent position, whereas a reference to a stored
    // cell can move when a later set() grows its row.
    static const SheetCell empty;
    if (row < 0 || col < 0 || std::size_t(row) >= m_rows.size())
        return empty;
    const std::vector<SheetCell>& cells = m_rows[std::size_t(row)];
    return std::size_t(col) < cells.size() ? cells[std::size_t(col)] : empty;
}

QString SheetModel::notSpreadsheetMessage(const QString& path)
{
    return QStringLiteral("Файл \"%1\" не является таблицей: импорт читает книги Excel (.xlsx, .xls), OpenDocument "
                          "(.ods) и текст с разделителями (.csv).")
        .arg(QFileInfo(path).fileName());
}

QString SheetModel::damagedMessage(const QString& path)
{
    return QStringLiteral("Файл \"%1\" повреждён или записан не полностью, прочитать его нельзя.")
        .arg(QFileInfo(path).fileName());
}

QString SheetModel::encryptedMessage(const QString& path)
{
    return QStringLiteral("Файл \"%1\" защищён паролем. Снимите защиту (сохраните книгу без пароля) и повторите импорт.")
        .arg(QFileInfo(path).fileName());
}
