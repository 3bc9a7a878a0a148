#pragma once

#include "store/statement.h"

#include <QDate>

class Database;

// The connected flag `pod` of clients: a client is connected on a day unless a disconnection
// period is in force that day (Date_otk <= day < Date_pod) or the contract ended before it
// (datakondog < day).
namespace ConnectedFlag {
// The flag the rule gives for one client on the day. Throws DbError.
bool compute(Database& db, int client, const QDate& day);
// Stores the flag the rule gives for one client and returns it. Runs inside the caller's
// transaction when there is one. Throws DbError.
bool update(Database& db, int client, const QDate& day);
// The same for one client after another, with the statements prepared once (a bulk run).
class Updater {
public:
    explicit Updater(Database& db);
    bool compute(int client, const QDate& day);
    bool update(int client, const QDate& day);
    // Stores a flag the caller knows.
    void store(int client, bool connected);

private:
    Statement m_compute;
    Statement m_store;
};
// The flag of every client, in a transaction of its own (the caller must not hold one).
// Throws DbError.
void updateAll(Database& db, const QDate& day);
} // namespace ConnectedFlag
