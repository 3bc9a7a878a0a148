#pragma once

struct sqlite3;

#include <QtGlobal>

#include <unordered_map>

// Gives every connection the functions the program's statements use:
// - SQLite folds letter case for ASCII only: a LIKE and a collation "UNOCASE" that fold every
//   letter, Cyrillic included, so "иван" finds "Иванов"; and ulower(x);
// - money_units(a, b, …): the sum of the amounts in ten-thousandths, each read as Money::fromDb
//   reads it (integers exactly, reals rounded to four decimals, text with a comma or a point,
//   null as 0), so that sums formed by the engine are exact integers; money_units_tallied(…)
//   also counts the nulls it meets in moneyNullsTallied();
// - recomputed_balance(n): the new balance of client n from the map a run over all clients
//   hands over with setRecomputedBalances, null for a client not in it.
void registerSqliteFunctions(sqlite3* handle);

// Per thread: a connection belongs to one thread.
qint64& moneyNullsTallied();
void setRecomputedBalances(const std::unordered_map<qint64, double>* balances);
