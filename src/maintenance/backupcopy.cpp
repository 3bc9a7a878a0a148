#include "maintenance/backupcopy.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/exclusiveaccess.h"
#include "store/lockregistry.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>

namespace BackupCopy {

QString folder(const DatabaseSession& session) { return session.folder() + QStringLiteral("Rezerv/"); }

bool shouldOffer(const DatabaseSession& session, bool remindSetting)
{
    return remindSetting && session.flags().dataChanged && !session.isReadOnly() && !session.isBackupCopy()
        && QFileInfo(folder(session)).isDir() && LockRegistry::count(session.folder()) < 2;
}

QString shrinkWarning(DatabaseSession& session)
{
    OperationScope op(QStringLiteral("BackupCopy::shrinkWarning"), folder(session));
    const QString copyPath = folder(session) + DatabaseSession::fileName();
    if (Database::inspect(copyPath) != Database::FileKind::Sqlite)
        return {};
    const auto counts = [](Database& db) {
        return std::pair(db.scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toLongLong(),
                         db.scalar(QStringLiteral("SELECT count(*) FROM Oplata")).toLongLong());
    };
    std::pair<qint64, qint64> kept;
    try {
        Database::Options readOnly;
        readOnly.readOnly = true;
        const std::unique_ptr<Database> copy = Database::open(copyPath, readOnly);
        if (!Schema::looksLikeOurs(*copy))
            return {};
        kept = counts(*copy);
    } catch (const TarvenaError&) {
        return {}; // a copy that cannot be read holds nothing worth keeping over a readable database
    }
    const std::pair<qint64, qint64> live = counts(session.db());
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
    ExclusiveAccess::require(session.folder());
    const QString warning = shrinkWarning(session);
    if (!warning.isEmpty() && prompter.ask(warning, Prompter::Choices::YesNo) != Prompter::Answer::Yes)
        return false;
    Undo::copyDatabase(session.db(), folder(session) + DatabaseSession::fileName(), progress);
    Journal::writeTechnical(session, 2, QDir::toNativeSeparators(session.folder() + QStringLiteral("Rezerv")));
    Journal::write(session, QStringLiteral("Обновлена резервная копия"));
    return true;
}

} // namespace BackupCopy
