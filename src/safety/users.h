#pragma once

#include "safety/rights.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class Database;
class DatabaseSession;

// The users of a database (table Polnom): their passwords, their rights and the log-in.
//
// Passwords are kept as Argon2id hashes (libsodium's crypto_pwhash_str format, "$argon2id$…").
// An empty password is kept as NULL. Databases of older versions hold plain text; such a
// password is accepted when it matches exactly and is replaced by its hash at that log-in.
// Nothing here ever hands a stored password or hash to the caller.
//
// Login names are compared without regard to letter case (Cyrillic included); the spelling
// stored in the table becomes the current user.
//
// Every routine throws Refusal with a message for the user when Polnom exists but cannot be
// read or written: a failure never grants rights.
namespace Users {

inline const QString Administrator = QStringLiteral("Администратор");
constexpr int MaxLoginLength = 15;

struct UserRow {
    QString login;
    UserRights rights; // as stored (the administrator's row as stored, too)
    bool hasPassword = false;
};

// False when the table Polnom does not exist or the administrator's row says not to ask (zu7).
bool askPasswordAtStart(DatabaseSession& session);
// Writes the administrator's zu7 (the inverse of `ask`); creates the administrator's row when it
// is missing. Administrator only.
void setAskPasswordAtStart(DatabaseSession& session, bool ask);

// Every login, in alphabetical order (letter case ignored); empty when Polnom does not exist.
QStringList logins(Database& db);
QList<UserRow> list(DatabaseSession& session);

struct LogIn {
    QString user; // the stored spelling; empty when the database has no table of users
    UserRights rights;
};

// Checks the name and the password and makes that user the session's current user; the
// administrator gets every right. Writes the journal line of the outcome. Throws Refusal with
// "Неправильно набран логин." or "Неправильно набран пароль." on a mismatch. When the database
// has no table of users, the user becomes empty with every right.
//
// After three consecutive failures for one name each further attempt for it first waits: 0.5 s,
// doubling up to 8 s, counted from the latest failure; a successful log-in clears the count.
// The count is kept in the database (table LoginFailures, made at the first failure), so the
// failures of earlier processes and other workstations count too.
//
// A run that only reads (a report from a script) leaves no session lines: SessionLine::Omit.
enum class SessionLine { Write, Omit };
LogIn logIn(DatabaseSession& session, const QString& name, const QString& password,
            SessionLine line = SessionLine::Write);
// The opening when no password is asked: empty user, every right, and the journal line
// "Начал сеанс индентификатор " + the login number.
void logInWithoutPassword(DatabaseSession& session, SessionLine line = SessionLine::Write);

// The following change Polnom, are reserved to the administrator (Refusal with the critical
// message otherwise) and set the session's data-changed mark.
//
// Adds a user with the rights zu1…zu9. Returns false (and does nothing) for an empty name or the
// administrator's name. Throws Refusal for an empty password, a name already taken (letter case
// ignored), a name longer than 15 characters or the name "@".
bool addUser(DatabaseSession& session, const QString& name, const QString& password);
// Throws Refusal for the administrator's row and for an unknown name.
void deleteUser(DatabaseSession& session, const QString& name);
// An empty password clears it.
void setPassword(DatabaseSession& session, const QString& name, const QString& password);
// Stores exactly these rights; the administrator's row always keeps every right.
void setRights(DatabaseSession& session, const QString& name, const UserRights& rights);

// The waiting before a log-in attempt after repeated failures. Tests put a recorder here.
using Sleeper = std::function<void(int milliseconds)>;
// Returns the one it replaces.
Sleeper setSleeper(Sleeper sleeper);
// How long the next attempt for this name will wait, in milliseconds.
int pendingDelayMs(const QString& name);
// Forgets every failure count of this process.
void forgetFailures();

} // namespace Users
