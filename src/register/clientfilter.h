#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

class IniFile;

// What the client list shows: the filter fields, the check boxes and the order. The list is
// always read by a statement built from this state with bound values; the state, not any SQL
// text, is what survives a restart.
struct ClientFilter {
    enum class Connected { All, OnlyConnected, OnlyDisconnected };

    QString surname;
    QString phone;
    QString variant;
    QString street;
    QString house;
    QString flat;
    QString block;
    QString contract;
    QString balance;
    QString mobile;
    bool activeContract = false;
    Connected connected = Connected::All;
    // Exact match instead of search by beginnings (the setting "Задействовать интеллектуальный
    // поиск" off). Not saved with the fields: it follows the setting.
    bool exact = false;
    QString sortColumn;          // one of sortableColumns() or AddressOrder/NameOrder; empty = the table's order
    bool sortDescending = false;

    // The orders of the menu "Сортировать": street, block, house, flat; surname, name, patronymic.
    static inline const QString AddressOrder = QStringLiteral("address");
    static inline const QString NameOrder = QStringLiteral("fullname");

    struct Sql {
        QString where;           // "" or " WHERE …" with "?" placeholders
        QVariantList binds;
    };
    // Search by beginnings: every filled field matches the start of its column; exact match:
    // the whole column. Letters compare without regard to case (Cyrillic too); "%" and "_"
    // typed by the user match themselves. The balance selects "at most" (by beginnings) or
    // "exactly"; a balance that is not a number is left out (see balanceIsInvalid).
    Sql selection(const QDate& today) const;
    // True when the balance field holds something that is neither empty, "-" nor an amount.
    bool balanceIsInvalid() const;
    QString orderClause() const; // "" or " ORDER BY <column> [DESC]"
    bool isEmpty() const;
    // Empties the fields and the contract box and drops the order.
    void clearFields();

    // Sorting by a column: the first choice sorts ascending, choosing it again flips.
    void sortBy(const QString& column);
    // Sorting from the menu: a fixed direction.
    void sortBy(const QString& column, bool descending);
    static const QStringList& sortableColumns();

    void save(IniFile& ini) const;
    static ClientFilter load(const IniFile& ini);
};
