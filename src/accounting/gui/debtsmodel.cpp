/*
 * Presents a debt breakdown as a flat six-column table. setBreakdown replaces the whole breakdown
 * inside a model reset, so attached views drop their indexes and query every row again. data
 * answers three roles: display text, right alignment for the three amount columns, and the debtor
 * foreground colour for every cell of a row whose owed() is true. headerData supplies the Russian
 * captions for horizontal display requests and passes every other request to the base class.
 */
#include "accounting/gui/debtsmodel.h"

DebtsModel::DebtsModel(QObject* parent) : QAbstractTableModel(parent) {}

void DebtsModel::setBreakdown(Debts::Breakdown breakdown)
{
    // The row count can change completely between breakdowns, so a reset is used rather than row
    // inserts; without it, views would keep indexes into the old rows.
    beginResetModel();
    m_breakdown = std::move(breakdown);
    endResetModel();
}

int DebtsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: any valid parent has no children, so no row can be expanded.
    return parent.isValid() ? 0 : int(m_breakdown.rows.size());
}

int DebtsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DebtsModel::data(const QModelIndex& index, int role) const
{
    // Indexes past the end of the current breakdown, for example from a view that has not caught
    // up yet, get an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Debts::Row& r = m_breakdown.rows[std::size_t(index.row())];
    if (role == Qt::ForegroundRole)
        return r.owed() ? QVariant(m_debtorColour) : QVariant();
    // This is a range test over the enum, so Base, Additional and Penalty must stay adjacent and
    // in that order.
    if (role == Qt::TextAlignmentRole && index.column() >= Base && index.column() <= Penalty)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Year: return r.period.year;
    case Month: return r.monthName;
    case Base: return r.base.toDisplay();
    case Additional: return r.extra.toDisplay();
    case Penalty: return r.penalty.toDisplay();
    case Purpose: return r.purpose;
    default: return {};
    }
}

QVariant DebtsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Year: return QStringLiteral("Год");
    case Month: return QStringLiteral("Месяц");
    case Base: return QStringLiteral("Абонентская плата");
    case Additional: return QStringLiteral("Дополнительная плата");
    case Penalty: return QStringLiteral("Пеня");
    case Purpose: return QStringLiteral("Назначение доп платы");
    default: return {};
    }
}
