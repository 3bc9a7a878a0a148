/*
 * Runs the interactive carry-forward over the given clients with a progress tied to the window. A
 * TarvenaError goes to the prompter's failure report; otherwise every refused client message is
 * shown as one error, one per line.
 */
#include "accounting/gui/carryforwardcommand.h"

#include "accounting/carryforward.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "register/gui/eventfulprogress.h"
#include "register/gui/progresswindow.h"


namespace CarryForwardCommand {

void run(DatabaseSession& session, Prompter& prompter, ProgressWindow* window, const QList<int>& clients,
         const Period& proposed)
{
    std::optional<CarryForward::Result> r;
    try {
        EventfulProgress progress(window);
        r = CarryForward::interactive(session, prompter, progress, clients, proposed);
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return;
    }
    if (r && !r->refused.isEmpty())
        prompter.error(r->refused.join(u'\n'));
}

} // namespace CarryForwardCommand
