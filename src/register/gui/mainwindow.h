#pragma once

#include "common/clock.h"
#include "common/prompter.h"
#include "documents/gui/documentcommands.h"
#include "register/clientfilter.h"
#include "store/listfile.h"
#include "store/settings.h"

#include <QMainWindow>
#include <memory>

class ChargeListModel;
class ClientListModel;
class DatabaseSession;
class FooterBar;
class Prompter;
class PaymentListModel;
class ProgressWindow;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class QTimer;
class GridPanel;

// The main window: the client list with its filter bar, the payments and charges of the
// selected client with their totals, the notes, the month buttons and the status bar.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Context {
        QString programFolder;
        bool viewOnly = false;
        const Clock* clock = &Clock::system();
    };

    MainWindow(const Context& context, ProgressWindow* progress, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opens the database chosen by the settings (creating the home database when missing).
    void openAtStartup();
    // Closes the current database and opens another (the "Открыть" menu). False when it failed.
    bool openDatabase(const QString& path);
    // Reconnects to the same database and rereads everything ("Обновить").
    void refresh();
    // Saves the window state; false when the settings could not be written.
    bool saveState(bool atShutdown);
    // Fonts, colours, footers, captions and the look from the settings.
    void applyDisplay();
    // The settings window (modal).
    void openSettings();
    // The settings window with every page, not yet shown.
    std::unique_ptr<class SettingsWindow> createSettingsWindow();

    DatabaseSession* session() const { return m_session.get(); }
    QTableView* clientView() const { return m_clients; }
    QTableView* paymentView() const { return m_payments; }
    QTableView* chargeView() const { return m_charges; }
    FooterBar* paymentFooter() const { return m_paymentFooter; }
    FooterBar* chargeFooter() const { return m_chargeFooter; }
    QString statusText(int panel) const;
    QString paymentHint() const;
    QString notes() const;
    int currentClient() const; // 0 when none
    bool selectClient(int number);
    bool commandsEnabled() const { return m_commandsEnabled; }
    bool isViewOnly() const { return m_context.viewOnly; }
    QString currencySymbol() const { return m_currency; }
    QStringList recentDatabases() const;
    QLineEdit* surnameFilter() const { return m_filterEdits.value(0); }
    Prompter* prompter() const { return m_prompter.get(); }
    class PaymentDesk* paymentDesk() const { return m_paymentDesk; }
    class DocumentCommands* documents() const { return m_documents; }
    class JetImportCommands* jetImport() const { return m_jetImport; }
    class UpgradeCommands* upgradeCommands() const { return m_upgradeCommands; }
    // Questions and notices go to this prompter instead of message boxes (tests, scripted runs).
    void setPrompter(std::unique_ptr<Prompter> prompter) { m_prompter = std::move(prompter); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void buildFilterBar(QWidget* parent, class QBoxLayout* into);
    void buildMonthBar(class QBoxLayout* into);
    void setCommandsEnabled(bool enabled);
    void applyViewOnly();
    void reloadClients(int keepClient = 0);
    void clientChanged();
    void filterEdited();
    void showFilterFields();
    void goToClientList();
    void clearFilter();
    void sortByColumn(int column);
    void closeSession(bool atShutdown);
    void afterOpening();
    void updateCaption();
    void rebuildRecentMenu();
    void showOpenError(const QString& message);
    void applyColumnWidths();
    QTableView* grid(int number) const;
    int gridColumnWidth(QTableView* view, int column) const;
    void setGridColumnWidth(QTableView* view, int column, int width);
    void applyLook(const QString& skin);
    void applyCaptions();
    void remindOfMissingCharge();
    // Asks for the user when the database wants it; false when the user chose to leave.
    bool logIn();
    void applyRestrictedMode();
    void otherUserSession();
    void updateUndoButtons();
    void paintFilterFields();
    void showPeriods();
    void showDebts();
    void acceptSum();
    void carryForward();
    void buildClientMenu();
    // Enables the client list's pop-up entries for the current client and mode.
    void updateClientMenu();
    void addClient();
    void editClient();
    void deleteClient();
    void callClient();
    void recomputeClientBalance();
    void recomputeAllBalances(int variant);
    void restoreCardDraft();
    void ensurePeriodsWindow();
    void disconnectOrReconnectToday(bool reconnect);
    // Rereads one client's grids and balance after a payment.
    void rereadClient(int client);
    void startMaintenance();
    // Offers to update the backup copy when the database is closed; false when the user
    // cancelled (only offered with Cancel at shutdown).
    bool offerBackupCopy(bool withCancel);
    void bindCustomFields();
    void connectErrorTrap();
    void undoOrRedo(bool redo);
    // The pages of other subsystems on the settings window.
    void addSettingsPages(class SettingsWindow& window, const struct SettingsContext& context);
    // What the printing commands need of this window.
    DocumentCommands::Host documentHost();

    Context m_context;
    ProgressWindow* m_progress;
    std::unique_ptr<Prompter> m_prompter;
    SettingsFile m_programIni;
    std::unique_ptr<DatabaseSession> m_session;
    ClientFilter m_filter;
    QString m_currency;
    QDate m_today;
    bool m_commandsEnabled = false;
    bool m_cacheMode = false;

    ClientListModel* m_clientModel;
    PaymentListModel* m_paymentModel;
    ChargeListModel* m_chargeModel;
    QTableView* m_clients;
    QTableView* m_payments;
    QTableView* m_charges;
    FooterBar* m_paymentFooter;
    FooterBar* m_chargeFooter;
    QPlainTextEdit* m_notes;
    GridPanel* m_panel;
    QList<QLineEdit*> m_filterEdits;
    QList<QWidget*> m_filterLabels;
    class ClientRowDelegate* m_rowDelegate = nullptr;
    QCheckBox* m_activeContract;
    QPushButton* m_clearFilter;
    QPushButton* m_refreshButton;
    QSpinBox* m_workingYear;
    QList<QPushButton*> m_monthButtons;
    QLabel* m_statusPanels[4];
    QTimer* m_clock;
    QTimer* m_filterTimer;
    QMenu* m_openMenu;
    QMenu* m_serviceMenu;
    QMenu* m_excelMenu = nullptr;
    QMenu* m_restoreMenu = nullptr;
    QMenu* m_balanceMenu = nullptr;
    class QToolBar* m_commandBar = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_periodsAction = nullptr;
    QList<QPushButton*> m_clientButtons;
    QMenu* m_clientMenu = nullptr;
    QAction* m_disconnectToday = nullptr;
    QAction* m_reconnectToday = nullptr;
    class PeriodsWindow* m_periods = nullptr;
    class PaymentDesk* m_paymentDesk = nullptr;
    class ChargeCommands* m_chargeCommands = nullptr;
    class DocumentCommands* m_documents = nullptr;
    class LetterCommands* m_letterCommands = nullptr;
    class JetImportCommands* m_jetImport = nullptr;
    class UpgradeCommands* m_upgradeCommands = nullptr;
    QList<QAction*> m_recentDbActions;
    QList<QAction*> m_recentSurnameActions;
    QAction* m_recentDbSeparator;
    RecentList m_recentDatabases;
    RecentList m_recentSurnames;
    QList<QWidget*> m_editingWidgets;
    QList<QAction*> m_editingActions;
};
