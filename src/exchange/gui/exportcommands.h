#pragma once

#include <QObject>
#include <QString>
#include <functional>

class DatabaseSession;
class ProgressWindow;
class Prompter;
class QMenu;
class QWidget;
struct ClientFilter;
struct ExportReport;

// The spreadsheet exports of the menu "Работа с Excel": the client list, the client list with
// debts and the duplicate clients. Each asks where to save the sheet (proposing the program
// folder's save/), writes it through the core in the progress window with "Отменить", and opens
// it with the desktop's spreadsheet program, telling the path when that cannot be done.
class ExportCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<ProgressWindow*()> progressWindow;
        std::function<ClientFilter()> filter; // the client list's filter and order as shown
        QString programFolder;                // with a trailing "/"
        // The file to write, proposed; empty when cancelled. Unset: the save dialog.
        std::function<QString(const QString& proposed)> chooseFile;
        // Opens a written file; false when it could not. Unset: QDesktopServices.
        std::function<bool(const QString& path)> openFile;
    };

    ExportCommands(Host host, QObject* parent);

    void install(QMenu* excelMenu);

    void exportClients();
    void exportDebts();
    void exportDuplicates();

    // "Не удалось открыть файл …": the message when the written sheet cannot be opened.
    static QString notOpenedMessage(const QString& path);

private:
    enum class Sheet { Clients, Debts, Duplicates };
    void run(Sheet sheet, const QString& title);
    QString choose(const QString& title);
    void open(const QString& path);

    Host m_host;
};
