/*
 * Wraps one prepared SQLite statement. The constructor compiles the SQL on the Database's
 * connection and binds the given values by position. next() steps through the rows, and the column
 * readers read the row it stopped on. rebind() rewinds and rebinds so the same compiled statement
 * runs again, and reset() drops a half-read result. Failures in preparing, binding or stepping
 * throw DbError with the connection's last message and the SQL text. The destructor finalizes the
 * statement, so the object must not be copied.
 */
#include "store/statement.h"

#include "common/errors.h"
#include "store/database.h"

#include <sqlite3.h>

namespace {
// sqlite3_errmsg reports only the most recent failure on the handle, so it is read right after the
// failing call.
QString lastError(sqlite3* h) { return QString::fromUtf8(sqlite3_errmsg(h)); }
} // namespace

Statement::Statement(Database& db, const QString& sql, const QVariantList& binds)
    : m_sql(sql)
    , m_db(db)
{
    sqlite3* h = db.handle();
    const QByteArray text = sql.toUtf8();
    // A null handle means there is no open connection, and then the engine has no message to give.
    // Only the first statement in the text is compiled, and the tail pointer is not kept.
    if (!h || sqlite3_prepare_v2(h, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw DbError(h ? lastError(h) : QStringLiteral("no connection"), sql);
    // SQLite numbers parameters from 1, so list entry 0 binds to ?1.
    for (qsizetype i = 0; i < binds.size(); ++i)
        bind(int(i) + 1, binds.at(i));
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::bind(int index, const QVariant& v)
{
    int rc = SQLITE_OK;
    // An invalid QVariant and a null one of any type both become SQL NULL.
    if (v.isNull() || !v.isValid()) {
        rc = sqlite3_bind_null(m_stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // Bool binds as the integer 0 or 1.
            rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_stmt, index, v.toDouble());
            break;
        default: {
            // Every other type, dates included, binds as its string form in UTF-8.
            // SQLITE_TRANSIENT makes the engine copy the bytes, which matters because the local
            // array is freed when this block ends.
            const QByteArray bytes = v.toString().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        throw DbError(lastError(m_db.handle()), m_sql);
}

bool Statement::next()
{
    // Only SQLITE_ROW and SQLITE_DONE count as success; a busy database or a constraint failure
    // throws.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw DbError(lastError(m_db.handle()), m_sql);
}

void Statement::rebind(const QVariantList& binds)
{
    // A statement that has stepped cannot take new values until it is reset. Clearing the old
    // values first means a shorter list leaves the remaining parameters NULL instead of keeping
    // the previous run's values.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
    for (qsizetype i = 0; i < binds.size(); ++i)
        bind(int(i) + 1, binds.at(i));
}

void Statement::run()
{
    // Any rows returned are stepped over and discarded.
    while (next()) {
    }
}

void Statement::reset() { sqlite3_reset(m_stmt); }

bool Statement::isNull(int c) const { return sqlite3_column_type(m_stmt, c) == SQLITE_NULL; }
int Statement::toInt(int c) const { return sqlite3_column_int(m_stmt, c); }
qint64 Statement::toInt64(int c) const { return sqlite3_column_int64(m_stmt, c); }
double Statement::toDouble(int c) const { return sqlite3_column_double(m_stmt, c); }

QString Statement::toString(int c) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
    // The byte count is read after the text conversion, so it is the length of the UTF-8 form; SQL
    // NULL gives a null QString.
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, c)) : QString();
}

QDate Statement::toDate(int c) const
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, c));
    // At least 10 bytes keeps indexes 0 to 9 inside the text.
    if (!t || sqlite3_column_bytes(m_stmt, c) < 10)
        return {};
    auto digits = [t](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            // A non-digit returns -1, which makes the resulting QDate invalid.
            if (t[i] < '0' || t[i] > '9')
                return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    // "2026-05-20 12:00" gives 20 May 2026, but "2026-5-20" has '2' at index 7 and is refused.
    if (t[4] != '-' || t[7] != '-')
        return {};
    return QDate(digits(0, 4), digits(5, 2), digits(8, 2));
}

QVariant Statement::value(int c) const
{
    switch (sqlite3_column_type(m_stmt, c)) {
    case SQLITE_NULL: return {};
    case SQLITE_INTEGER: return QVariant(qlonglong(toInt64(c)));
    case SQLITE_FLOAT: return QVariant(toDouble(c));
    default: return QVariant(toString(c));
    }
}

Money Statement::toMoney(int c) const
{
    switch (sqlite3_column_type(m_stmt, c)) {
    case SQLITE_NULL: return {};
    // An integer column counts whole roubles: 150 becomes 150 × Money::Scale units.
    case SQLITE_INTEGER: return Money::fromUnits(toInt64(c) * Money::Scale);
    case SQLITE_FLOAT: return Money::fromDouble(toDouble(c));
    // Text that does not parse as an amount gives 0 instead of throwing.
    default: return Money::parse(toString(c)).value_or(Money());
    }
}
