#pragma once

class DatabaseSession;

// The number the next payment document of a year will carry: the database parameter named by
// the year (nastr, param "2012", intznach). Every desk reads and advances the same row.
namespace DocumentCounter {
// 0 when the year has none yet.
int next(DatabaseSession& session, int year);
// Stores the next number of the year in one write transaction (the row is inserted when the
// year has none). A number below 1 stores 1: an empty field must not hand out number 0.
// Throws Refusal in a copy opened for viewing, DbError when the write fails.
void setNext(DatabaseSession& session, int year, int number);
} // namespace DocumentCounter
