#pragma once

class Database;

// The payment-document counter of a year: the next number a document of that year gets, kept in
// the parameter table under the year itself ("2012"). It only grows.
namespace DocumentCounter {
// The next number of the year; 1 while the year has none.
int next(Database& db, int year);
// Stores the next number of the year as it stands (the settings window, `docnumber --set`).
// Throws DbError.
void set(Database& db, int year, int next);
// After a document numbered `used` was issued: the counter becomes used + 1 unless it is already
// beyond. Call inside the caller's write transaction. Throws DbError.
void advancePast(Database& db, int year, int used);
} // namespace DocumentCounter
