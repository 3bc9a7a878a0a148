#pragma once

#include "common/money.h"
#include "register/clientfilter.h"

#include "register/rowtablemodel.h"

#include <QDate>
#include <optional>

class Database;

struct ClientRow {
    int number = 0;
    bool connected = true;
    QString surname, firstName, patronymic, street, house, block, flat, contract, phone, mobile, branch, card;
    Money balance;
    bool balanceNull = false;
    std::optional<int> variant;
    QDate connectedOn, contractDate, contractEnd;
    QVariantList custom; // values of the custom columns, see RowTableModel
    QString fullName() const;
};

// The client list: the rows of VevoR chosen by a ClientFilter, with the computed full name,
// followed by the custom columns of VevoR given by setCustomFields.
class ClientListModel : public RowTableModel<ClientRow> {
public:
    enum Column {
        Connected, FullName, Surname, FirstName, Patronymic, Street, House, Block, Flat, Contract,
        Balance, Phone, Mobile, Variant, Branch, ConnectedOn, ContractDate, CardNumber, ContractEnd,
        ColumnCount
    };
    // The role that gives the client number of a row.
    static constexpr int NumberRole = Qt::UserRole + 1;
    // The role that gives the connected flag of a row (bool).
    static constexpr int ConnectedRole = Qt::UserRole + 2;
    // The role that says whether a row is drawn as a debtor's (bool).
    static constexpr int DebtorRole = Qt::UserRole + 3;

    // Rows whose balance is below the threshold are debtors; nullopt: nobody is coloured.
    void setDebtorThreshold(std::optional<Money> threshold);

    using Row = ClientRow;

    explicit ClientListModel(QObject* parent = nullptr);

    // Rereads the rows. Throws DbError.
    void load(Database& db, const ClientFilter& filter, const QDate& today);
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    int rowOfClient(int number) const; // -1 when not shown
    // Reads the stored balance of one client shown in the list again, without rereading the
    // list; false when the client is not shown. Throws DbError.
    bool rereadBalance(Database& db, int number);
    // The column of VevoR a list column sorts by.
    static QString sortColumnOf(int column);
    static QString caption(int column);
    // The free notes of a client (not kept in the list; read when the client is selected).
    static QString notesOf(Database& db, int number);

private:
    std::optional<Money> m_debtorThreshold;
};
