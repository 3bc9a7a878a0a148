/*
 * Builds the add or change form for one expense order and passes what was typed to the caller's
 * save function. Each of the two save buttons runs finish, which calls that function with draft().
 * Only when it returns true does the dialog record which button was pressed and accept; otherwise
 * it stays open with the typed values. The close button rejects and leaves the outcome at Closed.
 */
#include "documents/gui/expensedialog.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ExpenseDialog::ExpenseDialog(bool adding, const ExpenseDraft& initial, Save save, QWidget* parent)
    : QDialog(parent)
    , m_store(std::move(save))
    , m_number(new QLineEdit(initial.number, this))
    , m_account(new QLineEdit(initial.account, this))
    , m_recipient(new QLineEdit(initial.recipient, this))
    , m_amount(new QLineEdit(initial.amount, this))
    , m_note(new QLineEdit(initial.note, this))
    , m_date(new QDateEdit(initial.date, this))
    , m_printAndSave(new QPushButton(QStringLiteral("Напечатать и сохранить"), this))
    , m_save(new QPushButton(QStringLiteral("Сохранить без печати"), this))
    , m_close(new QPushButton(QStringLiteral("Закрыть без сохранения"), this))
{
    setWindowTitle(adding ? QStringLiteral("Добавление расходного ордера") : QStringLiteral("Изменение расходного ордера"));
    setObjectName(QStringLiteral("expenseDialog"));
    m_number->setObjectName(QStringLiteral("number"));
    m_account->setObjectName(QStringLiteral("account"));
    m_recipient->setObjectName(QStringLiteral("recipient"));
    m_amount->setObjectName(QStringLiteral("amount"));
    m_note->setObjectName(QStringLiteral("note"));
    m_date->setObjectName(QStringLiteral("date"));
    // Account, recipient and note are capped at the widths from Expenses; number and amount get no
    // length limit here.
    m_account->setMaxLength(Expenses::AccountWidth);
    m_recipient->setMaxLength(Expenses::RecipientWidth);
    m_note->setMaxLength(Expenses::NoteWidth);
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Номер расходного ордера"), m_number);
    form->addRow(QStringLiteral("Расходный счет"), m_account);
    form->addRow(QStringLiteral("Кому выданы денежные средства"), m_recipient);
    form->addRow(QStringLiteral("Сумма"), m_amount);
    form->addRow(QStringLiteral("Примечание (не более 255 символов)"), m_note);
    form->addRow(QStringLiteral("Дата расхода"), m_date);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_printAndSave);
    buttons->addWidget(m_save);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // As the default button, save without printing is what Enter triggers.
    m_save->setDefault(true);

    connect(m_printAndSave, &QPushButton::clicked, this, [this] { finish(Outcome::SavedToPrint); });
    connect(m_save, &QPushButton::clicked, this, [this] { finish(Outcome::Saved); });
    // Rejecting leaves m_outcome at Closed, which the caller reads as nothing saved.
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    m_number->setFocus();
}

ExpenseDraft ExpenseDialog::draft() const
{
    // Aggregate initialisation, so the order number, account, recipient, amount, note, date must
    // match the member order of ExpenseDraft.
    return {m_number->text(), m_account->text(), m_recipient->text(), m_amount->text(), m_note->text(), m_date->date()};
}

void ExpenseDialog::finish(Outcome outcome)
{
    // A false return means the save function refused and has already told the user, so the dialog
    // stays open and the outcome is not set.
    if (!m_store(draft()))
        return;
    m_outcome = outcome;
    accept();
}
