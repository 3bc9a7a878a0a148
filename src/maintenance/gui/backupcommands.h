#pragma once

#include <QObject>
#include <QString>
#include <functional>

class BackupChooser;
class DatabaseSession;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

// The backup commands of the main window: the menu "Резервирование", the backup entries of
// "Восстановление" and "Открыть", their toolbar buttons and the chooser of archives. What they
// need of the main window comes through the host; the work is the core's.
class BackupCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        QString programFolder; // with a trailing "/"
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void()> refresh;                    // reconnect and reread after a switch
        std::function<void(const QString&)> openDatabase; // open a VevoR.mdb as the working database
        // Opens a folder in the file browser; unset: QDesktopServices.
        std::function<bool(const QString&)> openFolder;
    };

    BackupCommands(Host host, QObject* parent);

    // Adds "Резервирование" to the bar, the backup entries to the top of "Восстановление", "Открыть
    // папку \"Save\"" to "Открыть" and the three buttons to the toolbar.
    void install(QMenuBar* bar, QMenu* openMenu, QMenu* restoreMenu, QToolBar* toolbar);
    QMenu* backupMenu() const { return m_backupMenu; }
    BackupChooser* chooser();

    void updateCopy();
    void archive();
    void datedCopy();
    void switchToCopy();
    void restoreFromMedium();
    void showProperties();
    void openCopy();
    void openSaveFolder();

private:
    void accept(const QString& archive);
    // Runs `work` with the progress window and shows a refusal or failure as an error.
    bool run(const QString& text, const std::function<void(DatabaseSession&, Prompter&, Progress&)>& work);

    Host m_host;
    QMenu* m_backupMenu = nullptr;
    BackupChooser* m_chooser = nullptr;
};
