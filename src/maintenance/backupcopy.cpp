/*
 * Manages the single backup copy of the database kept in the Rezerv folder beside it. It refreshes
 * the copy from the live database and offers that refresh before risky operations. It checks that
 * a file is a sound database of the program, switches the live database to the copy, makes dated
 * copies and describes the copy. Files are replaced through Undo::copyDatabase and
 * Undo::restoreDatabase. Lock and exclusive-access checks run before a question and again after
 * the answer, since another workstation may open a database meanwhile.
 */
#include "maintenance/backupcopy.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/exclusiveaccess.h"
#include "store/lockregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlQuery>

namespace BackupCopy {

namespace {
QString native(const QString& path) { return QDir::toNativeSeparators(path); }
// The backup copy's full path: the Rezerv folder plus the database file name.
QString copyPath(const DatabaseSession& session) { return folder(session) + DatabaseSession::fileName(); }

// Nobody may have the backup copy open while it is replaced: a workstation that opened it to
// look at it would read pages of two different files.
void requireCopyUnused(const DatabaseSession& session)
{
    if (LockRegistry::count(folder(session)) > 0)
        throw Refusal(copyInUseMessage());
}
} // namespace

QString folder(const DatabaseSession& session) { return folderOf(session.folder()); }
// Plain concatenation, so databaseFolder must already end with "/".
QString folderOf(const QString& databaseFolder) { return databaseFolder + QStringLiteral("Rezerv/"); }

QString missingFolderMessage()
{
    return QStringLiteral("Отсутствует дирктороия \"Rezerv\" для хранения резервной копии. операция отменена");
}

QString copyInUseMessage()
{
    return QStringLiteral("К резервной копии присоединены пользователи, добейтесь закрытия базы всеми пользователями "
                          "(в папке базы не должно быть файла блокировок VevoR.ldb) и повторите операцию.");
}

QString databaseInUseMessage()
{
    return QStringLiteral("К указанной базе присоединены пользователи, добейтесь закрытия базы всеми пользователями "
                          "(в папке базы не должно быть файла блокировок VevoR.ldb) и повторите операцию.");
}

void requireFolder(const DatabaseSession& session)
{
    if (!QFileInfo(folder(session)).isDir())
        throw Refusal(missingFolderMessage());
}

bool shouldOffer(const DatabaseSession& session, bool remindSetting)
{
    // All must hold for the offer: the reminder is on, data changed, the session can write and is
    // not the copy itself, the Rezerv folder exists, and the database folder has fewer than 2
    // locks.
    return remindSetting && session.flags().dataChanged && !session.isReadOnly() && !session.isBackupCopy()
        && QFileInfo(folder(session)).isDir() && LockRegistry::count(session.folder()) < 2;
}

QString shrinkWarning(DatabaseSession& session)
{
    OperationScope op(QStringLiteral("BackupCopy::shrinkWarning"), folder(session));
    const QString path = copyPath(session);
    // Only an SQLite copy is compared; a missing, Jet or foreign file gives no warning.
    if (Database::inspect(path) != Database::FileKind::Sqlite)
        return {};
    const auto counts = [](Database& db) {
        // Counts rows of the VevoR and Oplata tables, as a (clients, payments) pair.
        return std::pair(db.scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toLongLong(),
                         db.scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toLongLong());
    };
    std::pair<qint64, qint64> kept;
    try {
        Database::Options readOnly;
        readOnly.readOnly = true;
        const std::unique_ptr<Database> copy = Database::open(path, readOnly);
        // An SQLite file without our schema is not compared and gives no warning.
        if (!Schema::looksLikeOurs(*copy))
            return {};
        kept = counts(*copy);
    } catch (const TarvenaError&) {
        return {}; // a copy that cannot be read holds nothing worth keeping over a readable database
    }
    const std::pair<qint64, qint64> live = counts(session.db());
    // A warning follows when either count in the copy is larger. For example, 120 clients in the
    // copy against 100 in the base warns even if the copy has fewer payments.
    if (kept.first <= live.first && kept.second <= live.second)
        return {};
    return QStringLiteral("В резервной копии больше данных, чем в базе, которая будет в неё записана: клиентов %1 "
                          "(в базе %2), оплат %3 (в базе %4). Возможно, открыта не та база. "
                          "Всё равно заменить резервную копию?")
        .arg(kept.first)
        .arg(live.first)
        .arg(kept.second)
        .arg(live.second);
}

bool update(DatabaseSession& session, Progress& progress, Prompter& prompter)
{
    OperationScope op(QStringLiteral("UpdateBackupCopy"), folder(session));
    // Refused when any other user holds the database, since copying needs a still database.
    if (LockRegistry::count(session.folder()) > 1)
        throw Refusal(databaseInUseMessage());
    requireFolder(session);
    requireCopyUnused(session);
    const QString warning = shrinkWarning(session);
    // Only an explicit Yes goes on; No returns false and leaves the copy unchanged.
    if (!warning.isEmpty() && prompter.ask(warning, Prompter::Choices::YesNo) != Prompter::Answer::Yes)
        return false;
    requireCopyUnused(session); // someone may have opened it while the question was shown
    Undo::copyDatabase(session.db(), copyPath(session), progress);
    // Technical journal row 2 records the Rezerv folder.
    Journal::writeTechnical(session, 2, native(session.folder() + QStringLiteral("Rezerv")));
    Journal::write(session, QStringLiteral("Обновлена резервная копия"));
    return true;
}

QString offerQuestion(OfferWording wording, bool warnOfBrokenDatabase)
{
    QString text = QStringLiteral("Обновить резервную копию? В случае неудачного окончания ")
                   + (wording == OfferWording::Import ? QStringLiteral("импорта") : QStringLiteral("операции"))
                   + QStringLiteral(", Вы сможете восстановить базу из резервной копии (меню \"Восстановление\"-"
                                    "\"Перейти на резервную копию\".");
    // The second paragraph is joined with a carriage return, as in archive()'s question.
    if (warnOfBrokenDatabase)
        text += u'\r'
                + QStringLiteral(" Внимание! Если Вы уверены, что база полностью исправна, нажмите \"да\", если Вы "
                                 "пытаетесь восстановить неработоспособную базу, нажмите \"нет\".");
    return text;
}

bool offerUpdate(DatabaseSession& session, Prompter& prompter, Progress& progress, OfferWording wording,
                 bool warnOfBrokenDatabase)
{
    // Without a Rezerv folder, the operation goes ahead without offering a copy.
    if (!QFileInfo(folder(session)).isDir())
        return true;
    const Prompter::Answer answer =
        prompter.ask(offerQuestion(wording, warnOfBrokenDatabase), Prompter::Choices::YesNoCancel);
    // Cancel returns false so the caller aborts; No returns true and the operation goes on without
    // a refresh.
    if (answer == Prompter::Answer::Cancel)
        return false;
    if (answer == Prompter::Answer::No)
        return true;
    try {
        update(session, progress, prompter);
    } catch (const TarvenaError& e) {
        // A failed refresh aborts the operation: false is returned after the message.
        prompter.error(e.message() + QStringLiteral("\nРезервная копия не обновлена, операция не выполнена."));
        return false;
    }
    return true;
}

QString datedFolder(const DatabaseSession& session, const QDateTime& moment)
{
    // A fixed date form: the system's short form may hold slashes, which would make folders.
    return session.folder() + moment.toString(QStringLiteral("dd.MM.yyyy hh-mm-ss")) + u'/';
}

QString copyDated(DatabaseSession& session, Progress& progress, Prompter& prompter)
{
    OperationScope op(QStringLiteral("DatedCopy"));
    // Requires sole access to the database folder before copying.
    ExclusiveAccess::require(session.folder());
    prompter.inform(QStringLiteral("Программа создаст в своей установочной директории папку с названием аналогичным "
                                   "настоящей дате и скопирует в нее базу."));
    const QString dir = datedFolder(session, session.clock().now());
    if (!QDir().mkpath(dir))
        throw TarvenaError(QStringLiteral("Не удалось создать папку ") + native(dir) + u'.');
    const QString target = dir + DatabaseSession::fileName();
    Undo::copyDatabase(session.db(), target, progress);
    Journal::write(session, QStringLiteral("База скопирована по состоянию на сегодня."));
    prompter.inform(QStringLiteral("База скопирована в файл ") + native(target));
    // Technical journal row 4 records the new copy's path.
    Journal::writeTechnical(session, 4, native(target));
    return target;
}

QString fileVerdict(const QString& path)
{
    const QString name = native(path);
    // The file's kind is settled by inspection before any attempt to open it; only SQLite goes on
    // to the integrity check.
    switch (Database::inspect(path)) {
    case Database::FileKind::Missing:
        return QStringLiteral("Файл ") + name + QStringLiteral(" не найден.");
    case Database::FileKind::Empty:
        return QStringLiteral("Файл ") + name + QStringLiteral(" пуст.");
    case Database::FileKind::Jet:
        return QStringLiteral("Файл ") + name + QStringLiteral(" - база старого формата (Access/Jet).");
    case Database::FileKind::Sqlite:
        break;
    default:
        return QStringLiteral("Файл ") + name + QStringLiteral(" не является базой программы.");
    }
    QString verdict;
    try {
        Database::Options readOnly;
        readOnly.readOnly = true;
        const std::unique_ptr<Database> db = Database::open(path, readOnly);
        try {
            // quick_check(1) returns "ok" or the first problem found, limited to one row.
            QSqlQuery q = db->query(QStringLiteral("PRAGMA quick_check(1)"));
            verdict = q.next() ? q.value(0).toString() : QString();
        } catch (const DbError& e) {
            // A driver error becomes the verdict text, so it is reported as damage.
            verdict = e.driverText();
        }
        // No row at all gives an empty verdict, which also counts as damage.
        if (verdict != QLatin1String("ok"))
            return QStringLiteral("Файл ") + name + QStringLiteral(" повреждён (") + verdict + QStringLiteral(").");
        if (!Schema::looksLikeOurs(*db))
            return QStringLiteral("Файл ") + name + QStringLiteral(" не является базой программы.");
    } catch (const TarvenaError& e) {
        // Failing to open the file gives the open error's own message.
        return e.message();
    }
    return {};
}

std::optional<QString> switchToCopy(DatabaseSession& session, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("PerehodNaRezerv"));
    // Requires administrator rights for Critical::MoveOldData.
    Rights::requireAdministrator(session, Critical::MoveOldData);
    requireFolder(session);
    ExclusiveAccess::require(session.folder());
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, переход на резервную копию невозможен."));
    const QString source = copyPath(session);
    // Only a copy that passes fileVerdict may replace the live database.
    const QString verdict = fileVerdict(source);
    if (!verdict.isEmpty())
        throw Refusal(verdict + QStringLiteral(" Переход на резервную копию невозможен, база не изменена."));

