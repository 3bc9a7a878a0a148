/*
 * Turns the client-list filter state into SQL pieces and keeps that state in the settings file.
 * selection() builds a WHERE text with "?" placeholders and a matching list of bound values, and
 * orderClause() builds an ORDER BY only from column names it recognises. save() and load() write
 * and read the same fields under Keys::FilterSection. Both sortBy() forms and load() check a
 * column against sortableColumns() or the two menu orders before storing it, so orderClause() only
 * meets columns it knows.
 */
#include "register/clientfilter.h"

#include "common/money.h"
#include "store/inifile.h"
#include "store/schema.h"
#include "store/settingkeys.h"

namespace {
// Makes a LIKE pattern that matches values starting with the typed text. The backslash is doubled
// first, so the escapes added next for "%" and "_" are not doubled again: "a_b" becomes "a\_b%".
QString likePrefix(const QString& value)
{
    QString v = value;
    v.replace(u'\\', QStringLiteral("\\\\"));
    v.replace(u'%', QStringLiteral("\\%"));
    v.replace(u'_', QStringLiteral("\\_"));
    return v + u'%';
}
} // namespace

const QStringList& ClientFilter::sortableColumns()
{
    // These are the only single column names that orderClause() pastes into SQL text; sortBy() and
    // load() drop anything else.
    static const QStringList columns{
        QStringLiteral("pod"),     QStringLiteral("Familie"), QStringLiteral("Ime"),     QStringLiteral("Otchestvo"),
        QStringLiteral("Ulitca"),  QStringLiteral("Dom"),     QStringLiteral("kvartal"), QStringLiteral("Kvartira"),
        QStringLiteral("NumDog"),  QStringLiteral("Dolg"),    QStringLiteral("Telef"),   QStringLiteral("telemob"),
        QStringLiteral("Varopl"),  QStringLiteral("Gorod"),   QStringLiteral("DatPod"),  QStringLiteral("DatDog"),
        QStringLiteral("DatfDog"), QStringLiteral("DatakonDog"), QStringLiteral("Numba")};
    return columns;
}

ClientFilter::Sql ClientFilter::selection(const QDate& today) const
{
    Sql sql;
    QStringList conditions;
    // Adds one text condition and its value in the same step, so the binds stay in the order of
    // the placeholders; an empty field adds neither.
    auto text = [&](const QString& column, const QString& value) {
        if (value.isEmpty())
            return;
        if (exact) {
            conditions << column + QStringLiteral(" = ? COLLATE UNOCASE");
            sql.binds << value;
        } else {
            conditions << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
            sql.binds << likePrefix(value);
        }
    };
    // The order of the conditions is the order of the fields as users know it.
    text(QStringLiteral("Familie"), surname);
    // In exact mode a variant that reads as a whole number is bound as an integer to compare with
    // Varopl; otherwise the text is bound as typed. When searching by beginnings the column is
    // cast to text, so "1" matches 1, 12 and 105.
    if (!variant.isEmpty()) {
        if (exact) {
            bool ok = false;
            const int number = variant.toInt(&ok);
            conditions << QStringLiteral("Varopl = ?");
            sql.binds << (ok ? QVariant(number) : QVariant(variant));
        } else {
            conditions << QStringLiteral("CAST(Varopl AS TEXT) LIKE ? ESCAPE '\\'");
            sql.binds << likePrefix(variant);
        }
    }
    text(QStringLiteral("Ulitca"), street);
    text(QStringLiteral("Dom"), house);
    text(QStringLiteral("kvartira"), flat);
    text(QStringLiteral("kvartal"), block);
    // The mobile condition comes before the contract number when searching by beginnings and after
    // the phone in exact mode; in each mode it is added once.
    if (!exact)
        text(QStringLiteral("telemob"), mobile);
    text(QStringLiteral("Numdog"), contract);
    // "-" counts as no balance, the same test as in isEmpty() and balanceIsInvalid().
    if (!balance.isEmpty() && balance != QLatin1String("-")) {
        // Compared in ten-thousandths, so that equality does not depend on how a double
        // happens to round; a balance that is not a number is left out rather than sent on.
        if (const auto limit = Money::parse(balance)) {
            // A null Dolg counts as 0, and a Dolg of 12.5 becomes 125000 here before it is
            // compared with the bound whole number.
            conditions << (exact ? QStringLiteral("CAST(ROUND(COALESCE(Dolg, 0) * 10000) AS INTEGER) = ?")
                                 : QStringLiteral("CAST(ROUND(COALESCE(Dolg, 0) * 10000) AS INTEGER) <= ?"));
            sql.binds << QVariant(qlonglong(limit->units()));
        }
    }
    text(QStringLiteral("Telef"), phone);
    if (exact)
        text(QStringLiteral("telemob"), mobile);
    // The contract end is compared as text with today's date in Schema::DateFormat, the form in
    // which the save code writes datakondog.
    if (activeContract) {
        conditions << QStringLiteral("datakondog >= ?");
        sql.binds << today.toString(Schema::DateFormat);
    }
    // Connected::All adds no condition.
    if (connected == Connected::OnlyConnected)
        conditions << QStringLiteral("pod = 1");
    else if (connected == Connected::OnlyDisconnected)
        conditions << QStringLiteral("pod = 0");
    // With no condition the WHERE part stays empty and every row of the table is read.
    if (!conditions.isEmpty())
        sql.where = QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return sql;
}

