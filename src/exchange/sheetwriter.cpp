/*
 * Writes one sheet either to .xlsx through libxlsxwriter or to semicolon-separated .csv, chosen in
 * create from the extension after checking that the target folder exists and is writable. The
 * .xlsx writer sends each cell straight into a workbook built in a hidden .part file beside the
 * target, then renames that file into place in finish. The part is deleted if finish fails or
 * never runs. The .csv writer keeps every cell in memory by row and column and writes them all in
 * finish through a QSaveFile. Both writers pass text through cellText.
 */
#include "exchange/sheetwriter.h"

#include "common/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <map>
#include <vector>
#include <xlsxwriter.h>

// Bijective base 26 counted from col + 1: each step takes (c - 1) % 26 as a letter, then moves on
// to (c - 1) / 26. For col 27, c = 28 gives 'B' and then c = 1 gives 'A', so "AB"; col 25 gives
// just "Z".
QString columnName(int col)
{
    QString name;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        name.prepend(QChar(u'A' + (c - 1) % 26));
    return name;
}

QString cellName(int row, int col)
{
    return columnName(col) + QString::number(row + 1);
}

namespace {

// Characters an XML 1.0 file cannot hold are dropped; spreadsheets also cap a cell's text.
QString cellText(const QString& value)
{
    constexpr int MaxCellText = 32767;
    QString text;
    text.reserve(value.size());
    for (QChar c : value) {
        const char16_t u = c.unicode();
        // Control characters other than tab, LF and CR, and the noncharacters U+FFFE and U+FFFF,
        // are dropped before the length is capped, so the cap counts only the characters that are
        // kept.
        if (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r')
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        text.append(c);
    }
    if (text.size() > MaxCellText)
        text.truncate(MaxCellText);
    return text;
}

QString writeFailure(const QString& path, const QString& reason)
{
    return QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

// A name for the file being written, beside the final one, so that a failed or cancelled
// export never leaves a half-written file under the final name.
// The folder must be there and take new files; said in words of ours rather than the system's.
void requireWritableFolder(const QString& path)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir())
        throw TarvenaError(writeFailure(path, QStringLiteral("папки %1 нет").arg(QDir::toNativeSeparators(folder.filePath()))));
    if (!folder.isWritable())
        throw TarvenaError(writeFailure(path, QStringLiteral("нет прав на запись в папку %1")
                                                  .arg(QDir::toNativeSeparators(folder.filePath()))));
}

QString partName(const QString& path)
{
    // For "out/list.xlsx" this is a hidden "out/.list.XXXXXX.part", with the Xs replaced by a
    // unique suffix. Opening it also proves that the folder accepts new files.
    QTemporaryFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/.") +
                         QFileInfo(path).completeBaseName() + QStringLiteral(".XXXXXX.part"));
    if (!probe.open())
        throw TarvenaError(writeFailure(path, probe.errorString()));
    return probe.fileName();  // removed again when probe goes, then created by the writer
}

void moveIntoPlace(const QString& part, const QString& path)
{
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is read at once, before QFile::remove can overwrite it, so the message reports the
        // rename's own failure.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        throw TarvenaError(writeFailure(path, reason));
    }
}

class XlsxWriter final : public SheetWriter {
public:
    XlsxWriter(const QString& path, const QString& sheetName)
        : m_path(path), m_part(partName(path))
    {
        lxw_workbook_options options{};
        // With constant memory off, libxlsxwriter keeps the whole sheet in memory, so cells may be
        // written in any order. zip64 lifts the size limit of a plain zip.
        options.constant_memory = LXW_FALSE;
        options.use_zip64 = LXW_TRUE;
        m_book = workbook_new_opt(QFile::encodeName(m_part).constData(), &options);
        if (!m_book)
            throw TarvenaError(writeFailure(path, QStringLiteral("файл не создаётся")));
        // Sheet names hold at most 31 characters. An empty name, or one that libxlsxwriter
        // refuses, falls back to the library's default name.
        const QByteArray name = cellText(sheetName).left(31).toUtf8();
        m_sheet = workbook_add_worksheet(m_book, name.isEmpty() ? nullptr : name.constData());
        if (!m_sheet)
            m_sheet = workbook_add_worksheet(m_book, nullptr);
    }

    ~XlsxWriter() override
    {
        if (m_book) {
            // Unfinished: the book is dropped without its file.
            workbook_close(m_book);
            QFile::remove(m_part);
        }
    }

