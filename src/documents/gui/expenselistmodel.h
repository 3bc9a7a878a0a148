#pragma once

#include "documents/expenses.h"

#include <QAbstractTableModel>

// The expense orders as the window "Расходные ордера" lists them.
class ExpenseListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(QList<ExpenseOrder> rows);
    const ExpenseOrder& row(int r) const { return m_rows.at(r); }
    // The row of an order, -1 when it is not listed.
    int rowOfKey(qint64 key) const;
    // The first row whose number starts with the digits typed, -1 when none.
    int rowOfNumber(const QString& digits) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<ExpenseOrder> m_rows;
};
