/*
 * Declares a read-only table model over Debts::Breakdown whose columns follow the Column enum,
 * with ColumnCount as their count; the owner sets the colour once and sets a new breakdown on each
 * reload.
 */
#pragma once

#include "accounting/debts.h"

#include <QAbstractTableModel>
#include <QColor>

// The rows of a debt breakdown as the window lists them; owed rows in the debtor colour.
class DebtsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // ColumnCount must stay last because columnCount returns it. data treats Base through Penalty
    // as one range when it aligns amounts.
    enum Column { Year, Month, Base, Additional, Penalty, Purpose, ColumnCount };

    explicit DebtsModel(QObject* parent = nullptr);
    void setBreakdown(Debts::Breakdown breakdown);
    const Debts::Breakdown& breakdown() const { return m_breakdown; }
    void setDebtorColour(const QColor& colour) { m_debtorColour = colour; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    Debts::Breakdown m_breakdown;
    // Red until setDebtorColour replaces it; only the foreground of owed rows uses it.
    QColor m_debtorColour = Qt::red;
};
