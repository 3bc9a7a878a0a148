#pragma once

class Database;

// A run over every client (charging a month, penalties) touches far more pages in its one
// transaction than the connection's usual page cache holds, and every page spilled from the cache
// before the commit costs a sync of the rollback journal: several times the run's own work. The
// scope gives the connection a large cache and gives the old size back when it ends.
class BulkCache {
public:
    explicit BulkCache(Database& db, int megabytes = 256);
    ~BulkCache();
    BulkCache(const BulkCache&) = delete;
    BulkCache& operator=(const BulkCache&) = delete;

private:
    Database& m_db;
    long long m_previous = 0;
};
