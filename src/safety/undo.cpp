#include "safety/undo.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include <sqlite3.h>

namespace {

const QString Section = QStringLiteral("Otkat");
// Beside "but" and "hint": when and by which copy the snapshot was taken.
const QString TimeKey = QStringLiteral("time");
const QString ComputerKey = QStringLiteral("comp");
const QString LoginKey = QStringLiteral("login");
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

// What the undo takes back besides the operation itself: journal lines that other workstations
// wrote after the snapshot, and a snapshot taken by another copy of the program.
QString undoWarning(DatabaseSession& session)
{
    const IniFile ini = session.databaseIni().ini();
    QString warning;
    const QString takenBy = ini.readString(Section, ComputerKey);
    const QString takenLogin = ini.readString(Section, LoginKey);
    if (!takenBy.isEmpty()
        && (takenBy != Journal::journalComputerName() || takenLogin != QString::number(session.loginNumber())))
        warning += QStringLiteral("Копия для отката сделана в другом сеансе работы (компьютер ") + takenBy
                   + QStringLiteral(", идентификатор ") + takenLogin
                   + QStringLiteral("): откат отменит все изменения, сделанные после нее.\n");
    const QString time = ini.readString(Section, TimeKey);
    if (time.isEmpty())
        return warning;
    QStringList others;
    try {
        QSqlQuery q = session.db().query(
            QStringLiteral("SELECT comp, count(*) FROM wint WHERE dat > ? AND comp IS NOT ? GROUP BY comp ORDER BY comp"),
            {time, Journal::journalComputerName()});
        while (q.next())
            others << q.value(0).toString() + QStringLiteral(" - ") + q.value(1).toString();
    } catch (const DbError&) {
        // Without a readable journal there is nothing to tell; the undo itself does not need it.
    }
    if (!others.isEmpty())
        warning += QStringLiteral("После создания копии для отката в журнал записаны действия с других компьютеров ("
                                  "компьютер - число записей): ")
                   + others.join(QStringLiteral(", ")) + QStringLiteral(". Откат отменит и их.\n");
    return warning;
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
    if (failure.isEmpty() && !replaceFile(part, target, &failure))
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
    if (!Schema::looksLikeOurs(*from))
        throw TarvenaError(QStringLiteral("Файл ") + native(source)
                           + QStringLiteral(" не является копией базы программы; база не изменена."));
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
                        && ini.writeInt(Section, LoginKey, session.loginNumber());
    if (!stored)
        throw TarvenaError(QStringLiteral("Копия для отката создана, но не удалось записать её состояние в файл ")
                           + native(ini.path()) + QStringLiteral(". Действие не выполнено."));
    setUndoAgain(session.db(), false);
    session.flags().redoAvailable = false;
    return true;
}

namespace {
// Undo and redo are the same exchange in opposite directions: after a Yes, the database as it is
// now is kept as `keepAs` and the copy at `restoreFrom` is put in its place.
bool exchangeAfterYes(DatabaseSession& session, Prompter& prompter, Progress& progress, const QString& question,
                      const QString& keepAs, const QString& restoreFrom)
{
    if (prompter.askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
        return false;
    requireAlone(session); // another copy may have connected while the question was open
    copyDatabase(session.db(), keepAs, progress);
    restoreDatabase(session.db(), restoreFrom, progress);
    return true;
}
} // namespace

bool undo(DatabaseSession& session, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Otmena"));
    requireAlone(session);
    if (!canUndo(session))
        throw Refusal(QStringLiteral("Отменять нечего: копия для отката не создавалась или уже использована."));
    const QString snapshotPath = session.folder() + snapshotFileName();
    requireFile(snapshotPath, QStringLiteral("Отменять нечего: копия для отката не найдена"));

    const QString question = undoWarning(session) + QStringLiteral("Отменить последнее действие: ") + hint(session)
                             + u'?';
    if (!exchangeAfterYes(session, prompter, progress, question, session.folder() + redoFileName(), snapshotPath))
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
    if (!canRedo(session))
        throw Refusal(QStringLiteral("Возвращать нечего: в этом сеансе работы откат не выполнялся."));
    const QString redoPath = session.folder() + redoFileName();
    requireFile(redoPath, QStringLiteral("Возвращать нечего: копия отменённого состояния не найдена"));

    if (!exchangeAfterYes(session, prompter, progress,
                          QStringLiteral("Вернуть отменённое действие: ") + hint(session) + u'?',
                          session.folder() + snapshotFileName(), redoPath))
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
