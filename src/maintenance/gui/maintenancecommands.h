#pragma once

#include <QObject>
#include <functional>

class DatabaseSession;
class ProgressWindow;
class Prompter;
class QAction;
class QMenu;
class QWidget;

// "Сжать и восстановить базу", "Проверить базу" and "Реорганизовать базу" of the menu
// "Восстановление". The work is the core's; what they need of the main window comes through
// the host.
class MaintenanceCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<ProgressWindow*()> progress;
        std::function<void()> refresh;        // reconnect to the open database and reread
        std::function<void()> clearFilters;   // empty the client list's filter fields and reread
        std::function<void(bool)> setCommandsEnabled;
        // File choices; unset: the file dialogs.
        std::function<QString(const QString& caption, const QString& folder)> chooseDatabase;
        std::function<QString(const QString& caption, const QString& filter, const QString& proposed)> chooseSaveFile;
    };

    MaintenanceCommands(Host host, QObject* parent);

    // Appends the three commands to the menu.
    void install(QMenu* restoreMenu);

    void compact();
    void check();
    void reorganize();

private:
    QString chooseDatabase(const QString& caption);
    Host m_host;
};
