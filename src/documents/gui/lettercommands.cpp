#include "documents/gui/lettercommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "documents/gui/expenseswindow.h"
#include "store/databasesession.h"

#include <QMenu>
#include <QMenuBar>

namespace {

QMenu* menuTitled(QMenuBar* bar, const QString& title, const char* name)
{
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().remove(u'&') == title)
            return a->menu();
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

} // namespace

LetterCommands::LetterCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void LetterCommands::install(QMenuBar* bar)
{
    QMenu* service = menuTitled(bar, QStringLiteral("Сервис"), "serviceMenu");
    QAction* expenses = service->addAction(QStringLiteral("Показать расходники"), this, [this] { showExpenses(); });
    expenses->setObjectName(QStringLiteral("showExpenses"));
}

void LetterCommands::showExpenses()
{
    OperationScope op(QStringLiteral("Показать расходники"), {});
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    if (!session || !prompter)
        return;
    ExpensesWindow::Printing printing;
    ExpensesWindow window(*session, *prompter, printing, m_host.window);
    window.exec();
}
