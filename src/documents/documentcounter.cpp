#include "documents/documentcounter.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/databasesession.h"

#include <algorithm>

int DocumentCounter::next(DatabaseSession& session, int year)
{
    return session.params().readInt(QString::number(year));
}

void DocumentCounter::setNext(DatabaseSession& session, int year, int number)
{
    OperationScope op(QStringLiteral("Nomerplatejki"), QString::number(year) + u' ' + QString::number(number));
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, номер платежки не сохранен."));
    // ParamStore writes the update-or-insert as one write transaction of its own.
    session.params().writeInt(QString::number(year), std::max(1, number));
}
