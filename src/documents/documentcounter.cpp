#include "documents/documentcounter.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/paramstore.h"

#include <algorithm>

int DocumentCounter::next(Database& db, int year)
{
    return std::max(1, ParamStore(&db).readInt(QString::number(year)));
}

void DocumentCounter::set(Database& db, int year, int next)
{
    ParamStore(&db).writeInt(QString::number(year), next);
}

void DocumentCounter::advancePast(Database& db, int year, int used)
{
    if (used >= next(db, year))
        set(db, year, used + 1);
}

void DocumentCounter::setTyped(DatabaseSession& session, int year, int next)
{
    OperationScope op(QStringLiteral("Nomerplatejki"), QString::number(year) + u' ' + QString::number(next));
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, номер платежки не сохранен."));
    // ParamStore writes the update-or-insert as one write transaction of its own.
    set(session.db(), year, std::max(1, next));
}
