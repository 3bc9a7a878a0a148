#pragma once

#include "common/money.h"
#include "common/period.h"
#include "exchange/importreport.h"

#include <vector>

class DatabaseSession;
class Progress;

// Loading charges for one month from a sheet: a heading in row 1, then one row a client up to
// the first row whose A is empty: A the client (contract number or surname), B base fee, C
// additional fee, D penalty. A client who already has a charge for the month gets the amounts
// added to it; otherwise a charge is made. Every row is checked before anything is written; the
// accepted rows are then stored in one transaction with journal lines and balances.
class ChargeImport {
public:
    struct Row {
        int sheetRow = 0;
        int client = 0;
        Money base, extra, penalty;
    };
    struct Plan {
        ImportReport report;
        std::vector<Row> rows;
        Period period;
    };

    // Throws Refusal: no right to change charges, a copy for viewing, other copies connected, a
    // wrong month, a file that cannot be read.
    static Plan prepare(DatabaseSession& session, const QString& path, const Period& period);
    // Stores the accepted rows (undo snapshot, one transaction); error.txt gets the report.
    // Returns the number of rows stored. Throws Refusal, DbError; nothing is stored then.
    static int apply(DatabaseSession& session, const Plan& plan, Progress& progress);

    static QString undoHint(const Period& period);
    static QString menuCaption();
};
