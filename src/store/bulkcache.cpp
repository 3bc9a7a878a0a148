#include "store/bulkcache.h"

#include "common/errors.h"
#include "store/database.h"

BulkCache::BulkCache(Database& db, int megabytes)
    : m_db(db)
{
    m_previous = db.scalar(QStringLiteral("PRAGMA cache_size")).toLongLong();
    // A negative size is in kibibytes.
    db.exec(QStringLiteral("PRAGMA cache_size=%1").arg(-qlonglong(megabytes) * 1024));
}

BulkCache::~BulkCache()
{
    try {
        m_db.exec(QStringLiteral("PRAGMA cache_size=%1").arg(m_previous));
    } catch (const DbError&) {
        // The size only matters for speed; a connection that cannot take it back keeps the large one.
    }
}
