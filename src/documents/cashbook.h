#pragma once

#include "common/money.h"

#include <QDate>
#include <QList>
#include <QString>

class DatabaseSession;

// One line of the cash book: a payment document of the day (income) or an expense order.
struct CashBookLine {
    bool income = true;
    int client = 0;        // numbakl: the payer (income only)
    QString document;      // Numbadok: the payment document's number or the expense order's
    QString account;       // statiy
    QString name;          // famil: the payer's full name, or the expense order's recipient
    Money amount;          // prihod or rashod
};

// The cash book sheet of one day.
struct CashBookDay {
    QDate day;
    Money opening;                // the cash at the start of the day, as typed
    QList<CashBookLine> lines;    // income first (by document number), then the expense orders
    int incomeCount = 0;
    int expenseCount = 0;
    Money income, expense;
    Money closing() const { return opening + income - expense; }
};

// The cash book of a day is rebuilt for every print in this copy's work tables: the login work
// table temp<N> holds the day's numbered payment rows, the TEMP table kassa one row per payment
// document and one per expense order; both keep their rows until the next cash book.
//
// A payment document paid in several rows (several months) is one income line with the sum of
// its rows, base, additional fee, penalty and the summed custom money columns of Oplata; an empty
// amount counts 0. Payments without a document number are not cash-desk income. The payer's
// name comes from the client register by number, whatever the client list shows.
namespace CashBook {
// Throws DbError.
CashBookDay build(DatabaseSession& session, const QDate& day, Money opening);
// "ДВА приходных и ОДИН расходных получил. ": the counts of the sheet in words.
QString countsInWords(int incomeCount, int expenseCount);
} // namespace CashBook
