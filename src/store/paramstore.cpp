#include "store/paramstore.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/writescope.h"

namespace {

// Changes the column of the row named `name`, inserting the row when there is none. The update
// and the insert form one write transaction: without it two workstations could both find no
// row and both insert, and the second would fail on the unique name. A caller already inside a
// transaction (the schema upgrade, a bulk run) holds the write lock; a savepoint then keeps the
// two statements together without trying to begin a second transaction.
void upsert(Database& db, const QString& operation, const QString& column, const QString& name,
            const QVariant& value)
{
    WriteScope write(db, operation);
    db.exec(QStringLiteral("UPDATE nastr SET %1 = ? WHERE param = ?").arg(column), {value, name});
    if (db.changes() == 0)
        db.exec(QStringLiteral("INSERT INTO nastr (param, %1) VALUES (?, ?)").arg(column),
                {name, value});
    write.commit();
}

} // namespace

QString ParamStore::readString(const QString& name) const
{
    OperationScope op(QStringLiteral("readstringparam"), name);
    if (!m_db)
        return {};
    return m_db->scalar(QStringLiteral("SELECT stringznach FROM nastr WHERE param = ?"), {name})
        .toString();
}

int ParamStore::readInt(const QString& name) const
{
    OperationScope op(QStringLiteral("readintparam"), name);
    if (!m_db)
        return 0;
    return m_db->scalar(QStringLiteral("SELECT intznach FROM nastr WHERE param = ?"), {name})
        .toInt();
}

bool ParamStore::writeString(const QString& name, const QString& value)
{
    OperationScope op(QStringLiteral("writestringparam"), name + u' ' + value);
    if (!m_db)
        return false;
    upsert(*m_db, OperationScope::current(), QStringLiteral("stringznach"), name, value);
    return true;
}

bool ParamStore::writeInt(const QString& name, int value)
{
    OperationScope op(QStringLiteral("writeintparam"), name + u' ' + QString::number(value));
    if (!m_db)
        return false;
    upsert(*m_db, OperationScope::current(), QStringLiteral("intznach"), name, value);
    return true;
}
