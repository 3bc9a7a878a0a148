#pragma once

#include "common/money.h"
#include "documents/expenses.h"

#include <QDate>
#include <QDialog>
#include <functional>

class DatabaseSession;
class ExpenseListModel;
class Prompter;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// "Расходные ордера": the expense orders of the cash desk with their note, adding, changing,
// deleting and printing an order, the search by number and the cash book of a day. Every change
// goes through the core's expense calls; printing through the hooks.
class ExpensesWindow : public QDialog {
    Q_OBJECT
public:
    struct Printing {
        std::function<void(QWidget* over, const ExpenseOrder&)> order;
        std::function<void(QWidget* over, const QDate& day, Money opening)> cashBook;
    };

    ExpensesWindow(DatabaseSession& session, Prompter& prompter, Printing printing, QWidget* parent = nullptr);

    void reload(qint64 keepKey = 0);
    void addOrder();
    void changeOrder();
    void deleteOrder();
    void printOrder();
    void printCashBook();

    // The order the list is on; nullopt for an empty list.
    std::optional<ExpenseOrder> current() const;
    QTableView* list() const { return m_list; }
    ExpenseListModel* model() const { return m_model; }
    QLabel* noteLabel() const { return m_note; }
    QLineEdit* searchField() const { return m_search; }
    QDateEdit* dayField() const { return m_day; }
    QLineEdit* openingField() const { return m_opening; }
    // The add/change window while it is open (for tests), else null.
    class ExpenseDialog* openDialog() const { return m_dialog; }

private:
    void editOrder(bool adding);
    void showCurrentNote();
    void goTo(int row);

    DatabaseSession& m_session;
    Prompter& m_prompter;
    Printing m_printing;
    ExpenseListModel* m_model;
    QTableView* m_list;
    QLabel* m_note;
    QLineEdit* m_search;
    QDateEdit* m_day;
    QLineEdit* m_opening;
    Expenses::Column m_order = Expenses::Column::Number;
    bool m_descending = false;
    class ExpenseDialog* m_dialog = nullptr;
};
