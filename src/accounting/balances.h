#pragma once

#include "common/money.h"

#include <QString>

class DatabaseSession;
class Progress;

// The stored balance of a client, VevoR.Dolg: everything he has paid (OsPl + DopPl + Ostatok and
// every summed custom money column of Oplata) minus everything he has been charged (Os + Dop +
// Peni and every summed custom money column of Nach), over all periods. Empty amounts count as 0.
// Every amount is rounded to four decimals as it is read and the sums are exact, so one client
// recomputed alone and the same client recomputed with all the others always agree to the
// ten-thousandth.
//
// Both recomputations join a transaction the caller has open (as a savepoint); otherwise each is
// one transaction of its own.
class Balances {
public:
    enum class Variant {
        True,                    // the true balance
        WithoutLastMonthCharges, // leaves out the charges of the current month
        WithoutLastMonth,        // leaves out its charges and its payments
    };

    // Recomputes one client's balance from the database and stores it; the balance mode text
    // stays as it is. Needs no right and may run while other copies are connected: the sums
    // and the stored value come from one consistent state of the client's rows. Returns the
    // balance (also for a number that has no client row, where nothing is stored).
    // Throws DbError.
    static Money client(DatabaseSession& session, int number);
    // The same for several clients in one write, the statements prepared once: for runs that
    // touched many clients (imports). Numbers without a client row are skipped. Throws DbError.
    static void clients(DatabaseSession& session, const QList<int>& numbers);

    // Recomputes the balance of every client, in one transaction; a client without charges and
    // payments gets 0, and rows of numbers that are not clients are ignored. The current month
    // is the month of the session clock's today. The true variant also replaces empty amounts
    // of payments and charges by 0. Stores the balance mode text in the program folder's
    // Tarvena.ini, writes a journal line and returns the text.
    // Throws Refusal with the exclusive-access message when other copies are connected (nothing
    // is changed then), and DbError.
    static QString all(DatabaseSession& session, Variant variant, Progress& progress);

    // "В базе посчитан истинный балланс", … : what the status bar shows after a run.
    static QString stateText(Variant variant);
    // "Пересчет балланса. Обработано P % записей."
    static QString progressText(int percent);
    // The journal line of a run over all clients.
    static QString journalText(Variant variant);
};
