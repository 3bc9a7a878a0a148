#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// A read-only table of rows held in memory, with fixed column captions. The grids of the main
// window show such tables; each derived model reads its rows and says how a cell is shown.
template <typename Row>
class RowTableModel : public QAbstractTableModel {
public:
    RowTableModel(QStringList captions, QObject* parent)
        : QAbstractTableModel(parent)
        , m_captions(std::move(captions))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_captions.size()); }
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_captions.value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(int r) const { return m_rows.at(std::size_t(r)); }
    void clear() { setRows({}); }

protected:
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // The row of an index, or nullptr when the index is outside the table.
    const Row* rowAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < int(m_rows.size()) ? &m_rows[std::size_t(index.row())] : nullptr;
    }

private:
    QStringList m_captions;
    std::vector<Row> m_rows;
};
