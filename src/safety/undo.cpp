#include "safety/undo.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include <filesystem>
#include <system_error>
#include <thread>

#include <sqlite3.h>

namespace {

const QString Section = QStringLiteral("Otkat");
// Beside "but" and "hint": when and by which copy the snapshot was taken.
const QString TimeKey = QStringLiteral("time");
const QString ComputerKey = QStringLiteral("comp");
const QString LoginKey = QStringLiteral("login");
const QString RunKey = QStringLiteral("run");
const QString UserKey = QStringLiteral("user");
// After a redo "but" stays off, so that the next opening offers nothing; until then this
// connection may undo again. The mark is a TEMP table: private to the connection, gone with it,
// and untouched when the main database is restored.
const QString UndoAgainMark = QStringLiteral("undo_again");

// A step copies this many pages (4 MB with the default page size) between progress reports.
constexpr int PagesPerStep = 1024;
// Waiting for a lock on the source file: the connection's busy handler covers the destination
// only.
constexpr int LockWaitMs = 50;
constexpr int LockWaits = 300;

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

QString sqliteText(sqlite3* h, int rc)
{
    const QString text = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
    return text.isEmpty() || text == QLatin1String("not an error") ? QString::fromUtf8(sqlite3_errstr(rc)) : text;
}

// Shows the bar for the length of one copy.
class ProgressBar {
public:
    ProgressBar(Progress& progress, const QString& text) : m_progress(progress)
    {
        m_progress.setText(text);
        m_progress.setPosition(0);
        m_progress.setBarVisible(true);
    }
    ~ProgressBar() { m_progress.setBarVisible(false); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

private:
    Progress& m_progress;
};

// Copies the main database of `from` over the main database of `to`. On failure the
// destination's write transaction is rolled back; returns the error text, empty on success.
QString copyPages(sqlite3* from, sqlite3* to, Progress& progress)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return QString::fromUtf8(sqlite3_errmsg(to));
    int rc = SQLITE_OK;
    int waits = 0;
    for (;;) {
        rc = sqlite3_backup_step(backup, PagesPerStep);
        const int total = sqlite3_backup_pagecount(backup);
        if (total > 0)
            progress.setPosition(int(100LL * (total - sqlite3_backup_remaining(backup)) / total));
        if (rc == SQLITE_OK)
            continue;
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++waits < LockWaits) {
            sqlite3_sleep(LockWaitMs);
            continue;
        }
        break;
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE && finished == SQLITE_OK)
        return {};
    return sqliteText(to, rc == SQLITE_DONE ? finished : rc);
}

void removeFile(const QString& path)
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

bool replaceFile(const QString& from, const QString& to, QString* error)
{
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()), std::filesystem::path(to.toStdU16String()), ec);
    if (ec)
        *error = QString::fromLocal8Bit(ec.message());
    return !ec;
}

// The name under which a replaced copy waits for its removal.
QString replacedName(const QString& target)
{
    const QFileInfo info(target);
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".replaced");
}

// Replacing a copy of a large database frees all its blocks at once, which takes a noticeable
// part of the copy's time. The old copy is therefore given a second name before the new one
// takes its place, so the target name always holds a whole copy, and that second name is removed
// in the background. A leftover of a process that ended first goes at the next replacement.
bool replaceCopy(const QString& part, const QString& target, QString* error)
{
    const QString replaced = replacedName(target);
    removeFile(replaced);
    const std::filesystem::path old(target.toStdU16String()), kept(replaced.toStdU16String());
    std::error_code ec;
    const bool linked = std::filesystem::exists(old, ec) && (std::filesystem::create_hard_link(old, kept, ec), !ec);
    if (!replaceFile(part, target, error)) {
        if (linked)
            removeFile(replaced);
        return false;
    }
    if (linked)
        std::thread([kept] {
            std::error_code ignored;
            std::filesystem::remove(kept, ignored);
        }).detach();
    return true;
}

