#pragma once

#include "common/money.h"

#include "register/rowtablemodel.h"

class Database;

// A row of the charges grid; named apart from the ledger's ChargeRow, since one name may stand
// for only one type in the program.
struct ChargeGridRow {
    int key = 0;
    int year = 0;
    QString month;
    Money base, additional, penalty;
    QString purpose;
    QVariantList custom; // values of the custom columns, see RowTableModel
};

// The charges of one client, latest first, with the footer of the count and sums; the custom
// columns of Nach given by setCustomFields follow the fixed ones.
class ChargeListModel : public RowTableModel<ChargeGridRow> {
public:
    enum Column { Year, Month, Base, Additional, Penalty, Purpose, ColumnCount };

    using Row = ChargeGridRow;

    explicit ChargeListModel(QObject* parent = nullptr);
    void load(Database& db, int client); // throws DbError
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "Начислений-", the count, the three sums and the sum of every summed custom column.
    QStringList footer() const;
    Money sum(Column column) const;
};
