#include "register/paymentlistmodel.h"

#include "common/operationscope.h"
#include "store/database.h"

#include <QSqlQuery>

namespace {
QDate dateOf(const QVariant& v) { return v.isNull() ? QDate() : QDate::fromString(v.toString().left(10), Qt::ISODate); }
QString shown(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }
} // namespace

PaymentListModel::PaymentListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

void PaymentListModel::load(Database& db, int client)
{
    OperationScope op(QStringLiteral("PaymentListModel::load"), QString::number(client));
    QSqlQuery q = db.query(QStringLiteral("SELECT cluch, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL, nazno "
                                          "FROM Oplata WHERE Num = ? ORDER BY cluch DESC"),
                           {client});
    std::vector<Row> rows;
    while (q.next()) {
        Row r;
        r.key = q.value(0).toInt();
        r.year = q.value(1).toInt();
        r.month = q.value(2).toString();
        r.date = dateOf(q.value(3));
        r.baseNull = q.value(4).isNull();
        r.base = Money::fromDb(q.value(4));
        r.additionalNull = q.value(5).isNull();
        r.additional = Money::fromDb(q.value(5));
        r.penaltyNull = q.value(6).isNull();
        r.penalty = Money::fromDb(q.value(6));
        r.document = q.value(7).toString();
        r.way = q.value(8).toString();
        r.enteredBy = q.value(9).toString();
        r.enteredOn = dateOf(q.value(10));
        r.purpose = q.value(11).toString();
        rows.push_back(std::move(r));
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

void PaymentListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int PaymentListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }
int PaymentListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant PaymentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& r = m_rows[std::size_t(index.row())];
    if (role == Qt::TextAlignmentRole && index.column() >= Base && index.column() <= Penalty)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    auto amount = [](Money m, bool isNull) { return isNull ? QString() : m.toDisplay(); };
    switch (index.column()) {
    case Year: return r.year;
    case Month: return r.month;
    case Date: return shown(r.date);
    case Base: return amount(r.base, r.baseNull);
    case Additional: return amount(r.additional, r.additionalNull);
    case Penalty: return amount(r.penalty, r.penaltyNull);
    case Document: return r.document;
    case Way: return r.way;
    case Operator: return r.enteredBy;
    case EnteredOn: return shown(r.enteredOn);
    case Purpose: return r.purpose;
    default: return {};
    }
}

QVariant PaymentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const QStringList captions{
        QStringLiteral("Год"), QStringLiteral("Месяц"), QStringLiteral("Дата"), QStringLiteral("Абонентская плата"),
        QStringLiteral("Дополнительная плата"), QStringLiteral("Пеня"), QStringLiteral("Номер платежки"),
        QStringLiteral("Порядок оплаты"), QStringLiteral("Оператор"), QStringLiteral("Дата операции"),
        QStringLiteral("Назнач. доп платы")};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return captions.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Money PaymentListModel::sum(Column column) const
{
    Money total;
    for (const Row& r : m_rows)
        total += column == Base ? r.base : column == Additional ? r.additional : column == Penalty ? r.penalty : Money();
    return total;
}

QStringList PaymentListModel::footer() const
{
    QStringList f(ColumnCount);
    f[Year] = QStringLiteral("записей-");
    f[Month] = QString::number(m_rows.size());
    f[Date] = QStringLiteral("сумма");
    f[Base] = sum(Base).toDisplay();
    f[Additional] = sum(Additional).toDisplay();
    f[Penalty] = sum(Penalty).toDisplay();
    return f;
}
