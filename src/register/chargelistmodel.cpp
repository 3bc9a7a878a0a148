/*
 * Loads the charges of one client from Nach, highest key first, and shows them as six fixed
 * columns followed by the custom columns. The SQL column list is the seven fixed columns plus
 * customSelect(), and readCustom reads the custom values from result column 7 on, so the two must
 * stay in step. sum() and footer() total the money columns over the loaded rows.
 */
#include "register/chargelistmodel.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/statement.h"


ChargeListModel::ChargeListModel(QObject* parent)
    : RowTableModel({QStringLiteral("Год"), QStringLiteral("Месяц"), QStringLiteral("Абон.плата"), QStringLiteral("Доп.плата"),
                    QStringLiteral("Пени"), QStringLiteral("Назнач. доп платы")},
                    parent)
{
}

void ChargeListModel::load(Database& db, int client)
{
    OperationScope op(QStringLiteral("ChargeListModel::load"), QString::number(client));
    // kluch is read but not shown; it orders the rows and is kept as the row key.
    Statement q(db,
                QStringLiteral("SELECT kluch, god, mes, Os, Dop, Peni, naznn") + customSelect()
                    + QStringLiteral(" FROM Nach WHERE Numer = ? ORDER BY kluch DESC"),
                {client});
    std::vector<Row> rows;
    while (q.next()) {
        Row r;
        r.key = q.toInt(0);
        r.year = q.toInt(1);
        r.month = q.toString(2);
        r.base = q.toMoney(3);
        r.additional = q.toMoney(4);
        r.penalty = q.toMoney(5);
        r.purpose = q.toString(6);
        // The fixed values occupy result positions 0 to 6, so the custom values start at 7, in the
        // order customSelect() lists them.
        readCustom(q, 7, r);
        rows.push_back(std::move(r));
    }
    setRows(std::move(rows));
}


QVariant ChargeListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowAt(index);
    if (!row)
        return {};
    const Row& r = *row;
    // Columns at or past ColumnCount are custom, and customData serves every role for them,
    // alignment included.
    if (index.column() >= ColumnCount)
        return customData(r, index.column(), role);
    // Only the three money columns are right-aligned.
    if (role == Qt::TextAlignmentRole && index.column() >= Base && index.column() <= Penalty)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Year: return r.year;
    case Month: return r.month;
    case Base: return r.base.toDisplay();
    case Additional: return r.additional.toDisplay();
    case Penalty: return r.penalty.toDisplay();
    case Purpose: return r.purpose;
    default: return {};
    }
}

Money ChargeListModel::sum(Column column) const
{
    Money total;
    for (const Row& r : rows())
        total += column == Base ? r.base : column == Additional ? r.additional : column == Penalty ? r.penalty : Money();
    return total;
}

QStringList ChargeListModel::footer() const
{
    QStringList f(ColumnCount);
    f[Year] = QStringLiteral("Начислений-");
    // The count sits under Month, next to its label under Year. For example, 12 rows give
    // "Начислений-" then "12". Purpose is left empty.
    f[Month] = QString::number(rows().size());
    f[Base] = sum(Base).toDisplay();
    f[Additional] = sum(Additional).toDisplay();
    f[Penalty] = sum(Penalty).toDisplay();
    addCustomFooter(f);
    return f;
}
