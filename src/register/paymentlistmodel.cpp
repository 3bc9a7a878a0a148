/*
 * A table model of one client's payments, built on RowTableModel. load() reads that client's
 * Oplata rows, highest key first, and replaces all rows at once. data() shows the fixed columns
 * and hands every column from ColumnCount onwards to the custom-field helpers. footer() gives the
 * row count and the sums of the three amount columns.
 */
#include "register/paymentlistmodel.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/statement.h"


namespace {
// A two-digit day and month with a four-digit year; an invalid or missing date shows as empty
// text.
QString shown(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }
} // namespace

PaymentListModel::PaymentListModel(QObject* parent)
    : RowTableModel({QStringLiteral("Год"), QStringLiteral("Месяц"), QStringLiteral("Дата"), QStringLiteral("Абонентская плата"),
                    QStringLiteral("Дополнительная плата"), QStringLiteral("Пеня"), QStringLiteral("Номер платежки"),
                    QStringLiteral("Порядок оплаты"), QStringLiteral("Оператор"), QStringLiteral("Дата операции"),
                    QStringLiteral("Назнач. доп платы")},
                    parent)
{
}

void PaymentListModel::load(Database& db, int client)
{
    OperationScope op(QStringLiteral("PaymentListModel::load"), QString::number(client));
    // customSelect() adds the custom-field columns after the twelve fixed ones, which is why
    // readCustom starts at index 12. The descending key order puts the latest entered payment
    // first, which LastPaymentHint relies on.
    Statement q(db,
                QStringLiteral("SELECT cluch, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, Polpl, VTPL, nazno")
                    + customSelect() + QStringLiteral(" FROM Oplata WHERE Num = ? ORDER BY cluch DESC"),
                {client});
    std::vector<Row> rows;
    while (q.next()) {
        Row r;
        r.key = q.toInt(0);
        r.year = q.toInt(1);
        r.month = q.toString(2);
        r.date = q.toDate(3);
        // Each amount keeps a null flag beside its money value, so data() can show an empty cell
        // for a null amount. sum() still adds the money value whatever the flag says.
        r.baseNull = q.isNull(4);
        r.base = q.toMoney(4);
        r.additionalNull = q.isNull(5);
        r.additional = q.toMoney(5);
        r.penaltyNull = q.isNull(6);
        r.penalty = q.toMoney(6);
        r.document = q.toString(7);
        r.way = q.toString(8);
        r.enteredBy = q.toString(9);
        r.enteredOn = q.toDate(10);
        r.purpose = q.toString(11);
        readCustom(q, 12, r);
        rows.push_back(std::move(r));
    }
    setRows(std::move(rows));
}


QVariant PaymentListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowAt(index);
    if (!row)
        return {};
    const Row& r = *row;
    // Custom columns are handled before any role check, so they answer every role, alignment
    // included.
    if (index.column() >= ColumnCount)
        return customData(r, index.column(), role);
    // Right-aligns the amount columns; the range check needs Base, Additional and Penalty to stay
    // consecutive in the Column enum.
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

Money PaymentListModel::sum(Column column) const
{
    Money total;
    for (const Row& r : rows())
        total += column == Base ? r.base : column == Additional ? r.additional : column == Penalty ? r.penalty : Money();
    return total;
}

QStringList PaymentListModel::footer() const
{
    // The fixed part fills only the first six columns; with 3 rows, the Month cell reads "3".
    QStringList f(ColumnCount);
    f[Year] = QStringLiteral("записей-");
    f[Month] = QString::number(rows().size());
    f[Date] = QStringLiteral("сумма");
    f[Base] = sum(Base).toDisplay();
    f[Additional] = sum(Additional).toDisplay();
    f[Penalty] = sum(Penalty).toDisplay();
    addCustomFooter(f);
    return f;
}
