/*
 * Holds the expense orders as a flat seven-column table for display. The window replaces the whole
 * list through setRows and finds rows by key or by typed number with linear scans.
 */
#include "documents/gui/expenselistmodel.h"

#include <QDateTime>

void ExpenseListModel::setRows(QList<ExpenseOrder> rows)
{
    // A full reset invalidates every index the view held, so callers have to reselect a row
    // afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int ExpenseListModel::rowOfKey(qint64 key) const
{
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows.at(r).key == key)
            return r;
    return -1;
}

int ExpenseListModel::rowOfNumber(const QString& digits) const
{
    // Empty input matches nothing, so clearing the search leaves the selection alone.
    if (digits.isEmpty())
        return -1;
    for (int r = 0; r < m_rows.size(); ++r)
        if (QString::number(m_rows.at(r).number) == digits)
            return r;
    return -1;
}

int ExpenseListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int ExpenseListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant ExpenseListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const ExpenseOrder& o = m_rows.at(index.row());
    // Columns 0 and 2 are the number and the amount, right-aligned like figures.
    if (role == Qt::TextAlignmentRole && (index.column() == 0 || index.column() == 2))
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (Expenses::Column(index.column())) {
    case Expenses::Column::Number: return QString::number(o.number);
    case Expenses::Column::Account: return o.account;
    case Expenses::Column::Amount: return o.amount.toDisplay();
    case Expenses::Column::Recipient: return o.recipient;
    case Expenses::Column::Date: return o.date.toString(QStringLiteral("dd.MM.yyyy"));
    case Expenses::Column::User: return o.user;
    case Expenses::Column::ChangedAt: {
        // Only the first 19 characters are parsed, so anything after the seconds is dropped; text
        // that does not parse is shown as stored.
        const QDateTime at = QDateTime::fromString(o.changedAt.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        return at.isValid() ? at.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) : o.changedAt;
    }
    }
    return {};
}

QVariant ExpenseListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList titles{QStringLiteral("Номер расходника"), QStringLiteral("Счет"), QStringLiteral("Сумма"),
                                    QStringLiteral("Получатель"),       QStringLiteral("Дата расхода"),
                                    QStringLiteral("Пользователь"),     QStringLiteral("Последнее изменение")};
    // value returns an empty string for a section outside the seven titles.
    return titles.value(section);
}
