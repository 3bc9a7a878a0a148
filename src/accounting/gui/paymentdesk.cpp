#include "accounting/gui/paymentdesk.h"

#include "accounting/gui/paymentdialog.h"
#include "accounting/gui/paymentformwindow.h"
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

PaymentFormWindow* PaymentDesk::prepare(int client, const Period& period, bool reconnection)
{
    const PaymentForm::Mode mode = reconnection ? PaymentForm::Mode::Reconnection : PaymentForm::Mode::Normal;
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    if (!session || !prompter)
        return nullptr;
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
        proposal = PaymentForm::propose(*session, client, period, mode, context);
    } catch (const Refusal& refusal) {
        prompter->error(refusal.message());
        return nullptr;
    } catch (const TarvenaError& failure) {
        prompter->failed(failure);
        return nullptr;
    }
    for (const QString& notice : proposal.notices)
        prompter->inform(notice);
    if (!proposal.halfYearWarning.isEmpty())
        prompter->error(proposal.halfYearWarning);
    // The form is made once and kept, so the money handed over survives from month to month.
    if (!m_form || m_formSession != session || m_formPrompter != prompter) {
        delete m_form;
        m_form = new PaymentFormWindow(*session, *prompter, *m_series, m_window);
        m_formSession = session;
        m_formPrompter = prompter;
    }
    m_form->load(proposal);
    return m_form;
}

void PaymentDesk::open(int client, const Period& period, bool reconnection)
{
    PaymentFormWindow* form = prepare(client, period, reconnection);
    if (!form)
        return;
    form->exec();
    if (form->storedKey() == 0)
        return;
    if (m_host.recentSurname)
        m_host.recentSurname(Ledger::surname(m_host.session()->db(), client));
    m_host.reread(client);
}

void PaymentDesk::enterPayment(int client, const Period& period)
{
    OperationScope op(QStringLiteral("TForm1.MonthButtonClick"), Months::periodText(period));
    open(client, period, false);
}

void PaymentDesk::offerReconnectionFee(int client)
{
    DatabaseSession* session = m_host.session();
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
        const std::optional<PaymentRow> row = Payments::find(session->db(), key);
        if (!row) {
            prompter->error(Payments::goneMessage());
            return;
        }
        if (const QString denied = Rights::checkPayment(*session, row->operatorName, false); !denied.isEmpty()) {
            prompter->error(denied);
            return;
        }
        if (m_ways.isEmpty())
            m_ways = ListFile::read(session->programFolder() + QStringLiteral("FO.xxl"));
        PaymentDialog dialog(*session, *prompter, *row, client, m_host.penaltyVisible(), m_ways, m_window);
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
        const std::optional<PaymentRow> row = Payments::find(session->db(), key);
        if (!row) {
            prompter->error(Payments::goneMessage());
            return;
        }
        if (const QString denied = Rights::checkPayment(*session, row->operatorName, true); !denied.isEmpty()) {
            prompter->error(denied);
            return;
        }
        const QString question =
            Payments::deleteQuestion(Ledger::surname(session->db(), row->client), row->monthName, row->period.year);
        if (prompter->askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
            return;
        Payments::Options options;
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
    remove->setShortcut(Qt::Key_Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    grid->addAction(remove);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QTableView::customContextMenuRequested, menu, [grid, menu, change, enabled](const QPoint& at) {
        change->setEnabled(enabled());
        menu->popup(grid->viewport()->mapToGlobal(at));
    });
}