void setUndoAgain(Database& db, bool on)
{
    if (on)
        db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ") + UndoAgainMark + QStringLiteral(" (x INTEGER)"));
    else
        db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.") + UndoAgainMark);
}

void requireAlone(const DatabaseSession& session)
{
    const QString refusal = session.exclusiveRefusal(ExclusiveAccess::Wording::Undo);
    if (!refusal.isEmpty())
        throw Refusal(refusal);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, откат невозможен."));
}

void requireFile(const QString& path, const QString& missing)
{
    if (!QFileInfo(path).isFile())
        throw Refusal(missing + QStringLiteral(" (нет файла ") + native(path) + QStringLiteral(")."));
}

// What the undo takes back besides the operation itself: a snapshot taken in another run of the
// program (on this computer or another), and journal lines that other runs wrote after it.
QString undoWarning(DatabaseSession& session)
{
    const IniFile ini = session.databaseIni().ini();
    QString warning;
    const QString takenBy = ini.readString(Section, ComputerKey);
    const QString takenIn = ini.readString(Section, RunKey);
    if (!takenBy.isEmpty() && takenIn != session.flags().runId)
        warning += QStringLiteral("Копия для отката сделана в другом сеансе работы (компьютер ") + takenBy
                   + QStringLiteral(", идентификатор ") + ini.readString(Section, LoginKey)
                   + QStringLiteral("): откат отменит все изменения, сделанные после нее.\n");
    const QString time = ini.readString(Section, TimeKey);
    if (time.isEmpty())
        return warning;
    QMap<QString, int> others;
    try {
        QSqlQuery q = session.db().query(QStringLiteral("SELECT dat, comp FROM wint WHERE dat > ?"), {time});
        while (q.next())
            if (!session.flags().ownJournalLines.contains(q.value(0).toString()))
                ++others[q.value(1).toString()];
    } catch (const DbError&) {
        // Without a readable journal there is nothing to tell; the undo itself does not need it.
    }
    QStringList counts;
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        counts << it.key() + QStringLiteral(" - ") + QString::number(it.value());
    if (!counts.isEmpty())
        warning += QStringLiteral("После создания копии для отката в журнал записаны действия других сеансов работы ("
                                  "компьютер - число записей): ")
                   + counts.join(QStringLiteral(", ")) + QStringLiteral(". Откат отменит и их.\n");
    return warning;
}

// Undo puts back the state of another moment for everyone: the administrator may do it, and
// so may the user whose action took the snapshot.
void requireMayUndo(DatabaseSession& session)
{
    if (Rights::isAdministrator(session.user()))
        return;
    if (session.user() == session.databaseIni().ini().readString(Section, UserKey))
        return;
    throw Refusal(QStringLiteral("Откат может выполнить только администратор или пользователь, чьё действие "
                                 "сохранено в копии для отката."));
}

// The file change counter of a database file (offset 24 of its header): every committed write
// transaction of any connection changes it.
QByteArray changeCounter(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(24))
        return {};
    return f.read(4);
}

// Refuses a copy that is not a whole database of ours, before anything is changed.
void requireWholeCopy(Database& copy, const QString& path)
{
    QString verdict;
    try {
        QSqlQuery q = copy.query(QStringLiteral("PRAGMA quick_check(1)"));
        verdict = q.next() ? q.value(0).toString() : QString();
    } catch (const DbError& e) {
        verdict = e.driverText();
    }
    if (verdict != QLatin1String("ok"))
        throw Refusal(QStringLiteral("Файл ") + native(path) + QStringLiteral(" повреждён (") + verdict
                      + QStringLiteral("); база не изменена."));
    if (!Schema::looksLikeOurs(copy))
        throw Refusal(QStringLiteral("Файл ") + native(path)
                      + QStringLiteral(" не является копией базы программы; база не изменена."));
}

