/*
 * Decides whether this copy may act alone on a database, and picks the login number at an opening.
 * refusal reads the lock registry once and builds a message that names each connected computer.
 * require turns a non-empty message into a Refusal. choose derives a login number from the count
 * of other copies and the stored count.
 */
#include "store/exclusiveaccess.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/lockregistry.h"

namespace ExclusiveAccess {

QString refusal(const QString& databaseFolder, Wording wording)
{
    OperationScope op(QStringLiteral("ExclusiveAccess::refusal"), databaseFolder);
    // One registry read for both the count and the names, so the message never disagrees with
    // the decision.
    const QList<ConnectedCopy> copies = LockRegistry::connected(databaseFolder);
    // Fewer than two entries means no copy other than this one is connected.
    if (copies.size() < 2)
        return {};
    QString names;
    // Each listed copy is named, this computer included, each on its own line ending in a comma.
    for (const ConnectedCopy& copy : copies)
        names += copy.computer + QStringLiteral(",\n");
    const QString ending = wording == Wording::Undo
        ? QStringLiteral(" откат возможен только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.")
        : QStringLiteral(" это действие возможно только при монопольном доступе. Если это не так, нажмите кнопку \"Обновить\" и повторите операцию.");
    return QStringLiteral("К базе присоединены другие пользователи:") + u'\r' + names + ending;
}

void require(const QString& databaseFolder, Wording wording)
{
    OperationScope op(QStringLiteral("ExclusiveAccess::require"), databaseFolder);
    const QString message = refusal(databaseFolder, wording);
    if (!message.isEmpty())
        throw Refusal(message);
}

} // namespace ExclusiveAccess

namespace LoginNumber {

int choose(int candidate, int storedLoginCount)
{
    OperationScope op(QStringLiteral("LoginNumber::choose"),
                      QString::number(candidate) + u' ' + QString::number(storedLoginCount));
    if (candidate < 1)
        return 1;
    // A stored count at or above the candidate moves past it. Candidate 2 with stored 5 gives 6,
    // candidate 3 with stored 1 gives 3, and candidate 0 gives 1.
    return storedLoginCount >= candidate ? storedLoginCount + 1 : candidate;
}

} // namespace LoginNumber
