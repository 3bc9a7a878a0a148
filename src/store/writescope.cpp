/*
 * Chooses a savepoint when the connection already holds a transaction, and a transaction of its
 * own otherwise; commit() ends whichever of the two was opened.
 */
#include "store/writescope.h"

#include <sqlite3.h>

WriteScope::WriteScope(Database& db, const QString& operation)
{
    if (nested(db))
        m_savepoint.emplace(db);
    else
        m_transaction.emplace(db, operation);
}

void WriteScope::commit()
{
    if (m_savepoint)
        m_savepoint->release();
    else
        m_transaction->commit();
}

bool WriteScope::nested(Database& db)
{
    return db.handle() && sqlite3_get_autocommit(db.handle()) == 0;
}
