/*
 * Coordinates the main window's payment actions: month-button payments, the reconnection fee,
 * lump-sum runs, and changing or deleting the selected payment from the grid's menu. It reads the
 * session, prompter, penalty visibility and selected payment through the Host callbacks on each
 * call. One PaymentSeries is shared by the form, the lump-sum runs and deletions, and one
 * PaymentFormWindow is kept and rebuilt only when the session or prompter changes. After a stored
 * change it reports the client's surname when recentSurname is set and asks the host to reread the
 * client.
 */
#include "accounting/gui/paymentdesk.h"

#include "accounting/gui/paymentdialog.h"
#include "accounting/gui/paymentformwindow.h"
#include "accounting/lumpsum.h"
#include "accounting/months.h"
#include "accounting/paymentform.h"
#include "accounting/payments.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "connection/periods.h"
#include "safety/rights.h"
#include "store/databasesession.h"
#include "store/listfile.h"

#include <QAction>
#include <QMenu>
#include <QTableView>

PaymentDesk::PaymentDesk(Host host, QWidget* window)
    : QObject(window)
    , m_host(std::move(host))
    , m_window(window)
    , m_series(std::make_unique<PaymentSeries>())
{
}

PaymentDesk::~PaymentDesk() = default;

// The months of a lump-sum run that need the cashier go through the same form as a month button.
namespace {
// What the cashier is told each time the form opens for a month, whoever opens it.
void tellBeforeShowing(Prompter& prompter, const PaymentForm::Proposal& proposal)
{
    // Each notice is shown as information, then the half-year warning, if any, as an error.
    // prepare and the lump-sum form both call this, so the cashier sees the same messages before
    // every showing.
    for (const QString& notice : proposal.notices)
        prompter.inform(notice);
    if (!proposal.halfYearWarning.isEmpty())
        prompter.error(proposal.halfYearWarning);
}
} // namespace

class PaymentDesk::LumpSumForm : public LumpSumDesk {
public:
    LumpSumForm(PaymentDesk& desk, DatabaseSession& session, Prompter& prompter)
        : m_desk(desk), m_session(session), m_prompter(prompter)
    {
    }

    Answer confirm(const PaymentForm::Proposal& proposal, const PaymentForm::FinalPayment&, Money handedOver) override
    {
        PaymentFormWindow* form = m_desk.formFor(m_session, m_prompter);
        bool closedByEntering = false;
        // The form is shown again for as long as it reports that it was closed during the run;
        // each round repeats the messages and reloads the proposal.
        do {
            tellBeforeShowing(m_prompter, proposal);
            // The form lowers the last payment to what is left of the money by itself, and marks
            // the run as over once it showed the final one: a new showing starts it again.
            m_desk.m_series->setLumpSumOn(true);
            form->setHandedOver(handedOver);
            form->load(proposal);
            closedByEntering = form->exec() == QDialog::Accepted;
        } while (form->closedDuringRun());
        Answer a;
        // told records whether the form ended the run.
        a.told = form->endedRun();
        // A nonzero key means a payment was stored. Otherwise an accepted close without storing
        // gives Nothing, and any other close gives Cancelled.
        if (form->storedKey() != 0) {
            a.kind = Answer::Kind::Stored;
            a.key = form->storedKey();
            a.entered = form->entered();
        } else {
            a.kind = closedByEntering ? Answer::Kind::Nothing : Answer::Kind::Cancelled;
        }
        return a;
    }

private:
    PaymentDesk& m_desk;
    DatabaseSession& m_session;
    Prompter& m_prompter;
};

PaymentFormWindow* PaymentDesk::formFor(DatabaseSession& session, Prompter& prompter)
{
    // The form is made once and kept, so the money handed over survives from month to month.
    if (!m_form || m_formSession != &session || m_formPrompter != &prompter) {
        // The old form belongs to another session or prompter and is replaced, losing the
        // handed-over state it held; the new one is parented to the window.
        delete m_form;
        m_form = new PaymentFormWindow(session, prompter, *m_series, m_window);
        m_formSession = &session;
        m_formPrompter = &prompter;
    }
    return m_form;
}

void PaymentDesk::acceptSum(int client)
{
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    // Without a session or a prompter, nothing happens and nothing is shown.
    if (!session || !prompter)
        return;
    LumpSumForm form(*this, *session, *prompter);
    try {
        const std::optional<LumpSum::Result> r =
            LumpSum::interactive(*session, *prompter, *m_series, client, form, m_host.penaltyVisible());
        // The surname is reported only when the run stored at least one payment.
        if (r && !r->payments.empty() && m_host.recentSurname)
            m_host.recentSurname(Ledger::surname(session->db(), client));
    } catch (const TarvenaError& failure) {
        prompter->failed(failure);
    }
}