bool ClientFilter::balanceIsInvalid() const
{
    // Uses the same test as selection(), so a balance is reported invalid exactly when selection()
    // leaves it out.
    return !balance.isEmpty() && balance != QLatin1String("-") && !Money::parse(balance).has_value();
}

QString ClientFilter::orderClause() const
{
    // Texts sort as people read them, without regard to letter case.
    const QString dir = (sortDescending ? QStringLiteral(" DESC") : QString());
    const QString text = QStringLiteral(" COLLATE UNOCASE") + dir;
    // The two menu orders sort several text columns, each with the collation and the same
    // direction.
    if (sortColumn == AddressOrder)
        return QStringLiteral(" ORDER BY Ulitca%1, kvartal%1, Dom%1, Kvartira%1").arg(text);
    if (sortColumn == NameOrder)
        return QStringLiteral(" ORDER BY Familie%1, Ime%1, Otchestvo%1").arg(text);
    // An empty or unknown column gives no ORDER BY, which leaves the table's order.
    if (sortColumn.isEmpty() || !sortableColumns().contains(sortColumn))
        return {};
    static const QStringList numeric{QStringLiteral("pod"), QStringLiteral("Dolg"), QStringLiteral("Varopl"),
                                     QStringLiteral("DatPod"), QStringLiteral("DatDog"), QStringLiteral("DatakonDog"),
                                     QStringLiteral("Numba")};
    // Numeric and date columns get only the direction, and text columns get the collation as well:
    // "Dolg" descending gives " ORDER BY Dolg DESC", and "Familie" ascending gives " ORDER BY
    // Familie COLLATE UNOCASE".
    return QStringLiteral(" ORDER BY ") + sortColumn + (numeric.contains(sortColumn) ? dir : text);
}

bool ClientFilter::isEmpty() const
{
    // The connected choice, exact and the sort order are not checked; a balance of "-" counts as
    // empty.
    return surname.isEmpty() && phone.isEmpty() && variant.isEmpty() && street.isEmpty() && house.isEmpty()
        && flat.isEmpty() && block.isEmpty() && contract.isEmpty() && mobile.isEmpty()
        && (balance.isEmpty() || balance == QLatin1String("-")) && !activeContract;
}