// The journal lines of `current` that `restored` lacks: the audit trail survives the restore.
std::vector<JournalLine> linesMissingFrom(Database& current, Database& restored)
{
    QSet<QString> present;
    {
        QSqlQuery q = restored.query(QStringLiteral("SELECT dat FROM wint"));
        while (q.next())
            present.insert(q.value(0).toString());
    }
    std::vector<JournalLine> missing;
    QSqlQuery q = current.query(QStringLiteral("SELECT dat, user, comp, sob FROM wint ORDER BY dat"));
    while (q.next())
        if (!present.contains(q.value(0).toString()))
            missing.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    return missing;
}

// Ends a backup on every path; one that did not reach its end rolls back what it had written.
class BackupGuard {
public:
    explicit BackupGuard(sqlite3_backup* backup) : m_backup(backup) {}
    ~BackupGuard() { finish(); }
    BackupGuard(const BackupGuard&) = delete;
    BackupGuard& operator=(const BackupGuard&) = delete;
    sqlite3_backup* get() const { return m_backup; }
    int finish()
    {
        const int rc = m_backup ? sqlite3_backup_finish(m_backup) : SQLITE_OK;
        m_backup = nullptr;
        return rc;
    }

private:
    sqlite3_backup* m_backup;
};

// One step of `pages` pages (negative: all), waiting while another connection holds a lock.
int stepWaiting(sqlite3_backup* backup, int pages)
{
    int rc = SQLITE_OK;
    for (int waits = 0; waits < LockWaits; ++waits) {
        rc = sqlite3_backup_step(backup, pages);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            return rc;
        sqlite3_sleep(LockWaitMs);
    }
    return rc;
}

} // namespace

