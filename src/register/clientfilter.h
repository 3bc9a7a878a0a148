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
    QString sortColumn;          // one of sortableColumns(); empty = the table's order
    bool sortDescending = false;

    struct Sql {
        QString where;           // "" or " WHERE …" with "?" placeholders
        QVariantList binds;
    };
    // Search by beginnings: every filled field matches the start of its column, letters
    // compared without regard to case; "%" and "_" typed by the user match themselves.
    Sql selection(const QDate& today) const;
    QString orderClause() const; // "" or " ORDER BY <column> [DESC]"
    bool isEmpty() const;
    void clearFields();

    // Sorting by a column: the first choice sorts ascending, choosing it again flips.
    void sortBy(const QString& column);
    static const QStringList& sortableColumns();

    void save(IniFile& ini) const;
    static ClientFilter load(const IniFile& ini);
};
