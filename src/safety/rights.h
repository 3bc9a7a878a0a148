#pragma once

#include "common/userrights.h"

#include <QString>

class DatabaseSession;

// Which refusal message a check shows: most rights have one, some two (see Rights::denial).
enum class Denial {
    EnterPayment,        // zu1, payment entry
    ChangePaymentTable,  // zu1, imports of payments
    ChangePayment,       // zu2/zu3, "Изменить" in the payments grid
    DeletePayment,       // zu2/zu3, "Удалить" in the payments grid
    ChangeOthersPayments,// zu3, carrying overpayments forward
    ChangeCharges,       // zu4
    ChangeClients,       // zu5
    OpenStatistics,      // zu6
    DisconnectClients,   // zu8
    ChangeRequests,      // zu9, repair requests
    ChangeEquipment,     // zu9, equipment
    ChangeExpenses,      // zu10, add or change
    DeleteExpenses,      // zu10, delete
};

// The administrator-only operations and the journal line each writes when refused.
enum class Critical {
    DirectQuery,         // "Попытка выполнить прямой запрос к базе без полномочий "
    Reorganize,          // "Попытка выполнить реорганизацию без полномочий"
    Merge,               // "Попытка выполнить слияние баз без полномочий"
    OpenInOtherProgram,  // "Попытка открыть базу в сторонней программе без полномочий"
    MoveOldData,         // "Попытка выполнить вывод устаревших данных в другую базу без полномочий"
    Silent,              // administrator-only places without a journal line
};

namespace Rights {
// The message shown when the right behind `denial` is missing.
QString denialMessage(Denial denial);
// The right a denial stands for.
Right rightOf(Denial denial);
// Empty when the session's user may do it, else the message to show.
QString check(const DatabaseSession& session, Denial denial);
// Throws Refusal with the message when the right is missing.
void require(const DatabaseSession& session, Denial denial);
// A payment row may be changed or deleted by its own operator with zu2, by anyone else with zu3.
QString checkPayment(const DatabaseSession& session, const QString& operatorOfRow, bool deleting);

// The current user counts as administrator when it is "Администратор", empty, or "@".
bool isAdministrator(const QString& user);
QString criticalMessage();
// Throws Refusal with the critical message (and writes the journal line of `what`) when the
// session's user is not an administrator.
void requireAdministrator(DatabaseSession& session, Critical what);
// What the settings window says when someone else opens one of the administrator's pages.
QString administratorPageMessage();
// The commands of those pages (the tariff list among them) run from anywhere: throws Refusal
// with that message when the session's user is not an administrator.
void requireAdministratorPage(const DatabaseSession& session);
} // namespace Rights
