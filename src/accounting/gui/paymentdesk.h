#pragma once

#include "common/period.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class DatabaseSession;
class PaymentFormWindow;
class PaymentSeries;
class Prompter;
class QTableView;
class QWidget;

// The payment work of the main window: the month buttons' payment form, the reconnection fee
// after "Подключить сегодня", and "Изменить"/"Удалить" of the payments grid. It keeps the
// payment series and the form (made once, reused) for as long as the program runs.
class PaymentDesk : public QObject {
    Q_OBJECT
public:
    // What the desk needs from the window that holds it.
    struct Host {
        std::function<DatabaseSession*()> session;
        std::function<Prompter*()> prompter;
        std::function<bool()> penaltyVisible;      // the penalty column of the payments grid is shown
        std::function<qint64()> selectedPayment;   // the key of the payments grid's current row, 0 when none
        std::function<void(int client)> reread;    // rereads the client list and the grids, staying on the client
        std::function<void(const QString& surname)> recentSurname;
        QString currency;
    };

    PaymentDesk(Host host, QWidget* window);
    ~PaymentDesk() override;

    // A month button: the payment form for the client's month of the working year.
    void enterPayment(int client, const Period& period);
    // After "Подключить сегодня": the form in its reconnection-fee mode for this month, when the
    // settings ask for the fee.
    void offerReconnectionFee(int client);
    // "Принять сумму": the money the client hands over, spread month by month through the form.
    void acceptSum(int client);
    // "Изменить" and "Удалить" of the payments grid.
    void changeSelected(int client);
    void deleteSelected(int client);
    // Puts "Изменить" and "Удалить" (Delete key) on the grid's pop-up menu.
    void installMenu(QTableView* grid, const std::function<int()>& currentClient, const std::function<bool()>& enabled);

    PaymentSeries& series() { return *m_series; }
    // The form, once it was made (for tests).
    PaymentFormWindow* form() const { return m_form; }
    // The form for a client's month, filled but not shown; null when it may not open (the user
    // was told why).
    PaymentFormWindow* prepare(int client, const Period& period, bool reconnection = false);

private:
    class LumpSumForm;
    PaymentFormWindow* formFor(DatabaseSession& session, Prompter& prompter);
    void open(int client, const Period& period, bool reconnection);

    Host m_host;
    QWidget* m_window;
    std::unique_ptr<PaymentSeries> m_series;
    PaymentFormWindow* m_form = nullptr;
    DatabaseSession* m_formSession = nullptr;
    Prompter* m_formPrompter = nullptr;
    QStringList m_ways;
};
