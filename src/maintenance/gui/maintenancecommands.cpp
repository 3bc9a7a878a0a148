/*
 * Puts compaction, checking and reorganizing of the database into the menu "Восстановление" and
 * runs each against the open session. compact and reorganize first require the administrator, then
 * let the user pick a database file, then run the core under an EventfulProgress over the host's
 * progress window, asking their questions through AsideProgressPrompter. check runs on the open
 * database with no right and no file dialog. Refusals are shown as plain errors, other
 * TarvenaErrors through failed.
 */
#include "maintenance/gui/maintenancecommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "maintenance/compaction.h"
#include "maintenance/databasecheck.h"
#include "maintenance/gui/checklogwindow.h"
#include "maintenance/reorganize.h"
#include "register/gui/eventfulprogress.h"
#include "register/gui/progresswindow.h"
#include "safety/rights.h"
#include "store/databasesession.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>

namespace {

// Questions asked while the progress window is up: the window stays on top of everything, so it
// steps aside until the answer is given.
class AsideProgressPrompter : public Prompter {
public:
    AsideProgressPrompter(Prompter& inner, ProgressWindow* window) : m_inner(inner), m_window(window) {}
    Answer ask(const QString& text, Choices choices) override
    {
        // The window is hidden only for the call; the destructor shows it again even when the
        // inner call throws.
        const Aside aside(m_window);
        return m_inner.ask(text, choices);
    }
    Answer askWithDefault(const QString& text, Choices choices, Answer defaultAnswer) override
    {
        const Aside aside(m_window);
        return m_inner.askWithDefault(text, choices, defaultAnswer);
    }
    void failed(const TarvenaError& error) override
    {
        const Aside aside(m_window);
        m_inner.failed(error);
    }
    void inform(const QString& text) override
    {
        const Aside aside(m_window);
        m_inner.inform(text);
    }
    void notice(const QString& text) override
    {
        const Aside aside(m_window);
        m_inner.notice(text);
    }
    void error(const QString& text) override
    {
        const Aside aside(m_window);
        m_inner.error(text);
    }
    QString chooseOpenFile(const QString& caption, const QString& filter, const QString& proposed) override
    {
        const Aside aside(m_window);
        return m_inner.chooseOpenFile(caption, filter, proposed);
    }
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override
    {
        const Aside aside(m_window);
        return m_inner.askText(prompt, proposed);
    }
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override
    {
        const Aside aside(m_window);
        return m_inner.chooseMonth(proposed, minYear, maxYear);
    }

private:
    struct Aside {
        // A window already hidden is left alone and not shown afterwards; in a nested question the
        // inner Aside finds it hidden and leaves the showing to the outer one.
        explicit Aside(ProgressWindow* window) : m_window(window && window->isVisible() ? window : nullptr)
        {
            if (m_window)
                m_window->hide();
        }
        ~Aside()
        {
            if (m_window)
                m_window->show();
        }
        // Copying is deleted so that each hide is matched by exactly one show.
        Aside(const Aside&) = delete;
        Aside& operator=(const Aside&) = delete;
        ProgressWindow* m_window;
    };
    Prompter& m_inner;
    ProgressWindow* m_window;
};

// "Файлы базы|VevoR.mdb" as a file dialog reads it.
QString dialogFilter(const QString& filter)
{
    // "Файлы базы|VevoR.mdb" becomes "Файлы базы (VevoR.mdb)"; a filter without "|" is returned
    // unchanged.
    const qsizetype bar = filter.indexOf(u'|');
    return bar < 0 ? filter : filter.left(bar) + QStringLiteral(" (") + filter.mid(bar + 1) + u')';
}

} // namespace

MaintenanceCommands::MaintenanceCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void MaintenanceCommands::install(QMenu* restoreMenu)
{
    // The separator sets the three maintenance entries apart from the entries before them.
    restoreMenu->addSeparator();
    QAction* compactAction = restoreMenu->addAction(QStringLiteral("Сжать и восстановить базу"), this, [this] { compact(); });
    compactAction->setObjectName(QStringLiteral("compactDatabase"));
    QAction* checkAction = restoreMenu->addAction(QStringLiteral("Проверить базу"), this, [this] { check(); });
    checkAction->setObjectName(QStringLiteral("checkDatabase"));
    QAction* reorganizeAction = restoreMenu->addAction(QStringLiteral("Реорганизовать базу"), this, [this] { reorganize(); });
    reorganizeAction->setObjectName(QStringLiteral("reorganizeDatabase"));
}

