/*
 * Wires the charging commands of the main window to the core. install builds the menu and the
 * charges grid's pop-up. Each command checks that a session exists, does its work inside guarded
 * and, after a change, calls the host's changed to reread the grids. guarded turns a Refusal into
 * information and any other TarvenaError into the failure report, and withProgress keeps the
 * host's progress window open only for the length of a run. Commands check rights or run state
 * before the month prompt, so a refusal comes before the user chooses anything.
 */
#include "accounting/gui/chargecommands.h"

#include "accounting/charges.h"
#include "accounting/chargingrun.h"
#include "accounting/gui/chargedialog.h"
#include "accounting/penalties.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QAction>
#include <QDate>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>

ChargeCommands::ChargeCommands(Host host, QObject* parent)
    : QObject(parent)
    , m_host(std::move(host))
{
}

void ChargeCommands::install(QMenuBar* bar, QTableView* charges)
{
    m_menu = bar->addMenu(QStringLiteral("Начисление"));
    m_menu->setObjectName(QStringLiteral("chargeMenu"));
    m_menu->setToolTipsVisible(true);
    // Each menu action calls its command through a lambda with this object as context, so the
    // connection ends when this object is destroyed.
    QAction* all = m_menu->addAction(QStringLiteral("Начислить основную плату всем клиентам"), this, [this] { chargeAll(); });
    all->setObjectName(QStringLiteral("chargeAll"));
    all->setToolTip(QStringLiteral("НАЧИСЛИТЬ АБОНЕНТСКУЮ ПЛАТУ ВСЕМ КЛИЕНТАМ С УЧЕТОМ ВАРИАНТА ОПЛАТЫ И ДАТЫ ПОДКЛЮЧЕНИЯ"));
    m_menu->addAction(QStringLiteral("Начислить пеню"), this, [this] { chargePenalties(); })
        ->setObjectName(QStringLiteral("chargePenalties"));
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Удалить начисление основной платы"), this,
                      [this] { deleteMonth(int(ChargingRun::Part::Base)); })
        ->setObjectName(QStringLiteral("deleteBase"));
    m_menu->addAction(QStringLiteral("Удалить начисление дополнительной платы"), this,
                      [this] { deleteMonth(int(ChargingRun::Part::Extra)); })
        ->setObjectName(QStringLiteral("deleteExtra"));
    m_menu->addAction(QStringLiteral("Удалить начисление за месяц полностью"), this,
                      [this] { deleteMonth(int(ChargingRun::Part::All)); })
        ->setObjectName(QStringLiteral("deleteAll"));

    // The grid's own actions: its pop-up menu, and their keys while the grid has the focus.
    auto* add = new QAction(QStringLiteral("Начислить"), charges);
    add->setObjectName(QStringLiteral("newCharge"));
    add->setShortcut(QKeySequence(Qt::Key_Insert));
    add->setShortcutContext(Qt::WidgetShortcut);
    connect(add, &QAction::triggered, this, [this] { newCharge(); });
    auto* edit = new QAction(QStringLiteral("Изменить"), charges);
    edit->setObjectName(QStringLiteral("editCharge"));
    connect(edit, &QAction::triggered, this, [this] { editCharge(); });
    auto* remove = new QAction(QStringLiteral("Удалить"), charges);
    remove->setObjectName(QStringLiteral("deleteCharge"));
    remove->setShortcut(QKeySequence(Qt::Key_Delete));
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, [this] { deleteCharge(); });
    charges->addActions({add, edit, remove});
    // ActionsContextMenu turns the three added actions into the grid's right-click menu; Изменить
    // has no key, only the double-click below.
    charges->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(charges, &QTableView::doubleClicked, this, [this] { editCharge(); });
}

// Ready only when the host gives a session function and it returns a session at this moment.
bool ChargeCommands::ready() { return m_host.session && m_host.session() != nullptr; }

std::optional<Period> ChargeCommands::chooseMonth()
{
    // Without a host clock the system date proposes the month; an empty result means no month was
    // chosen, and every caller then stops.
    const QDate today = m_host.today ? m_host.today() : QDate::currentDate();
    return m_host.prompter()->chooseMonth(Period{today.year(), today.month()}, m_host.minYear, m_host.maxYear);
}

// Refusals are told as information, as the office knows them; anything else goes to the error
// capture.
void ChargeCommands::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const Refusal& r) {
        m_host.prompter()->inform(r.message());
    } catch (const TarvenaError& e) {
        m_host.prompter()->failed(e);
    }
}

// The progress window shows from `text` until the run ends, however it ends.
void ChargeCommands::withProgress(const QString& text, const std::function<void()>& run)
{
    m_host.startProgress(text);
    try {
        run();
    } catch (...) {
        // finishProgress runs before rethrowing so the window closes, and the error still reaches
        // guarded.
        m_host.finishProgress();
        throw;
    }
    m_host.finishProgress();
}