    void text(int row, int col, const QString& value, Looks looks) override
    {
        const QByteArray utf8 = cellText(value).toUtf8();
        check(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                     format(looks)));
    }

    void number(int row, int col, double value, Looks looks) override
    {
        check(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(col), value, format(looks)));
    }

    void date(int row, int col, QDate value, Looks looks) override
    {
        // An invalid date becomes an empty cell with the same looks, so its borders and fills
        // still show.
        if (!value.isValid()) {
            blank(row, col, looks);
            return;
        }
        lxw_datetime when{value.year(), value.month(), value.day(), 0, 0, 0.0};
        // DateFormat is added to the given looks, but a caller that also passes TextFormat gets
        // the text format instead, because format() lets TextFormat win.
        check(worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(col), &when,
                                       format(looks | DateFormat)));
    }

    void blank(int row, int col, Looks looks) override
    {
        check(worksheet_write_blank(m_sheet, lxw_row_t(row), lxw_col_t(col), format(looks)));
    }

    void formula(int row, int col, const QString& text, double result, Looks looks) override
    {
        const QByteArray utf8 = text.toUtf8();
        check(worksheet_write_formula_num(m_sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(),
                                          format(looks), result));
    }

    void columnWidth(int col, double width) override
    {
        // Passing no format sets only the width and gives the column no format of its own.
        check(worksheet_set_column(m_sheet, lxw_col_t(col), lxw_col_t(col), width, nullptr));
    }

    void freezeRows(int rows) override { worksheet_freeze_panes(m_sheet, lxw_row_t(rows), 0); }

    void selectCell(int row, int col) override
    {
        worksheet_set_selection(m_sheet, lxw_row_t(row), lxw_col_t(col), lxw_row_t(row), lxw_col_t(col));
    }

    void finish() override
    {
        // m_book is cleared before closing, so the destructor never closes the book a second time.
        // After a failed close, the part is removed here instead.
        lxw_workbook* book = std::exchange(m_book, nullptr);
        const lxw_error error = workbook_close(book);
        if (error != LXW_NO_ERROR) {
            QFile::remove(m_part);
            throw TarvenaError(writeFailure(m_path, QString::fromUtf8(lxw_strerror(error))));
        }
        // The part takes the final name only after a successful close.
        moveIntoPlace(m_part, m_path);
    }

private:
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR)
            throw TarvenaError(writeFailure(m_path, QString::fromUtf8(lxw_strerror(error))));
    }

    lxw_format* format(Looks looks)
    {
        if (looks == Plain)
            return nullptr;
        // Each distinct flag set becomes one format, created on first use and reused after that,
        // so Bold | Border and Border | Bold share a single format.
        auto found = m_formats.find(looks);
        if (found != m_formats.end())
            return found->second;
        lxw_format* f = workbook_add_format(m_book);
        if (looks & (Bold | Title))
            format_set_bold(f);
        if (looks & Title)
            format_set_font_size(f, 12);
        if (looks & RedText)
            format_set_font_color(f, LXW_COLOR_RED);
        if (looks & YellowFill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, LXW_COLOR_YELLOW);
        }
        // When both fills are set, RedFill's colour is applied last and wins.
        if (looks & RedFill) {
            format_set_pattern(f, LXW_PATTERN_SOLID);
            format_set_bg_color(f, 0xFF9999);
        }
        if (looks & Border)
            format_set_border(f, LXW_BORDER_THIN);
        // A cell gets at most one number format, with text taking priority over date, and date
        // over money.
        if (looks & TextFormat)
            format_set_num_format(f, "@");
        else if (looks & DateFormat)
            format_set_num_format(f, "dd.mm.yyyy");
        else if (looks & MoneyFormat)
            format_set_num_format(f, "0.00");
        m_formats.emplace(looks, f);
        return f;
    }

    QString m_path;
    QString m_part;
    lxw_workbook* m_book = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    std::map<Looks, lxw_format*> m_formats;
};

// Comma- or semicolon-separated text, UTF-8 with a byte-order mark so that spreadsheets
// recognise the encoding. Formulas are written as their results; looks are lost.
class CsvWriter final : public SheetWriter {
public:
    explicit CsvWriter(const QString& path) : m_file(path) {}

