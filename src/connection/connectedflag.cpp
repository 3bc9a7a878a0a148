#include "connection/connectedflag.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

namespace ConnectedFlag {

bool compute(Database& db, int client, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::compute"), QString::number(client));
    const QString d = day.toString(Schema::DateFormat);
    const QVariant off = db.scalar(QStringLiteral("SELECT CASE WHEN ") + DatabaseSession::disconnectedCondition()
                                       + QStringLiteral(" THEN 1 ELSE 0 END FROM VevoR v WHERE v.Numba = ?"),
                                   {d, d, d, client});
    return off.isValid() && off.toInt() == 0;
}

bool update(Database& db, int client, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::update"), QString::number(client));
    const bool connected = compute(db, client, day);
    // Written only when it changes, so that an unchanged client is not a change of the row.
    db.exec(QStringLiteral("UPDATE VevoR SET pod = ? WHERE Numba = ? AND pod IS NOT ?"),
            {connected ? 1 : 0, client, connected ? 1 : 0});
    return connected;
}

void updateAll(Database& db, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::updateAll"), day.toString(Schema::DateFormat));
    DatabaseSession::synchroniseConnectedFlag(db, day);
}

} // namespace ConnectedFlag
