#pragma once

#include "common/period.h"

#include <QColor>
#include <QDialog>
#include <functional>

class DatabaseSession;
class DebtsModel;
class Prompter;
class QLabel;
class QPushButton;
class QTableView;

// "Неоплаченные или переплаченные начисления": the months the current client owes or overpaid,
// with the totals, the way to the oldest debt and to the payment form of a month.
class DebtsWindow : public QDialog {
    Q_OBJECT
public:
    // What the window asks of the main window.
    struct Hooks {
        // Sets the working year and presses the month button: the payment form opens for the month.
        std::function<void(const Period&)> payMonth;
        // Puts the charges and payments grids on the rows of the month.
        std::function<void(const Period&)> showMonth;
        bool penaltyShown = true;   // the payments grid shows its penalty column
        QColor debtorColour = Qt::red;
    };

    DebtsWindow(DatabaseSession& session, Prompter& prompter, int client, Hooks hooks, QWidget* parent = nullptr);

    // Builds the display breakdown again and puts the list on the oldest debt.
    void reload();
    // Puts the list on the oldest debt; nothing changes when nothing is owed.
    void goToOldestDebt();
    // "Принять оплату за этот месяц" of the buttons: the oldest debt, else the month after the
    // latest paid one.
    void acceptPayment();
    // The same entry of the list's pop-up: the selected month, which must be owed.
    void acceptPaymentForSelected();

    QTableView* list() const { return m_list; }
    QString totalsText() const;
    QString grandTotalText() const;

    // Puts a grid whose first two columns are the year and the month name on the first row of
    // the month; false when it has none.
    static bool selectMonth(QTableView* view, const Period& period);

private:
    bool mayEnterPayments();
    void pay(const Period& period);

    DatabaseSession& m_session;
    Prompter& m_prompter;
    int m_client;
    Hooks m_hooks;
    DebtsModel* m_model;
    QTableView* m_list;
    QLabel* m_name;
    QLabel* m_totals;
    QLabel* m_grandTotal;
};
