#pragma once

#include "common/money.h"
#include "common/period.h"
#include "exchange/importreport.h"

#include <QDate>
#include <vector>

class DatabaseSession;
class Progress;

// Loading payments from a sheet: a heading in row 1, then one payment a row up to the first row
// whose A is empty: A the client (contract number or surname, see ClientFinder), B base, C
// additional fee, D penalty, E way of payment, F date, G document number. Either every row is
// booked for one chosen month, or each row's total is spread over the months the client owes,
// oldest first, then months ahead (the lump-sum breakdown). Every row is checked before anything
// is written; the accepted rows are then stored in one transaction through the payment service
// (journal line and balance with each payment).
class PaymentImport {
public:
    struct Row {
        int sheetRow = 0;
        QString name;   // column A as written
        int client = 0;
        Money base, extra, penalty;
        QString way, document;
        QDate date;
    };
    struct Plan {
        ImportReport report;
        std::vector<Row> rows;
        bool spread = false;
        Period period; // the month booked when not spreading
    };

    // Reads and checks the file. `period` is the month to book; none spreads. Throws Refusal: no
    // right to change payments, a copy for viewing, other copies connected, a wrong month, a file
    // that cannot be read.
    static Plan prepare(DatabaseSession& session, const QString& path, std::optional<Period> period);
    // Stores the accepted rows after checking the right and exclusive access again: the undo
    // snapshot, then one transaction. error.txt gets the report and, when spreading, every
    // payment made and what was left of each row. Returns the number of payment rows stored.
    // Throws Refusal, DbError; nothing is stored then.
    static int apply(DatabaseSession& session, const Plan& plan, Progress& progress);

    static QString undoHint(const Plan& plan);
    static QString spreadNotice();
    static QString monthCaption();
    static QString spreadCaption();
    // Way of payment of a row that names none.
    static QString defaultWay() { return QStringLiteral("из Excel"); }
};
