/*
 * Computes and stores each client's connected flag with two prepared statements. The select
 * evaluates the session's disconnection condition for one client, and the update writes pod. The
 * free functions build a one-shot Updater, while a bulk run keeps one Updater so the statements
 * are prepared once. updateAll hands the whole job to the session's synchronisation.
 */
#include "connection/connectedflag.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

namespace {

QString computeSql()
{
    // Yields 1 when the condition says the client is disconnected on the day, otherwise 0.
    return QStringLiteral("SELECT CASE WHEN ") + DatabaseSession::disconnectedCondition()
           + QStringLiteral(" THEN 1 ELSE 0 END FROM VevoR v WHERE v.Numba = ?");
}

// Written only when it changes, so that an unchanged client is not a change of the row.
QString storeSql() { return QStringLiteral("UPDATE VevoR SET pod = ? WHERE Numba = ? AND pod IS NOT ?"); }

} // namespace

namespace ConnectedFlag {

bool compute(Database& db, int client, const QDate& day)
{
    return Updater(db).compute(client, day);
}

bool update(Database& db, int client, const QDate& day)
{
    return Updater(db).update(client, day);
}

Updater::Updater(Database& db)
    : m_compute(db, computeSql())
    , m_store(db, storeSql())
{
}

bool Updater::compute(int client, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::compute"), QString::number(client));
    const QString d = Schema::dateText(day);
    // The bindings assume the condition holds three day placeholders, followed by the client
    // number of the WHERE clause.
    m_compute.rebind({d, d, d, client});
    // A client that is not there is not connected.
    const bool connected = m_compute.next() && m_compute.toInt(0) == 0;
    m_compute.reset();
    return connected;
}

bool Updater::update(int client, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::update"), QString::number(client));
    const bool connected = compute(client, day);
    store(client, connected);
    return connected;
}

void Updater::store(int client, bool connected)
{
    // The flag is bound twice, as the new value and in IS NOT, so a row that already holds it is
    // not updated.
    m_store.rebind({connected ? 1 : 0, client, connected ? 1 : 0});
    m_store.run();
}

void updateAll(Database& db, const QDate& day)
{
    OperationScope op(QStringLiteral("ConnectedFlag::updateAll"), day.toString(Schema::DateFormat));
    DatabaseSession::synchroniseConnectedFlag(db, day);
}

} // namespace ConnectedFlag
