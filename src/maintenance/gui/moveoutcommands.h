#pragma once

#include "maintenance/moveout.h"

#include <QObject>
#include <functional>

class DatabaseSession;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QWidget;

// The submenu "Вывести устаревшие данные в отдельную базу" of "Сервис": its three entries run the
// move through the core, and the main window rereads once something moved.
class MoveOutCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void()> changed; // Refresh: the working database lost rows
    };

    MoveOutCommands(Host host, QObject* parent);

    // Adds the submenu to `menu`; returns it, so that the window can switch it off with its
    // other editing commands.
    QMenu* install(QMenu* menu);
    // One entry: asks the year and the question, moves, reports.
    void run(MoveOut::Span span);

private:
    Host m_host;
};
