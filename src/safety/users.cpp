/*
 * Reads and writes the Polnom users table and checks log-ins against it. Passwords are stored as
 * libsodium argon2 strings and an empty password as NULL; the plain text of older databases is
 * still accepted and rewritten as a hash after a successful log-in. Failed log-ins are counted
 * twice: in a mutex-guarded map of this process, and in a LoginFailures table that other processes
 * can read, and the wait before a check grows from the third failure on. Administrator changes go
 * through administeredRow, then writeUser or updateRow, which run in one transaction, turn DbError
 * into Refusal and keep every right on the administrator's row. When Polnom is missing, every
 * right is granted.
 */
#include "safety/users.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

#include <QHash>
#include <QMutex>
#include <QThread>

#include <sodium.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>

namespace {

// The nine rights in the order readRows maps its query columns onto them, starting at value index
// 3. setRights and forceAdministratorRights write exactly these columns.
constexpr std::array<Right, 9> AllRights{
    Right::EnterPayments, Right::EditOwnPayments, Right::EditOthersPayments,
    Right::EditCharges,   Right::EditClients,     Right::Statistics,
    Right::EditPeriods,   Right::EditRequests,    Right::EditExpenses};

// The column is "zu" followed by the enum's integer value, so a right whose value is 5 is read
// from and written to zu5.
QString columnOf(Right r) {
    return QStringLiteral("zu%1").arg(int(r));
}

// A row of Polnom as read. The password stays inside this file.
struct StoredRow {
    QString login;
    QString password; // hash, plain text of an older version, or empty
    UserRights rights;
    bool dontAsk = false; // zu7
};

// Yes/no columns of older databases may hold -1 or the words true/false.
bool isYes(const QVariant& v) {
    // NULL is no. A string is yes for "true" or "yes" after trimming and lowering, otherwise only
    // if it parses as a nonzero number, so "-1" is yes and "false", "0" and "abc" are no. Any
    // other type is yes when it converts to a nonzero number.
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("yes"))
            return true;
        bool number = false;
        const double d = s.toDouble(&number);
        return number && d != 0;
    }
    return v.toDouble() != 0;
}

QString readFailure(const QString& driverText) {
    return QStringLiteral("Не удалось прочитать список пользователей (таблица Polnom): ") +
           driverText;
}

QString writeFailure(const QString& login, const QString& driverText) {
    return QStringLiteral("Не удалось сохранить пользователя \"") + login + QStringLiteral("\": ") +
           driverText;
}

// Only the absence of the table grants every right; any doubt about it refuses.
bool polnomExists(Database& db) {
    // The table name is matched regardless of letter case. A failing query throws Refusal instead
    // of returning false, so a read error is never taken for "no table", which would grant every
    // right.
    try {
        return db
                   .scalar(QStringLiteral(
                       "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='Polnom' "
                       "COLLATE NOCASE"))
                   .toInt() > 0;
    } catch (const DbError& e) {
        throw Refusal(readFailure(e.driverText()));
    }
}

// Selects login, Password and zu7 first, then the right columns in AllRights order, so right i is
// read from column 3 + i. lastError is checked after the loop because next() also returns false
// when reading fails part way through.
QList<StoredRow> readRows(Database& db) {
    QList<StoredRow> rows;
    try {
        QString sql = QStringLiteral("SELECT login, Password, zu7");
        for (Right r : AllRights)
            sql += QStringLiteral(", ") + columnOf(r);
        QSqlQuery q = db.query(sql + QStringLiteral(" FROM Polnom"));
        while (q.next()) {
            StoredRow row;
            row.login = q.value(0).toString();
            row.password = q.value(1).toString();
            row.dontAsk = isYes(q.value(2));
            for (int i = 0; i < int(AllRights.size()); ++i)
                row.rights.set(AllRights[std::size_t(i)], isYes(q.value(3 + i)));
            rows.append(row);
        }
        if (q.lastError().isValid())
            throw DbError(q.lastError().text(), sql);
    } catch (const DbError& e) {
        throw Refusal(readFailure(e.driverText()));
    }
    return rows;
}

