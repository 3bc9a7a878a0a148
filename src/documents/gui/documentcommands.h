#pragma once

#include <QDate>
#include <QObject>
#include <functional>

class DatabaseSession;
class PrintSettingsWindow;
class Prompter;
class QAction;
class QMenu;
class QMenuBar;
class QToolBar;
class QWidget;

// The printing commands of the main window: the menu "Печать", "Настройка печати" in the settings
// menu and on the toolbar, and the window "Настройка платежного документа". What they need of the
// main window comes through the host; the documents are the core's.
class DocumentCommands : public QObject {
    Q_OBJECT
public:
    struct Host {
        QWidget* window = nullptr;
        std::function<Prompter*()> prompter;
        std::function<DatabaseSession*()> session;
        std::function<int()> currentClient; // 0: none
        std::function<int()> workingYear;
        std::function<QDate()> today;
        QString programFolder; // with a trailing "/"
        std::function<QString()> currency;
    };

    DocumentCommands(Host host, QObject* parent);

    // Adds "Печать" to the bar, "Настройка печати" to the settings menu and to the toolbar.
    void install(QMenuBar* bar, QToolBar* toolbar);
    QMenu* printMenu() const { return m_printMenu; }
    QAction* settingsAction() const { return m_settingsAction; }

    // "Настройка печати": the settings window, modal.
    void openSettings();
    // The settings window, made on first use and kept for the program's life.
    PrintSettingsWindow* settingsWindow();
    // What "Сохранить и напечатать" of the warning settings runs for the current client.
    void setWarningPrinter(std::function<void()> print) { m_printWarning = std::move(print); }

private:
    Host m_host;
    QMenu* m_printMenu = nullptr;
    QAction* m_settingsAction = nullptr;
    PrintSettingsWindow* m_settings = nullptr;
    std::function<void()> m_printWarning;
};
