#pragma once

#include "documents/expenses.h"

#include <QDialog>
#include <functional>

class QDateEdit;
class QLineEdit;
class QPushButton;

// "Добавление расходного ордера" / "Изменение расходного ордера": the fields of one order and
// the three buttons. Saving goes through `save`, which stores the order and returns false after
// telling the user why it could not; the window then stays open with what was typed.
class ExpenseDialog : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { Closed, Saved, SavedToPrint };
    using Save = std::function<bool(const ExpenseDraft&)>;

    ExpenseDialog(bool adding, const ExpenseDraft& initial, Save save, QWidget* parent = nullptr);

    ExpenseDraft draft() const;
    Outcome outcome() const { return m_outcome; }

    QLineEdit* numberField() const { return m_number; }
    QLineEdit* accountField() const { return m_account; }
    QLineEdit* recipientField() const { return m_recipient; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* noteField() const { return m_note; }
    QDateEdit* dateField() const { return m_date; }
    QPushButton* printAndSaveButton() const { return m_printAndSave; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* closeButton() const { return m_close; }

private:
    void finish(Outcome outcome);

    Save m_store;
    Outcome m_outcome = Outcome::Closed;
    QLineEdit* m_number;
    QLineEdit* m_account;
    QLineEdit* m_recipient;
    QLineEdit* m_amount;
    QLineEdit* m_note;
    QDateEdit* m_date;
    QPushButton* m_printAndSave;
    QPushButton* m_save;
    QPushButton* m_close;
};
