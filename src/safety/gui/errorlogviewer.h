#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class Prompter;

// The command "Лог ошибок": opens error1.txt of the program folder with the program the system
// associates with text files.
class ErrorLogViewer {
public:
    using Opener = std::function<bool(const QUrl&)>;

    static QString trapOffMessage();

    // Tells first when the trap is off (nothing is being recorded), then opens the file. Says so
    // plainly when there is no file yet or no program could open it. True when it was opened.
    // `open` defaults to QDesktopServices::openUrl.
    static bool show(const QString& programFolder, bool trapOn, Prompter& prompter,
                     const Opener& open = {});
};
