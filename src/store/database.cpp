/*
 * Opens and wraps one SQLite connection through Qt's QSQLITE driver. open() first sorts the file
 * by its first bytes with inspect() and refuses anything but an SQLite file, or a missing or empty
 * one when creation is asked. It then adds a uniquely named Qt connection, decides read-only from
 * the options and the write permissions, and proves the file readable with a schema query before
 * returning. exec, query and scalar all prepare, bind by position and send every failure through
 * fail(), which throws DbError. Transaction and Savepoint are scope guards on the same connection
 * that roll back in their destructors unless commit() or release() ran first.
 */
#include "store/database.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/sqlitefunctions.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

namespace {
// Qt keeps connections in a process-wide registry by name, and adding a name already in use
// replaces that connection, so each Database takes the next number: tarvena-0, tarvena-1, and so
// on.
QAtomicInt g_connectionCounter;


// Tells a file held by another writer ("locked" in the driver's text) apart from every other
// failure, which is reported as a damaged or foreign file with the driver's words attached.
Refusal openFailure(const QString& native, const DbError& e)
{
    if (e.driverText().contains(QLatin1String("locked")))
        return Refusal(QStringLiteral("База ") + native + QStringLiteral(" занята другим пользователем, повторите операцию позже."));
    return Refusal(QStringLiteral("Файл ") + native + QStringLiteral(" повреждён или не является базой программы: ")
                   + e.driverText());
}

// Binds by position, so the i-th value fills the i-th "?" of the statement.
void bindAll(QSqlQuery& q, const QVariantList& binds)
{
    for (qsizetype i = 0; i < binds.size(); ++i)
        q.bindValue(int(i), binds.at(i));
}
} // namespace

