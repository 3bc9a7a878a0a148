#pragma once

#include "common/money.h"
#include "common/period.h"

#include <QString>
#include <optional>
#include <vector>

class Database;
class DatabaseSession;

// Which months a client owes or overpaid, and by how much of each month's charge. Every amount
// is paid minus charged: below 0 is owed, above 0 overpaid. The breakdown is also left in the
// login work table temp<N> (Numert, godt, mest, Ost, Dopt, Penit, naznt, Vtt), one row per month,
// for the documents and exports that read it right after it was built.
namespace Debts {

struct Row {
    int client = 0;
    Period period;       // month 0 when the stored month name is not one of the twelve
    QString monthName;   // as stored
    Money base;          // Ost
    Money extra;         // Dopt
    Money penalty;       // Penit
    QString purpose;     // naznt: the charge's purpose of the additional fee (display breakdown)

    bool owed() const { return base < Money() || extra < Money() || penalty < Money(); }
    Money total() const { return base + extra + penalty; }
};

struct Breakdown {
    int client = 0;
    std::vector<Row> rows;  // years ascending, months in calendar order

    // "Всего": the sums of the three columns; "Итого": their sum.
    Money base() const;
    Money extra() const;
    Money penalty() const;
    Money total() const { return base() + extra() + penalty(); }
    // The row of the oldest debt: the owed row whose month begins first, the first of equals;
    // none when nothing is owed.
    std::optional<std::size_t> oldestDebt() const;
};

// The display breakdown: owed and overpaid months. A month settled by one payment of exactly its
// charge is left out at once (penalty included only when `penaltyShown`), a month whose payments
// add up to its charge because nothing is left; a payment for a month without a charge is one
// overpaid row of its own. Throws DbError.
Breakdown display(DatabaseSession& session, int client, bool penaltyShown);
// The same with the visibility of the penalty column that the payments grid has in the program
// folder's settings.
Breakdown display(DatabaseSession& session, int client);
// The display breakdown computed only, the work table left as it is: for runs over many clients
// (the debt sheet) that need the amounts and no list. Throws DbError.
Breakdown compute(Database& db, int client, bool penaltyShown);

// The breakdown a lump sum of `amount` is spread over: the owed months only, followed by months
// paid in advance at the client's fee (only for a connected client) until the amount is covered;
// the advance stops at the first month whose fee is 0 (already charged, not yet connected, no
// tariff). Throws DbError.
Breakdown lumpSum(DatabaseSession& session, int client, Money amount);

// The month that "Принять оплату за этот месяц" opens the payment form for: the oldest debt of
// the breakdown; without one, the month after the client's latest paid month, or this month when
// he has never paid. Throws DbError.
Period monthToPay(DatabaseSession& session, const Breakdown& breakdown);

// Whether the payments grid shows its penalty column (a width above 0 in the settings).
bool penaltyShown(const DatabaseSession& session);

// The text of the pop-up's refusal for a row that owes nothing.
QString noDebtMessage();
} // namespace Debts
