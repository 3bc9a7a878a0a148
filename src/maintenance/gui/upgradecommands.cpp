/*
 * Runs the schema conversion commands and the start-up upgrade offer through SchemaUpgrade, using
 * the host for dialogs, progress, opening and closing databases, and the date. upgrade() closes
 * the open database, converts a chosen file, and opens that file. downgrade() writes a converted
 * copy of the open database to a new file. offerAtStartup() runs before the first opening and
 * records in m_upgradedAtStart whether an upgrade happened. journalAfterOpening() then writes the
 * journal line once a session exists.
 */
#include "maintenance/gui/upgradecommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/schemaupgrade.h"
#include "safety/journal.h"
#include "store/databasesession.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>

namespace {
const QString UpgradeCaption = QStringLiteral("Преобразовать базу под новую версию");
const QString DowngradeCaption = QStringLiteral("Преобразовать базу под версию 3.2.9.1 (предыдущую)");
const QString UpgradeJournal = QStringLiteral("Преобразование базы под новую версию");
} // namespace

UpgradeCommands::UpgradeCommands(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

QString UpgradeCommands::upgradeDoneMessage()
{
    return QStringLiteral("Процесс закончен удачно! Необходимо перезагрузить программу. Внимание, сейчас программа работает с "
                          "базой, которую Вы только что восстанавливали (обратите на это внимание, если до преобразования, Вы "
                          "работали с другой базой.");
}

QString UpgradeCommands::downgradeDoneMessage()
{
    return QStringLiteral("Процесс закончен ! Внимание, данная версия программы не может работать с базой более старой версии "
                          "(обратите на это внимание)");
}

void UpgradeCommands::install(QMenu* restoreMenu)
{
    m_upgrade = restoreMenu->addAction(UpgradeCaption);
    m_upgrade->setObjectName(QStringLiteral("upgradeDatabase"));
    connect(m_upgrade, &QAction::triggered, this, [this] { upgrade(); });
    m_downgrade = restoreMenu->addAction(DowngradeCaption);
    m_downgrade->setObjectName(QStringLiteral("downgradeDatabase"));
    connect(m_downgrade, &QAction::triggered, this, [this] { downgrade(); });
}

void UpgradeCommands::upgrade()
{
    OperationScope op(QStringLiteral("N61Clickk"));
    Prompter& prompter = *m_host.prompter();
    // The dialog proposes the database file name inside the host's folder, which ends with a
    // slash; an empty path means the dialog was cancelled.
    const QString path = prompter.chooseOpenFile(UpgradeCaption, QStringLiteral("Файлы базы (VevoR.mdb)"),
                                                 m_host.databaseFolder() + DatabaseSession::fileName());
    if (path.isEmpty())
        return;
    // The file may be the open one: it is closed first, as for any other opening.
    const QString previous = m_host.session() ? m_host.session()->path() : QString();
    // If the close fails, nothing has been changed yet, so the command simply stops.
    if (!previous.isEmpty() && !m_host.closeDatabase())
        return;
    SchemaUpgrade::Context context;
    context.today = m_host.today();
    SchemaUpgrade::Report report;
    // Progress is opened before the try so that both the error path and the success path close it
    // exactly once.
    m_host.startProgress(UpgradeCaption);
    try {
        report = SchemaUpgrade::upgradeFile(path, m_host.progress(), context, SchemaUpgrade::Moment::Command);
    } catch (const TarvenaError& e) {
        m_host.finishProgress();
        prompter.failed(e);
        // Back to the database that was open.
        if (!previous.isEmpty())
            m_host.openDatabase(previous);
        return;
    }
    m_host.finishProgress();
    // If the converted file cannot be opened, the success message and journal line are skipped.
    if (!m_host.openDatabase(path))
        return;
    prompter.inform(upgradeDoneMessage() + QStringLiteral("\n\n") + report.lines.join(u'\n'));
    // The journal line goes into the session of the newly opened database, and only if one exists.
    if (DatabaseSession* session = m_host.session())
        Journal::write(*session, UpgradeJournal);
}

void UpgradeCommands::downgrade()
{
    OperationScope op(QStringLiteral("oldversion"));
    Prompter& prompter = *m_host.prompter();
    DatabaseSession* session = m_host.session();
    if (!session)
        return;
    const QString proposed = m_host.databaseFolder() + QStringLiteral("VevoR-3291.mdb");
    // An injected chooser is used in place of the save dialog; the dialog does not ask before
    // overwriting an existing file.
    const QString target = m_host.chooseTarget
                               ? m_host.chooseTarget(proposed)
                               : QFileDialog::getSaveFileName(m_host.window, DowngradeCaption, proposed,
                                                              QStringLiteral("Файлы базы (*.mdb)"), nullptr,
                                                              QFileDialog::DontConfirmOverwrite);
    if (target.isEmpty())
        return;
    SchemaUpgrade::Context context;
    context.today = m_host.today();
    // Unlike upgrade, the downgrade context also carries the current user of the open session.
    context.user = session->user();
    m_host.startProgress(DowngradeCaption);
    try {
        SchemaUpgrade::downgrade(session->db(), target, m_host.progress(), context);
    } catch (const TarvenaError& e) {
        m_host.finishProgress();
        prompter.failed(e);
        return;
    }
    m_host.finishProgress();
    // The journal line is written into the open database, not into the copy that was produced.
    Journal::write(*session, QStringLiteral("Преобразование базы под старую версию"));
    prompter.inform(downgradeDoneMessage() + QStringLiteral("\n") + QDir::toNativeSeparators(target));
}

bool UpgradeCommands::offerAtStartup(const QString& path)
{
    OperationScope op(QStringLiteral("N61Clickk"), path);
    Prompter& prompter = *m_host.prompter();
    SchemaUpgrade::Context context;
    context.today = m_host.today();
    try {
        const SchemaUpgrade::OfferOutcome outcome =
            SchemaUpgrade::offerAtOpening(path, prompter, m_host.progress(), context, SchemaUpgrade::Moment::Startup);
        // Cancelled is the one outcome that ends the program without an exception.
        if (outcome.offer == SchemaUpgrade::Offer::Cancelled)
            return false;
        m_upgradedAtStart = outcome.offer == SchemaUpgrade::Offer::Upgraded;
    } catch (const Refusal& e) {
        // Every refusal is shown. Only the one that matches the "connected" message for start-up
        // returns false; any other refusal lets the start continue.
        prompter.inform(e.message());
        // Another copy is connected: the program ends, as it is told.
        if (e.message() == SchemaUpgrade::connectedMessage(SchemaUpgrade::Moment::Startup))
            return false;
    } catch (const TarvenaError& e) {
        // The opening that follows falls back to the backup copy if the database cannot be read.
        prompter.failed(e);
    }
    // After a handled error the start still continues, so the opening that follows can deal with
    // an unreadable file.
    return true;
}

void UpgradeCommands::journalAfterOpening()
{
    if (!m_upgradedAtStart)
        return;
    // The flag is cleared before writing, so a second call writes nothing.
    m_upgradedAtStart = false;
    if (DatabaseSession* session = m_host.session())
        Journal::write(*session, UpgradeJournal);
}
