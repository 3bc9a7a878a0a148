/*
 * Shows the cash desk's expense orders in a sortable table, with the selected order's note
 * underneath, a record navigator, the order buttons, a number search and the cash book controls.
 * Every list change goes through reload, which reads the orders again in the chosen sort and
 * reselects a row by key. Every selection move goes through goTo, which also refreshes the note.
 * Add and change open ExpenseDialog with a save callback that calls Expenses. Printing goes to the
 * Printing hooks, and an empty hook does nothing.
 */
#include "documents/gui/expenseswindow.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "documents/gui/expensedialog.h"
#include "documents/gui/expenselistmodel.h"
#include "safety/rights.h"
#include "store/databasesession.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Auto-default is switched off so that a focused button does not become the one Enter presses.
QPushButton* button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

} // namespace

ExpensesWindow::ExpensesWindow(DatabaseSession& session, Prompter& prompter, Printing printing, QWidget* parent)
    : QDialog(parent)
    , m_session(session)
    , m_prompter(prompter)
    , m_printing(std::move(printing))
    , m_model(new ExpenseListModel(this))
    , m_list(new QTableView(this))
    , m_note(new QLabel(this))
    , m_search(new QLineEdit(this))
    , m_day(new QDateEdit(session.clock().today(), this))
    , m_opening(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Расходные ордера"));
    setObjectName(QStringLiteral("expensesWindow"));
    setModal(true);
    m_list->setObjectName(QStringLiteral("expenseList"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setSortIndicatorShown(true);
    m_list->horizontalHeader()->setSectionsClickable(true);
    m_list->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_note->setObjectName(QStringLiteral("note"));
    m_note->setWordWrap(true);
    m_note->setFrameShape(QFrame::StyledPanel);
    m_note->setMinimumHeight(40);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The record navigator.
    auto* navigator = new QHBoxLayout;
    // Steps -2 and 2 mean first and last; -1 and 1 move one row, clamped to the list. With 5 rows
    // and row 4 current, next gives clamp(5, 0, 4) = 4. With no current row (-1), next gives row
    // 0.
    const struct { const char* text; const char* name; int step; } moves[] = {
        {"|<", "first", -2}, {"<", "previous", -1}, {">", "next", 1}, {">|", "last", 2}};
    for (const auto& m : moves) {
        auto* b = new QToolButton(this);
        b->setText(QString::fromLatin1(m.text));
        b->setObjectName(QString::fromLatin1(m.name));
        const int step = m.step;
        connect(b, &QToolButton::clicked, this, [this, step] {
            const int count = m_model->rowCount();
            const int row = m_list->currentIndex().row();
            goTo(step == -2 ? 0 : step == 2 ? count - 1 : std::clamp(row + step, 0, count - 1));
        });
        navigator->addWidget(b);
    }
    navigator->addStretch();

    auto* orderBox = new QGroupBox(QStringLiteral("Расходный ордер"), this);
    auto* orderLayout = new QVBoxLayout(orderBox);
    QPushButton* add = button(QStringLiteral("Добавить запись"), "add", orderBox);
    QPushButton* change = button(QStringLiteral("Изменить запись"), "change", orderBox);
    QPushButton* remove = button(QStringLiteral("Удалить запись"), "delete", orderBox);
    QPushButton* print = button(QStringLiteral("Напечатать расходный ордер"), "print", orderBox);
    for (QPushButton* b : {add, change, remove, print})
        orderLayout->addWidget(b);

    auto* searchBox = new QGroupBox(QStringLiteral("Поиск ордера"), this);
    auto* searchLayout = new QFormLayout(searchBox);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setToolTip(QStringLiteral("Можно оставить пустым и дописать рукой"));
    // Only digits are accepted, matching rowOfNumber's comparison with the decimal order number.
    m_search->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_search));
    searchLayout->addRow(QStringLiteral("номер"), m_search);

    auto* bookBox = new QGroupBox(QStringLiteral("Кассовая книга за"), this);
    auto* bookLayout = new QFormLayout(bookBox);
    m_day->setObjectName(QStringLiteral("day"));
    m_day->setCalendarPopup(true);
    m_day->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_opening->setObjectName(QStringLiteral("opening"));
    bookLayout->addRow(QStringLiteral("день"), m_day);
    bookLayout->addRow(QStringLiteral("сумма на начало дня"), m_opening);
    QPushButton* book = button(QStringLiteral("Напечатать кассовую книгу"), "printCashBook", bookBox);
    bookLayout->addRow(book);

    auto* side = new QVBoxLayout;
    side->addWidget(orderBox);
    side->addWidget(searchBox);
    side->addWidget(bookBox);
    side->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(m_list, 1);
    left->addWidget(m_note);
    left->addLayout(navigator);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(side);
    resize(1160, 520);

    connect(add, &QPushButton::clicked, this, [this] { addOrder(); });
    connect(change, &QPushButton::clicked, this, [this] { changeOrder(); });
    connect(m_list, &QTableView::doubleClicked, this, [this] { changeOrder(); });
    connect(remove, &QPushButton::clicked, this, [this] { deleteOrder(); });
    connect(print, &QPushButton::clicked, this, [this] { printOrder(); });
    connect(book, &QPushButton::clicked, this, [this] { printCashBook(); });
    // A number with no matching row leaves the selection where it was.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& digits) {
        const int row = m_model->rowOfNumber(digits);
        if (row >= 0)
            goTo(row);
    });
    connect(m_list->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                // The header section index is taken as the Expenses column, so the sort column
                // follows the header order. The current order's key is passed on so the list stays
                // on that order after resorting.
                m_order = Expenses::Column(section);
                m_descending = order == Qt::DescendingOrder;
                const std::optional<ExpenseOrder> was = current();
                reload(was ? was->key : 0);
            });
    reload();
}

