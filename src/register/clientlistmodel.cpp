/*
 * Fills and serves the client list. load() runs one SELECT on VevoR built from a ClientFilter's
 * selection and order, copies each result row into a ClientRow and gives the whole vector to the
 * base model at once. data() answers the number, connected and debtor roles for any cell, passes
 * custom columns on, and formats the fixed columns for display. rereadBalance() refreshes one row
 * in place, and setDebtorThreshold() recolours every row without reading the database.
 */
#include "register/clientlistmodel.h"

#include "common/operationscope.h"
#include "store/database.h"
#include "store/statement.h"


namespace {
// An invalid date, such as one read from a null column, shows as an empty cell.
QString shown(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : QString(); }
} // namespace

namespace {
// Builds the header texts for the fixed columns only, in the order of the Column enum.
QStringList captions()
{
    QStringList c;
    for (int i = 0; i < ClientListModel::ColumnCount; ++i)
        c << ClientListModel::caption(i);
    return c;
}
} // namespace

ClientListModel::ClientListModel(QObject* parent)
    : RowTableModel(captions(), parent)
{
}

QString ClientRow::fullName() const { return surname + u' ' + firstName + u' ' + patronymic; }

QString ClientListModel::caption(int column)
{
    static const QStringList captions{
        QString(),
        QStringLiteral("Ф.И.О."), QStringLiteral("Фамилия"), QStringLiteral("Имя"), QStringLiteral("Отчество"),
        QStringLiteral("Улица"), QStringLiteral("Дом"), QStringLiteral("Квартал"), QStringLiteral("Квартира"),
        QStringLiteral("Номер договора"), QStringLiteral("Баланс"), QStringLiteral("Телефон"),
        QStringLiteral("Моб. телефон"), QStringLiteral("Вариант оплаты"), QStringLiteral("Филиал"),
        QStringLiteral("Дата подключения"), QStringLiteral("Дата договора"), QStringLiteral("DV_CRYPT"),
        QStringLiteral("Дата оконч. договора")};
    // value() gives an empty caption for a column past the list.
    return captions.value(column);
}

QString ClientListModel::sortColumnOf(int column)
{
    // Indexed by the Column enum. The full name sorts by surname, and a column past the list, such
    // as a custom one, gives an empty name.
    static const QStringList columns{
        QStringLiteral("pod"), QStringLiteral("Familie"), QStringLiteral("Familie"), QStringLiteral("Ime"),
        QStringLiteral("Otchestvo"), QStringLiteral("Ulitca"), QStringLiteral("Dom"), QStringLiteral("kvartal"),
        QStringLiteral("Kvartira"), QStringLiteral("NumDog"), QStringLiteral("Dolg"), QStringLiteral("Telef"),
        QStringLiteral("telemob"), QStringLiteral("Varopl"), QStringLiteral("Gorod"), QStringLiteral("DatPod"),
        QStringLiteral("DatDog"), QStringLiteral("DatfDog"), QStringLiteral("DatakonDog")};
    return columns.value(column);
}

void ClientListModel::load(Database& db, const ClientFilter& filter, const QDate& today)
{
    OperationScope op(QStringLiteral("ClientListModel::load"));
    const ClientFilter::Sql sel = filter.selection(today);
    // Positions 0 to 18 of the SELECT list are the indexes read below, and custom columns start at
    // 19, so adding a fixed column means moving readCustom's start.
    Statement q(db,
                QStringLiteral("SELECT Numba, pod, Familie, Ime, Otchestvo, Ulitca, Dom, kvartal, kvartira, Numdog, Dolg, "
                               "Telef, telemob, Varopl, Gorod, DatPod, DatDog, datfdog, datakondog")
                    + customSelect() + QStringLiteral(" FROM VevoR") + sel.where + filter.orderClause(),
                sel.binds);
    std::vector<Row> rows;
    rows.reserve(1024);
    while (q.next()) {
        Row r;
        r.number = q.toInt(0);
        // A null pod counts as connected.
        r.connected = q.isNull(1) || q.toInt(1) != 0;
        r.surname = q.toString(2);
        r.firstName = q.toString(3);
        r.patronymic = q.toString(4);
        r.street = q.toString(5);
        r.house = q.toString(6);
        r.block = q.toString(7);
        r.flat = q.toString(8);
        r.contract = q.toString(9);
        // The null flag is kept apart from the amount, so an empty balance shows blank and is
        // never a debtor's.
        r.balanceNull = q.isNull(10);
        r.balance = q.toMoney(10);
        r.phone = q.toString(11);
        r.mobile = q.toString(12);
        // A null variant leaves the optional empty and the cell blank.
        if (!q.isNull(13))
            r.variant = q.toInt(13);
        r.branch = q.toString(14);
        r.connectedOn = q.toDate(15);
        r.contractDate = q.toDate(16);
        r.card = q.toString(17);
        r.contractEnd = q.toDate(18);
        readCustom(q, 19, r);
        rows.push_back(std::move(r));
    }
    // All rows are replaced at once.
    setRows(std::move(rows));
}


