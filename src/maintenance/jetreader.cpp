#include "maintenance/jetreader.h"

#include "common/errors.h"
#include "common/operationscope.h"

#include <QDir>
#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// libmdb's header needs glib's first.
#include <glib.h>
#include <mdbtools.h>

namespace {
constexpr int OffsetMask = 0x1fff;      // the row offset without its deleted/lookup flags
constexpr size_t DefaultBindSize = MDB_BIND_SIZE;
// A stored long value claiming more than this is a damaged file, not a note.
constexpr guint32 LongestValue = 256u * 1024u * 1024u;
constexpr size_t OleBindSize = 64 * 1024;

JetReader::Type typeOf(int jetType)
{
    switch (jetType) {
    case MDB_BOOL: return JetReader::Type::Boolean;
    case MDB_BYTE: return JetReader::Type::Byte;
    case MDB_INT: return JetReader::Type::Integer;
    case MDB_LONGINT: return JetReader::Type::Long;
    case MDB_MONEY: return JetReader::Type::Money;
    case MDB_FLOAT: return JetReader::Type::Single;
    case MDB_DOUBLE: return JetReader::Type::Double;
    case MDB_DATETIME: return JetReader::Type::DateTime;
    case MDB_BINARY: return JetReader::Type::Binary;
    case MDB_TEXT: return JetReader::Type::Text;
    case MDB_OLE: return JetReader::Type::Ole;
    case MDB_MEMO: return JetReader::Type::Memo;
    case MDB_REPID: return JetReader::Type::ReplicationId;
    case MDB_NUMERIC: return JetReader::Type::Numeric;
    case MDB_COMPLEX: return JetReader::Type::Complex;
    default: return JetReader::Type::Unknown;
    }
}

QString fromLibmdb(char* text)
{
    // libmdb hands out glib-allocated UTF-8.
    const QString s = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return s;
}

// Empty text must stay apart from NULL: a null QString is bound as NULL.
QString nonNull(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

Refusal unreadable(const QString& path, const QString& why)
{
    return Refusal(QStringLiteral("Файл ") + QDir::toNativeSeparators(path)
                   + QStringLiteral(" не удаётся прочитать как базу старого формата: ") + why
                   + QStringLiteral(" Файл не изменён."));
}
} // namespace

struct JetReader::Handle {
    MdbHandle* mdb = nullptr;
    std::vector<MdbTableDef*> tables; // parallel to m_tables

    ~Handle()
    {
        for (MdbTableDef* t : tables)
            mdb_free_tabledef(t);
        if (mdb)
            mdb_close(mdb);
    }
};

JetReader::JetReader(const QString& path)
    : m_handle(std::make_unique<Handle>())
    , m_path(path)
{
    OperationScope op(QStringLiteral("JetReader"), path);
    // Jet 3 files carry no code page of their own; the offices that wrote them used Windows-1251.
    // Jet 4 text is Unicode and comes out as UTF-8.
    qputenv("MDB_JET3_CHARSET", "CP1251");
    qputenv("MDB_ICONV", "UTF-8");
    const QByteArray native = QFile::encodeName(path);
    m_handle->mdb = mdb_open(native.constData(), MDB_NOFLAGS);
    if (!m_handle->mdb)
        throw unreadable(path, QStringLiteral("заголовок файла повреждён."));
    MdbHandle* mdb = m_handle->mdb;
    mdb_set_bind_size(mdb, DefaultBindSize);
    // A file cut short loses whole pages or part of one; libmdb would read what is left without
    // complaint.
    const qint64 pageSize = mdb->fmt->pg_size;
    if (pageSize <= 0 || QFileInfo(path).size() % pageSize != 0)
        throw unreadable(path, QStringLiteral("файл обрезан (его длина не кратна странице базы)."));
    if (!mdb_read_catalog(mdb, MDB_TABLE))
        throw unreadable(path, QStringLiteral("не читается каталог таблиц (файл повреждён или зашифрован)."));

    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry))
            continue;
        MdbTableDef* def = mdb_read_table(entry);
        if (!def)
            throw unreadable(path, QStringLiteral("не читается описание таблицы ") + QString::fromUtf8(entry->object_name)
                                       + QStringLiteral(" (файл обрезан или повреждён)."));
        m_handle->tables.push_back(def);
        if (!mdb_read_columns(def))
            throw unreadable(path, QStringLiteral("не читаются столбцы таблицы ") + QString::fromUtf8(entry->object_name)
                                       + QStringLiteral("."));
        mdb_read_indices(def);

        Table t;
        t.name = QString::fromUtf8(entry->object_name);
        t.rowCount = def->num_rows;
        for (unsigned c = 0; c < def->num_cols; ++c) {
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
            Column column;
            column.name = QString::fromUtf8(col->name);
            column.type = typeOf(col->col_type);
            if (column.type == Type::Text)
                column.width = isJet3() ? col->col_size : col->col_size / 2;
            column.autoNumber = col->is_long_auto != 0;
            if (const char* d = mdb_col_get_prop(col, "DefaultValue"))
                column.defaultValue = QString::fromUtf8(d);
            t.columns.append(column);
        }
        for (unsigned x = 0; x < def->num_idxs; ++x) {
            auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(def->indices, x));
            if (idx->index_type != 1) // the primary key
                continue;
            for (unsigned k = 0; k < idx->num_keys; ++k)
                for (unsigned c = 0; c < def->num_cols; ++c) {
                    auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
                    if (col->col_num + 1 == idx->key_col_num[k])
                        t.primaryKey << QString::fromUtf8(col->name);
                }
        }
        m_tables.append(t);
    }
}