QString MaintenanceCommands::chooseDatabase(const QString& caption)
{
    // Both callers have already checked that a session exists. A host-supplied chooser takes
    // precedence, else a Qt dialog starts at the database file of the open folder.
    const QString folder = m_host.session()->folder();
    if (m_host.chooseDatabase)
        return m_host.chooseDatabase(caption, folder);
    return QFileDialog::getOpenFileName(m_host.window, caption, folder + DatabaseSession::fileName(),
                                        dialogFilter(QStringLiteral("Файлы базы|VevoR.mdb")));
}

void MaintenanceCommands::compact()
{
    OperationScope op(QStringLiteral("TForm1.SgatBazuClick"));
    DatabaseSession* session = m_host.session();
    if (!session)
        return;
    AsideProgressPrompter prompter(*m_host.prompter(), m_host.progress());
    try {
        // Only the administrator gets as far as the file dialog.
        Rights::requireAdministrator(*session, Critical::MoveOldData);
        const QString path = chooseDatabase(QStringLiteral("Сжать и восстановить базу"));
        // A cancelled dialog returns at once, so nothing is refreshed.
        if (path.isEmpty())
            return;
        Compaction::Report report;
        {
            EventfulProgress progress(m_host.progress(), EventfulProgress::Cancel::HiddenUntilAsked);
            progress.setText(QStringLiteral("Сжимаю базу."));
            report = Compaction::compact(*session, path, prompter, progress);
        }
        // A compaction that did not complete shows no message here.
        if (report.done)
            prompter.inform(report.message);
    } catch (const Refusal& e) {
        prompter.error(e.message());
    } catch (const TarvenaError& e) {
        prompter.failed(e);
    }
    // Reached after success and after a caught error, but not after a cancelled file dialog.
    m_host.refresh();
}

void MaintenanceCommands::check()
{
    OperationScope op(QStringLiteral("TForm1.ProverkaClick"));
    DatabaseSession* session = m_host.session();
    Prompter& prompter = *m_host.prompter();
    if (!session)
        return;
    DatabaseCheck::Report report;
    try {
        EventfulProgress progress(m_host.progress(), EventfulProgress::Cancel::HiddenUntilAsked);
        progress.setText(QStringLiteral("Проверяю базу."));
        // There is no rights check here; the check runs for any user on the open database.
        report = DatabaseCheck::run(*session, progress);
    } catch (const Refusal& e) {
        prompter.error(e.message());
        return;
    } catch (const TarvenaError& e) {
        prompter.failed(e);
        return;
    }
    // An empty log means nothing was found, so the report's message is shown instead of the log
    // window.
    if (report.log.isEmpty()) {
        prompter.inform(report.message);
    } else {
        CheckLogWindow window(report.logPath, report.log, m_host.window);
        // exec blocks until the log window is closed, so the filters are cleared only afterwards.
        window.exec();
    }
    // The error paths return earlier, so filters are cleared only after a check that finished.
    m_host.clearFilters();
}

void MaintenanceCommands::reorganize()
{
    OperationScope op(QStringLiteral("TForm1.ReorganizaciyaClick"));
    DatabaseSession* session = m_host.session();
    if (!session)
        return;
    AsideProgressPrompter prompter(*m_host.prompter(), m_host.progress());
    try {
        Rights::requireAdministrator(*session, Critical::Reorganize);
        const QString path = chooseDatabase(QStringLiteral("Укажите базу которую будем реорганизовывать"));
        if (path.isEmpty())
            return;
        Reorganize::Options options;
        // Reorganize calls this during the run; it hides the progress window before the save
        // dialog and does not show it again itself.
        options.chooseTarget = [this](const QString& filter, const QString& proposed) {
            const QString caption = QStringLiteral("Сохранить реорганизованную базу");
            ProgressWindow* window = m_host.progress();
            if (window)
                window->hide();
            if (m_host.chooseSaveFile)
                return m_host.chooseSaveFile(caption, filter, proposed);
            return QFileDialog::getSaveFileName(m_host.window, caption, proposed, dialogFilter(filter));
        };
        // When the host can, its commands are switched off just before the run; a refused right or
        // cancelled dialog returns before this and leaves them as they were.
        if (m_host.setCommandsEnabled)
            m_host.setCommandsEnabled(false);
        EventfulProgress progress(m_host.progress(), EventfulProgress::Cancel::HiddenUntilAsked);
        Reorganize::run(*session, path, options, prompter, progress);
    } catch (const Refusal& e) {
        prompter.error(e.message());
    } catch (const TarvenaError& e) {
        prompter.failed(e);
    }
    // Reached after success and after a caught error, but not after a cancelled file dialog.
    m_host.refresh();
}
