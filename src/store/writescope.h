#pragma once

#include "store/database.h"

#include <optional>

// The write of one operation: a transaction of its own, or a savepoint inside the transaction the
// caller already holds (the schema upgrade, a bulk run that keeps all its rows in one), so that an
// operation can run alone or as one step of a larger one. Rolls back unless committed.
class WriteScope {
public:
    WriteScope(Database& db, const QString& operation);
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    void commit();

    // Whether the connection is inside a transaction (a WriteScope then is a savepoint).
    static bool nested(Database& db);

private:
    std::optional<Transaction> m_transaction;
    std::optional<Savepoint> m_savepoint;
};