// Leaves connected and exact as they are.
void ClientFilter::clearFields()
{
    surname.clear();
    phone.clear();
    variant.clear();
    street.clear();
    house.clear();
    flat.clear();
    block.clear();
    contract.clear();
    balance.clear();
    mobile.clear();
    activeContract = false;
    sortColumn.clear();
    sortDescending = false;
}

void ClientFilter::sortBy(const QString& column, bool descending)
{
    // Unlike the one-argument form, this also accepts the address and name orders; an unknown
    // column leaves the current order unchanged.
    if (column != AddressOrder && column != NameOrder && !sortableColumns().contains(column))
        return;
    sortColumn = column;
    sortDescending = descending;
}

void ClientFilter::sortBy(const QString& column)
{
    if (!sortableColumns().contains(column))
        return;
    // The direction flips only when the same column is chosen again: choosing Dolg twice sorts it
    // descending, and choosing Familie next sorts ascending.
    sortDescending = (sortColumn == column) ? !sortDescending : false;
    sortColumn = column;
}

void ClientFilter::save(IniFile& ini) const
{
    // The field values go under keys "1" to "10", and load() must read them under the same keys.
    const QString s = Keys::FilterSection;
    ini.writeString(s, QStringLiteral("1"), surname);
    ini.writeString(s, QStringLiteral("2"), phone);
    ini.writeString(s, QStringLiteral("3"), variant);
    ini.writeString(s, QStringLiteral("4"), street);
    ini.writeString(s, QStringLiteral("5"), house);
    ini.writeString(s, QStringLiteral("6"), flat);
    ini.writeString(s, QStringLiteral("7"), block);
    ini.writeString(s, QStringLiteral("8"), contract);
    ini.writeString(s, QStringLiteral("9"), balance);
    ini.writeString(s, QStringLiteral("10"), mobile);
    ini.writeBool(s, QStringLiteral("scheckbox1"), activeContract);
    // Two booleans stand for the three-way connected choice, and All writes both as false; exact
    // is not written.
    ini.writeBool(s, QStringLiteral("checkbox1"), connected == Connected::OnlyDisconnected);
    ini.writeBool(s, QStringLiteral("checkbox2"), connected == Connected::OnlyConnected);
    ini.writeString(s, QStringLiteral("sort"), sortColumn);
    ini.writeBool(s, QStringLiteral("sortdesc"), sortDescending);
}

ClientFilter ClientFilter::load(const IniFile& ini)
{
    const QString s = Keys::FilterSection;
    ClientFilter f;
    f.surname = ini.readString(s, QStringLiteral("1"));
    f.phone = ini.readString(s, QStringLiteral("2"));
    f.variant = ini.readString(s, QStringLiteral("3"));
    f.street = ini.readString(s, QStringLiteral("4"));
    f.house = ini.readString(s, QStringLiteral("5"));
    f.flat = ini.readString(s, QStringLiteral("6"));
    f.block = ini.readString(s, QStringLiteral("7"));
    f.contract = ini.readString(s, QStringLiteral("8"));
    f.balance = ini.readString(s, QStringLiteral("9"));
    f.mobile = ini.readString(s, QStringLiteral("10"));
    f.activeContract = ini.readBool(s, QStringLiteral("scheckbox1"), false);
    // When both boxes are set, "only disconnected" wins.
    if (ini.readBool(s, QStringLiteral("checkbox1"), false))
        f.connected = Connected::OnlyDisconnected;
    else if (ini.readBool(s, QStringLiteral("checkbox2"), false))
        f.connected = Connected::OnlyConnected;
    const QString sort = ini.readString(s, QStringLiteral("sort"));
    // A stored order that is not recognised is dropped together with its direction, so the list
    // opens in the table's order.
    if (sortableColumns().contains(sort) || sort == AddressOrder || sort == NameOrder) {
        f.sortColumn = sort;
        f.sortDescending = ini.readBool(s, QStringLiteral("sortdesc"), false);
    }
    return f;
}
