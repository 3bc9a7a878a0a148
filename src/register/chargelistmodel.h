#pragma once

#include "common/money.h"

#include <QAbstractTableModel>
#include <vector>

class Database;

// The charges of one client, latest first, with the footer of the count and sums.
class ChargeListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Year, Month, Base, Additional, Penalty, Purpose, ColumnCount };

    struct Row {
        int key = 0;
        int year = 0;
        QString month;
        Money base, additional, penalty;
        QString purpose;
    };

    explicit ChargeListModel(QObject* parent = nullptr);
    void load(Database& db, int client); // throws DbError
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<Row>& rows() const { return m_rows; }
    // "Начислений-", the count and the three sums.
    QStringList footer() const;
    Money sum(Column column) const;

private:
    std::vector<Row> m_rows;
};
