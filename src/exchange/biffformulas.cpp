/*
 * Reads the last computed results of formula cells on the first worksheet of an Excel 97–2003
 * file. CompoundFile checks the header, gathers the allocation table from its sector lists, then
 * loads the directory, mini table and mini stream, after which stream() can return any named
 * stream. firstSheet opens the Workbook (or Book) stream, finds the first worksheet's offset in
 * the globals and walks that sheet's records. Every read goes through u16/u32, which return 0 or
 * FreeSector for offsets outside the buffer, so damaged input yields fewer results rather than
 * reads past the end.
 */
#include "exchange/biffformulas.h"

#include <QtEndian>

#include <cstring>
#include <optional>

namespace {

// Table values at or above EndOfChain end a chain, and every chain and list loop stops on them.
constexpr quint32 EndOfChain = 0xFFFFFFFE;
constexpr quint32 FreeSector = 0xFFFFFFFF;

quint16 u16(const QByteArray& b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    // Little-endian: the bytes 0x34 0x12 give 0x1234.
    return quint16(quint8(b[at]) | quint8(b[at + 1]) << 8);
}

quint32 u32(const QByteArray& b, qsizetype at)
{
    // Returning FreeSector rather than 0 makes a short read end a chain instead of pointing it at
    // sector 0.
    if (at < 0 || at + 4 > b.size())
        return FreeSector;
    return quint32(u16(b, at)) | quint32(u16(b, at + 2)) << 16;
}

// The compound file: sectors chained through the allocation table, small streams in the
// mini stream with a table of their own.
class CompoundFile {
public:
    explicit CompoundFile(const QByteArray& file) : m_file(file) {}

