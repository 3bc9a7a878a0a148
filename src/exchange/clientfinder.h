#pragma once

#include <QHash>
#include <QList>
#include <QString>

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

private:
    bool m_byContract = false;
    QHash<QString, QList<int>> m_clients;
};
