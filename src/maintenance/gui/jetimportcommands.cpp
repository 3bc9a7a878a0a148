/*
 * Imports an old Jet database into a new file. chooseAndImport and offerFor are the two ways in,
 * and both end in importFrom, which asks for the target, runs the import under the progress window
 * and shows the report window. Once the report closes the user is asked whether to open the new
 * database. m_report is a QPointer, so it turns null by itself after the delete-on-close window is
 * gone.
 */
#include "maintenance/gui/jetimportcommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/gui/jetimportreportwindow.h"
#include "maintenance/jetimport.h"
#include "store/programfolder.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

JetImportCommands::JetImportCommands(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

void JetImportCommands::install(QMenu* restoreMenu)
{
    m_action = restoreMenu->addAction(QStringLiteral("Импортировать базу старого формата (.mdb)"));
    m_action->setObjectName(QStringLiteral("importJet"));
    m_action->setToolTip(QStringLiteral("ПЕРЕНЕСТИ БАЗУ СТАРОЙ ВЕРСИИ ПРОГРАММЫ (ACCESS) В НОВУЮ БАЗУ"));
    connect(m_action, &QAction::triggered, this, [this] { chooseAndImport(); });
}

void JetImportCommands::chooseAndImport()
{
    OperationScope op(QStringLiteral("JetImportCommands::chooseAndImport"));
    Prompter* prompter = m_host.prompter();
    // The dialog starts in the open database's folder, or in the program folder when no database
    // is open or no databaseFolder is set; both end in "/".
    const QString start = m_host.databaseFolder ? m_host.databaseFolder() : QString();
    const QString path = prompter->chooseOpenFile(QStringLiteral("Импортировать базу старого формата (.mdb)"),
                                                  QStringLiteral("Базы старого формата (*.mdb)"),
                                                  (start.isEmpty() ? m_host.programFolder : start) + QStringLiteral("VevoR.mdb"));
    // A cancelled dialog gives an empty path and nothing is imported.
    if (path.isEmpty())
        return;
    importFrom(path);
}

bool JetImportCommands::offerFor(const QString& path)
{
    // Any file that is not Jet returns false, so the caller opens it as usual.
    if (!JetImport::isJetFile(path))
        return false;
    const Prompter::Answer a = m_host.prompter()->ask(
        QStringLiteral("Файл ") + QDir::toNativeSeparators(path)
            + QStringLiteral(" - база старого формата (Access/Jet), программа работает с базами нового формата. "
                             "Импортировать её в новую базу? Исходный файл не изменится."),
        Prompter::Choices::YesNo);
    if (a == Prompter::Answer::Yes)
        importFrom(path);
    // True even after "No" or a failed import, since the caller must not open the Jet file itself.
    return true;
}

QString JetImportCommands::proposedTarget(const QString& mdbPath) const
{
    const QString home = ProgramFolder::homeDatabasePath(m_host.programFolder);
    // The home database path is proposed first while no file exists there.
    if (!QFileInfo::exists(home))
        return home;
    const QString folder = QFileInfo(mdbPath).absolutePath() + u'/';
    // Otherwise numbered names beside the old file are tried: n = 1 gives "VevoR-импорт.mdb", n =
    // 2 "VevoR-импорт2.mdb", and so on; the loop ends only at a name that does not exist.
    for (int n = 1;; ++n) {
        const QString candidate = folder + QStringLiteral("VevoR-импорт%1.mdb").arg(n == 1 ? QString() : QString::number(n));
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

bool JetImportCommands::importFrom(const QString& mdbPath)
{
    OperationScope op(QStringLiteral("JetImportCommands::importFrom"), mdbPath);
    Prompter* prompter = m_host.prompter();
    const std::optional<QString> chosen = prompter->askText(
        QStringLiteral("Файл новой базы, в который будет импортирована база ") + QDir::toNativeSeparators(mdbPath)
            + QStringLiteral(" (существующий файл не заменяется):"),
        QDir::toNativeSeparators(proposedTarget(mdbPath)));
    // Cancel or a blank answer stops before anything is written.
    if (!chosen || chosen->trimmed().isEmpty())
        return false;
    // The user edits a path with native separators, so it is turned back to "/" form before use.
    const QString target = QDir::fromNativeSeparators(chosen->trimmed());

    JetImport::Report report;
    m_host.startProgress(QStringLiteral("Импорт базы старого формата."));
    try {
        report = JetImport::importFile(mdbPath, target, m_host.progress());
    } catch (const TarvenaError& e) {
        m_host.finishProgress();
        prompter->failed(e);
        return false;
    }
    m_host.finishProgress();

    // Only one report window is kept: one still open from an earlier import is closed first.
    if (m_report)
        m_report->close();
    m_report = new JetImportReportWindow(report, m_host.window);
    m_report->setAttribute(Qt::WA_DeleteOnClose);
    // Once the report is read, the new database may be opened at once.
    connect(m_report, &QDialog::finished, this, [this, target] {
        if (m_host.prompter()->ask(QStringLiteral("Открыть импортированную базу ") + QDir::toNativeSeparators(target)
                                       + QStringLiteral("?"),
                                   Prompter::Choices::YesNo)
            == Prompter::Answer::Yes)
            m_host.openDatabase(target);
    });
    // open shows the dialog window-modal and returns at once, so the question about opening comes
    // later, from the finished signal.
    m_report->open();
    return true;
}

JetImportReportWindow* JetImportCommands::reportWindow() const { return m_report; }
