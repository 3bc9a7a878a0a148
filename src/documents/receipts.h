#pragma once

#include "common/period.h"
#include "documents/issuing.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

class DatabaseSession;
class Progress;

// The payment documents of a client: the receipt, the savings-bank form PD-4, the cash receipt
// order and the cash check, singly or for a list of clients, and the block list. Each call
// returns a job for Issuing (preview, printer or PDF); the job numbers its documents from the
// counter of the year it records them under and records them only when they were issued.
namespace Receipts {

// Where the amounts come from.
enum class Source {
    Charge,    // the charge of a month less what was paid for it
    Payment,   // a payment (or the payments of one entry for several months)
    Debt,      // every unpaid month
    Arbitrary, // a month of the client's choice, also in advance: the charge, else the tariff fee
    Balance,   // the client's balance
    Blank,     // no amounts: filled in by hand
};

enum class Form { Receipt, Pd4, CashOrder, Check };

struct Request {
    Source source = Source::Charge;
    Form form = Form::Receipt;
    // Charge, Arbitrary: the month; its year is the year the documents are numbered in.
    Period period;
    // Payment: the payments (cluch) the document covers; one, or every month of an entry.
    QList<qint64> payments;
    // The year whose counter numbers the documents of the other sources; 0: the current year.
    int workingYear = 0;
    // Whether the penalty counts; unset: while the payments grid shows its column (the stored width).
    std::optional<bool> penaltyShown;
};

// What a job issued, for the caller to report: the client, the document number as printed and
// the year it was numbered in.
struct Issued {
    int client = 0;
    QString number;
    int year = 0;
};

class ReceiptJob : public DocumentJob {
public:
    // The documents of the last build.
    virtual QList<Issued> issued() const = 0;
};

// The form the menu commands print: the cash receipt order when "Печатать приходный кассовый
// ордер" is ticked, else the PD-4 form when its option is ticked, else the receipt.
Form chosenForm(const QString& programFolder);

// The document of one client. Throws Refusal with the message the office knows: nothing to pay
// ("Нет смысла печатать платежный документ с суммой \"0,00\"!", the check's own), missing client
// data, payee details that fail the PD-4 checks, no payment or charge to print from, a missing or
// broken template, a view-only database. The job's build() may throw the same later (the client
// was changed meanwhile).
std::unique_ptr<ReceiptJob> single(DatabaseSession& session, int client, const Request& request);

// The run for every client of the list, in its order: clients with nothing to pay (and, when the
// option says so, disconnected clients) are skipped without a word; after each client the progress
// shows "Обработано N % записей."; a cancel ends the run with the documents made so far, which are
// then output and recorded. A client whose data fails is skipped as well.
std::unique_ptr<ReceiptJob> run(DatabaseSession& session, const QList<int>& clients, const Request& request,
                                Progress& progress);

// The block list: a receipt for every client of the block with something to pay for the month,
// ordered by surname and name, numbered in that order. `deadline` is printed when the dates are
// printed (see proposedDeadline). Throws Refusal when nobody of the block has anything to pay.
std::unique_ptr<ReceiptJob> blockList(DatabaseSession& session, const QString& block, const Period& period,
                                      const QString& deadline);

// The texts of the runs.
constexpr int LargeRun = 500;
QString largeRunWarning();
// The question before a run: for a charge run it names the month.
QString runQuestion(const Request& request);
// The deadline proposed for the block list: the lateness day of the month after today's.
QString proposedDeadline(const DatabaseSession& session);
} // namespace Receipts
