#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

class DatabaseSession;

// Finds the client that column A of a payment or charge sheet names: by contract number when the
// setting "При импорте оплаты/начисления из  Excel искать по номеру договора" is on, otherwise
// by surname; the whole text, letter case aside (Cyrillic included). The clients are read once.
class ClientFinder {
public:
    explicit ClientFinder(DatabaseSession& session);

    bool byContract() const { return m_byContract; }
    // Every client the text names (none, one, or several).
    QList<int> find(const QString& text) const;
    // The one client the text of sheet row `row` names; otherwise nullopt and `why` says
    // "Клиент <text> строка <row> не найден в базе", or the text followed by `severalWords` when
    // several clients answer to it.
    std::optional<int> identify(const QString& text, int row, const QString& severalWords, QString* why) const;

private:
    bool m_byContract = false;
    QHash<QString, QList<int>> m_clients;
};
