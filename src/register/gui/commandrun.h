#pragma once

#include <QString>
#include <functional>

class DatabaseSession;
class Prompter;

// Runs the work of a menu command on the open database: nothing happens without a session or a
// prompter; a refusal is told as information and any other failure through the error report,
// each after `afterFailure` (when given) has tidied up, e.g. closed the progress window.
void runCommand(const QString& breadcrumb, DatabaseSession* session, Prompter* prompter,
                const std::function<void(DatabaseSession&, Prompter&)>& work,
                const std::function<void()>& afterFailure = {});