PaymentFormWindow* PaymentDesk::prepare(int client, const Period& period, bool reconnection)
{
    const PaymentForm::Mode mode = reconnection ? PaymentForm::Mode::Reconnection : PaymentForm::Mode::Normal;
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    if (!session || !prompter)
        return nullptr;
    // The rights check comes before the client check, so a user without the right sees the denial
    // even when no client exists.
    if (const QString denied = Rights::check(*session, Denial::EnterPayment); !denied.isEmpty()) {
        prompter->error(denied);
        return nullptr;
    }
    if (client == 0) {
        prompter->error(PaymentForm::noClientsMessage());
        return nullptr;
    }
    PaymentForm::Context context;
    context.penaltyVisible = m_host.penaltyVisible();
    context.series = m_series.get();
    context.currency = m_host.currency;
    PaymentForm::Proposal proposal;
    try {
        // A Refusal shows its message as a plain error and other failures go through failed; in
        // both cases the form is not loaded.
        proposal = PaymentForm::propose(*session, client, period, mode, context);
    } catch (const Refusal& refusal) {
        prompter->error(refusal.message());
        return nullptr;
    } catch (const TarvenaError& failure) {
        prompter->failed(failure);
        return nullptr;
    }
    tellBeforeShowing(*prompter, proposal);
    // formFor may rebuild the form; it always leaves m_form set, which is what is returned.
    formFor(*session, *prompter)->load(proposal);
    return m_form;
}

void PaymentDesk::open(int client, const Period& period, bool reconnection)
{
    PaymentFormWindow* form = prepare(client, period, reconnection);
    if (!form)
        return;
    form->exec();
    // A key of 0 means nothing was stored, so neither the surname nor a reread is needed.
    if (form->storedKey() == 0)
        return;
    if (m_host.recentSurname)
        m_host.recentSurname(Ledger::surname(m_host.session()->db(), client));
    m_host.reread(client);
}

void PaymentDesk::enterPayment(int client, const Period& period)
{
    // The scope names the operation, with the period's text, for as long as the payment form is
    // open.
    OperationScope op(QStringLiteral("TForm1.MonthButtonClick"), Months::periodText(period));
    open(client, period, false);
}

void PaymentDesk::offerReconnectionFee(int client)
{
    DatabaseSession* session = m_host.session();
    // The fee is offered only when it is enabled for the program folder; the month comes from the
    // session clock's today.
    if (!session || !Periods::feeEnabled(session->programFolder()))
        return;
    const QDate today = session->clock().today();
    open(client, Period{today.year(), today.month()}, true);
}

void PaymentDesk::changeSelected(int client)
{
    OperationScope op(QStringLiteral("TForm1.ChangePayment"));
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    const qint64 key = m_host.selectedPayment();
    if (!session || !prompter || key == 0)
        return;
    try {
        const PaymentRow row = Payments::editable(*session, key, false);
        // The list from FO.xxl is read once and cached; if it is empty, it is read again on the
        // next change.
        if (m_ways.isEmpty())
            m_ways = ListFile::read(session->programFolder() + QStringLiteral("FO.xxl"));
        PaymentDialog dialog(*session, *prompter, row, client, m_host.penaltyVisible(), m_ways, m_window);
        // Cancelling the dialog ends here without a reread.
        if (dialog.exec() != QDialog::Accepted)
            return;
    } catch (const TarvenaError& failure) {
        prompter->failed(failure);
        return;
    }
    if (m_host.recentSurname)
        m_host.recentSurname(Ledger::surname(session->db(), client));
    m_host.reread(client);
}

void PaymentDesk::deleteSelected(int client)
{
    OperationScope op(QStringLiteral("TForm1.DeletePayment"));
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    const qint64 key = m_host.selectedPayment();
    if (!session || !prompter || key == 0)
        return;
    try {
        const PaymentRow row = Payments::editable(*session, key, true);
        const QString question =
            Payments::deleteQuestion(Ledger::surname(session->db(), row.client), row.monthName, row.period.year);
        // The default answer is No, and any answer other than Yes keeps the payment.
        if (prompter->askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
            return;
        Payments::Options options;
        // The deletion is given the shared series, the same one the form and lump-sum runs use.
        options.series = m_series.get();
        Payments::remove(*session, key, options);
    } catch (const Refusal& refusal) {
        prompter->error(refusal.message());
        return;
    } catch (const TarvenaError& failure) {
        prompter->failed(failure);
        return;
    }
    m_host.reread(client);
}

void PaymentDesk::installMenu(QTableView* grid, const std::function<int()>& currentClient,
                              const std::function<bool()>& enabled)
{
    auto* menu = new QMenu(grid);
    menu->setObjectName(QStringLiteral("paymentMenu"));
    // View-only copies and read-only databases offer neither, also not through the Delete key.
    QAction* change = menu->addAction(QStringLiteral("Изменить"), this, [this, currentClient, enabled] {
        if (enabled())
            changeSelected(currentClient());
    });
    change->setObjectName(QStringLiteral("changePayment"));
    QAction* remove = menu->addAction(QStringLiteral("Удалить"), this, [this, currentClient, enabled] {
        if (enabled())
            deleteSelected(currentClient());
    });
    remove->setObjectName(QStringLiteral("deletePayment"));
    // With a widget shortcut, Delete works only while the grid has focus, which is why the action
    // is also added to the grid; its handler still checks enabled.
    remove->setShortcut(Qt::Key_Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    grid->addAction(remove);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QTableView::customContextMenuRequested, menu, [grid, menu, change, enabled](const QPoint& at) {
        // Only the change entry is greyed out; the delete entry stays enabled and relies on its
        // handler's check.
        change->setEnabled(enabled());
        menu->popup(grid->viewport()->mapToGlobal(at));
    });
}
