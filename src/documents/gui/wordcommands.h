#pragma once

#include <QList>
#include <QObject>
#include <functional>

class DatabaseSession;
class Progress;
class Prompter;
class QMenuBar;
class QWidget;

// The word-processor documents in the menu "Печать" of the main window: the whole-debt receipt
// and the warning letter, for the current client or every client of the list. The files are the
// core's; the commands ask the questions, show the progress and open what was written.
class WordCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<int()> currentClient;        // 0: none
        std::function<QList<int>()> listedClients; // the client list as it is shown
        std::function<int()> currentRow;           // the client list's current row
        std::function<void()> orderByAddress;      // orders the client list by street, house, flat
        std::function<int()> workingYear;
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        // Opens a file or folder with the program the desktop gives it; false when it could not.
        // Left empty: QDesktopServices.
        std::function<bool(const QString&)> open;
    };

    WordCommands(Host host, QObject* parent);

    // Adds the four commands to the menu "Печать" of the bar (made when the bar has none).
    void install(QMenuBar* bar);

    void receipt();
    void receiptsToAll();
    void warning();
    void warningsToAll();

private:
    void run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work);
    void open(Prompter& prompter, const QString& path);
    int workingYear() const;

    Host m_host;
};