    const QFileInfo info(source);
    // The dated folder is named before the question so the question can show where the current
    // state will be kept.
    const QString keptIn = datedFolder(session, session.clock().now());
    const QString question =
        QStringLiteral("Заменить рабочую базу резервной копией %1 (изменена %2)? Изменения, сделанные в базе после "
                       "обновления резервной копии, пропадут из рабочей базы; её нынешнее состояние будет сохранено "
                       "в файл %3.")
            .arg(native(source), QLocale().toString(info.lastModified(), QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                 native(keptIn + DatabaseSession::fileName()));
    if (prompter.askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
        return std::nullopt;
    ExclusiveAccess::require(session.folder()); // another copy may have connected meanwhile

    if (!QDir().mkpath(keptIn))
        throw TarvenaError(QStringLiteral("Не удалось создать папку ") + native(keptIn) + QStringLiteral(". База не изменена."));
    const QString kept = keptIn + DatabaseSession::fileName();
    // The live database is copied out before the backup copy is restored over it, so its present
    // state is kept in the dated folder.
    Undo::copyDatabase(session.db(), kept, progress);
    Undo::restoreDatabase(session.db(), source, progress);
    // Marks data as changed, which shouldOffer needs before it offers a refresh.
    session.flags().dataChanged = true;
    Journal::write(session, QStringLiteral(" Переход на резервную копию базы"));
    // Returns the path where the replaced state was kept; nullopt means the user declined.
    return kept;
}

QString describe(const QString& databaseFolder)
{
    const QString path = native(folderOf(databaseFolder) + DatabaseSession::fileName());
    const QFileInfo info(path);
    if (!info.isFile())
        return QStringLiteral("файл \"") + path + QStringLiteral("\" не найден!");
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // Size in KiB with up to 15 significant digits and no group separator: 1536 bytes gives 1.5 in
    // the locale's decimal form.
    const QString size = locale.toString(double(info.size()) / 1024.0, 'g', 15);
    const QDateTime written = info.lastModified();
    return QStringLiteral("файл \"") + path + QStringLiteral("\" имеет размер - ") + size
           + QStringLiteral(" кбт. Создан - ") + locale.toString(written.date(), QLocale::ShortFormat) + u' '
           + locale.toString(written.time(), QLocale::LongFormat);
}

} // namespace BackupCopy
