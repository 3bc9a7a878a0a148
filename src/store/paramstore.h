#pragma once

#include <QString>

class Database;

// Settings kept in the database table nastr: one row per name, a text or an integer value.
// Without a database every read gives the empty value and every write gives false.
class ParamStore {
public:
    explicit ParamStore(Database* db) : m_db(db) {}

    QString readString(const QString& name) const; // "" when there is no such row
    int readInt(const QString& name) const;        // 0 when there is no such row
    // Inserts the row when none exists, else changes it; one row per name even when two
    // workstations write the same name at the same moment. Throws DbError on a failing write.
    bool writeString(const QString& name, const QString& value);
    bool writeInt(const QString& name, int value);

private:
    Database* m_db;
};
