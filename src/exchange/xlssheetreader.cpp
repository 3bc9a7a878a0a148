/*
 * Turns the first worksheet of a BIFF workbook into a SheetModel in three steps. A byte scan first
 * refuses an OLE file that carries an encrypted package. FreeXL then opens the workbook and yields
 * a typed value for each cell. A second pass over the raw file through BiffFormulas fills the
 * cells FreeXL left empty with stored formula results. Handle owns the FreeXL handle, so every
 * Refusal thrown after opening still closes it. Numbers get their text from
 * OrcusSheetReader::numberText, and dates become QDate values shown as dd.MM.yyyy.
 */
#include "exchange/xlssheetreader.h"

#include "common/errors.h"
#include "exchange/biffformulas.h"
#include "exchange/orcussheetreader.h"
#include "exchange/sheetmodel.h"

#include <QFile>

#include <freexl.h>

namespace {

// Owns the handle freexl_open fills, closing it in the destructor on every exit from read(),
// including each throw.
class Handle {
public:
    ~Handle()
    {
        // h stays null when freexl_open never set it, and then there is nothing to close.
        if (h)
            freexl_close(h);
    }
    // Filled by freexl_open through its address.
    const void* h = nullptr;
};

// Excel keeps a password-protected .xlsx as an OLE file with an "EncryptedPackage" stream.
bool holdsEncryptedPackage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first 1 MiB (1 << 20 bytes) is searched, so a stream name stored further into the
    // file is not found.
    const QByteArray bytes = file.read(1 << 20);
    const QString name = QStringLiteral("EncryptedPackage");
    // OLE directory names are UTF-16, so the QString's 16-bit units are taken as raw bytes in host
    // byte order and searched for as a byte sequence.
    const QByteArray utf16(reinterpret_cast<const char*>(name.utf16()), name.size() * 2);
    return bytes.contains(utf16);
}

} // namespace

SheetModel XlsSheetReader::read(const QString& path)
{
    if (holdsEncryptedPackage(path))
        throw Refusal(SheetModel::encryptedMessage(path));
    Handle book;
    const QByteArray name = QFile::encodeName(path);
    const int opened = freexl_open(name.constData(), &book.h);
    // This code means the file opened but holds no workbook stream, which is told apart from every
    // other failure; those are reported as damage.
    if (opened == FREEXL_BIFF_WORKBOOK_NOT_FOUND)
        throw Refusal(SheetModel::notSpreadsheetMessage(path));
    if (opened != FREEXL_OK)
        throw Refusal(SheetModel::damagedMessage(path));
    unsigned int password = 0;
    if (freexl_get_info(book.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        throw Refusal(SheetModel::encryptedMessage(path));
    unsigned int rows = 0;
    unsigned short cols = 0;
    // Sheet 0 is selected and its dimensions bound both loops, so an empty sheet gives an empty
    // model that the formula pass may still fill.
    if (freexl_select_active_worksheet(book.h, 0) != FREEXL_OK
        || freexl_worksheet_dimensions(book.h, &rows, &cols) != FREEXL_OK)
        throw Refusal(SheetModel::damagedMessage(path));

    SheetModel model;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue cell;
            // A single unreadable cell aborts the whole sheet rather than leaving a hole.
            if (freexl_get_cell_value(book.h, r, c, &cell) != FREEXL_OK)
                throw Refusal(SheetModel::damagedMessage(path));
            const int row = int(r), col = int(c);
            switch (cell.type) {
            case FREEXL_CELL_INT:
                // Integers keep exact decimal text: 42 becomes value 42.0 with text "42".
                model.set(row, col, double(cell.value.int_value), QString::number(cell.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                model.set(row, col, cell.value.double_value, OrcusSheetReader::numberText(cell.value.double_value));
                break;
            case FREEXL_CELL_TEXT:
            // Shared-string and inline text are treated alike, with the same string as value and
            // shown text.
            case FREEXL_CELL_SST_TEXT: {
                const QString text = QString::fromUtf8(cell.value.text_value);
                model.set(row, col, text, text);
                break;
            }
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: {
                const QString text = QString::fromUtf8(cell.value.text_value);
                // FreeXL hands dates over as text. Only the first ten characters are parsed as
                // yyyy-MM-dd, so a time part is dropped. Text that does not parse is kept
                // unchanged as text.
                const QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
                if (d.isValid())
                    model.set(row, col, d, d.toString(QStringLiteral("dd.MM.yyyy")));
                else
                    model.set(row, col, text, text);
                break;
            }
            case FREEXL_CELL_TIME: {
                // Times stay as FreeXL's text and become no QTime value.
                const QString text = QString::fromUtf8(cell.value.text_value);
                model.set(row, col, text, text);
                break;
            }
            // Empty cells and any other type leave the cell unset, which lets the formula pass
            // below fill it.
            default:
                break;
            }
        }
    }
    // FreeXL leaves formula cells empty; the results the file keeps fill them.
    QFile file(path);
    // If the file cannot be reopened, the formula pass is skipped silently and the model keeps
    // only FreeXL's values; the whole file is read into memory.
    if (file.open(QIODevice::ReadOnly)) {
        for (const BiffFormulas::Result& f : BiffFormulas::firstSheet(file.readAll())) {
            // A value FreeXL already produced wins over a stored formula result for the same cell.
            if (!model.cell(f.row, f.col).isEmpty())
                continue;
            switch (f.kind) {
            case BiffFormulas::Result::Kind::Number:
            // Bool results take the numeric path and are set from f.number with numberText's text.
            case BiffFormulas::Result::Kind::Bool:
                model.set(f.row, f.col, f.number, OrcusSheetReader::numberText(f.number));
                break;
            case BiffFormulas::Result::Kind::Text:
            // Error results, like text results, set their text as both value and shown text.
            case BiffFormulas::Result::Kind::Error:
                model.set(f.row, f.col, f.text, f.text);
                break;
            }
        }
    }
    return model;
}