    void text(int row, int col, const QString& value, Looks) override
    {
        // Formula-like text gets a leading apostrophe, so "=1+1" is written as "'=1+1".
        put(row, col, looksLikeFormula(value) ? u'\'' + value : value);
    }
    void number(int row, int col, double value, Looks looks) override
    {
        // Money goes through Money's own rounding and display text. Other numbers keep 15
        // significant digits with a decimal comma, so 1234.5 becomes "1234,5".
        put(row, col, (looks & MoneyFormat) ? Money::fromDouble(value).roundedToKopecks().toDisplay()
                                            : QString::number(value, 'g', 15).replace(u'.', u','));
    }
    void date(int row, int col, QDate value, Looks) override
    {
        put(row, col, value.isValid() ? value.toString(QStringLiteral("dd.MM.yyyy")) : QString());
    }
    void blank(int row, int col, Looks) override { put(row, col, QString()); }
    void formula(int row, int col, const QString&, double result, Looks looks) override
    {
        // Only the result is written and the formula text is dropped; the looks still decide
        // between money text and plain number text.
        number(row, col, result, looks);
    }
    void columnWidth(int, double) override {}
    void freezeRows(int) override {}
    void selectCell(int, int) override {}

    void finish() override
    {
        // Nothing reaches the target before this point: a writer destroyed unfinished leaves no
        // file, and the target is replaced only by the commit below.
        if (!m_file.open(QIODevice::WriteOnly))
            throw TarvenaError(writeFailure(m_file.fileName(), m_file.errorString()));
        m_file.write("\xEF\xBB\xBF");
        // The map yields rows in ascending order whatever order the cells were put in. Each row is
        // as wide as its rightmost cell, with empty fields in between.
        for (const auto& [row, cells] : m_rows) {
            QString line;
            for (int col = 0; col < int(cells.size()); ++col) {
                if (col)
                    line += u';';
                line += quoted(cells[std::size_t(col)]);
            }
            line += u'\n';
            // Rows the sheet skipped stay empty lines, so row numbers match the other formats.
            while (m_written < row) {
                m_file.write("\n");
                ++m_written;
            }
            m_file.write(line.toUtf8());
            ++m_written;
        }
        if (!m_file.commit())
            throw TarvenaError(writeFailure(m_file.fileName(), m_file.errorString()));
    }

private:
    void put(int row, int col, const QString& value)
    {
        // operator[] creates the row on its first cell, and a later put to the same cell
        // overwrites the earlier value.
        auto& cells = m_rows[row];
        if (int(cells.size()) <= col)
            cells.resize(std::size_t(col) + 1);
        cells[std::size_t(col)] = cellText(value);
    }

    static QString quoted(const QString& value)
    {
        // Only values that hold the separator, a quote or a line break are quoted, with inner
        // quotes doubled, so a"b becomes "a""b". Commas are left bare because the separator is
        // ';'.
        if (!value.contains(u';') && !value.contains(u'"') && !value.contains(u'\n') &&
            !value.contains(u'\r'))
            return value;
        QString q = value;
        q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        return u'"' + q + u'"';
    }

    QSaveFile m_file;
    std::map<int, std::vector<QString>> m_rows;
    int m_written = 0;
};

}  // namespace

bool SheetWriter::looksLikeFormula(const QString& text)
{
    // A leading '-' counts too, so in .csv a text such as "-5" is also written after an
    // apostrophe.
    if (text.isEmpty())
        return false;
    const QChar first = text.at(0);
    return first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' || first == u'\r'
           || first == u'\n';
}

std::optional<SheetWriter::Format> SheetWriter::formatOf(const QString& path)
{
    // The extension is compared in lower case, so "LIST.XLSX" is taken as .xlsx; a name with no
    // extension gets nullopt.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == u"xlsx")
        return Format::Xlsx;
    if (suffix == u"csv")
        return Format::Csv;
    return std::nullopt;
}

std::unique_ptr<SheetWriter> SheetWriter::create(const QString& path, const QString& sheetName)
{
    const auto format = formatOf(path);
    if (!format)
        throw TarvenaError(QStringLiteral("Файл %1: таблицу можно сохранить в формате .xlsx или .csv.")
                               .arg(QDir::toNativeSeparators(path)));
    // The folder is checked before any writer is built, so a missing or read-only folder gets its
    // own message rather than a library error.
    requireWritableFolder(path);
    switch (*format) {
    case Format::Xlsx:
        return std::make_unique<XlsxWriter>(path, sheetName);
    case Format::Csv:
        return std::make_unique<CsvWriter>(path);
    case Format::Ods:
        break;
    }
    throw TarvenaError(QStringLiteral("Формат .ods пока не поддерживается."));
}
