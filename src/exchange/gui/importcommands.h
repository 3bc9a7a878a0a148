#pragma once

#include <QObject>
#include <functional>

class DatabaseSession;
class ImportReport;
class Progress;
class Prompter;
class QMenu;
class QWidget;

// The four spreadsheet imports of the menu "Работа с Excel": clients, payments for a month,
// payments spread over the owed months, charges. Each asks what it needs, reads and checks the
// file, shows the report, and writes only after "Импортировать". The work is the core's.
class ImportCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        std::function<void()> refresh; // the main window rereads after a stored import
        // Shows the report; true when the person chose to import. Left empty: the report dialog.
        std::function<bool(const ImportReport&)> confirm;
        // "Показать только отключенных" of the periods window is ticked: payments and charges
        // are then not imported.
        std::function<bool()> disconnectedMark;
        // Opens the written log; false when it could not. Unset: QDesktopServices.
        std::function<bool(const QString& path)> openFile;
    };

    ImportCommands(Host host, QObject* parent);

    // Adds the four commands to the menu.
    void install(QMenu* menu);

    void importClients();
    void importPayments();
    void importSpread();
    void importCharges();

private:
    void run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work);
    bool confirm(const ImportReport& report);
    // Tells the mark message and returns true while the periods window shows only disconnected clients.
    bool markRefused(Prompter& prompter);
    QString chooseFile(Prompter& prompter);

    Host m_host;
};
