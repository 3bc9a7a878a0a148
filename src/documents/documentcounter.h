#pragma once

class Database;
class DatabaseSession;

// The payment-document counter of a year: the next number a document of that year gets, kept in
// the parameter table under the year itself ("2012"). It only grows.
namespace DocumentCounter {
// The next number of the year; 1 while the year has none.
int next(Database& db, int year);
// Stores the next number of the year as it stands. Throws DbError.
void set(Database& db, int year, int next);
// After a document numbered `used` was issued: the counter becomes used + 1 unless it is already
// beyond. Call inside the caller's write transaction. Throws DbError.
void advancePast(Database& db, int year, int used);
// What a person sets as the next number (the settings window, `docnumber --set`): stored in one
// write transaction; a number below 1 stores 1, so an emptied field never hands out number 0.
// Throws Refusal in a copy opened for viewing, DbError when the write fails.
void setTyped(DatabaseSession& session, int year, int next);
} // namespace DocumentCounter
