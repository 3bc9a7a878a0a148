#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;

// One connection to one database file. Every statement binds its values; every failure throws
// DbError with the driver's text and the statement. A Database belongs to the thread that
// opened it.
class Database {
public:
    struct Options {
        bool readOnly = false;
        bool create = false;       // create the file when it does not exist
        int busyTimeoutMs = 15000; // wait this long for another workstation's write
    };

    // Opens the file without changing it: whoever opens a file that may not be ours checks it
    // first and then calls useSharedJournal(). Throws Refusal with a message for the user when
    // the file is missing, not a regular file, unreadable, not an SQLite database (an old Jet
    // file, any other file) or damaged.
    static std::unique_ptr<Database> open(const QString& path, const Options& options);
    static std::unique_ptr<Database> open(const QString& path) { return open(path, Options{}); }
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString path() const { return m_path; }
    // The folder of the file, with a trailing separator.
    QString folder() const;
    bool isReadOnly() const { return m_readOnly; }
    // Why the connection is read-only, for the user; a write refused by the engine throws DbError
    // with this as its message.
    QString readOnlyReason() const;
    void setReadOnlyReason(const QString& reason) { m_readOnlyReason = reason; }
    // Leaves WAL mode, which cannot work on a file shared over the network. Changes the file's
    // header, so it runs only on a file known to be ours. Throws Refusal.
    void useSharedJournal();
    QSqlDatabase& qt() { return m_db; }
    sqlite3* handle() const;

    // Runs a statement that returns no rows.
    void exec(const QString& sql, const QVariantList& binds = {});
    // Runs a statement and returns it positioned before its first row (forward only).
    QSqlQuery query(const QString& sql, const QVariantList& binds = {});
    // The first column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    // Number of rows changed by the last statement of this connection.
    qint64 changes() const;
    // The key of the row the last INSERT of this connection stored.
    qint64 lastInsertKey() const;

    bool tableExists(const QString& table);
    QStringList columns(const QString& table);

    // What kind of file a path holds, judged from its first bytes. Anything but a regular file
    // (a folder, a FIFO, a device) is NotRegular and is never opened: reading a FIFO would wait
    // for a writer forever.
    enum class FileKind { Missing, NotRegular, Unreadable, Empty, Sqlite, Jet, Other };
    static FileKind inspect(const QString& path);

private:
    Database() = default;
    QString m_name;
    QString m_path;
    bool m_readOnly = false;
    QString m_readOnlyReason;
    QSqlDatabase m_db;
    [[noreturn]] void fail(const QSqlQuery& q, const QString& sql) const;
};

// A transaction named after its operation. BEGIN IMMEDIATE takes the write lock at once, so
// a second workstation waits (busy timeout) instead of failing half-way. Rolls back unless
// committed.
class Transaction {
public:
    Transaction(Database& db, const QString& operation);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    QString m_operation;
    bool m_open = false;
};

// A savepoint inside a transaction, for one row of a bulk run: a failing row is rolled back
// alone and the run goes on.
class Savepoint {
public:
    explicit Savepoint(Database& db);
    ~Savepoint();
    void release();

private:
    Database& m_db;
    QString m_name;
    bool m_open = false;
};
