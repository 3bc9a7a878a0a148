/*
 * Binds three Excel menu actions to `run`, which takes the session and prompter from the Host and
 * does nothing if either is missing. `run` then asks for a path with `choose`, builds the row set
 * and writes the sheet while the main window is disabled and the progress window is shown, and
 * finally calls `open`. For duplicates, the explanation and the check for an empty result come
 * before any path is asked. A TarvenaError from any step goes to the prompter. The Host callbacks
 * `chooseFile` and `openFile`, when set, replace the save dialog and the desktop opener.
 */
#include "exchange/gui/exportcommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "exchange/clientsheetexport.h"
#include "exchange/debtsheetexport.h"
#include "exchange/duplicateclients.h"
#include "register/clientfilter.h"
#include "register/gui/eventfulprogress.h"
#include "store/databasesession.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QWidget>

ExportCommands::ExportCommands(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

void ExportCommands::install(QMenu* excelMenu)
{
    // Each entry pairs a caption and an object name with a member command. The lambda copies the
    // member pointer, so each action calls its own command.
    const struct {
        const char* caption;
        const char* name;
        void (ExportCommands::*command)();
    } entries[] = {{"Экспортировать клиентов в Excel", "exportClients", &ExportCommands::exportClients},
                   {"Экспортировать клиентов с  долгами", "exportDebts", &ExportCommands::exportDebts},
                   {"Вывести в Excel повторяющихся клиентов", "exportDuplicates", &ExportCommands::exportDuplicates}};
    for (const auto& e : entries) {
        QAction* a = excelMenu->addAction(QString::fromUtf8(e.caption));
        a->setObjectName(QString::fromLatin1(e.name));
        const auto command = e.command;
        connect(a, &QAction::triggered, this, [this, command] { (this->*command)(); });
    }
}

void ExportCommands::exportClients() { run(Sheet::Clients, ClientSheetExport::clientsTitle()); }

void ExportCommands::exportDebts() { run(Sheet::Debts, DebtSheetExport::title()); }

void ExportCommands::exportDuplicates() { run(Sheet::Duplicates, DuplicateClients::title()); }

QString ExportCommands::notOpenedMessage(const QString& path)
{
    return QStringLiteral("Не удалось открыть файл программой для таблиц. Таблица сохранена в файле ")
           + QDir::toNativeSeparators(path) + u'.';
}

void ExportCommands::run(Sheet sheet, const QString& title)
{
    // Both come from the Host on each run, so a closed session at that moment means the command
    // does nothing.
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    if (!session || !prompter)
        return;
    OperationScope op(QStringLiteral("ExportCommands"), title);
    try {
        // The explanation is shown before the count, so the person learns what the command does
        // even when no duplicates are found, and then no path is asked for.
        if (sheet == Sheet::Duplicates) {
            prompter->inform(DuplicateClients::explanation());
            if (DuplicateClients::count(session->db()) == 0) {
                prompter->inform(DuplicateClients::noneFoundMessage());
                return;
            }
        }
        const QString path = choose(title);
        // An empty path means the person cancelled.
        if (path.isEmpty())
            return;
        // Duplicates use the fixed row set of DuplicateClients. The other two sheets follow the
        // filter of the shown list and today's date from the session clock.
        const ClientSheetExport::RowSet rows =
            sheet == Sheet::Duplicates
                ? DuplicateClients::rowSet()
                : ClientSheetExport::clientList(session->db(), m_host.filter(), session->clock().today());
        {
            // The window waits while the sheet is written; the progress window stays usable.
            struct Disabled {
                QWidget* w;
                // The destructor enables the window again when the block ends, including when
                // `write` throws.
                explicit Disabled(QWidget* window) : w(window) { if (w) w->setEnabled(false); }
                ~Disabled() { if (w) w->setEnabled(true); }
            } disabled(m_host.window);
            // Without a `progressWindow` callback, the progress gets a null window.
            EventfulProgress progress(m_host.progressWindow ? m_host.progressWindow() : nullptr);
            if (sheet == Sheet::Debts)
                DebtSheetExport::write(*session, rows, title, path, progress);
            else
                ClientSheetExport::write(*session, rows, title, path, progress);
        }
        // Opening comes after the block, so the main window is enabled again first. It is skipped
        // when writing threw.
        open(path);
    } catch (const TarvenaError& e) {
        prompter->failed(e);
    }
}

QString ExportCommands::choose(const QString& title)
{
    // The proposed folder is created first, so the dialog can open in it.
    const QString proposed = ClientSheetExport::proposedPath(m_host.programFolder, title);
    QDir().mkpath(QFileInfo(proposed).absolutePath());
    if (m_host.chooseFile)
        return m_host.chooseFile(proposed);
    QFileDialog dialog(m_host.window, QStringLiteral("Сохранить таблицу"), proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("Книга Excel (*.xlsx)"), QStringLiteral("Текст CSV (*.csv)")});
    // A name typed without an extension gets ".xlsx".
    dialog.setDefaultSuffix(QStringLiteral("xlsx"));
    dialog.selectFile(proposed);
    // A rejected dialog, or one with no selected file, gives the empty path that `run` treats as a
    // cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

void ExportCommands::open(const QString& path)
{
    // Without an `openFile` hook, the file's local URL goes to the desktop.
    const bool opened = m_host.openFile ? m_host.openFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        m_host.prompter()->inform(notOpenedMessage(path));
}
