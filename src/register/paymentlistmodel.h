#pragma once

#include "common/money.h"

#include "register/rowtablemodel.h"

#include <QDate>

class Database;

// A row of the payments grid; named apart from the ledger's PaymentRow, since one name may stand
// for only one type in the program.
struct PaymentGridRow {
    int key = 0;
    int year = 0;
    QString month;
    QDate date;
    Money base, additional, penalty;
    bool baseNull = false, additionalNull = false, penaltyNull = false;
    QString document, way, enteredBy, purpose;
    QDate enteredOn;
    QVariantList custom; // values of the custom columns, see RowTableModel
};

// The payments of one client, latest entered first, with the footer of counts and sums; the
// custom columns of Oplata given by setCustomFields follow the fixed ones.
class PaymentListModel : public RowTableModel<PaymentGridRow> {
public:
    enum Column { Year, Month, Date, Base, Additional, Penalty, Document, Way, Operator, EnteredOn, Purpose, ColumnCount };

    using Row = PaymentGridRow;

    explicit PaymentListModel(QObject* parent = nullptr);
    void load(Database& db, int client); // throws DbError
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // One text per column: "записей-", the count, "сумма", the three sums and the sum of every
    // summed custom column.
    QStringList footer() const;
    Money sum(Column column) const;
};