bool sameLogin(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The exact spelling wins over a row that differs only in letter case.
std::optional<StoredRow> findRow(const QList<StoredRow>& rows, const QString& name) {
    for (const StoredRow& r : rows)
        if (r.login == name)
            return r;
    for (const StoredRow& r : rows)
        if (sameLogin(r.login, name))
            return r;
    return std::nullopt;
}

bool alphabetical(const QString& a, const QString& b) {
    // Letter case is ignored first, then an exact comparison breaks the tie, so "Ivan" sorts
    // before "ivan" and the order stays stable.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// --- password hashes ------------------------------------------------------------------------

void ensureSodium() {
    // sodium_init runs once per process, on the first call. If it failed, every later call throws
    // again without retrying.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw TarvenaError(QStringLiteral("Не удалось подготовить библиотеку шифрования паролей."));
}

bool isHash(const QString& stored) {
    // The prefix of libsodium's encoded argon2 strings. Any other non-empty value is handled as
    // plain text.
    return stored.startsWith(QLatin1String("$argon2"));
}

// crypto_pwhash_str returns a self-contained string that holds the salt and the limits, so
// verifyHash needs nothing else. The UTF-8 copy of the password is wiped before the result is
// checked.
QString hashOf(const QString& password) {
    ensureSodium();
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc =
        crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    if (rc != 0)
        throw Refusal(QStringLiteral("Недостаточно памяти, чтобы зашифровать пароль."));
    return QString::fromLatin1(out);
}

// The limits are read back from the stored string. A malformed string fails verification and does
// not throw.
bool verifyHash(const QString& stored, const QString& password) {
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    QByteArray utf8 = password.toUtf8();
    const bool ok =
        crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    return ok;
}

// NULL for an empty password, so that "no password" reads the same in every version.
QVariant storedFormOf(const QString& password) {
    // A null QVariant of string type, which binds as SQL NULL.
    return password.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                              : QVariant(hashOf(password));
}

// --- repeated failures ------------------------------------------------------------------------

struct Failures {
    // Guards counts and sleeper. counts is keyed by case-folded name, and the default sleeper
    // blocks the calling thread.
    QMutex mutex;
    QHash<QString, int> counts;
    Users::Sleeper sleeper = [](int ms) { QThread::msleep(ulong(ms)); };
};

Failures& failures() {
    static Failures f;
    return f;
}

QString failureKey(const QString& name) {
    // Folding the case makes "Ivan" and "IVAN" share one failure count.
    return name.toCaseFolded();
}

// The failures are also kept in the database, so that a new process (each run of tarvena-cli,
// a restarted program, another workstation) sees the earlier ones: one row per login name
// (letter case folded) with the count and the time of the latest failure. The table is made at
// the first failure, so databases of every version get it.
const QString FailureTable = QStringLiteral("LoginFailures");

struct StoredFailures {
    int count = 0;
    QDateTime last;
};

// A missing table or any read error gives a count of 0 and an invalid time. A stored time that
// does not parse in Schema::DateTimeFormat also stays invalid, and logIn then ignores the stored
// count.
StoredFailures storedFailures(Database& db, const QString& key) {
    StoredFailures f;
    try {
        if (!db.tableExists(FailureTable))
            return f;
        QSqlQuery q = db.query(QStringLiteral("SELECT failures, lastFailure FROM ") + FailureTable +
                                   QStringLiteral(" WHERE login = ?"),
                               {key});
        if (q.next()) {
            f.count = q.value(0).toInt();
            f.last = QDateTime::fromString(q.value(1).toString(), Schema::DateTimeFormat);
        }
    } catch (const DbError&) {
        // Unreadable: the count of this process still applies.
    }
    return f;
}

void storeFailure(DatabaseSession& session, const QString& key) {
    // A read-only session records the failure only in this process's count.
    if (session.isReadOnly())
        return;
    Database& db = session.db();
    try {
        // Creating the table, reading the count and writing the new value happen in one
        // transaction, committed only after the row is written.
        Transaction tx(db, QStringLiteral("LoginFailure"));
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + FailureTable +
                QStringLiteral(" (login TEXT PRIMARY KEY, failures INTEGER NOT NULL, lastFailure DATETIME)"));
        const QString at = session.clock().now().toString(Schema::DateTimeFormat);
        const QVariant count =
            db.scalar(QStringLiteral("SELECT failures FROM ") + FailureTable + QStringLiteral(" WHERE login = ?"), {key});
        // No value means this login has no row yet, so one is inserted with count 1. Otherwise the
        // count goes up by one, for example 2 to 3, stamped with the session clock's time.
        if (count.isValid())
            db.exec(QStringLiteral("UPDATE ") + FailureTable +
                        QStringLiteral(" SET failures = ?, lastFailure = ? WHERE login = ?"),
                    {count.toInt() + 1, at, key});
        else
            db.exec(QStringLiteral("INSERT INTO ") + FailureTable +
                        QStringLiteral(" (login, failures, lastFailure) VALUES (?, 1, ?)"),
                    {key, at});
        tx.commit();
    } catch (const DbError&) {
        // A failure that cannot be stored is still counted by this process.
    }
}

void clearStoredFailures(DatabaseSession& session, const QString& key) {
    if (session.isReadOnly())
        return;
    Database& db = session.db();
    try {
        // The table may not exist yet, because it is created only at the first failure.
        if (db.tableExists(FailureTable))
            db.exec(QStringLiteral("DELETE FROM ") + FailureTable + QStringLiteral(" WHERE login = ?"), {key});
    } catch (const DbError&) {
        // The next successful log-in tries again.
    }
}

// No wait for 0 to 2 failures; 3 gives 500 ms, 4 gives 1000 ms, 6 gives 4000 ms, and 7 or more are
// capped at 8000 ms.
int delayFor(int failedSoFar) {
    if (failedSoFar < 3)
        return 0;
    const int doublings = std::min(failedSoFar - 3, 4);
    return 500 << doublings; // 0.5, 1, 2, 4, 8 s
}

void countFailure(const QString& name) {
    // Keyed by the folded name, under the mutex, since logIn can run on several threads.
    QMutexLocker lock(&failures().mutex);
    ++failures().counts[failureKey(name)];
}

void clearFailures(const QString& name) {
    QMutexLocker lock(&failures().mutex);
    failures().counts.remove(failureKey(name));
}

// --- writing ------------------------------------------------------------------------------------

void markChanged(DatabaseSession& session) {
    session.flags().dataChanged = true;
}

// Sets zu11, zu12 and every right column to 1 on the administrator's row. When that row is
// missing, no row is changed.
void forceAdministratorRights(Database& db) {
    QString sql = QStringLiteral("UPDATE Polnom SET zu11=1, zu12=1");
    for (Right r : AllRights)
        sql += QStringLiteral(", ") + columnOf(r) + QStringLiteral("=1");
    db.exec(sql + QStringLiteral(" WHERE login=?"), {Users::Administrator});
}

// The row a change is meant for; Refusal when there is none.
StoredRow existingRow(Database& db, const QString& name) {
    if (!polnomExists(db))
        throw Refusal(QStringLiteral("В базе нет таблицы пользователей Polnom."));
    const std::optional<StoredRow> row = findRow(readRows(db), name);
    if (!row)
        throw Refusal(QStringLiteral("Пользователь \"") + name + QStringLiteral("\" не найден."));
    return *row;
}

// The row of a user the administrator is about to change; Refusal for anybody else.
StoredRow administeredRow(DatabaseSession& session, const QString& name) {
    // The administrator check comes before the table is read, so other users learn nothing about
    // which names exist.
    Rights::requireAdministrator(session, Critical::Silent);
    return existingRow(session.db(), name);
}

// Exact comparison: a row that differs from Users::Administrator only in letter case is not
// treated as the administrator.
bool isAdministratorRow(const StoredRow& row) {
    return row.login == Users::Administrator;
}

// Changes Polnom in one transaction; a database failure reaches the user as a refusal that names
// the user being written.
void writeUser(Database& db, const QString& operation, const QString& login,
               const std::function<void()>& write) {
    // A DbError from beginning, writing or committing becomes a Refusal that names the login being
    // written.
    try {
        Transaction tx(db, operation);
        write();
        tx.commit();
    } catch (const DbError& e) {
        throw Refusal(writeFailure(login, e.driverText()));
    }
}

// Changes an existing user's row; the administrator's row keeps every right whatever was written.
void updateRow(Database& db, const QString& operation, const StoredRow& row, const QString& sql,
               const QVariantList& binds) {
    // The rights are forced inside the same transaction, so the administrator's row is never
    // committed with a right cleared.
    writeUser(db, operation, row.login, [&] {
        db.exec(sql, binds);
        if (isAdministratorRow(row))
            forceAdministratorRights(db);
    });
}

} // namespace

