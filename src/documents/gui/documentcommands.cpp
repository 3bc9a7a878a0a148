#include "documents/gui/documentcommands.h"

#include "common/prompter.h"
#include "documents/gui/printsettingswindow.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

QMenu* menuTitled(QMenuBar* bar, const QString& title)
{
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

} // namespace

DocumentCommands::DocumentCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void DocumentCommands::install(QMenuBar* bar, QToolBar* toolbar)
{
    // Another part of the program may have made the menu already and put its entries in.
    m_printMenu = menuTitled(bar, QStringLiteral("Печать"));
    if (!m_printMenu)
        m_printMenu = bar->addMenu(QStringLiteral("Печать"));
    m_printMenu->setObjectName(QStringLiteral("printMenu"));
    m_printMenu->setToolTipsVisible(true);

    m_settingsAction = new QAction(QStringLiteral("Настройка печати"), this);
    m_settingsAction->setObjectName(QStringLiteral("printSettings"));
    m_settingsAction->setToolTip(QStringLiteral("ОТКРЫТЬ ФОРМУ ДЛЯ ИЗМЕНЕНИЯ НАСТРОЕК ПЕЧАТИ ПЛАТЕЖНОГО ДОКУМЕНТА"));
    connect(m_settingsAction, &QAction::triggered, this, [this] { openSettings(); });
    if (QMenu* settings = menuTitled(bar, QStringLiteral("Настройка программы"))) {
        settings->setToolTipsVisible(true);
        settings->addAction(m_settingsAction);
    } else {
        m_printMenu->addAction(m_settingsAction);
    }
    if (toolbar) {
        QAction* button = toolbar->addAction(QStringLiteral("Настройка печати"));
        button->setObjectName(QStringLiteral("printSettingsButton"));
        button->setToolTip(QStringLiteral("Настройка печати"));
        connect(button, &QAction::triggered, this, [this] { openSettings(); });
    }
}

PrintSettingsWindow* DocumentCommands::settingsWindow()
{
    if (!m_settings) {
        PrintSettingsWindow::Host h;
        h.programFolder = m_host.programFolder;
        h.prompter = m_host.prompter;
        h.session = m_host.session;
        h.workingYear = m_host.workingYear;
        h.currentClient = m_host.currentClient;
        h.today = m_host.today;
        h.currency = m_host.currency;
        h.printWarning = [this] {
            if (m_printWarning)
                m_printWarning();
            else
                m_host.prompter()->error(QStringLiteral("Печать предупреждений недоступна."));
        };
        m_settings = new PrintSettingsWindow(std::move(h), m_host.window);
    }
    return m_settings;
}

void DocumentCommands::openSettings()
{
    settingsWindow()->run();
}
