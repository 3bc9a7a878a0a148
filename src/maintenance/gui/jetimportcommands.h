#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class JetImportReportWindow;
class Progress;
class Prompter;
class QAction;
class QMenu;
class QWidget;

// "Импортировать базу старого формата (.mdb)" of the menu "Восстановление", and the offer made
// when the user opens an old Jet file: the file is imported into a new database, the report
// window shows what came over, and the new database may be opened at once. What it needs of the
// main window comes through the host.
class JetImportCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void(const QString&)> openDatabase;
        // The folder of the open database (with a trailing "/"), empty when none is open.
        std::function<QString()> databaseFolder;
        QString programFolder; // with a trailing "/"
    };

    JetImportCommands(Host host, QObject* parent);

    // Adds the command to the menu.
    void install(QMenu* restoreMenu);
    QAction* action() const { return m_action; }

    // The command: choose the old file, then import it.
    void chooseAndImport();
    // Opening `path` found an old Jet file: offers to import it. True when the path is a Jet file
    // (the caller opens nothing then), false when the caller should open it as usual.
    bool offerFor(const QString& path);
    // Imports `mdbPath` into a new file the user names, shows the report and offers to open the
    // result. True when the import was done.
    bool importFrom(const QString& mdbPath);

    // The last report window shown, while it is open.
    JetImportReportWindow* reportWindow() const;

private:
    QString proposedTarget(const QString& mdbPath) const;

    Host m_host;
    QAction* m_action = nullptr;
    QPointer<JetImportReportWindow> m_report;
};