bool ClientListModel::rereadBalance(Database& db, int number)
{
    // The row is found by a linear search over the shown rows, so a client outside the current
    // filter is not read at all.
    const int r = rowOfClient(number);
    if (r < 0)
        return false;
    Statement q(db, QStringLiteral("SELECT Dolg FROM VevoR WHERE Numba = ?"), {number});
    // Also returns false when the client has left the table since the list was loaded.
    if (!q.next())
        return false;
    const bool isNull = q.isNull(0);
    const Money balance = q.toMoney(0);
    // Only this row changes, through changeRow.
    changeRow(r, [&](Row& row) {
        row.balanceNull = isNull;
        row.balance = balance;
    });
    return true;
}

int ClientListModel::rowOfClient(int number) const
{
    const std::vector<Row>& all = rows();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].number == number)
            return int(i);
    return -1;
}

QVariant ClientListModel::data(const QModelIndex& index, int role) const
{
    const Row* row = rowAt(index);
    if (!row)
        return {};
    const Row& r = *row;
    // These roles are answered before the column checks, so they hold for every column of a row,
    // custom ones included.
    if (role == NumberRole)
        return r.number;
    if (role == ConnectedRole)
        return r.connected;
    // A row is a debtor's only when a threshold is set and the balance is non-null and below it:
    // with a threshold of 0, a balance of -50 is a debtor's, while 0 or an empty balance is not.
    if (role == DebtorRole)
        return m_debtorThreshold.has_value() && !r.balanceNull && r.balance < *m_debtorThreshold;
    if (index.column() >= ColumnCount)
        return customData(r, index.column(), role);
    if (role == Qt::TextAlignmentRole && index.column() == Balance)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && index.column() == Connected)
        return r.connected ? QStringLiteral("Подключен") : QStringLiteral("Отключен");
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    // The connected column carries no text, only the tooltip above.
    case Connected: return {};
    case FullName: return r.fullName();
    case Surname: return r.surname;
    case FirstName: return r.firstName;
    case Patronymic: return r.patronymic;
    case Street: return r.street;
    case House: return r.house;
    case Block: return r.block;
    case Flat: return r.flat;
    case Contract: return r.contract;
    case Balance: return r.balanceNull ? QString() : r.balance.toDisplay();
    case Phone: return r.phone;
    case Mobile: return r.mobile;
    case Variant: return r.variant ? QVariant(*r.variant) : QVariant();
    case Branch: return r.branch;
    case ConnectedOn: return shown(r.connectedOn);
    case ContractDate: return shown(r.contractDate);
    case CardNumber: return r.card;
    case ContractEnd: return shown(r.contractEnd);
    default: return {};
    }
}


QString ClientListModel::notesOf(Database& db, int number)
{
    // Gives empty text when the client is missing, because scalar() then returns an invalid value.
    return db.scalar(QStringLiteral("SELECT Prim FROM VevoR WHERE Numba = ?"), {number}).toString();
}

void ClientListModel::setDebtorThreshold(std::optional<Money> threshold)
{
    m_debtorThreshold = threshold;
    // Only DebtorRole is announced, for the whole table, so views recolour the rows without a
    // reload; with no rows there is no valid range to announce.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {DebtorRole});
}
