#pragma once

#include "common/period.h"

#include <QList>

class DatabaseSession;
class ProgressWindow;
class Prompter;

// "Пренести переплату на следующий месяц" of the menu "Оплаты": the run with the shared progress
// window, whose "Отменить" is looked at between two clients.
namespace CarryForwardCommand {
void run(DatabaseSession& session, Prompter& prompter, ProgressWindow* progress, const QList<int>& clients,
         const Period& proposed);
}
