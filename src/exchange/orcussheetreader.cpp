/*
 * Turns an .xlsx or .ods file into a SheetModel of its first sheet by handing liborcus a factory
 * of receivers that all feed one Book. read loads the whole file and detects its format from the
 * content. The library then delivers shared strings, number and cell formats, global settings,
 * cells and formula results. Cells of sheet 0 go into the Book's model, and cells of any other
 * sheet go to an IgnoredSheet. Numbers are stored at once as numbers and remembered with their
 * position. Once the whole file is read, Book::finish turns into dates those whose cell format
 * shows a date, and any library error becomes a Refusal.
 */
#include "exchange/orcussheetreader.h"

#include "common/errors.h"
#include "exchange/sheetmodel.h"
#include "store/schema.h"

#include <QFile>
#include <QHash>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <orcus/format_detection.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

namespace {

namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

// A string_view is not null-terminated, so its size is passed along with the data and the bytes
// are decoded as UTF-8.
QString fromView(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Shared strings: plain ones and those made of formatted segments, whose formatting we drop.
class Strings final : public iface::import_shared_strings {
public:
    std::vector<QString> list;

    // The returned position in list is the string id that Sheet::set_string later looks up.
    size_t append(std::string_view s) override
    {
        list.push_back(fromView(s));
        return list.size() - 1;
    }
    // add appends just as append does, without looking for an equal text, so the same text may get
    // several ids, each pointing at its own copy.
    size_t add(std::string_view s) override { return append(s); }
    void set_segment_font(size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    // The segments of a formatted string are concatenated in order. commit_segments then stores
    // the whole text and empties the buffer for the next string.
    void append_segment(std::string_view s) override { m_segments += fromView(s); }
    size_t commit_segments() override
    {
        list.push_back(m_segments);
        m_segments.clear();
        return list.size() - 1;
    }

private:
    QString m_segments;
};

// Only the number formats of the cell formats matter: they tell dates from amounts.
class Styles final : public iface::import_styles {
public:
    // Whether cell format (xf) n shows dates.
    std::vector<bool> xfIsDate;

    // An xf number beyond those committed counts as not showing a date.
    bool isDateXf(size_t xf) const { return xf < xfIsDate.size() && xfIsDate[xf]; }

    void set_font_count(size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(orcus::spreadsheet::underline_t) override {}
    void set_font_underline_width(orcus::spreadsheet::underline_width_t) override {}
    void set_font_underline_mode(orcus::spreadsheet::underline_mode_t) override {}
    void set_font_underline_type(orcus::spreadsheet::underline_type_t) override {}
    void set_font_underline_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                  orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    void set_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                        orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    void set_strikethrough_style(orcus::spreadsheet::strikethrough_style_t) override {}
    void set_strikethrough_type(orcus::spreadsheet::strikethrough_type_t) override {}
    void set_strikethrough_width(orcus::spreadsheet::strikethrough_width_t) override {}
    void set_strikethrough_text(orcus::spreadsheet::strikethrough_text_t) override {}
    // Fonts, fills, borders, protections, style xfs, dxfs and cell styles are only counted, so
    // each commit returns the next index; their content is dropped.
    size_t commit_font() override { return m_fonts++; }
    void set_fill_count(size_t) override {}
    void set_fill_pattern_type(orcus::spreadsheet::fill_pattern_t) override {}
    void set_fill_fg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    void set_fill_bg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t) override
    {
    }
    size_t commit_fill() override { return m_fills++; }
    void set_border_count(size_t) override {}
    void set_border_style(orcus::spreadsheet::border_direction_t, orcus::spreadsheet::border_style_t) override {}
    void set_border_color(orcus::spreadsheet::border_direction_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t) override
    {
    }
    void set_border_width(orcus::spreadsheet::border_direction_t, double, orcus::length_unit_t) override {}
    size_t commit_border() override { return m_borders++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    size_t commit_cell_protection() override { return m_protections++; }

    void set_number_format_count(size_t) override {}
    // The identifier and the code are held only until the next commit_number_format, which resets
    // both.
    void set_number_format_identifier(size_t id) override { m_formatId = id; }
    void set_number_format_code(std::string_view s) override { m_formatCode = fromView(s); }
    // Each committed format records whether its code shows a date. The flag is looked up by the
    // file's identifier when one was given, so "DD.MM.YYYY" with identifier 164 stores 164 → true.
    // The returned index is the format's commit position.
    size_t commit_number_format() override
    {
        const bool date = OrcusSheetReader::isDateFormat(m_formatCode);
        if (m_formatId)
            m_dateById.insert(*m_formatId, date);
        m_dateByIndex.push_back(date);
        m_formatId.reset();
        m_formatCode.clear();
        return m_dateByIndex.size() - 1;
    }

    void set_cell_xf_count(size_t) override {}
    void set_cell_style_xf_count(size_t) override {}
    void set_dxf_count(size_t) override {}
    void set_xf_font(size_t) override {}
    void set_xf_fill(size_t) override {}
    void set_xf_border(size_t) override {}
    void set_xf_protection(size_t) override {}
    // A cell xf names its number format by identifier; the date flag is resolved when the xf is
    // committed.
    void set_xf_number_format(size_t index) override { m_xfFormat = index; }
    void set_xf_style_xf(size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(orcus::spreadsheet::hor_alignment_t) override {}
    void set_xf_vertical_alignment(orcus::spreadsheet::ver_alignment_t) override {}
    // Cell xfs are appended in commit order, so xfIsDate[n] answers for cell format n. The pending
    // number format goes back to 0 so that an xf naming none falls back to identifier 0.
    // Identifier 0 is not a date unless the file defines it as one.
    size_t commit_cell_xf() override
    {
        xfIsDate.push_back(formatIsDate(m_xfFormat));
        m_xfFormat = 0;
        return xfIsDate.size() - 1;
    }
    // Style xfs and dxfs do not mark cells here; resetting the pending number format keeps theirs
    // from leaking into the next cell xf.
    size_t commit_cell_style_xf() override
    {
        m_xfFormat = 0;
        return m_styleXfs++;
    }
    size_t commit_dxf() override
    {
        m_xfFormat = 0;
        return m_dxfs++;
    }
    void set_cell_style_count(size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(size_t) override {}
    void set_cell_style_builtin(size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    size_t commit_cell_style() override { return m_cellStyles++; }

private:
    // A cell format names its number format by the file's identifier (built-in ones are not
    // listed in the file; 14 to 22 and 45 to 47 are the built-in dates and times).
    bool formatIsDate(size_t id) const
    {
        // A format defined in the file wins over the built-in ranges, so a file that gives
        // identifier 14 a non-date code is read as not a date.
        if (const auto it = m_dateById.constFind(id); it != m_dateById.cend())
            return *it;
        if ((id >= 14 && id <= 22) || (id >= 45 && id <= 47))
            return true;
        return false;
    }

    std::optional<size_t> m_formatId;
    QString m_formatCode;
    QHash<size_t, bool> m_dateById;
    std::vector<bool> m_dateByIndex;
    size_t m_xfFormat = 0;
    size_t m_fonts = 0, m_fills = 0, m_borders = 0, m_protections = 0, m_styleXfs = 0, m_dxfs = 0, m_cellStyles = 0;
};

class Settings final : public iface::import_global_settings {
public:
    // Day zero for serial numbers until the file sets its own origin through set_origin_date.
    QDate origin{1899, 12, 30};
    void set_origin_date(int year, int month, int day) override { origin = QDate(year, month, day); }
    void set_default_formula_grammar(orcus::spreadsheet::formula_grammar_t g) override { m_grammar = g; }
    orcus::spreadsheet::formula_grammar_t get_default_formula_grammar() const override { return m_grammar; }
    void set_character_set(orcus::character_set_t) override {}

private:
    orcus::spreadsheet::formula_grammar_t m_grammar = orcus::spreadsheet::formula_grammar_t::unknown;
};

// "A1", "$B$12", "Лист1!C3": the cell references of the files, as numbers from 0.
class References final : public iface::import_reference_resolver {
public:
    // The sheet name before the last '!' is dropped and '$' is skipped. Letters build the column
    // in base 26 with A as 1, and digits build the row in base 10. For example, "$B$12" gives
    // column 2 and row 12, returned as column 1 and row 11 counted from 0.
    orcus::spreadsheet::src_address_t resolve_address(std::string_view address) override
    {
        std::string_view a = address;
        if (const auto bang = a.rfind('!'); bang != std::string_view::npos)
            a = a.substr(bang + 1);
        orcus::spreadsheet::src_address_t out{0, 0, 0};
        int col = 0, row = 0;
        for (const char ch : a) {
            if (ch == '$')
                continue;
            if (ch >= 'A' && ch <= 'Z')
                col = col * 26 + (ch - 'A' + 1);
            else if (ch >= 'a' && ch <= 'z')
                col = col * 26 + (ch - 'a' + 1);
            else if (ch >= '0' && ch <= '9')
                row = row * 10 + (ch - '0');
            else
                throw std::invalid_argument("bad cell reference");
        }
        // A reference without letters or without digits, or with any other character, throws
        // std::invalid_argument.
        if (col == 0 || row == 0)
            throw std::invalid_argument("bad cell reference");
        out.row = row - 1;
        out.column = col - 1;
        return out;
    }
    // A single cell without a colon is returned as a range that starts and ends at that cell.
    orcus::spreadsheet::src_range_t resolve_range(std::string_view range) override
    {
        const auto colon = range.find(':');
        if (colon == std::string_view::npos) {
            const auto a = resolve_address(range);
            return {a, a};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
};

struct Book;

// A formula cell counts by its last computed result, which the file keeps beside the formula.
class Formula final : public iface::import_formula {
public:
    explicit Formula(Book& book) : m_book(book) {}
    // Each formula cell starts clean, so a value or text left by the previous formula cannot carry
    // over; m_number is reset in commit instead.
    void set_position(row_t row, col_t col) override
    {
        m_row = row;
        m_col = col;
        m_value = QVariant();
        m_text.clear();
    }
    void set_formula(orcus::spreadsheet::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(size_t) override {}
    // A string result is both the cell's value and its shown text.
    void set_result_string(std::string_view value) override
    {
        m_text = fromView(value);
        m_value = m_text;
    }
    void set_result_value(double value) override;
    // A boolean result becomes the number 1 or 0, just as Sheet::set_bool does for plain cells.
    void set_result_bool(bool value) override { set_result_value(value ? 1 : 0); }
    // An empty result is stored at commit as a null value with empty text.
    void set_result_empty() override
    {
        m_value = QVariant();
        m_text.clear();
    }
    void commit() override;

private:
    Book& m_book;
    row_t m_row = 0;
    col_t m_col = 0;
    QVariant m_value;
    QString m_text;
    bool m_number = false;
};

class Sheet final : public iface::import_sheet {
public:
    explicit Sheet(Book& book) : m_book(book), m_formula(book) {}
    iface::import_formula* get_formula() override { return &m_formula; }
    void set_auto(row_t row, col_t col, std::string_view s) override;
    void set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t sindex) override;
    void set_value(row_t row, col_t col, double value) override;
    void set_bool(row_t row, col_t col, bool value) override { set_value(row, col, value ? 1 : 0); }
    void set_date_time(row_t row, col_t col, int year, int month, int day, int, int, double) override;
    void set_format(row_t row, col_t col, size_t xf) override;
    void set_format(row_t rowStart, col_t colStart, row_t rowEnd, col_t colEnd, size_t xf) override
    {
        // Both loops are capped from the start of the range, so a range covering a whole sheet
        // marks at most 100000 rows by 1000 columns. For example, A1:XFD1048576 marks rows 0–99999
        // and columns 0–999.
        for (row_t r = rowStart; r <= rowEnd && r - rowStart < 100000; ++r)
            for (col_t c = colStart; c <= colEnd && c - colStart < 1000; ++c)
                set_format(r, c, xf);
    }
    void fill_down_cells(row_t, col_t, row_t) override {}
    // The sheet size reported to the library is 1048576 rows by 16384 columns.
    orcus::spreadsheet::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

private:
    Book& m_book;
    Formula m_formula;
};

// The other sheets are read by the library all the same; their cells go nowhere.
class IgnoredSheet final : public iface::import_sheet {
public:
    // Every value and format callback here discards its arguments.
    void set_auto(row_t, col_t, std::string_view) override {}
    void set_string(row_t, col_t, orcus::spreadsheet::string_id_t) override {}
    void set_value(row_t, col_t, double) override {}
    void set_bool(row_t, col_t, bool) override {}
    void set_date_time(row_t, col_t, int, int, int, int, int, double) override {}
    void set_format(row_t, col_t, size_t) override {}
    void set_format(row_t, col_t, row_t, col_t, size_t) override {}
    void fill_down_cells(row_t, col_t, row_t) override {}
    orcus::spreadsheet::range_size_t get_sheet_size() const override { return {1048576, 16384}; }
};

// A date as the sheet shows it, "dd.MM.yyyy".
QString shownDate(const QDate& d)
{
    const QString iso = Schema::dateText(d); // "yyyy-MM-dd", far cheaper than a format string
    // For any other length of the ISO text, Qt's own date formatting is used instead.
    if (iso.size() != 10)
        return d.toString(QStringLiteral("dd.MM.yyyy"));
    // Rearranges "2024-03-05" into "05.03.2024".
    return iso.mid(8, 2) + u'.' + iso.mid(5, 2) + u'.' + iso.left(4);
}

struct Book {
    SheetModel model;
    Strings strings;
    Styles styles;
    Settings settings;

    // The styles of an .xlsx may come after its sheets: numbers are kept with their cell format
    // and turned into dates once everything is read.
    struct Number {
        row_t row;
        col_t col;
        double value;
    };
    std::vector<Number> numbers;
    std::vector<std::vector<quint32>> formats; // cell format by row and column; 0: the default

    // The shown text is the general-format text; the position and value are kept so that finish
    // can revisit the cell.
    void number(row_t row, col_t col, double value)
    {
        model.set(row, col, value, OrcusSheetReader::numberText(value));
        numbers.push_back({row, col, value});
    }
    void format(row_t row, col_t col, size_t xf)
    {
        // Format 0 is the default and is not stored, so rows with only default formats stay empty.
        // Negative positions and ids beyond quint32 are ignored. A stored xf grows the table to
        // row + 1 rows and that row to col + 1 columns.
        if (xf == 0 || row < 0 || col < 0 || xf > std::numeric_limits<quint32>::max())
            return;
        if (std::size_t(row) >= formats.size())
            formats.resize(std::size_t(row) + 1);
        std::vector<quint32>& cells = formats[std::size_t(row)];
        if (std::size_t(col) >= cells.size())
            cells.resize(std::size_t(col) + 1);
        cells[std::size_t(col)] = quint32(xf);
    }
    // Any cell outside the table reads as format 0.
    size_t formatOf(row_t row, col_t col) const
    {
        if (row < 0 || col < 0 || std::size_t(row) >= formats.size())
            return 0;
        const std::vector<quint32>& cells = formats[std::size_t(row)];
        return std::size_t(col) < cells.size() ? cells[std::size_t(col)] : 0;
    }
    // Runs only after the whole file has been read. A remembered number becomes a QDate when its
    // cell format shows a date. The day offset from the origin is floor(serial), so 45351.75
    // becomes origin plus 45351 days and its time of day is dropped.
    void finish()
    {
        for (const Number& n : numbers) {
            if (!styles.isDateXf(formatOf(n.row, n.col)))
                continue;
            // A later value of the same cell replaced this one.
            const SheetCell& now = model.cell(n.row, n.col);
            // The cell is changed only if it still holds a Double equal to the remembered value.
            if (now.value.typeId() != QMetaType::Double || now.value.toDouble() != n.value)
                continue;
            const double serial = n.value;
            // Values that are not finite or lie outside -1e6 to 2958466 stay numbers.
            if (!std::isfinite(serial) || serial < -1e6 || serial > 2958466)
                continue;
            const QDate d = settings.origin.addDays(qint64(std::floor(serial)));
            model.set(n.row, n.col, d, shownDate(d));
        }
    }
};

void Formula::set_result_value(double value)
{
    // m_number marks a numeric result, so commit sends it through Book::number, where its format
    // may later turn it into a date.
    m_value = value;
    m_number = true;
}

void Formula::commit()
{
    // The type is checked as well because a string result after a numeric one leaves m_number set
    // while the value is text; that cell is stored as text.
    if (m_number && m_value.typeId() == QMetaType::Double)
        m_book.number(m_row, m_col, m_value.toDouble());
    else
        m_book.model.set(m_row, m_col, m_value, m_text);
    // Cleared so the next formula does not inherit the numeric flag.
    m_number = false;
}

void Sheet::set_auto(row_t row, col_t col, std::string_view s)
{
    const QString text = fromView(s);
    m_book.model.set(row, col, text, text);
}

void Sheet::set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t sindex)
{
    // A string id beyond the shared strings read so far gives an empty text.
    const QString text = sindex < m_book.strings.list.size() ? m_book.strings.list[sindex] : QString();
    m_book.model.set(row, col, text, text);
}

void Sheet::set_value(row_t row, col_t col, double value) { m_book.number(row, col, value); }

// The time parts are ignored; only year, month and day make the date.
void Sheet::set_date_time(row_t row, col_t col, int year, int month, int day, int, int, double)
{
    const QDate d(year, month, day);
    m_book.model.set(row, col, d, shownDate(d));
}

void Sheet::set_format(row_t row, col_t col, size_t xf) { m_book.format(row, col, xf); }

class Factory final : public iface::import_factory {
public:
    explicit Factory(Book& book) : m_book(book), m_first(book) {}
    iface::import_global_settings* get_global_settings() override { return &m_book.settings; }
    iface::import_shared_strings* get_shared_strings() override { return &m_book.strings; }
    iface::import_styles* get_styles() override { return &m_book.styles; }
    iface::import_reference_resolver* get_reference_resolver(orcus::spreadsheet::formula_ref_context_t) override
    {
        return &m_references;
    }
    // Only sheet 0 gets the real receiver, and its name is remembered so that lookups by name
    // reach it too.
    iface::import_sheet* append_sheet(orcus::spreadsheet::sheet_t index, std::string_view name) override
    {
        if (index == 0)
            m_firstName = std::string(name);
        return index == 0 ? static_cast<iface::import_sheet*>(&m_first) : &m_other;
    }
    // Any other name, and any index but 0, goes to the ignored sheet.
    iface::import_sheet* get_sheet(std::string_view name) override
    {
        return name == m_firstName ? static_cast<iface::import_sheet*>(&m_first) : &m_other;
    }
    iface::import_sheet* get_sheet(orcus::spreadsheet::sheet_t index) override
    {
        return index == 0 ? static_cast<iface::import_sheet*>(&m_first) : &m_other;
    }
    void finalize() override {}

private:
    Book& m_book;
    Sheet m_first;
    IgnoredSheet m_other;
    std::string m_firstName;
    References m_references;
};

} // namespace

// The whole file is read into memory, and the bytes are handed to the library as one stream.
SheetModel OrcusSheetReader::read(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gets the damaged-file message.
    if (!file.open(QIODevice::ReadOnly))
        throw Refusal(SheetModel::damagedMessage(path));
    const QByteArray bytes = file.readAll();
    file.close();
    Book book;
    Factory factory(book);
    try {
        // The format is detected from the bytes, not from the file's extension.
        const orcus::format_t kind =
            orcus::detect(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()));
        const std::string_view content(bytes.constData(), size_t(bytes.size()));
        if (kind == orcus::format_t::xlsx) {
            orcus::orcus_xlsx reader(&factory);
            reader.read_stream(content);
        } else if (kind == orcus::format_t::ods) {
            orcus::orcus_ods reader(&factory);
            reader.read_stream(content);
        } else if (!bytes.right(65557).contains("PK\x05\x06")) {
            // A zip without its closing directory was cut short.
            throw Refusal(SheetModel::damagedMessage(path));
        } else {
            throw Refusal(SheetModel::notSpreadsheetMessage(path));
        }
    } catch (const Refusal&) {
        throw;
    } catch (const std::exception& e) {
        qWarning("Spreadsheet %s not read: %s", qUtf8Printable(path), e.what());
        // A zip that cannot be opened (cut short, damaged) or XML that does not parse.
        throw Refusal(SheetModel::damagedMessage(path));
    }
    // Dates are resolved only now, when every style and cell has been delivered.
    book.finish();
    return std::move(book.model);
}

// A '"' toggles quoted text, and backslash, underscore and asterisk skip the next character.
// Brackets such as "[Red]" are skipped by depth. The first d or y outside all of these means a
// date. So "DD.MM.YYYY" is a date, while "0.00\"d\"", "[h]:mm" and "mm:ss" are not, because m
// alone never counts.
bool OrcusSheetReader::isDateFormat(const QString& code)
{
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"') {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is shown as it is
        } else if (c == u'[') {
            ++bracket;
        } else if (c == u']') {
            // An unmatched ']' cannot drive the depth below zero.
            bracket = std::max(0, bracket - 1);
        } else if (bracket == 0) {
            const QChar l = c.toLower();
            if (l == u'd' || l == u'y')
                return true;
        }
    }
    return false;
}

QString OrcusSheetReader::numberText(double value)
{
    // Whole numbers (variants, day serials) are most of a sheet's numbers and need no rounding.
    if (std::abs(value) < 1e15 && value == std::floor(value))
        return QString::number(qint64(value));
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    return text;
}
