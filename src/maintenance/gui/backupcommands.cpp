/*
 * Wires the backup and restore commands into the main window's menus and toolbar and turns each
 * into a call into the backup core. The commands that need the open database go through run, which
 * checks that a session exists, shows the progress window around the work and turns a TarvenaError
 * into an error message. Restoring from a medium takes two steps: restoreFromMedium fills and
 * shows the chooser, and the chooser's chosen signal later calls accept, which does the restore.
 * Everything the window provides (prompter, session, progress, folders, refresh) is reached
 * through the Host callbacks captured at construction.
 */
#include "maintenance/gui/backupcommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "maintenance/backuparchive.h"
#include "maintenance/backupcopy.h"
#include "maintenance/gui/backupchooser.h"
#include "store/databasesession.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QUrl>

BackupCommands::BackupCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void BackupCommands::install(QMenuBar* bar, QMenu* openMenu, QMenu* restoreMenu, QToolBar* toolbar)
{
    m_backupMenu = new QMenu(QStringLiteral("Резервирование"), bar);
    m_backupMenu->setObjectName(QStringLiteral("backupMenu"));
    m_backupMenu->setToolTipsVisible(true);
    // The restore menu's own action is the insert point, so "Резервирование" lands just before
    // "Восстановление" in the bar.
    bar->insertMenu(restoreMenu->menuAction(), m_backupMenu);
    QAction* update = m_backupMenu->addAction(QStringLiteral("Обновить резервную копию"), this, [this] { updateCopy(); });
    update->setObjectName(QStringLiteral("updateBackupCopy"));
    update->setToolTip(QStringLiteral("ВНЕСТИ ПОСЛЕДНИЕ ИЗМЕНЕНИЯ, СДЕЛАННЫЕ В ОСНОВНОЙ БАЗЕ В РЕЗЕРВНУЮ"));
    QAction* pack = m_backupMenu->addAction(QStringLiteral("Заархивировать на внешний носитель"), this, [this] { archive(); });
    pack->setObjectName(QStringLiteral("archiveBackupCopy"));
    pack->setToolTip(QStringLiteral("СЖАТЬ РЕЗЕРВНУЮ БАЗУ И ЗАПИСАТЬ НА ФЛЕШ-КАРТУ"));
    QAction* dated = m_backupMenu->addAction(QStringLiteral("Скопировать базу по состоянию на сегодня "), this,
                                             [this] { datedCopy(); });
    dated->setObjectName(QStringLiteral("datedCopy"));

    // value(0) gives null for an empty menu, and inserting before null appends; so the four
    // entries go to the top of a filled menu, in the order they are added, and simply fill an
    // empty one.
    QAction* first = restoreMenu->actions().value(0);
    const auto addRestore = [&](const QString& caption, const QString& name, const QString& hint, void (BackupCommands::*slot)()) {
        auto* a = new QAction(caption, restoreMenu);
        a->setObjectName(name);
        a->setToolTip(hint);
        connect(a, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
        restoreMenu->insertAction(first, a);
    };
    restoreMenu->setToolTipsVisible(true);
    addRestore(QStringLiteral("Перейти на резервную копию"), QStringLiteral("switchToBackupCopy"),
               QStringLiteral("НАЖМИТЕ ЭТУ КНОПКУ, ЕСЛИ ИСПОРТИЛАСЬ ОСНОВНАЯ БАЗА ПРОГРАММЫ"), &BackupCommands::switchToCopy);
    addRestore(QStringLiteral("С внешнего носителя в резервную копию"), QStringLiteral("restoreFromMedium"),
               QStringLiteral("РАЗАРХИВИРОВАТЬ БАЗУ С ФЛЕШ-КАРТЫ В ПАПКУ РЕЗЕРВНОЙ БАЗЫ"), &BackupCommands::restoreFromMedium);
    addRestore(QStringLiteral("Свойства резервной копии"), QStringLiteral("backupProperties"), {}, &BackupCommands::showProperties);
    addRestore(QStringLiteral("Открыть резервную копию"), QStringLiteral("openBackupCopy"), {}, &BackupCommands::openCopy);
    // The separator is added only when the menu had entries before, to set the new entries apart
    // from them.
    if (first)
        restoreMenu->insertSeparator(first);

    QAction* save = openMenu->addAction(QStringLiteral("Открыть папку \"Save\""), this, [this] { openSaveFolder(); });
    save->setObjectName(QStringLiteral("openSaveFolder"));

    // The buttons run the menu entries themselves.
    toolbar->addSeparator();
    // Each button forwards to trigger on the menu entry, so the button and the menu run the same
    // slot.
    const auto button = [&](const QString& hint, const QString& name, QAction* entry) {
        QAction* b = toolbar->addAction(hint);
        b->setObjectName(name);
        b->setToolTip(hint);
        connect(b, &QAction::triggered, entry, &QAction::trigger);
    };
    button(QStringLiteral("Скопировать базу по состоянию на сегодня"), QStringLiteral("datedCopyButton"), dated);
    button(QStringLiteral("Заархивировать базу на внешний носитель"), QStringLiteral("archiveButton"), pack);
    button(QStringLiteral("Обновит резервную копию"), QStringLiteral("updateBackupCopyButton"), update);
}

BackupChooser* BackupCommands::chooser()
{
    // The chooser is made on first use and reused afterwards; its chosen signal is connected only
    // here, once, so a later showing never doubles the restore.
    if (!m_chooser) {
        m_chooser = new BackupChooser(m_host.window);
        connect(m_chooser, &BackupChooser::chosen, this, [this](const QString& path) { accept(path); });
    }
    return m_chooser;
}

bool BackupCommands::run(const QString& text, const std::function<void(DatabaseSession&, Prompter&, Progress&)>& work)
{
    Prompter& prompter = *m_host.prompter();
    DatabaseSession* session = m_host.session();
    if (!session) {
        prompter.error(QStringLiteral("База не открыта."));
        return false;
    }
    // The progress window is started only after the session check, so a missing database shows
    // just the error.
    m_host.startProgress(text);
    bool done = false;
    try {
        work(*session, prompter, m_host.progress());
        done = true;
    } catch (const TarvenaError& e) {
        // The progress window is finished before the error is shown, and false is returned.
        m_host.finishProgress();
        prompter.error(e.message());
        return false;
    }
    m_host.finishProgress();
    // done is true here, since a TarvenaError returns earlier.
    return done;
}

void BackupCommands::updateCopy()
{
    OperationScope op(QStringLiteral("Obnovit rezervnuyu kopiyu"));
    run(QStringLiteral("Обновление резервной копии"), [](DatabaseSession& s, Prompter& p, Progress& progress) {
        BackupCopy::update(s, progress, p);
    });
}

void BackupCommands::archive()
{
    OperationScope op(QStringLiteral("Zaarhivirovat"));
    run(QStringLiteral("Архивирование"), [](DatabaseSession& s, Prompter& p, Progress& progress) {
        BackupArchive::archive(s, {}, p, progress);
    });
}

void BackupCommands::datedCopy()
{
    OperationScope op(QStringLiteral("Skopirovat bazu"));
    run(QStringLiteral("Копирование базы"), [](DatabaseSession& s, Prompter& p, Progress& progress) {
        BackupCopy::copyDated(s, progress, p);
    });
}

void BackupCommands::switchToCopy()
{
    OperationScope op(QStringLiteral("Pereyti na rezervnuyu kopiyu"));
    bool switched = false;
    // switched is captured by reference because the lambda runs inside run before it returns; a
    // switch that gave no value or threw leaves it false and nothing is refreshed.
    run(QStringLiteral("Переход на резервную копию"), [&](DatabaseSession& s, Prompter& p, Progress& progress) {
        switched = BackupCopy::switchToCopy(s, p, progress).has_value();
    });
    if (switched)
        m_host.refresh();
}

void BackupCommands::restoreFromMedium()
{
    OperationScope op(QStringLiteral("S vneshnego nositelya"));
    // The archive folder comes from the program folder, not the open database, so this works with
    // no database open.
    const QString folder = BackupArchive::folder(m_host.programFolder);
    const QStringList archives = BackupArchive::list(folder);
    // With no archives found the chooser is not shown at all.
    if (archives.isEmpty()) {
        m_host.prompter()->error(BackupArchive::noArchivesMessage(folder));
        return;
    }
    // The list is replaced on every call; raise and activateWindow bring an already open chooser
    // to the front.
    chooser()->setArchives(archives);
    chooser()->show();
    chooser()->raise();
    chooser()->activateWindow();
}

void BackupCommands::accept(const QString& archive)
{
    Prompter& prompter = *m_host.prompter();
    // An empty path means nothing was selected in the chooser.
    if (archive.isEmpty()) {
        prompter.error(QStringLiteral("Выделите выбранную для восстановления резервную копию."));
        return;
    }
    const DatabaseSession* session = m_host.session();
    // A restore does not need an open database; without one the program folder is used.
    const QString databaseFolder = session ? session->folder() : m_host.programFolder;
    m_host.startProgress(QStringLiteral("Восстановление из архива"));
    try {
        BackupArchive::restore(databaseFolder, archive, prompter, m_host.progress());
    } catch (const TarvenaError& e) {
        // The chooser stays, so that another archive can be tried.
        m_host.finishProgress();
        prompter.error(e.message());
        return;
    }
    m_host.finishProgress();
    // The chooser is closed only after the restore succeeded.
    chooser()->close();
}

void BackupCommands::showProperties()
{
    const DatabaseSession* session = m_host.session();
    // The same fallback to the program folder as in accept when no database is open.
    m_host.prompter()->inform(BackupCopy::describe(session ? session->folder() : m_host.programFolder));
}

void BackupCommands::openCopy()
{
    const DatabaseSession* session = m_host.session();
    const QString folder = BackupCopy::folderOf(session ? session->folder() : m_host.programFolder);
    // A missing backup folder stops here, before the host is asked to open anything.
    if (!QFileInfo(folder).isDir()) {
        m_host.prompter()->error(BackupCopy::missingFolderMessage());
        return;
    }
    m_host.openDatabase(folder + DatabaseSession::fileName());
}

void BackupCommands::openSaveFolder()
{
    // programFolder ends with "/", so "C:/Prog/" gives "C:/Prog/save". A host-supplied openFolder
    // takes precedence, and its result is not used.
    const QString folder = m_host.programFolder + QStringLiteral("save");
    if (m_host.openFolder)
        m_host.openFolder(folder);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}
