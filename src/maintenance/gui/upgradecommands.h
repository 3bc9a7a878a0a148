#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <functional>

class DatabaseSession;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QWidget;

// The conversion commands of the menu "Восстановление" and the offer made when the program
// starts on a database of an older version. What they need of the main window comes through the
// host; the conversion itself is the core's.
class UpgradeCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        // Closes the open database as the program does before opening another; false when it
        // could not (the state could not be saved).
        std::function<bool()> closeDatabase;
        // Opens a database as "Сетевую базу" does; false when it could not.
        std::function<bool(const QString&)> openDatabase;
        std::function<QDate()> today;
        std::function<QString()> databaseFolder; // where the file dialogs start, with a trailing "/"
        // The new file for the copy of the previous version; empty when cancelled. Unset: a save dialog.
        std::function<QString(const QString& proposed)> chooseTarget;
    };

    UpgradeCommands(Host host, QObject* parent);

    // Adds the two commands to the menu.
    void install(QMenu* restoreMenu);
    QAction* upgradeAction() const { return m_upgrade; }
    QAction* downgradeAction() const { return m_downgrade; }
    void setTargetChooser(std::function<QString(const QString&)> choose) { m_host.chooseTarget = std::move(choose); }

    // "Преобразовать базу под новую версию": a database chosen in a file dialog.
    void upgrade();
    // "Преобразовать базу под версию 3.2.9.1 (предыдущую)": a copy of the open database in a new file.
    void downgrade();

    // At start-up, before the database at `path` is opened: offers the upgrade when it is of an
    // older version. False when the user chose to end the program. When it was upgraded,
    // journalAfterOpening() writes the journal line once the database is open.
    bool offerAtStartup(const QString& path);
    void journalAfterOpening();

    static QString upgradeDoneMessage();
    static QString downgradeDoneMessage();

private:
    Host m_host;
    QAction* m_upgrade = nullptr;
    QAction* m_downgrade = nullptr;
    bool m_upgradedAtStart = false;
};
