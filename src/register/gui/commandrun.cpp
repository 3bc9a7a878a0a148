/*
 * Runs a command's work inside an operation scope named by the breadcrumb and turns its two kinds
 * of failure into messages once the optional tidy-up has run.
 */
#include "register/gui/commandrun.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"

void runCommand(const QString& breadcrumb, DatabaseSession* session, Prompter* prompter,
                const std::function<void(DatabaseSession&, Prompter&)>& work, const std::function<void()>& afterFailure)
{
    OperationScope op(breadcrumb, {});
    if (!session || !prompter)
        return;
    try {
        work(*session, *prompter);
    } catch (const Refusal& e) {
        // The tidy-up runs before the message, so whatever it closes is gone before the modal box
        // opens.
        if (afterFailure)
            afterFailure();
        prompter->inform(e.message());
    } catch (const TarvenaError& e) {
        if (afterFailure)
            afterFailure();
        prompter->failed(e);
    }
}
