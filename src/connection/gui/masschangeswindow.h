#pragma once

#include "connection/massconnection.h"
#include "register/clientfilter.h"

#include <QWidget>
#include <functional>
#include <vector>

class ClientListModel;
class DatabaseSession;
class MassConnectionJob;
class ProgressWindow;
class Prompter;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

// The window "Массовые изменения": the upper group rewrites one column of many clients, the
// lower group disconnects or reconnects clients in bulk — all below or above a balance, one by
// one with a question, or the clients selected in the grid. The grid shows the main window's
// client list itself. Bulk runs go on a worker thread with their own connection; the progress
// window shows them and its "Отменить" stops them before the next client.
class MassChangesWindow : public QWidget {
    Q_OBJECT
public:
    struct Host {
        std::function<DatabaseSession*()> session;
        std::function<Prompter*()> prompter;
        ProgressWindow* progress = nullptr;
        ClientListModel* model = nullptr;          // the main window's client list
        std::function<ClientFilter()> filter;      // what the list shows and in which order
        std::function<int()> currentClient;
        std::function<void(int client)> selectClient;
        std::function<void(int column)> sortList;  // as a click on the main list's title
        std::function<void()> refresh;             // "Обновить" of the main window
        std::function<void(bool enabled)> setMainEnabled;
        // Unticks "Показать только отключенных" of the periods window, after connecting by balance.
        std::function<void()> clearDisconnectedMark;
        // Offers the reconnection fee of a client connected by "Спрашивать", as "Подключить сегодня" does.
        std::function<void(int client)> offerReconnectionFee;
        std::function<bool(const QString& path)> openFile; // through the desktop
        QString programFolder;                     // with a trailing "/"
    };

    explicit MassChangesWindow(Host host, QWidget* parent = nullptr);
    ~MassChangesWindow() override;

    // The commands of the window, as its buttons run them.
    void changeConnectionDate();
    void changeStreet();
    void changeBranch();
    void changeTariff();
    void changeBlock();
    void runAll(MassConnection::Action action);
    void askEach(MassConnection::Action action);
    void runSelected(MassConnection::Action action);
    void writeSelectionList();

    // The selected clients in the order of selection.
    const std::vector<int>& selectedClients() const { return m_order; }
    bool isRunning() const { return m_job != nullptr; }

    QTableView* grid() const { return m_grid; }
    QLineEdit* findField() const { return m_find; }
    QLabel* statusLabel() const { return m_status; }
    QPushButton* selectionButton() const { return m_selectionLabel; }

signals:
    // A bulk run ended (also when it failed or was cancelled).
    void runFinished(const MassConnection::Report& report);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUpperGroup(class QVBoxLayout* into);
    void buildLowerGroup(class QVBoxLayout* into);
    void dataChange(const std::function<int(DatabaseSession&)>& change);
    void start(const MassConnection::Request& request);
    void finish(const MassConnection::Report* report, const QString& error);
    bool ready(DatabaseSession*& session, Prompter*& prompter);
    void findBySurname(const QString& text);
    void addCurrentToSelection();
    void selectionChanged();
    void updateSelectionLabel();
    void headerClicked(int column);
    std::vector<MassClient> selectedRows() const;

    Host m_host;
    QTableView* m_grid = nullptr;
    QDateEdit* m_rangeFrom = nullptr;
    QDateEdit* m_rangeTo = nullptr;
    QDateEdit* m_connectionDate = nullptr;
    QComboBox* m_oldStreet = nullptr;
    QLineEdit* m_newStreet = nullptr;
    QLineEdit* m_oldBranch = nullptr;
    QLineEdit* m_newBranch = nullptr;
    QLineEdit* m_oldTariff = nullptr;
    QLineEdit* m_newTariff = nullptr;
    QLineEdit* m_oldBlock = nullptr;
    QLineEdit* m_newBlock = nullptr;
    QLineEdit* m_below = nullptr;
    QCheckBox* m_belowDvCrypt = nullptr;
    QLineEdit* m_above = nullptr;
    QCheckBox* m_aboveDvCrypt = nullptr;
    QDateEdit* m_rowDate = nullptr;
    QCheckBox* m_log = nullptr;
    QLineEdit* m_find = nullptr;
    QDateEdit* m_selectedDate = nullptr;
    QPushButton* m_selectionLabel = nullptr;
    QLabel* m_status = nullptr;
    QTimer* m_cancelPoll = nullptr;
    MassConnectionJob* m_job = nullptr;
    MassConnection::Request m_running;
    std::vector<int> m_order;
};
