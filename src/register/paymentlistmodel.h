#pragma once

#include "common/money.h"

#include <QAbstractTableModel>
#include <QDate>
#include <vector>

class Database;

// The payments of one client, latest entered first, with the footer of counts and sums.
class PaymentListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Year, Month, Date, Base, Additional, Penalty, Document, Way, Operator, EnteredOn, Purpose, ColumnCount };

    struct Row {
        int key = 0;
        int year = 0;
        QString month;
        QDate date;
        Money base, additional, penalty;
        bool baseNull = false, additionalNull = false, penaltyNull = false;
        QString document, way, enteredBy, purpose;
        QDate enteredOn;
    };

    explicit PaymentListModel(QObject* parent = nullptr);
    void load(Database& db, int client); // throws DbError
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    const std::vector<Row>& rows() const { return m_rows; }
    // One text per column: "записей-", the count, "сумма" and the three sums.
    QStringList footer() const;
    Money sum(Column column) const;

private:
    std::vector<Row> m_rows;
};