JetReader::~JetReader() = default;

bool JetReader::isJet3() const { return m_handle->mdb->f->jet_version == MDB_VER_JET3; }

QString JetReader::formatName() const
{
    switch (m_handle->mdb->f->jet_version) {
    case MDB_VER_JET3: return QStringLiteral("Jet 3");
    case MDB_VER_JET4: return QStringLiteral("Jet 4");
    default: return QStringLiteral("ACE");
    }
}

QDateTime JetReader::dateFromDays(double days)
{
    if (!std::isfinite(days))
        return {};
    double whole = std::trunc(days);
    // Below zero the fraction still counts forward from the start of the day.
    qint64 ms = std::llround(std::fabs(days - whole) * 86400000.0);
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += 1;
    }
    // 100-01-01 … 9999-12-31, the dates Jet accepts.
    if (whole < -657434 || whole > 2958465)
        return {};
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(whole));
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)), Qt::UTC);
}

void JetReader::readRows(const Table& table, const RowSink& sink, const std::function<bool()>& cancelled)
{
    OperationScope op(QStringLiteral("JetReader::readRows"), table.name);
    MdbTableDef* def = nullptr;
    for (qsizetype i = 0; i < m_tables.size(); ++i)
        if (m_tables.at(i).name == table.name)
            def = m_handle->tables.at(size_t(i));
    if (!def)
        throw unreadable(m_path, QStringLiteral("нет таблицы ") + table.name + QStringLiteral("."));
    MdbHandle* mdb = m_handle->mdb;
    const unsigned columnCount = def->num_cols;

    // An OLE value is read through its bound buffer, which the row fetch fills with the value's
    // header.
    std::vector<std::vector<char>> oleBuffers(columnCount);
    for (unsigned c = 0; c < columnCount; ++c) {
        auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c));
        if (col->col_type == MDB_OLE) {
            oleBuffers[c].assign(OleBindSize, 0);
            col->bind_ptr = oleBuffers[c].data();
        }
    }
    struct Unbind {
        MdbTableDef* def;
        ~Unbind()
        {
            for (unsigned c = 0; c < def->num_cols; ++c)
                static_cast<MdbColumn*>(g_ptr_array_index(def->columns, c))->bind_ptr = nullptr;
        }
    } unbind{def};

    std::vector<MdbField> fields(columnCount);
    std::vector<char> text;
    QVariantList values(columnCount);
    qint64 rows = 0;
    mdb_rewind_table(def);
    while (mdb_fetch_row(def)) {
        if (cancelled && (rows % 256) == 0 && cancelled())
            return;
        // The fetch leaves the row's page in pg_buf; cracking it again gives what the bound
        // interface hides: NULL apart from empty text and the stored bytes of each value.
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(mdb, int(def->cur_row) - 1, &start, &size) != 0)
            throw unreadable(m_path, QStringLiteral("повреждена строка таблицы ") + table.name + QStringLiteral("."));
        const int cracked = mdb_crack_row(def, start & OffsetMask, size, fields.data());
        // The count includes columns deleted from the table; the fields are one per live column.
        if (cracked < 0)
            throw unreadable(m_path, QStringLiteral("повреждена строка таблицы ") + table.name + QStringLiteral("."));
        for (unsigned c = 0; c < columnCount; ++c)
            values[c] = QVariant();
        for (unsigned f = 0; f < columnCount; ++f) {
            const MdbField& field = fields[f];
            if (field.colnum < 0 || unsigned(field.colnum) >= columnCount)
                continue;
            auto* col = static_cast<MdbColumn*>(g_ptr_array_index(def->columns, field.colnum));
            QVariant& v = values[field.colnum];
            if (col->col_type == MDB_BOOL) {
                // A yes/no value lives in the null mask: set means yes.
                v = field.is_null == 0;
                continue;
            }
            if (field.is_null)
                continue;
            const int at = field.start;
            unsigned char* page = mdb->pg_buf;
            switch (col->col_type) {
            case MDB_BYTE: v = qint64(mdb_get_byte(page, at)); break;
            case MDB_INT: v = qint64(static_cast<qint16>(mdb_get_int16(page, at))); break;
            case MDB_LONGINT:
            case MDB_COMPLEX: v = qint64(static_cast<qint32>(mdb_get_int32(page, at))); break;
            case MDB_MONEY: v = fromLibmdb(mdb_money_to_string(mdb, at)); break;
            case MDB_NUMERIC: v = fromLibmdb(mdb_numeric_to_string(mdb, at, col->col_scale, col->col_prec)); break;
            case MDB_FLOAT: {
                // The shortest text of the single gives the number the user typed (49.75, 0.1),
                // not the binary neighbour a plain widening would (0.100000001490116).
                char digits[32];
                const auto end = std::to_chars(digits, digits + sizeof digits - 1, mdb_get_single(page, at)).ptr;
                *end = 0;
                v = std::strtod(digits, nullptr);
                break;
            }
            case MDB_DOUBLE: v = mdb_get_double(page, at); break;
            case MDB_DATETIME: {
                const double days = mdb_get_double(page, at);
                const QDateTime dt = dateFromDays(days);
                // A day number Jet itself would not hold stays a number rather than a wrong date.
                v = dt.isValid() ? QVariant(dt) : QVariant(days);
                break;
            }
            case MDB_TEXT: {
                if (field.siz <= 0) {
                    v = QStringLiteral("");
                    break;
                }
                // Compressed or not, a stored byte never becomes more than four bytes of UTF-8.
                text.assign(size_t(field.siz) * 4 + 16, 0);
                mdb_unicode2ascii(mdb, reinterpret_cast<const char*>(page) + at, size_t(field.siz), text.data(),
                                  text.size() - 1);
                v = nonNull(QString::fromUtf8(text.data(), qsizetype(std::strlen(text.data()))));
                break;
            }
            case MDB_MEMO: {
                if (field.siz < MDB_MEMO_OVERHEAD) {
                    v = QStringLiteral("");
                    break;
                }
                // libmdb cuts a memo at its bind size without a word: make room for the whole value.
                const guint32 stored = guint32(mdb_get_int32(page, at)) & 0x3fffffffu;
                if (stored > LongestValue)
                    throw unreadable(m_path, QStringLiteral("повреждено длинное значение в таблице ") + table.name
                                                 + QStringLiteral("."));
                const size_t bind = std::max(DefaultBindSize, size_t(stored) * 4 + 64);
                mdb_set_bind_size(mdb, bind);
                char* s = mdb_col_to_string(mdb, page, at, MDB_MEMO, field.siz);
                const size_t length = s ? std::strlen(s) : 0;
                const QString memo = QString::fromUtf8(s, qsizetype(length));
                g_free(s);
                mdb_set_bind_size(mdb, DefaultBindSize);
                if (length + 1 >= bind)
                    throw unreadable(m_path, QStringLiteral("длинный текст в таблице ") + table.name
                                                 + QStringLiteral(" не читается целиком."));
                v = nonNull(memo);
                break;
            }
            case MDB_REPID: v = fromLibmdb(mdb_uuid_to_string(page, at)); break;
            case MDB_BINARY: v = QByteArray(reinterpret_cast<const char*>(page) + at, field.siz); break;
            case MDB_OLE: {
                size_t length = 0;
                void* data = mdb_ole_read_full(mdb, col, &length);
                v = QByteArray(static_cast<const char*>(data), qsizetype(length));
                free(data);
                break;
            }
            default: break;
            }
        }
        sink(values);
        ++rows;
    }
    if (rows < qint64(def->num_rows))
        throw unreadable(m_path, QStringLiteral("в таблице %1 прочитано %2 строк из %3 (файл обрезан или повреждён).")
                                     .arg(table.name)
                                     .arg(rows)
                                     .arg(def->num_rows));
}