namespace Undo {

void copyDatabase(Database& db, const QString& target, Progress& progress)
{
    OperationScope op(QStringLiteral("copyDatabase"), target);
    const QString part = target + QStringLiteral(".part");
    removeFile(part);
    QString failure;
    sqlite3* out = nullptr;
    int rc = sqlite3_open_v2(part.toUtf8().constData(), &out, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        failure = sqliteText(out, rc);
    } else {
        // The file is new and is renamed into place only when complete: no journal is needed.
        sqlite3_exec(out, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
        ProgressBar bar(progress, QStringLiteral("Копирование базы в ") + native(target));
        failure = copyPages(db.handle(), out, progress);
    }
    rc = sqlite3_close(out);
    if (failure.isEmpty() && rc != SQLITE_OK)
        failure = QString::fromUtf8(sqlite3_errstr(rc));
    if (failure.isEmpty() && !replaceCopy(part, target, &failure))
        failure.prepend(QStringLiteral("не удалось переименовать временный файл: "));
    if (!failure.isEmpty()) {
        removeFile(part);
        throw TarvenaError(QStringLiteral("Не удалось записать копию базы ") + native(target) + QStringLiteral(": ")
                           + failure + QStringLiteral(". Возможно, на диске нет места. Прежний файл ")
                           + native(target) + QStringLiteral(" не изменён."));
    }
}

void restoreDatabase(Database& db, const QString& source, Progress& progress)
{
    OperationScope op(QStringLiteral("restoreDatabase"), source);
    Database::Options options;
    options.readOnly = true;
    const std::unique_ptr<Database> from = Database::open(source, options);
    requireWholeCopy(*from, source);
    QString failure;
    {
        ProgressBar bar(progress, QStringLiteral("Восстановление базы из ") + native(source));
        failure = copyPages(from->handle(), db.handle(), progress);
    }
    if (!failure.isEmpty())
        throw TarvenaError(QStringLiteral("Не удалось восстановить базу из файла ") + native(source)
                           + QStringLiteral(": ") + failure + QStringLiteral(". База не изменена."));
}

bool snapshot(DatabaseSession& session, const QString& hint, Progress& progress)
{
    OperationScope op(QStringLiteral("Otkat"), hint);
    if (!session.flags().undoEnabled || session.isReadOnly()
        || !session.exclusiveRefusal(ExclusiveAccess::Wording::Undo).isEmpty())
        return false;
    const QString taken = session.clock().now().toString(Schema::DateTimeFormat);
    try {
        copyDatabase(session.db(), session.folder() + snapshotFileName(), progress);
    } catch (const TarvenaError& e) {
        throw TarvenaError(QStringLiteral("Копия для отката не создана, действие не выполнено. ") + e.message());
    }
    SettingsFile settings = session.databaseIni();
    IniFile& ini = settings.ini();
    const bool stored = settings.set(Keys::UndoAvailable, true) && settings.set(Keys::UndoHint, hint)
                        && ini.writeString(Section, TimeKey, taken)
                        && ini.writeString(Section, ComputerKey, Journal::journalComputerName())
                        && ini.writeInt(Section, LoginKey, session.loginNumber())
                        && ini.writeString(Section, RunKey, session.flags().runId)
                        && ini.writeString(Section, UserKey, session.user());
    if (!stored)
        throw TarvenaError(QStringLiteral("Копия для отката создана, но не удалось записать её состояние в файл ")
                           + native(ini.path()) + QStringLiteral(". Действие не выполнено."));
    setUndoAgain(session.db(), false);
    session.flags().redoAvailable = false;
    session.flags().ownJournalLines.clear();
    return true;
}

namespace {
// Undo and redo are the same exchange in opposite directions: the database as it is now is kept
// as `keepAs` and the copy at `restoreFrom` is put in its place. From the moment the other
// copies are counted until the copy is in place this connection holds the write lock, so no
// other copy can connect and write in between; a write that lands while the current state is
// being kept is noticed and the exchange refused. Returns the journal lines that the restored
// copy lacks.
std::vector<JournalLine> exchange(DatabaseSession& session, Progress& progress, const QString& keepAs,
                                  const QString& restoreFrom)
{
    Database::Options readOnly;
    readOnly.readOnly = true;
    const std::unique_ptr<Database> from = Database::open(restoreFrom, readOnly);
    requireWholeCopy(*from, restoreFrom);

    const QString live = session.path();
    const QByteArray before = changeCounter(live);
    copyDatabase(session.db(), keepAs, progress);

    const QString unchanged = QStringLiteral(" База не изменена.");
    BackupGuard backup(sqlite3_backup_init(session.db().handle(), "main", from->handle(), "main"));
    if (!backup.get())
        throw TarvenaError(QStringLiteral("Не удалось восстановить базу из файла ") + native(restoreFrom)
                           + QStringLiteral(": ") + sqliteText(session.db().handle(), SQLITE_ERROR) + u'.' + unchanged);
    // A step of no pages takes the write lock on the database and keeps it until the copy ends.
    int rc = stepWaiting(backup.get(), 0);
    if (rc != SQLITE_OK)
        throw TarvenaError(QStringLiteral("Не удалось восстановить базу из файла ") + native(restoreFrom)
                           + QStringLiteral(": ") + sqliteText(session.db().handle(), rc) + u'.' + unchanged);
    requireAlone(session);
    if (changeCounter(live) != before)
        throw Refusal(QStringLiteral("Пока готовился откат, другая копия программы записала изменения в базу. "
                                     "Откат не выполнен, повторите его.")
                      + unchanged);

    std::vector<JournalLine> kept;
    {
        const std::unique_ptr<Database> current = Database::open(keepAs, readOnly);
        kept = linesMissingFrom(*current, *from);
    }
    {
        ProgressBar bar(progress, QStringLiteral("Восстановление базы из ") + native(restoreFrom));
        for (;;) {
            rc = stepWaiting(backup.get(), PagesPerStep);
            const int total = sqlite3_backup_pagecount(backup.get());
            if (total > 0)
                progress.setPosition(int(100LL * (total - sqlite3_backup_remaining(backup.get())) / total));
            if (rc != SQLITE_OK)
                break;
        }
    }
    const int finished = backup.finish();
    if (rc != SQLITE_DONE || finished != SQLITE_OK)
        throw TarvenaError(QStringLiteral("Не удалось восстановить базу из файла ") + native(restoreFrom)
                           + QStringLiteral(": ") + sqliteText(session.db().handle(), rc == SQLITE_DONE ? finished : rc)
                           + u'.' + unchanged);
    return kept;
}

// Puts back the journal lines the restore took away and records the undo or redo itself.
void keepJournal(DatabaseSession& session, const std::vector<JournalLine>& lines, const QString& event)
{
    try {
        Transaction tx(session.db(), QStringLiteral("keepJournal"));
        for (const JournalLine& l : lines)
            session.db().exec(QStringLiteral("INSERT OR IGNORE INTO wint (dat, user, comp, sob) VALUES (?, ?, ?, ?)"),
                              {l.at, l.user, l.computer, l.event});
        tx.commit();
    } catch (const DbError& e) {
        qWarning("Journal lines not put back after a restore: %s", qUtf8Printable(e.message()));
    }
    Journal::write(session, event);
}

bool exchangeAfterYes(DatabaseSession& session, Prompter& prompter, Progress& progress, const QString& question,
                      const QString& keepAs, const QString& restoreFrom, const QString& event)
{
    if (prompter.askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
        return false;
    requireAlone(session); // another copy may have connected while the question was open
    keepJournal(session, exchange(session, progress, keepAs, restoreFrom), event);
    return true;
}
} // namespace

bool undo(DatabaseSession& session, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Otmena"));
    requireAlone(session);
    requireMayUndo(session);
    if (!canUndo(session))
        throw Refusal(QStringLiteral("Отменять нечего: копия для отката не создавалась или уже использована."));
    const QString snapshotPath = session.folder() + snapshotFileName();
    requireFile(snapshotPath, QStringLiteral("Отменять нечего: копия для отката не найдена"));

    const QString question = undoWarning(session) + QStringLiteral("Отменить последнее действие: ") + hint(session)
                             + u'?';
    if (!exchangeAfterYes(session, prompter, progress, question, session.folder() + redoFileName(), snapshotPath,
                          QStringLiteral("Выполнен откат: ") + hint(session)))
        return false;
    SettingsFile settings = session.databaseIni();
    settings.set(Keys::UndoAvailable, false);
    setUndoAgain(session.db(), false);
    session.flags().redoAvailable = true;
    session.flags().dataChanged = true;
    return true;
}

bool redo(DatabaseSession& session, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("OtmenaOtmeni"));
    requireAlone(session);
    requireMayUndo(session);
    if (!canRedo(session))
        throw Refusal(QStringLiteral("Возвращать нечего: в этом сеансе работы откат не выполнялся."));
    const QString redoPath = session.folder() + redoFileName();
    requireFile(redoPath, QStringLiteral("Возвращать нечего: копия отменённого состояния не найдена"));

    if (!exchangeAfterYes(session, prompter, progress,
                          QStringLiteral("Вернуть отменённое действие: ") + hint(session) + u'?',
                          session.folder() + snapshotFileName(), redoPath,
                          QStringLiteral("Отменён откат: ") + hint(session)))
        return false;
    setUndoAgain(session.db(), true);
    session.flags().redoAvailable = false;
    session.flags().dataChanged = true;
    return true;
}

bool canUndo(DatabaseSession& session)
{
    if (session.databaseIni().get(Keys::UndoAvailable))
        return true;
    try {
        return session.db()
                   .scalar(QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE name = ?"), {UndoAgainMark})
                   .toInt()
               > 0;
    } catch (const DbError&) {
        return false;
    }
}

bool canRedo(const DatabaseSession& session) { return session.flags().redoAvailable; }

QString hint(const DatabaseSession& session) { return session.databaseIni().get(Keys::UndoHint); }

} // namespace Undo
