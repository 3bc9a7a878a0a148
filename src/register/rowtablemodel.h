#pragma once

#include "queries/customfields.h"
#include "store/statement.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

// A read-only table of rows held in memory, with fixed column captions. The grids of the main
// window show such tables; each derived model reads its rows and says how a cell is shown.
//
// The user-defined columns of the table the model reads (custom fields) follow the fixed
// columns: each Row keeps their values in `custom`, in the order of customFields().
template <typename Row>
class RowTableModel : public QAbstractTableModel {
public:
    RowTableModel(QStringList captions, QObject* parent)
        : QAbstractTableModel(parent)
        , m_fixedCaptions(captions)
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
    // Renames a column (the captions of the settings); a renamed fixed column keeps its caption
    // when the custom columns change.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override
    {
        if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0
            || section >= m_captions.size())
            return false;
        m_captions[section] = value.toString();
        if (section < m_fixedCaptions.size())
            m_fixedCaptions[section] = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

    const std::vector<Row>& rows() const { return m_rows; }
    const Row& row(int r) const { return m_rows.at(std::size_t(r)); }
    void clear() { setRows({}); }

    // The custom columns to read from the next load on. Empties the table.
    void setCustomFields(const QList<CustomField>& fields)
    {
        beginResetModel();
        m_rows.clear();
        m_custom = fields;
        m_captions = m_fixedCaptions;
        for (const CustomField& f : fields)
            m_captions << f.shownCaption();
        endResetModel();
    }
    const QList<CustomField>& customFields() const { return m_custom; }
    // The custom field shown in a column, or nullptr for a fixed column.
    const CustomField* customFieldAt(int column) const
    {
        const qsizetype i = column - m_fixedCaptions.size();
        return i >= 0 && i < m_custom.size() ? &m_custom[i] : nullptr;
    }
    // The sum of a money custom column over all rows (0 for any other column).
    Money customSum(int column) const
    {
        const CustomField* f = customFieldAt(column);
        Money total;
        if (!f || f->type != CustomField::Type::Money)
            return total;
        const qsizetype i = column - m_fixedCaptions.size();
        for (const Row& r : m_rows)
            total += CustomFields::moneyOf(r.custom.value(i));
        return total;
    }

protected:
    void setRows(std::vector<Row> rows)
    {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }
    // Changes one row in place and tells the views.
    template <typename Change>
    void changeRow(int r, Change change)
    {
        if (r < 0 || r >= int(m_rows.size()))
            return;
        change(m_rows[std::size_t(r)]);
        emit dataChanged(index(r, 0), index(r, columnCount() - 1));
    }
    // The row of an index, or nullptr when the index is outside the table.
    const Row* rowAt(const QModelIndex& index) const
    {
        return index.isValid() && index.row() < int(m_rows.size()) ? &m_rows[std::size_t(index.row())] : nullptr;
    }

    // The custom columns to append to a SELECT list.
    QString customSelect(const QString& prefix = {}) const { return CustomFields::selectList(m_custom, prefix); }
    // Reads the custom columns of the statement's current row, the first at `firstColumn`.
    void readCustom(const Statement& q, int firstColumn, Row& r) const
    {
        r.custom.clear();
        r.custom.reserve(m_custom.size());
        for (qsizetype i = 0; i < m_custom.size(); ++i)
            r.custom << CustomFields::read(q, firstColumn + int(i), m_custom[i]);
    }
    // How a custom cell is shown; an invalid QVariant for fixed columns and other roles.
    QVariant customData(const Row& r, int column, int role) const
    {
        const CustomField* f = customFieldAt(column);
        if (!f)
            return {};
        const qsizetype i = column - m_fixedCaptions.size();
        if (role == Qt::TextAlignmentRole && f->type != CustomField::Type::String)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role == Qt::DisplayRole)
            return CustomFields::display(r.custom.value(i), *f);
        return {};
    }
    // Footer texts for the custom columns: the sum under every summed money column.
    void addCustomFooter(QStringList& footer) const
    {
        while (footer.size() < m_captions.size())
            footer << QString();
        for (qsizetype i = 0; i < m_custom.size(); ++i)
            if (m_custom[i].isSummed())
                footer[m_fixedCaptions.size() + i] = customSum(int(m_fixedCaptions.size() + i)).toDisplay();
    }

private:
    QStringList m_fixedCaptions;
    QStringList m_captions;
    QList<CustomField> m_custom;
    std::vector<Row> m_rows;
};
