#pragma once

#include <QDate>
#include <QList>
#include <QObject>
#include <functional>

class DatabaseSession;
class Progress;
class Prompter;
class QMenu;
class QMenuBar;
class QWidget;
struct Document;

// The office's letters and cash-desk papers in the main window: the letters of the menu "Печать"
// (warning letters, the contract, the application, the client card) and "Показать расходники"
// of the menu "Сервис", which opens the expense orders with the cash book. What they need of the
// main window comes through the host; the documents are the core's.
class LetterCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<int()> currentClient;        // 0: none
        std::function<QList<int>()> listedClients; // the client list as it is shown
        std::function<int()> currentRow;           // the client list's current row
        std::function<void(int row)> goToRow;      // moves the client list (the debtors run)
        std::function<Progress&()> progress;
        std::function<void(const QString&)> startProgress;
        std::function<void()> finishProgress;
        QString programFolder;
        // Shows a document over a window: the preview, or with `atOnce` straight to a printer.
        // Left empty: the shared preview window, which asks for the printer dialog as the
        // settings say.
        std::function<void(QWidget* over, const Document&, bool atOnce, bool printerDialog)> output;
    };

    LetterCommands(Host host, QObject* parent);

    // Adds the letters to the menu "Печать" of the bar (made when the bar has none) and
    // "Показать расходники" to the menu titled "Сервис".
    void install(QMenuBar* bar);

    void showExpenses();
    void warning();
    void warningToDebtors();
    void warningToBlock();
    // The client's documents, or the blank ones; `client` 0 means the current client of the list
    // (the client card names the client it has just saved).
    void contract(bool blank, int client = 0);
    void application(bool blank, int client = 0);
    void card();

private:
    // Runs a command's work, telling refusals and failures through the prompter.
    void run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work);
    void output(QWidget* over, const Document& document, bool atOnce, bool printerDialog);

    Host m_host;
};
