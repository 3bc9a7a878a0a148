/*
 * Builds the modal list of a client's unpaid or overpaid months over a DebtsModel and passes
 * payment requests to the main window through the Hooks callbacks. reload fetches the display
 * breakdown, refreshes the two total labels and selects the oldest debt. Both payment paths check
 * the EnterPayment right, call payMonth and then reload. selectMonth is a static helper for other
 * grids whose first two columns hold the year and the month name.
 */
#include "accounting/gui/debtswindow.h"

#include "accounting/gui/debtsmodel.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "safety/rights.h"
#include "store/databasesession.h"

#include <QAbstractItemModel>
#include <QBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableView>

DebtsWindow::DebtsWindow(DatabaseSession& session, Prompter& prompter, int client, Hooks hooks, QWidget* parent)
    : QDialog(parent), m_session(session), m_prompter(prompter), m_client(client), m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Неоплаченные или переплаченные начисления"));
    setObjectName(QStringLiteral("debtsWindow"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    m_name = new QLabel(Ledger::fullName(session.db(), client), this);
    m_name->setObjectName(QStringLiteral("clientName"));
    layout->addWidget(m_name);

    m_model = new DebtsModel(this);
    m_model->setDebtorColour(m_hooks.debtorColour);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("debtList"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->verticalHeader()->hide();
    m_list->horizontalHeader()->setStretchLastSection(true);
    // The amount columns carry long captions; they are shown whole.
    m_list->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The penalty column follows the hook, and totalsText leaves out the penalty sum in the same
    // case, so the list and the totals stay consistent.
    m_list->setColumnHidden(DebtsModel::Penalty, !m_hooks.penaltyShown);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);

    m_totals = new QLabel(this);
    m_totals->setObjectName(QStringLiteral("totals"));
    m_grandTotal = new QLabel(this);
    m_grandTotal->setObjectName(QStringLiteral("grandTotal"));
    layout->addWidget(m_totals);
    layout->addWidget(m_grandTotal);

    auto* buttons = new QHBoxLayout;
    auto* accept = new QPushButton(QStringLiteral("Принять оплату за этот месяц"), this);
    accept->setObjectName(QStringLiteral("acceptPayment"));
    auto* oldest = new QPushButton(QStringLiteral("Вывести на самый старый долг"), this);
    oldest->setObjectName(QStringLiteral("oldestDebt"));
    buttons->addWidget(accept);
    buttons->addWidget(oldest);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(accept, &QPushButton::clicked, this, [this] { acceptPayment(); });
    connect(oldest, &QPushButton::clicked, this, [this] { goToOldestDebt(); });
    // A click moves the main window's grids to that month. The view shows this same model, so its
    // row number indexes the breakdown rows directly.
    connect(m_list, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (m_hooks.showMonth && index.isValid())
            m_hooks.showMonth(m_model->breakdown().rows[std::size_t(index.row())].period);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        // The pop-up pays the selected row, unlike the button, which pays the oldest debt.
        menu.addAction(QStringLiteral("Принять оплату за этот месяц"), this, [this] { acceptPaymentForSelected(); });
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    resize(860, 420);
    // reload runs last because it fills the model and both total labels, which must exist by then.
    reload();
}

void DebtsWindow::reload()
{
    // On failure the previous breakdown stays in the model. The labels are still rebuilt from it
    // and the selection still moves.
    try {
        m_model->setBreakdown(Debts::display(m_session, m_client, m_hooks.penaltyShown));
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
    m_totals->setText(totalsText());
    m_grandTotal->setText(grandTotalText());
    goToOldestDebt();
}

QString DebtsWindow::totalsText() const
{
    const Debts::Breakdown& b = m_model->breakdown();
    // The base and additional sums are separated by three spaces; the penalty sum is appended only
    // when the penalty column is shown.
    QString text = QStringLiteral("Всего: ") + b.base().toDisplay() + QStringLiteral("   ") + b.extra().toDisplay();
    if (m_hooks.penaltyShown)
        text += QStringLiteral("   ") + b.penalty().toDisplay();
    return text;
}

QString DebtsWindow::grandTotalText() const
{
    return QStringLiteral("Итого: ") + m_model->breakdown().total().toDisplay();
}

void DebtsWindow::goToOldestDebt()
{
    // oldestDebt gives an optional row index; when nothing is owed, the current selection is left
    // as it was.
    if (const auto oldest = m_model->breakdown().oldestDebt())
        m_list->selectRow(int(*oldest));
}

bool DebtsWindow::mayEnterPayments()
{
    // An empty refusal text means the right is granted; any other text is shown to the user as
    // information.
    const QString refusal = Rights::check(m_session, Denial::EnterPayment);
    if (refusal.isEmpty())
        return true;
    m_prompter.inform(refusal);
    return false;
}

void DebtsWindow::pay(const Period& period)
{
    // An invalid period does nothing, not even a reload.
    if (!period.isValid())
        return;
    if (m_hooks.payMonth)
        m_hooks.payMonth(period);
    // The payment form is modal: when it is back, what it stored is in the database.
    reload();
}

void DebtsWindow::acceptPayment()
{
    if (!mayEnterPayments())
        return;
    // Selecting the oldest debt first makes the list show the row that is about to be paid.
    goToOldestDebt();
    try {
        // monthToPay picks the month from the breakdown. When nothing is owed, the grids are first
        // moved to the period that Ledger::previous gives for that month, and then the month is
        // paid.
        const Period month = Debts::monthToPay(m_session, m_model->breakdown());
        if (!m_model->breakdown().oldestDebt() && m_hooks.showMonth)
            m_hooks.showMonth(Ledger::previous(month));
        pay(month);
    } catch (const TarvenaError& e) {
        m_prompter.failed(e);
    }
}

void DebtsWindow::acceptPaymentForSelected()
{
    const QModelIndex current = m_list->currentIndex();
    const auto& rows = m_model->breakdown().rows;
    // A missing current row and a row that is not owed, such as an overpaid month, both get the
    // no-debt message. This check comes before the rights check, so the message appears even
    // without the right.
    if (!current.isValid() || !rows[std::size_t(current.row())].owed()) {
        m_prompter.error(Debts::noDebtMessage());
        return;
    }
    if (!mayEnterPayments())
        return;
    pay(rows[std::size_t(current.row())].period);
}

bool DebtsWindow::selectMonth(QTableView* view, const Period& period)
{
    QAbstractItemModel* model = view ? view->model() : nullptr;
    if (!model)
        return false;
    // Linear scan; the first matching row wins. A row matches Period{y, m} only when its first
    // cell reads as the integer y and Months::number of its second cell equals m.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 0).data().toInt() == period.year
            && Months::number(model->index(row, 1).data().toString()) == period.month) {
            view->selectRow(row);
            // Scrolling brings the row into view, because the selection alone does not move the
            // viewport.
            view->scrollTo(model->index(row, 0));
            return true;
        }
    }
    return false;
}
