#pragma once

#include "safety/errorrecord.h"

#include <QApplication>
#include <functional>

class QStatusBar;

// The application object of the windows. An error that escapes an event handler ends up here
// instead of ending the program: while the trap is on (setting "включить ловушку ошибок") it is
// written to error1.txt of the program folder and the status bar asks the user to send that file
// to the author; while it is off the message is shown in a message box. Either way the
// interrupted action is abandoned and the user goes on working.
//
// Fatal signals cannot be caught like that; once a program folder is set they still leave a
// short record in error1.txt before the program ends.
class ErrorTrap : public QApplication {
    Q_OBJECT
public:
    ErrorTrap(int& argc, char** argv);
    ~ErrorTrap() override;

    // The running ErrorTrap, or nullptr when the application object is of another kind.
    static ErrorTrap* instance();
    static QString statusMessage();
    // What the user reads about a failed database statement while the trap is off: a sentence
    // in Russian, then the driver's words for the author.
    static QString databaseFailureText(const class DbError& error);

    bool notify(QObject* receiver, QEvent* event) override;

    // Off until the settings are applied after a database is opened.
    void setTrapping(bool on) { m_trapping = on; }
    bool isTrapping() const { return m_trapping; }
    // The folder of error1.txt; also prepares the record of fatal signals.
    void setProgramFolder(const QString& folder);
    QString programFolder() const { return m_programFolder; }
    // The folder of the open database (with a trailing "/"), empty when none is open.
    void setDatabaseFolder(const QString& folder);
    // Formats anew what the record of a fatal signal says about the user and the program; call
    // after a log-in (setProgramFolder and setDatabaseFolder do it themselves).
    void refreshFatalRecord();

    // Fills what only the windows know: the program's user, the active window, the database
    // block while a database is open. Called for every record.
    void setContextFiller(std::function<void(ErrorRecord::Context&)> filler) {
        m_filler = std::move(filler);
    }
    // Shows the status text (the main window's fourth status panel, see showInStatusBar).
    void setStatusSink(std::function<void(const QString&)> sink) { m_statusSink = std::move(sink); }
    // Shows the message while the trap is off; a message box unless set.
    void setMessageSink(std::function<void(const QString&)> sink) {
        m_messageSink = std::move(sink);
    }

    // Puts the text into the fourth panel of a status bar (a label named "status4", else the
    // fourth label) and enlarges the status bar's font to 14 points.
    static void showInStatusBar(QStatusBar* bar, const QString& text);

    // What happens to an error that escaped an event handler; public for errors that code
    // outside event delivery catches itself. Never throws.
    // `receiver`: the object the failed event was for; its window stands in for the active window
    // when none is active.
    void handle(const std::exception& error, QObject* receiver = nullptr);
    void handleUnknown(QObject* receiver = nullptr);
    int trappedCount() const { return m_trapped; }

private:
    void capture(const QString& message, const QString& className,
                 const std::pair<QString, QString>& trail, QObject* receiver);
    void show(const QString& message);

    bool m_trapping = false;
    bool m_handling = false;
    int m_trapped = 0;
    QString m_programFolder;
    QString m_databaseFolder;
    std::function<void(ErrorRecord::Context&)> m_filler;
    std::function<void(const QString&)> m_statusSink;
    std::function<void(const QString&)> m_messageSink;
};