    // Must return true before stream() is used; after false the tables are partial.
    bool open()
    {
        if (!m_file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return false;
        const quint16 shift = u16(m_file, 0x1E);
        const quint16 miniShift = u16(m_file, 0x20);
        // Only 512- or 4096-byte sectors (shift 9 or 12) and 64-byte mini sectors are accepted;
        // stream() cuts the mini stream into 64-byte pieces, so no other mini size would read
        // correctly.
        if ((shift != 9 && shift != 12) || miniShift != 6)
            return false;
        m_sector = qsizetype(1) << shift;
        // Streams whose size is below this cutoff are read from the mini stream by stream().
        m_miniCutoff = u32(m_file, 0x38);
        // No list or chain of a sound file is longer than the file has sectors: a damaged or
        // hostile one that loops is cut there.
        const std::size_t sectors = std::size_t(m_file.size() / m_sector);
        // The allocation table's own sectors: 109 named in the header, then chained lists.
        std::vector<quint32> tableSectors;
        for (int i = 0; i < 109; ++i) {
            const quint32 s = u32(m_file, 0x4C + 4 * i);
            if (s < EndOfChain)
                tableSectors.push_back(s);
        }
        quint32 more = u32(m_file, 0x44);
        for (std::size_t guard = 0; more < EndOfChain && guard < sectors; ++guard) {
            const QByteArray list = sector(more);
            if (list.isEmpty())
                return false;
            // Each list sector holds m_sector/4 entries, and the last one names the next list:
            // with 512-byte sectors that is 127 table sectors plus the link.
            const qsizetype per = m_sector / 4 - 1;
            for (qsizetype i = 0; i < per; ++i)
                if (const quint32 s = u32(list, 4 * i); s < EndOfChain)
                    tableSectors.push_back(s);
            more = u32(list, 4 * per);
        }
        // A file that names more table sectors than it has sectors is refused.
        if (tableSectors.size() > sectors)
            return false;
        for (const quint32 s : tableSectors) {
            const QByteArray part = sector(s);
            if (part.isEmpty())
                return false;
            // Each table sector adds m_sector/4 entries; entry i gives the sector that follows
            // sector i in its chain.
            for (qsizetype i = 0; i < m_sector / 4; ++i)
                m_table.push_back(u32(part, 4 * i));
        }
        const auto inFile = [this](quint32 s) { return sector(s); };
        const QByteArray directory = chain(u32(m_file, 0x30), m_table, sectors, inFile);
        // Directory entries are 128 bytes each, and a trailing partial entry is dropped.
        for (qsizetype at = 0; at + 128 <= directory.size(); at += 128)
            m_entries.push_back(directory.mid(at, 128));
        if (m_entries.empty())
            return false;
        const QByteArray miniTableBytes = chain(u32(m_file, 0x3C), m_table, sectors, inFile);
        for (qsizetype i = 0; i + 4 <= miniTableBytes.size(); i += 4)
            m_miniTable.push_back(u32(miniTableBytes, i));
        // The first entry, the root, gives the start and the byte length of the mini stream, and
        // the chain is cut to that length.
        const QByteArray& root = m_entries.front();
        m_miniStream = chain(u32(root, 0x74), m_table, sectors, inFile).left(u32(root, 0x78));
        return true;
    }

    // The stream of the entry named `name` (any letter case), if there is one.
    std::optional<QByteArray> stream(const QString& name) const
    {
        for (const QByteArray& e : m_entries) {
            // The length is in bytes and counts the terminating character, so length/2 - 1
            // characters are read: 18 for "Workbook" gives 8. The cap of 64 keeps the reads inside
            // the name field.
            const int length = std::min<int>(u16(e, 0x40), 64);
            // Only entries with type byte 2 and at least one name character are compared.
            if (e.size() < 128 || e[0x42] != 2 || length < 2)
                continue;
            QString entry;
            for (int i = 0; i + 1 < length / 2; ++i)
                entry += QChar(char16_t(u16(e, 2 * i)));
            if (entry.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const quint32 start = u32(e, 0x74);
            const quint32 size = u32(e, 0x78);
            // A stream below the cutoff is chained through the mini table in 64-byte pieces of the
            // mini stream, and a larger one through the main table in whole sectors. Both are cut
            // to the recorded size, since chains return whole pieces.
            if (size < m_miniCutoff) {
                const auto inMiniStream = [this](quint32 s) { return m_miniStream.mid(qsizetype(s) * 64, 64); };
                return chain(start, m_miniTable, std::size_t(m_miniStream.size() / 64), inMiniStream).left(size);
            }
            const auto inFile = [this](quint32 s) { return sector(s); };
            return chain(start, m_table, std::size_t(m_file.size() / m_sector), inFile).left(size);
        }
        return std::nullopt;
    }

private:
    QByteArray sector(quint32 id) const
    {
        // The header fills the first sector, so with 512-byte sectors sector 0 starts at byte 512
        // and sector 3 at 2048. A sector that does not fit wholly in the file comes back empty,
        // which ends chains and makes open() fail.
        const qsizetype at = (qsizetype(id) + 1) * m_sector; // the header fills the first sector
        if (at + m_sector > m_file.size())
            return {};
        return m_file.mid(at, m_sector);
    }

    // Follows a chain through its table, for at most `longest` sectors.
    template <typename Read>
    static QByteArray chain(quint32 start, const std::vector<quint32>& table, std::size_t longest, Read read)
    {
        QByteArray out;
        // Stops at end of chain, at an index outside the table, at an unreadable piece or after
        // `longest` steps, so a looping chain yields at most that many pieces.
        for (std::size_t guard = 0; start < EndOfChain && start < table.size() && guard < longest; ++guard) {
            const QByteArray part = read(start);
            if (part.isEmpty())
                break;
            out += part;
            start = table[start];
        }
        return out;
    }

    const QByteArray& m_file;
    qsizetype m_sector = 512;
    quint32 m_miniCutoff = 4096;
    std::vector<quint32> m_table;
    std::vector<quint32> m_miniTable;
    std::vector<QByteArray> m_entries;
    QByteArray m_miniStream;
};

QString errorText(quint8 code)
{
    switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    }
    return QStringLiteral("#ERROR!");
}

// A string of a STRING record: character count, flags, then the characters, 8 or 16 bits each.
QString biffString(const QByteArray& r)
{
    const quint16 count = u16(r, 0);
    // Flag 0x01 means 16-bit characters. Flags 0x08 and 0x04 add fields that are skipped before
    // the characters begin. Reading stops at the end of the record even if count asks for more.
    const quint8 flags = r.size() > 2 ? quint8(r[2]) : 0;
    qsizetype at = 3;
    if (flags & 0x08)
        at += 2; // formatting runs
    if (flags & 0x04)
        at += 4; // East Asian phonetics
    QString text;
    if (flags & 0x01) {
        for (quint16 i = 0; i < count && at + 2 <= r.size(); ++i, at += 2)
            text += QChar(u16(r, at));
    } else {
        for (quint16 i = 0; i < count && at < r.size(); ++i, ++at)
            text += QChar(char16_t(quint8(r[at])));
    }
    return text;
}

constexpr quint16 RecordFormula = 0x0006;
constexpr quint16 RecordString = 0x0207;
constexpr quint16 RecordBoundSheet = 0x0085;
constexpr quint16 RecordEof = 0x000A;

} // namespace

namespace BiffFormulas {

std::vector<Result> firstSheet(const QByteArray& file)
{
    std::vector<Result> results;
    CompoundFile compound(file);
    if (!compound.open())
        return results;
    std::optional<QByteArray> book = compound.stream(QStringLiteral("Workbook"));
    if (!book)
        book = compound.stream(QStringLiteral("Book"));
    if (!book)
        return results;
    const QByteArray& s = *book;

    // The workbook globals name each sheet's place in the stream; the first worksheet is read.
    qsizetype sheetAt = -1;
    for (qsizetype at = 0; at + 4 <= s.size();) {
        const quint16 type = u16(s, at);
        const quint16 length = u16(s, at + 2);
        // Each record is a 2-byte type and a 2-byte length, then the body. The first BOUNDSHEET
        // whose body byte 5 is 0 gives the worksheet's offset in its first four bytes; an EOF ends
        // the globals without one.
        if (type == RecordBoundSheet && length >= 6 && at + 4 + 6 <= s.size() && quint8(s[at + 4 + 5]) == 0) {
            sheetAt = qsizetype(u32(s, at + 4));
            break;
        }
        if (type == RecordEof)
            break;
        at += 4 + length;
    }
    // An offset outside the stream gives no results.
    if (sheetAt < 0 || sheetAt >= s.size())
        return results;

    // Links a text-result formula to the STRING record that follows it; any other formula record
    // clears it, so a stray STRING is ignored.
    bool stringFollows = false;
    for (qsizetype at = sheetAt; at + 4 <= s.size();) {
        const quint16 type = u16(s, at);
        const quint16 length = u16(s, at + 2);
        const QByteArray r = s.mid(at + 4, length);
        // The position moves on before the body is examined, so each `continue` goes to the next
        // record; a record cut short by the end of the stream gives a shorter r.
        at += 4 + length;
        if (type == RecordEof)
            break;
        if (type == RecordString && stringFollows) {
            results.back().text = biffString(r);
            stringFollows = false;
            continue;
        }
        // Formula bodies under 14 bytes lack the result fields and are skipped.
        if (type != RecordFormula || r.size() < 14)
            continue;
        stringFollows = false;
        Result result;
        result.row = u16(r, 0);
        result.col = u16(r, 2);
        // Bytes 6–13 hold the result. When bytes 12–13 are not 0xFFFF they are a double, copied
        // bit for bit, and kind stays Number. Otherwise byte 6 gives the kind and byte 8 the
        // boolean or error code.
        if (u16(r, 12) != 0xFFFF) {
            const quint64 bits = qFromLittleEndian<quint64>(r.constData() + 6);
            std::memcpy(&result.number, &bits, sizeof result.number);
            results.push_back(result);
            continue;
        }
        switch (quint8(r[6])) {
        case 0: // the string is the next STRING record
            result.kind = Result::Kind::Text;
            results.push_back(result);
            stringFollows = true;
            break;
        case 1:
            result.kind = Result::Kind::Bool;
            result.number = quint8(r[8]) != 0 ? 1 : 0;
            results.push_back(result);
            break;
        case 2:
            result.kind = Result::Kind::Error;
            result.text = errorText(quint8(r[8]));
            results.push_back(result);
            break;
        default: // an empty string: the cell stays empty
            break;
        }
    }
    return results;
}

} // namespace BiffFormulas
