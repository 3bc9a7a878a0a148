/*
 * Maps folded, trimmed contract numbers or surnames, as the ImportByContract setting chooses, to
 * the client numbers that carry them, in ascending order. Each sheet row is then looked up without
 * a query, and identify accepts a name only when exactly one client has it.
 */
#include "exchange/clientfinder.h"

#include "exchange/importcells.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/statement.h"

ClientFinder::ClientFinder(DatabaseSession& session)
{
    // Without a program folder no settings file is read, and m_byContract keeps its initial value.
    if (!session.programFolder().isEmpty())
        m_byContract = SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::ImportByContract);
    Statement q(session.db(), m_byContract ? QStringLiteral("SELECT Numba, Numdog FROM VevoR ORDER BY Numba")
                                           : QStringLiteral("SELECT Numba, Familie FROM VevoR ORDER BY Numba"));
    while (q.next())
        m_clients[ImportCells::folded(q.toString(1).trimmed())].append(q.toInt(0));
}

QList<int> ClientFinder::find(const QString& text) const
{
    const QString key = ImportCells::folded(text.trimmed());
    if (key.isEmpty())
        return {};
    // An unknown key gives an empty list, which identify reports as not found.
    return m_clients.value(key);
}

std::optional<int> ClientFinder::identify(const QString& text, int row, const QString& severalWords, QString* why) const
{
    const QList<int> found = find(text);
    if (found.size() == 1) {
        why->clear();
        return found.first();
    }
    *why = QStringLiteral("Клиент ") + text + QStringLiteral(" строка ") + QString::number(row)
           + (found.isEmpty() ? QStringLiteral(" не найден в базе") : severalWords);
    return std::nullopt;
}
