/*
 * Adds the mass-changes command to a menu and opens at most one mass-changes window at a time. The
 * command object is a child of the given window. The action's enabled state is worked out again
 * each time the menu is about to show.
 */
#include "connection/gui/masschangescommands.h"

#include "common/operationscope.h"
#include "register/clientlistmodel.h"

#include <QAction>
#include <QMenu>

MassChangesCommands::MassChangesCommands(MassChangesWindow::Host host, QWidget* window, std::function<bool()> editable)
    : QObject(window)
    , m_host(std::move(host))
    , m_window(window)
    , m_editable(std::move(editable))
{
}

QAction* MassChangesCommands::install(QMenu* menu)
{
    QAction* a = menu->addAction(QStringLiteral("Массовое изменение"), this, [this] { show(); });
    a->setObjectName(QStringLiteral("massChanges"));
    connect(menu, &QMenu::aboutToShow, this, [this, a] {
        // Enabled only when the client list has rows and the editable check, if there is one,
        // returns true.
        a->setEnabled(m_host.model && m_host.model->rowCount() > 0 && (!m_editable || m_editable()));
    });
    return a;
}

void MassChangesCommands::show()
{
    OperationScope op(QStringLiteral("TForm1.MassChanges"));
    // The QPointer becomes null once WA_DeleteOnClose deletes a closed window, so the next call
    // builds a new one.
    if (!m_massWindow) {
        m_massWindow = new MassChangesWindow(m_host, m_window);
        m_massWindow->setAttribute(Qt::WA_DeleteOnClose);
        m_massWindow->setWindowModality(Qt::ApplicationModal);
    }
    m_massWindow->show();
    m_massWindow->raise();
    m_massWindow->activateWindow();
}