namespace Users {

// No table: false. Administrator's row present: ask unless its zu7 says not to. No administrator's
// row: ask only when the table has rows.
bool askPasswordAtStart(DatabaseSession& session) {
    OperationScope op(QStringLiteral("askPasswordAtStart"));
    if (!polnomExists(session.db()))
        return false;
    const QList<StoredRow> rows = readRows(session.db());
    for (const StoredRow& r : rows)
        if (isAdministratorRow(r))
            return !r.dontAsk;
    // Without the administrator's row nothing says "do not ask"; an empty table has nobody to ask
    // for.
    return !rows.isEmpty();
}

void setAskPasswordAtStart(DatabaseSession& session, bool ask) {
    OperationScope op(QStringLiteral("setAskPasswordAtStart"),
                      ask ? QStringLiteral("1") : QStringLiteral("0"));
    Rights::requireAdministrator(session, Critical::Silent);
    Database& db = session.db();
    if (!polnomExists(db))
        throw Refusal(QStringLiteral("В базе нет таблицы пользователей Polnom."));
    // Updates the administrator's row, or creates it when missing, with zu7 = 0 to ask and 1 not
    // to ask. The rights are forced afterwards in the same transaction.
    writeUser(db, QStringLiteral("setAskPasswordAtStart"), Administrator, [&] {
        const bool present =
            db.scalar(QStringLiteral("SELECT count(*) FROM Polnom WHERE login=?"), {Administrator})
                .toInt() > 0;
        if (present)
            db.exec(QStringLiteral("UPDATE Polnom SET zu7=? WHERE login=?"),
                    {ask ? 0 : 1, Administrator});
        else
            db.exec(QStringLiteral("INSERT INTO Polnom (login, zu7) VALUES (?, ?)"),
                    {Administrator, ask ? 0 : 1});
        forceAdministratorRights(db);
    });
    markChanged(session);
}

QStringList logins(Database& db) {
    OperationScope op(QStringLiteral("Users::logins"));
    QStringList names;
    // A database without Polnom has no logins, so the list is empty.
    if (!polnomExists(db))
        return names;
    for (const StoredRow& r : readRows(db))
        names << r.login;
    std::sort(names.begin(), names.end(), alphabetical);
    return names;
}

QList<UserRow> list(DatabaseSession& session) {
    OperationScope op(QStringLiteral("Users::list"));
    QList<UserRow> result;
    if (!polnomExists(session.db()))
        return result;
    for (const StoredRow& r : readRows(session.db()))
        result.append(UserRow{r.login, r.rights, !r.password.isEmpty()});
    std::sort(result.begin(), result.end(),
              [](const UserRow& a, const UserRow& b) { return alphabetical(a.login, b.login); });
    return result;
}

LogIn logIn(DatabaseSession& session, const QString& name, const QString& password,
            SessionLine line) {
    OperationScope op(QStringLiteral("logIn"), name);
    Database& db = session.db();
    // Without Polnom no check is made: there is no wait, the login is empty and every right is
    // granted.
    if (!polnomExists(db)) {
        session.setLogin(QString(), UserRights::all());
        return LogIn{QString(), UserRights::all()};
    }

    // The wait counts from the latest failure, whichever process made it.
    const StoredFailures stored = storedFailures(db, failureKey(name));
    // The wait is the larger of this process's delay and what remains of the stored one. For
    // example, 5 stored failures give 2000 ms; if the last was 1500 ms ago, 500 ms are left. A
    // clock that went back clamps the elapsed time to 0, so the full 2000 ms apply.
    int delay = pendingDelayMs(name);
    if (const int storedDelay = delayFor(stored.count); storedDelay > delay && stored.last.isValid()) {
        const qint64 since = std::max<qint64>(0, stored.last.msecsTo(session.clock().now()));
        delay = std::max(delay, int(storedDelay - std::min<qint64>(since, storedDelay)));
    }
    if (delay > 0) {
        // The sleeper is copied under the lock and called outside it, so other threads can count
        // failures during the wait.
        Sleeper sleeper;
        {
            QMutexLocker lock(&failures().mutex);
            sleeper = failures().sleeper;
        }
        if (sleeper)
            sleeper(delay);
    }

    // Rows are read after the wait, so a change made meanwhile is seen.
    const std::optional<StoredRow> row = findRow(readRows(db), name);
    // An unknown login is counted against the name as typed, in memory and in the table, and is
    // written to the journal.
    if (!row) {
        countFailure(name);
        storeFailure(session, failureKey(name));
        Journal::write(session, QStringLiteral("Неправильно набран логин ") + name);
        throw Refusal(QStringLiteral("Неправильно набран логин."));
    }

    bool matches = false;
    bool upgrade = false;
    // An empty stored password matches only an empty password, a hash is verified by libsodium,
    // and plain text must match exactly and is then marked for rewriting.
    if (row->password.isEmpty())
        matches = password.isEmpty();
    else if (isHash(row->password))
        matches = verifyHash(row->password, password);
    else
        upgrade = matches = row->password == password; // plain text of an older version
    if (!matches) {
        countFailure(name);
        storeFailure(session, failureKey(name));
        Journal::write(session,
                       QStringLiteral("Неправильно набран пароль пользователя ") + row->login);
        throw Refusal(QStringLiteral("Неправильно набран пароль."));
    }
    // Success clears the failures for this name in both places.
    clearFailures(name);
    clearStoredFailures(session, failureKey(name));

    // The WHERE clause includes the old plain text, so a password changed in the meantime is not
    // overwritten. A failure leaves the plain text in place.
    if (upgrade && !session.isReadOnly()) {
        try {
            // Only if nobody changed the row meanwhile.
            db.exec(QStringLiteral("UPDATE Polnom SET Password=? WHERE login=? AND Password=?"),
                    {hashOf(password), row->login, row->password});
        } catch (const TarvenaError&) {
            // The plain password still works; the next log-in tries again.
        }
    }

    // The administrator gets every right whatever its columns hold.
    const UserRights rights = isAdministratorRow(*row) ? UserRights::all() : row->rights;
    session.setLogin(row->login, rights);
    // Only a Write session line records the start of a session in the journal.
    if (line == SessionLine::Write)
        Journal::write(session, QStringLiteral("Начал сеанс"));
    return LogIn{row->login, rights};
}

void logInWithoutPassword(DatabaseSession& session, SessionLine line) {
    OperationScope op(QStringLiteral("logInWithoutPassword"));
    // An empty login with every right. The journal line carries the session's login number instead
    // of a name.
    session.setLogin(QString(), UserRights::all());
    if (line == SessionLine::Write)
        Journal::write(session, QStringLiteral("Начал сеанс индентификатор ") +
                                QString::number(session.loginNumber()));
}

bool addUser(DatabaseSession& session, const QString& name, const QString& password) {
    OperationScope op(QStringLiteral("addUser"), name);
    Rights::requireAdministrator(session, Critical::Silent);
    // An empty name or any spelling of the administrator's name returns false without a message.
    // "@", a name longer than MaxLoginLength, an empty password or a missing table throw Refusal.
    if (name.isEmpty() || sameLogin(name, Administrator))
        return false;
    if (name == QLatin1String("@"))
        throw Refusal(
            QStringLiteral("Имя \"@\" занято программой, выберите другое имя пользователя."));
    if (name.size() > MaxLoginLength)
        throw Refusal(QStringLiteral("Имя пользователя не может быть длиннее %1 знаков.")
                          .arg(MaxLoginLength));
    if (password.isEmpty())
        throw Refusal(QStringLiteral("Пароль пользователя не может быть пустым в момент добавления "
                                     "нового пользователя, Вы его "
                                     "можете изменить на пустой после заведения прямо в таблице."));
    Database& db = session.db();
    if (!polnomExists(db))
        throw Refusal(QStringLiteral("В базе нет таблицы пользователей Polnom."));
    // Hashing happens outside the transaction, so the database is not held while the argon2 limits
    // are worked through.
    const QString stored = hashOf(password); // before the write lock: hashing takes a while
    writeUser(db, QStringLiteral("addUser"), name, [&] {
        // The duplicate check runs inside the transaction and ignores letter case; the message
        // gives the spelling already stored. The new row gets 1 in zu1 to zu9 and 0 in zu10 to
        // zu12.
        if (const std::optional<StoredRow> taken = findRow(readRows(db), name))
            throw Refusal(QStringLiteral("Пользователь с именем \"") + taken->login +
                          QStringLiteral("\" уже есть."));
        db.exec(QStringLiteral("INSERT INTO Polnom (login, Password, zu1, zu2, zu3, zu4, zu5, zu6, "
                               "zu7, zu8, zu9, zu10, zu11, "
                               "zu12) VALUES (?, ?, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0)"),
                {name, stored});
    });
    markChanged(session);
    return true;
}

void deleteUser(DatabaseSession& session, const QString& name) {
    OperationScope op(QStringLiteral("deleteUser"), name);
    const StoredRow row = administeredRow(session, name);
    Database& db = session.db();
    // The administrator's row can never be deleted.
    if (isAdministratorRow(row))
        throw Refusal(QStringLiteral(
            "Вы не можете удалить пользователя \"Администратор\", если вы не хотите, что бы "
            "программа "
            "запрашивала пароль при запуске, уберите галочку \"Запрашивать пароль при входе\"."));
    try {
        // Deletes by the stored spelling, not by the name as typed, so exactly the row that was
        // found is removed.
        db.exec(QStringLiteral("DELETE FROM Polnom WHERE login=?"), {row.login});
    } catch (const DbError& e) {
        throw Refusal(writeFailure(row.login, e.driverText()));
    }
    markChanged(session);
}

void setPassword(DatabaseSession& session, const QString& name, const QString& password) {
    OperationScope op(QStringLiteral("setPassword"), name);
    const StoredRow row = administeredRow(session, name);
    Database& db = session.db();
    // An empty password is stored as NULL, which removes the password.
    const QVariant stored = storedFormOf(password);
    updateRow(db, QStringLiteral("setPassword"), row,
              QStringLiteral("UPDATE Polnom SET Password=? WHERE login=?"), {stored, row.login});
    // A new password clears the failure counts for this login, so the next log-in does not wait.
    clearFailures(row.login);
    clearStoredFailures(session, failureKey(row.login));
    markChanged(session);
}

void setRights(DatabaseSession& session, const QString& name, const UserRights& rights) {
    OperationScope op(QStringLiteral("setRights"), name);
    const StoredRow row = administeredRow(session, name);
    Database& db = session.db();
    QStringList assignments;
    QVariantList binds;
    // One assignment and one bound value (1 or 0) per right, in the same order; the login is bound
    // last for the WHERE clause.
    for (Right r : AllRights) {
        assignments << columnOf(r) + QStringLiteral("=?");
        binds << (rights.has(r) ? 1 : 0);
    }
    binds << row.login;
    updateRow(db, QStringLiteral("setRights"), row,
              QStringLiteral("UPDATE Polnom SET ") + assignments.join(QStringLiteral(", ")) +
                  QStringLiteral(" WHERE login=?"),
              binds);
    markChanged(session);
}

// Installs the new sleeper and returns the previous one. An empty sleeper makes logIn skip the
// wait, because it is checked before being called.
Sleeper setSleeper(Sleeper sleeper) {
    QMutexLocker lock(&failures().mutex);
    std::swap(failures().sleeper, sleeper);
    return sleeper;
}

// Uses only this process's count; logIn adds what remains of the stored delay on top of it.
int pendingDelayMs(const QString& name) {
    QMutexLocker lock(&failures().mutex);
    return delayFor(failures().counts.value(failureKey(name)));
}

// Clears only the counts held in memory; the rows in LoginFailures stay.
void forgetFailures() {
    QMutexLocker lock(&failures().mutex);
    failures().counts.clear();
}

} // namespace Users