// Only the first 32 bytes are read. A zero-length file, or one whose first read gives nothing, is
// Empty. A file that is not empty but is shorter than the SQLite header, or has neither header, is
// Other. The Jet and ACE names are checked at byte offset 4.
Database::FileKind Database::inspect(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return FileKind::Missing;
    if (!info.isFile())
        return FileKind::NotRegular;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return FileKind::Unreadable;
    const QByteArray head = f.read(32);
    if (head.isEmpty())
        return FileKind::Empty;
    if (head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return FileKind::Sqlite;
    if (head.mid(4, 15) == QByteArrayLiteral("Standard Jet DB")
        || head.mid(4, 15) == QByteArrayLiteral("Standard ACE DB"))
        return FileKind::Jet;
    return FileKind::Other;
}

// Checks happen in a fixed order: the file kind first, so no Qt connection exists for a refused
// file, then read-only, then open, then a schema read. Missing and Empty pass only with
// options.create, and SQLite then starts a new database in that file.
std::unique_ptr<Database> Database::open(const QString& path, const Options& options)
{
    OperationScope op(QStringLiteral("Database::open"), path);
    const QString native = QDir::toNativeSeparators(path);
    switch (inspect(path)) {
    case FileKind::Missing:
        if (!options.create)
            throw Refusal(QStringLiteral("Файл базы не найден: ") + native);
        break;
    case FileKind::NotRegular:
        throw Refusal(native + QStringLiteral(" - не файл базы (папка, канал или устройство); открываются только обычные файлы."));
    case FileKind::Unreadable:
        throw Refusal(QStringLiteral("Нет доступа к файлу базы (чтение запрещено): ") + native);
    case FileKind::Empty:
        if (!options.create)
            throw Refusal(QStringLiteral("Файл базы пуст или повреждён: ") + native);
        break;
    case FileKind::Jet:
        throw Refusal(QStringLiteral("Файл ") + native
                      + QStringLiteral(" - база старого формата (Access/Jet). Эта версия программы "
                                       "работает с базами своего формата; файл не изменён."));
    case FileKind::Other:
        throw Refusal(QStringLiteral("Файл ") + native
                      + QStringLiteral(" не является базой программы или повреждён; файл не изменён."));
    case FileKind::Sqlite:
        break;
    }

    std::unique_ptr<Database> db(new Database);
    db->m_path = QFileInfo(path).absoluteFilePath();
    db->m_name = QStringLiteral("tarvena-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1));
    db->m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), db->m_name);
    db->m_db.setDatabaseName(db->m_path);

    // A file or folder we may not write to is opened read-only: SQLite needs to create its
    // journal beside the file for any change.
    const QFileInfo info(db->m_path);
    // A file that does not exist yet counts as writable, so creation can go ahead. An existing
    // file needs write permission on both the file and its folder. For example, a writable file in
    // a folder without write permission opens read-only.
    const bool writable = !info.exists() || (info.isWritable() && QFileInfo(info.absolutePath()).isWritable());
    db->m_readOnly = options.readOnly || !writable;
    // The reason is stored only when read-only was forced by permissions. A read-only connection
    // asked for by the options gets the generic message from readOnlyReason().
    if (!options.readOnly && !writable)
        db->m_readOnlyReason = QStringLiteral("База ") + native
                               + QStringLiteral(" открыта только для просмотра: нет права записи в файл базы или в её папку.");
    QStringList connectOptions{QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.busyTimeoutMs)};
    if (db->m_readOnly)
        connectOptions << QStringLiteral("QSQLITE_OPEN_READONLY");
    db->m_db.setConnectOptions(connectOptions.join(u';'));
    if (!db->m_db.open())
        throw Refusal(QStringLiteral("Не удалось открыть базу ") + native + QStringLiteral(": ")
                      + db->m_db.lastError().text());

    // SQLite functions belong to a connection, so they are registered on this handle right after
    // it opens and before any statement that might use them.
    registerSqliteFunctions(db->handle());
    try {
        // Reading the schema fails on a damaged file or one that is not a database. Nothing here
        // writes to the file: it may still turn out to be somebody else's.
        db->scalar(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        db->exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (const DbError& e) {
        throw openFailure(native, e);
    }
    return db;
}

// Does nothing on a read-only connection, because changing the journal mode writes the file. Only
// WAL is switched to DELETE; every other mode is left as it is.
void Database::useSharedJournal()
{
    if (m_readOnly)
        return;
    OperationScope op(QStringLiteral("Database::useSharedJournal"), m_path);
    try {
        // WAL cannot work on a file shared over the network.
        if (scalar(QStringLiteral("PRAGMA journal_mode")).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
            exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (const DbError& e) {
        throw openFailure(QDir::toNativeSeparators(m_path), e);
    }
}

QString Database::readOnlyReason() const
{
    if (!m_readOnly)
        return {};
    // Falls back to a generic text when read-only came from the options and no reason was set.
    return m_readOnlyReason.isEmpty() ? QStringLiteral("База открыта только для просмотра, изменения в ней невозможны.")
                                      : m_readOnlyReason;
}

// Only a write the engine refuses as read-only, on a connection this class opened read-only,
// carries the user-facing reason. Every other failure carries just the driver's text and the
// statement.
void Database::fail(const QSqlQuery& q, const QString& sql) const
{
    const QSqlError error = q.lastError();
    // The engine's own words for a refused write say nothing about why this copy is read-only.
    if (m_readOnly && error.nativeErrorCode() == QString::number(SQLITE_READONLY))
        throw DbError(error.text(), sql, readOnlyReason());
    throw DbError(error.text(), sql);
}

// The copy held in m_db is released before removeDatabase, because Qt will not cleanly remove a
// connection that a QSqlDatabase still refers to.
Database::~Database()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

// The trailing separator lets callers append a file name directly: "/data/base.db" gives "/data/".
QString Database::folder() const
{
    QString f = QFileInfo(m_path).absolutePath();
    if (!f.endsWith(u'/'))
        f += u'/';
    return f;
}

// The QSQLITE driver hands out its sqlite3* inside a QVariant. Checking the type name keeps
// another driver's handle from being cast. changes() and lastInsertKey() return 0 when this gives
// nullptr.
sqlite3* Database::handle() const
{
    const QVariant v = m_db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

// A failure in either prepare or exec ends in fail(), which never returns, so the lines after it
// run only on success.
void Database::exec(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        fail(q, sql);
    bindAll(q, binds);
    if (!q.exec())
        fail(q, sql);
}

// Forward-only mode keeps Qt from caching rows it has already stepped past, so a large result
// costs no more memory than one row.
QSqlQuery Database::query(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(q, sql);
    bindAll(q, binds);
    if (!q.exec())
        fail(q, sql);
    return q;
}

// An invalid QVariant means the statement produced no row. An error met while stepping throws
// instead, so an invalid result never hides a failure.
QVariant Database::scalar(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q = query(sql, binds);
    if (q.next())
        return q.value(0);
    if (q.lastError().isValid())
        throw DbError(q.lastError().text(), sql);
    return {};
}

qint64 Database::changes() const
{
    sqlite3* h = handle();
    return h ? sqlite3_changes64(h) : 0;
}

qint64 Database::lastInsertKey() const
{
    sqlite3* h = handle();
    return h ? sqlite3_last_insert_rowid(h) : 0;
}

// Searches both the main schema and the temporary one, ignoring letter case, so "polnom" finds
// "Polnom", and a TEMP table such as a session's login table counts too.
bool Database::tableExists(const QString& table)
{
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=? COLLATE NOCASE"),
                  {table}).toInt() > 0
        || scalar(QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE type='table' AND name=? COLLATE NOCASE"),
                  {table}).toInt() > 0;
}

QStringList Database::columns(const QString& table)
{
    QStringList names;
    QSqlQuery q = query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// m_open is set only after BEGIN succeeds. If BEGIN throws, the constructor never completes and no
// destructor runs, so nothing tries to roll back.
Transaction::Transaction(Database& db, const QString& operation)
    : m_db(db)
    , m_operation(operation)
{
    m_db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    m_open = true;
}

// A scope left without commit(), for example by an exception, undoes every change made since
// BEGIN.
Transaction::~Transaction()
{
    if (m_open) {
        try {
            m_db.exec(QStringLiteral("ROLLBACK"));
        } catch (const DbError&) {
            // The engine already rolled back (for instance after a disk-full error).
        }
    }
}

// If COMMIT throws, m_open stays true and the destructor still tries to roll back.
void Transaction::commit()
{
    m_db.exec(QStringLiteral("COMMIT"));
    m_open = false;
}

// The counter is shared by the whole process, so nested savepoints get distinct names (sp0, sp1,
// …) and RELEASE or ROLLBACK TO never reaches the wrong one.
Savepoint::Savepoint(Database& db)
    : m_db(db)
{
    static QAtomicInt counter;
    m_name = QStringLiteral("sp%1").arg(counter.fetchAndAddRelaxed(1));
    m_db.exec(QStringLiteral("SAVEPOINT ") + m_name);
    m_open = true;
}

// ROLLBACK TO undoes the row's changes but leaves the savepoint on the stack, so RELEASE follows
// to remove it. The enclosing transaction carries on either way.
Savepoint::~Savepoint()
{
    if (m_open) {
        try {
            m_db.exec(QStringLiteral("ROLLBACK TO ") + m_name);
            m_db.exec(QStringLiteral("RELEASE ") + m_name);
        } catch (const DbError&) {
        }
    }
}

// RELEASE keeps this row's changes as part of the enclosing transaction; they become permanent
// only when that transaction commits.
void Savepoint::release()
{
    m_db.exec(QStringLiteral("RELEASE ") + m_name);
    m_open = false;
}
