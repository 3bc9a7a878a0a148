#pragma once

#include "common/money.h"

#include "register/rowtablemodel.h"

class Database;

struct ChargeRow {
    int key = 0;
    int year = 0;
    QString month;
    Money base, additional, penalty;
    QString purpose;
};

// The charges of one client, latest first, with the footer of the count and sums.
class ChargeListModel : public RowTableModel<ChargeRow> {
public:
    enum Column { Year, Month, Base, Additional, Penalty, Purpose, ColumnCount };

    using Row = ChargeRow;

    explicit ChargeListModel(QObject* parent = nullptr);
    void load(Database& db, int client); // throws DbError
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "Начислений-", the count and the three sums.
    QStringList footer() const;
    Money sum(Column column) const;
};
