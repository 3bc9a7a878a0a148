#pragma once

struct sqlite3;

// SQLite folds letter case for ASCII only. These give the connection a LIKE and a collation
// "UNOCASE" that fold every letter, Cyrillic included, so "иван" finds "Иванов"; and ulower(x).
void registerSqliteFunctions(sqlite3* handle);