void ExpensesWindow::reload(qint64 keepKey)
{
    try {
        // If the query fails, the error is shown and the model keeps its previous rows; the column
        // sizing and reselection below still run.
        m_model->setRows(Expenses::list(m_session.db(), m_order, m_descending));
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    m_list->resizeColumnsToContents();
    // A key of 0 means no order to keep. An order that is no longer listed also falls back to row
    // 0.
    const int row = keepKey ? m_model->rowOfKey(keepKey) : -1;
    goTo(row >= 0 ? row : 0);
}

void ExpensesWindow::goTo(int row)
{
    // An out-of-range row, such as 0 on an empty list, moves nothing, but the note is refreshed
    // either way.
    if (row >= 0 && row < m_model->rowCount())
        m_list->setCurrentIndex(m_model->index(row, 0));
    showCurrentNote();
}

void ExpensesWindow::showCurrentNote()
{
    const std::optional<ExpenseOrder> o = current();
    m_note->setText(o ? o->note : QString());
}

std::optional<ExpenseOrder> ExpensesWindow::current() const
{
    const int row = m_list->currentIndex().row();
    // Covers an invalid current index (row -1) and a row beyond a freshly reset model.
    if (row < 0 || row >= m_model->rowCount())
        return std::nullopt;
    return m_model->row(row);
}

void ExpensesWindow::addOrder() { editOrder(true); }

void ExpensesWindow::changeOrder()
{
    if (m_model->rowCount() == 0)
        return;
    editOrder(false);
}

void ExpensesWindow::editOrder(bool adding)
{
    // A non-empty text from Rights::check is the reason the user may not change orders; it is
    // shown and nothing opens.
    if (const QString denied = Rights::check(m_session, Denial::ChangeExpenses); !denied.isEmpty()) {
        m_prompter.inform(denied);
        return;
    }
    const std::optional<ExpenseOrder> was = current();
    ExpenseDraft initial;
    if (adding) {
        // A new order starts from the proposal read from the program folder, with an empty amount
        // and note and today's date from the session clock.
        const ExpenseProposal p = Expenses::proposal(m_session.programFolder());
        initial = {p.number, p.account, p.recipient, {}, {}, m_session.clock().today()};
    } else {
        if (!was)
            return;
        initial = {QString::number(was->number), was->account, was->recipient, was->amount.toDisplay(), was->note, was->date};
    }
    qint64 saved = 0;
    ExpenseDialog dialog(
        adding, initial,
        [&](const ExpenseDraft& draft) {
            try {
                if (adding)
                    saved = Expenses::add(m_session, draft);
                else {
                    Expenses::change(m_session, was->key, draft);
                    saved = was->key;
                }
                return true;
            } catch (const Refusal& e) {
                m_prompter.error(e.message());
            } catch (const TarvenaError& e) {
                m_prompter.failed(e);
            }
            return false;
        },
        this);
    // m_dialog points at this stack dialog only during exec, for openDialog.
    m_dialog = &dialog;
    dialog.exec();
    m_dialog = nullptr;
    if (dialog.outcome() == ExpenseDialog::Outcome::Closed)
        return;
    // Reloading with the saved key puts the list on the added or changed order, so the print below
    // prints that order.
    reload(saved);
    if (dialog.outcome() == ExpenseDialog::Outcome::SavedToPrint)
        printOrder();
}

void ExpensesWindow::deleteOrder()
{
    if (const QString denied = Rights::check(m_session, Denial::DeleteExpenses); !denied.isEmpty()) {
        m_prompter.inform(denied);
        return;
    }
    const std::optional<ExpenseOrder> o = current();
    if (!o)
        return;
    // The row is remembered before reloading so the selection can stay near the deleted order.
    const int row = m_list->currentIndex().row();
    try {
        // A false return from remove stops here with no reload, but a caught refusal or failure
        // still falls through to the reload.
        if (!Expenses::remove(m_session, m_prompter, o->key))
            return;
    } catch (const Refusal& e) {
        m_prompter.inform(e.message());
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    reload();
    // Deleting the last of 5 rows (row 4) leaves 4 rows, so min(4, 3) selects row 3.
    goTo(std::min(row, m_model->rowCount() - 1));
}

void ExpensesWindow::printOrder()
{
    const std::optional<ExpenseOrder> o = current();
    if (!o) {
        m_prompter.inform(Expenses::emptyListPrintMessage());
        return;
    }
    if (m_printing.order)
        m_printing.order(this, *o);
}

void ExpensesWindow::printCashBook()
{
    const QString typed = m_opening->text().trimmed();
    // An empty field counts as a default-constructed Money. Otherwise parse must succeed, or the
    // typed text is reported and nothing prints.
    const std::optional<Money> opening = typed.isEmpty() ? std::optional<Money>(Money()) : Money::parse(typed);
    if (!opening) {
        m_prompter.error(QStringLiteral("Сумма на начало дня введена неверно: \"%1\".").arg(typed));
        return;
    }
    if (m_printing.cashBook)
        m_printing.cashBook(this, m_day->date(), *opening);
}