ChargeDialog::Context ChargeCommands::dialogContext()
{
    return {m_host.session(), m_host.prompter(), &m_host.progress(), m_host.programFolder, m_host.currency,
            m_host.penaltyHidden && m_host.penaltyHidden()};
}

void ChargeCommands::newCharge()
{
    OperationScope op(QStringLiteral("TForm1.Nachislit"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    guarded([this] {
        DatabaseSession& session = *m_host.session();
        Charges::requireRight(session);
        const std::optional<Period> period = chooseMonth();
        if (!period)
            return;
        const int client = m_host.currentClient();
        const Charges::Proposal proposal = Charges::propose(session, client, *period);
        // The proposal's notice is shown before the dialog, whose base field is filled from the
        // proposal.
        if (!proposal.notice.isEmpty())
            m_host.prompter()->inform(proposal.notice);
        ChargeDialog dialog(dialogContext(), m_host.window);
        dialog.prepareNew(client, *period, proposal.base);
        if (dialog.exec() == QDialog::Accepted)
            m_host.changed();
    });
}

void ChargeCommands::editCharge()
{
    OperationScope op(QStringLiteral("TForm1.IzmenitNachislenie"));
    if (!ready() || m_host.selectedCharge() == 0)
        return;
    guarded([this] {
        Charges::requireRight(*m_host.session());
        ChargeDialog dialog(dialogContext(), m_host.window);
        // prepareEdit has already told the user when the charge is gone or its period is broken,
        // and then no dialog opens.
        if (!dialog.prepareEdit(m_host.selectedCharge()))
            return;
        if (dialog.exec() == QDialog::Accepted)
            m_host.changed();
    });
}

void ChargeCommands::deleteCharge()
{
    OperationScope op(QStringLiteral("TForm1.UdalitNachislenie"));
    if (!ready() || m_host.selectedCharge() == 0)
        return;
    guarded([this] {
        // remove reports whether a charge was deleted; otherwise nothing is reread.
        if (Charges::remove(*m_host.session(), m_host.selectedCharge(), *m_host.prompter(), m_host.progress()))
            m_host.changed();
    });
}

void ChargeCommands::chargeAll()
{
    OperationScope op(QStringLiteral("TForm1.NachislitVsem"));
    if (!ready())
        return;
    guarded([this] {
        DatabaseSession& session = *m_host.session();
        const bool mark = m_host.disconnectedMark && m_host.disconnectedMark();
        ChargingRun::checkRun(session, mark);
        const std::optional<Period> period = chooseMonth();
        if (!period)
            return;
        ChargingRun::Result r;
        // r is filled inside the lambda; if the run throws, changed and the messages below are
        // skipped.
        withProgress(ChargingRun::startedText(*period),
                     [&] { r = ChargingRun::run(session, *period, m_host.progress(), mark); });
        m_host.changed();
        if (r.showErrors)
            m_host.openFile(ChargingRun::errorFilePath(session));
        m_host.prompter()->inform(ChargingRun::finishedText(*period));
    });
}

void ChargeCommands::chargePenalties()
{
    OperationScope op(QStringLiteral("TForm1.NachislitPeni"));
    if (!ready())
        return;
    guarded([this] {
        DatabaseSession& session = *m_host.session();
        const bool mark = m_host.disconnectedMark && m_host.disconnectedMark();
        // Confirmation comes first, then the check, then the month.
        if (!Penalties::ask(*m_host.prompter()))
            return;
        Penalties::check(session, mark);
        const std::optional<Period> period = chooseMonth();
        if (!period)
            return;
        withProgress(QStringLiteral("Обработано 0 записей."),
                     [&] { Penalties::run(session, *period, m_host.progress(), mark); });
        m_host.changed();
        // Unlike the charging run, the penalty run's error file is opened after every finished
        // run.
        m_host.openFile(Penalties::errorFilePath(session));
    });
}

void ChargeCommands::deleteMonth(int partNumber)
{
    OperationScope op(QStringLiteral("TForm1.UdalitNachislenieMesyaca"), QString::number(partNumber));
    if (!ready())
        return;
    const auto part = static_cast<ChargingRun::Part>(partNumber);
    guarded([this, part] {
        DatabaseSession& session = *m_host.session();
        const bool mark = m_host.disconnectedMark && m_host.disconnectedMark();
        ChargingRun::checkDeletion(session, part, mark);
        // The notice for the chosen part is shown before the month is asked for.
        m_host.prompter()->inform(ChargingRun::deletionNotice(part));
        const std::optional<Period> period = chooseMonth();
        if (!period)
            return;
        withProgress(QString(), [&] { ChargingRun::deleteMonth(session, part, period, m_host.progress(), mark); });
        m_host.changed();
    });
}
