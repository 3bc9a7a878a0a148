#pragma once

#include "common/money.h"

#include <QDate>
#include <QString>
#include <QVariant>

struct sqlite3_stmt;
class Database;

// A prepared statement read straight from the engine, for the places where many rows are read
// at once (the client list, large runs). Values are bound like Database::query binds them;
// every failure throws DbError.
class Statement {
public:
    Statement(Database& db, const QString& sql, const QVariantList& binds = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Moves to the next row; false at the end.
    bool next();
    // Makes the statement ready to run again with other values, so that a run storing many rows
    // prepares its statement once.
    void rebind(const QVariantList& binds);
    // Runs a statement that returns no rows (or skips the rows it returns).
    void run();
    // Lets go of the rows not read yet: a statement kept half-read holds its read of the file.
    void reset();

    bool isNull(int column) const;
    int toInt(int column) const;
    qint64 toInt64(int column) const;
    double toDouble(int column) const;
    QString toString(int column) const;
    // A date stored as "yyyy-MM-dd" (a time after it is ignored); invalid when null or malformed.
    QDate toDate(int column) const;
    QVariant value(int column) const;
    // An amount in roubles, rounded to four decimals; null is 0.
    Money toMoney(int column) const;

private:
    void bind(int index, const QVariant& value);
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;
    Database& m_db;
};
