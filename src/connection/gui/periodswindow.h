#pragma once

#include "connection/periods.h"
#include "register/clientfilter.h"

#include <QDate>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class DatabaseSession;
class Progress;
class Prompter;
class QCheckBox;
class QPushButton;
class QStandardItemModel;
class QTableView;

// The window "Периоды отключения": the disconnection periods of the current client of the main
// list, with the commands to add, end, change and delete them, and the two check boxes that
// restrict the main list to disconnected or to connected clients. It stays on top at the right
// edge of the screen and follows the current client while the user moves through the list.
class PeriodsWindow : public QWidget {
    Q_OBJECT
public:
    struct Context {
        DatabaseSession* session = nullptr;
        Prompter* prompter = nullptr;
        Progress* progress = nullptr; // shows the undo snapshot's copy; nothing when null
        QString programFolder;        // its Tarvena.ini keeps the two check boxes; empty: not kept
        bool viewOnly = false;
    };

    enum class EditMode { Add, Change };
    // The period dialog: shown with the two dates, it returns the dates the user accepted, or
    // nullopt when cancelled. By default a dialog beside this window; tests script it.
    using PeriodEditor =
        std::function<std::optional<std::pair<QDate, QDate>>(EditMode mode, const QDate& from, const QDate& to)>;

    explicit PeriodsWindow(const Context& context, QWidget* parent = nullptr);

    // After another database was opened (null: none is open).
    void setSession(DatabaseSession* session);
    // The current client of the main list changed (0: the list is empty). Read when shown.
    void setClient(int client);
    int client() const { return m_client; }
    void setViewOnly(bool viewOnly);
    void setPeriodEditor(PeriodEditor editor) { m_editor = std::move(editor); }

    // The restriction of the main list the check boxes stand for. Setting it ticks the boxes
    // without announcing a change (the main window restores it at start).
    ClientFilter::Connected connectedFilter() const;
    void setConnectedFilter(ClientFilter::Connected filter);
    // The main window's status text for a restriction: "Просмотр отключенных клиентов",
    // "Просмотр подключенных клиентов" or empty.
    static QString statusText(ClientFilter::Connected filter);

    // Rereads the current client's periods.
    void reload();
    const std::vector<DisconnectionPeriod>& periods() const { return m_periods; }

    // The buttons.
    void addPeriod();        // "Отключить"
    void reconnectPeriod();  // "Подключить"
    void changeSelected();   // "Изменить запись"
    void deleteSelected();   // "Удалить запись"
    // The client-list commands "Отключить сегодня" and "Подключить сегодня" for the current
    // client. True when something was stored.
    bool disconnectToday();
    bool reconnectToday();

    QTableView* grid() const { return m_grid; }
    QPushButton* disconnectButton() const { return m_disconnect; }
    QPushButton* reconnectButton() const { return m_reconnect; }
    QPushButton* changeButton() const { return m_change; }
    QPushButton* deleteButton() const { return m_delete; }
    QCheckBox* onlyDisconnectedBox() const { return m_onlyDisconnected; }
    QCheckBox* onlyConnectedBox() const { return m_onlyConnected; }

signals:
    // Periods of the client were stored: its connected flag may have changed.
    void periodsChanged(int client);
    // A check box was ticked or cleared: the main list should show these clients.
    void connectedFilterChanged(ClientFilter::Connected filter, const QString& statusText);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The date of the period dialog that takes the keys first.
    enum class DateField { Disconnection, Reconnection };
    bool mayChange();
    // Opens the editor until the core accepts the dates or the user cancels.
    void edit(EditMode mode, const QDate& from, const QDate& to, DateField focus,
              const std::function<void(const QDate&, const QDate&)>& store);
    void changePeriod(const DisconnectionPeriod& period, DateField focus);
    void stored();
    const DisconnectionPeriod* selected() const;
    void boxToggled(QCheckBox* box, bool on);
    void saveFilter();
    void applyEnabled();
    std::optional<std::pair<QDate, QDate>> showDialog(EditMode mode, const QDate& from, const QDate& to,
                                                      DateField focus);

    Context m_context;
    int m_client = 0;
    PeriodEditor m_editor;
    std::vector<DisconnectionPeriod> m_periods; // as the grid shows them
    QStandardItemModel* m_model;
    QTableView* m_grid;
    QPushButton* m_disconnect;
    QPushButton* m_reconnect;
    QPushButton* m_change;
    QPushButton* m_delete;
    QCheckBox* m_onlyDisconnected;
    QCheckBox* m_onlyConnected;
};
