#include "maintenance/backupcopy.h"

#include "common/operationscope.h"
#include "safety/journal.h"
#include "safety/undo.h"
#include "store/databasesession.h"
#include "store/exclusiveaccess.h"
#include "store/lockregistry.h"

#include <QDir>
#include <QFileInfo>

namespace BackupCopy {

QString folder(const DatabaseSession& session) { return session.folder() + QStringLiteral("Rezerv/"); }

bool shouldOffer(const DatabaseSession& session, bool remindSetting)
{
    return remindSetting && session.flags().dataChanged && !session.isReadOnly() && !session.isBackupCopy()
        && QFileInfo(folder(session)).isDir() && LockRegistry::count(session.folder()) < 2;
}

void update(DatabaseSession& session, Progress& progress)
{
    OperationScope op(QStringLiteral("UpdateBackupCopy"), folder(session));
    ExclusiveAccess::require(session.folder());
    Undo::copyDatabase(session.db(), folder(session) + QStringLiteral("VevoR.mdb"), progress);
    Journal::writeTechnical(session, 2, QDir::toNativeSeparators(session.folder() + QStringLiteral("Rezerv")));
    Journal::write(session, QStringLiteral("Обновлена резервная копия"));
}

} // namespace BackupCopy
