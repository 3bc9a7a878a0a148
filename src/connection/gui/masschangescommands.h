#pragma once

#include "connection/gui/masschangeswindow.h"

#include <QObject>
#include <QPointer>

class QAction;
class QMenu;
class QWidget;

// The command "Массовое изменение" of the menu "Сервис": opens the window "Массовые изменения"
// (modal), or brings it to the front when it is open. Available when the client list is not
// empty and the database may be changed.
class MassChangesCommands : public QObject {
    Q_OBJECT
public:
    MassChangesCommands(MassChangesWindow::Host host, QWidget* window, std::function<bool()> editable);

    QAction* install(QMenu* menu);
    void show();
    MassChangesWindow* window() const { return m_massWindow; }

private:
    MassChangesWindow::Host m_host;
    QWidget* m_window;
    std::function<bool()> m_editable;
    QPointer<MassChangesWindow> m_massWindow;
};
