/*
 * Adds four import actions to the menu. Each action runs a lambda through `runCommand`, which
 * receives the session, the prompter and `finishProgress` from the Host. Each lambda collects what
 * its import needs (the question about existing clients, a month, the file), has the core prepare
 * a Plan with its report, and hands the plan to `confirmAndApply`. `confirmAndApply` writes only
 * after the report is accepted and the backup offer allows it, then refreshes the main window,
 * tells the counts and opens the log. Payments and charges are refused while the periods window
 * marks disconnected clients.
 */
#include "exchange/gui/importcommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "accounting/chargingrun.h"
#include "exchange/chargeimport.h"
#include "exchange/clientimport.h"
#include "exchange/gui/importreportdialog.h"
#include "exchange/paymentimport.h"
#include "maintenance/backupcopy.h"
#include "register/gui/commandrun.h"
#include "store/databasesession.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

namespace {
// Rows are counted from 2 because row 1 holds the headings. With lastRow 41, written 37 and 3
// refused, it reads "строк 2 - 41. Внесено в базу: 37, отказано: 3". `written` is the count
// `apply` returned, not the report's accepted count.
QString doneMessage(int written, const ImportReport& report)
{
    return QStringLiteral("Импортированы записи из строк 2 - %1. Внесено в базу: %2, отказано: %3. Подробности в файле "
                          "error.txt.")
        .arg(report.lastRow)
        .arg(written)
        .arg(report.refused());
}
} // namespace

ImportCommands::ImportCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void ImportCommands::install(QMenu* menu)
{
    // The object names let the actions be found by name.
    menu->addAction(PaymentImport::monthCaption(), this, [this] { importPayments(); })
        ->setObjectName(QStringLiteral("importPayments"));
    menu->addAction(PaymentImport::spreadCaption(), this, [this] { importSpread(); })
        ->setObjectName(QStringLiteral("importSpread"));
    menu->addAction(ChargeImport::menuCaption(), this, [this] { importCharges(); })
        ->setObjectName(QStringLiteral("importCharges"));
    // Only the client import gets a hint, shown both as a tooltip and in the status bar.
    QAction* clients = menu->addAction(ClientImport::menuCaption(), this, [this] { importClients(); });
    clients->setObjectName(QStringLiteral("importClients"));
    clients->setToolTip(ClientImport::menuHint());
    clients->setStatusTip(ClientImport::menuHint());
    menu->addSeparator();
}

void ImportCommands::run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work)
{
    // An unset Host callback is passed on as null.
    runCommand(breadcrumb, m_host.session ? m_host.session() : nullptr, m_host.prompter ? m_host.prompter() : nullptr,
               work, m_host.finishProgress);
}

bool ImportCommands::confirm(const ImportReport& report)
{
    // A Host `confirm` callback replaces the modal report dialog. Otherwise only acceptance of the
    // dialog counts as yes.
    if (m_host.confirm)
        return m_host.confirm(report);
    ImportReportDialog dialog(report, m_host.window);
    return dialog.exec() == QDialog::Accepted;
}

QString ImportCommands::chooseFile(Prompter& prompter)
{
    // The filter offers xls, xlsx, ods and csv. Every caller treats an empty result as a cancel.
    return prompter.chooseOpenFile(QStringLiteral("Файлы для импорта"),
                                   QStringLiteral("Файлы для импорта (*.xls *.xlsx *.ods *.csv);;*.xls (*.xls)"),
                                   QStringLiteral("*.xls"));
}

// Reads the file, shows the report and writes after "Импортировать" and the backup offer; the
// progress window is shown while the rows are written, and the log is opened at the end.
template <typename Import, typename Plan>
static void confirmAndApply(ImportCommands::Host& host, bool accepted, DatabaseSession& session, Prompter& prompter,
                            const Plan& plan)
{
    // A refused report means nothing is written.
    if (!accepted)
        return;
    // Without a Host progress, `Progress::none()` stands in for it.
    Progress& progress = host.progress ? host.progress() : Progress::none();
    // The backup offer comes before any write and can still stop the import.
    if (!BackupCopy::offerUpdate(session, prompter, progress, BackupCopy::OfferWording::Import))
        return;
    // The progress text starts at zero records before `apply` runs, and the progress is finished
    // once `apply` returns.
    if (host.startProgress)
        host.startProgress(QStringLiteral("Обработано 0 записей."));
    const int written = Import::apply(session, plan, progress);
    if (host.finishProgress)
        host.finishProgress();
    // The main window rereads before the message, so the list already shows the import when the
    // message appears.
    if (host.refresh)
        host.refresh();
    prompter.inform(doneMessage(written, plan.report));
    // The log lies in the program folder. What `openFile` returns is not used here.
    const QString log = session.programFolder() + ImportReport::logFileName();
    if (host.openFile)
        host.openFile(log);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(log));
}

void ImportCommands::importClients()
{
    run(QStringLiteral("ImportKlientov"), [this](DatabaseSession& session, Prompter& prompter) {
        // Cancel stops before a file is chosen. The answer No is passed to `prepare` as true.
        const Prompter::Answer all = prompter.ask(ClientImport::existingQuestion(), Prompter::Choices::YesNoCancel);
        if (all == Prompter::Answer::Cancel)
            return;
        const QString file = chooseFile(prompter);
        if (file.isEmpty())
            return;
        const ClientImport::Plan plan = ClientImport::prepare(session, file, all == Prompter::Answer::No);
        confirmAndApply<ClientImport>(m_host, confirm(plan.report), session, prompter, plan);
    });
}

bool ImportCommands::markRefused(Prompter& prompter)
{
    if (!m_host.disconnectedMark || !m_host.disconnectedMark())
        return false;
    prompter.inform(ChargingRun::markMessage());
    return true;
}

void ImportCommands::importPayments()
{
    run(QStringLiteral("ImportOplat"), [this](DatabaseSession& session, Prompter& prompter) {
        // The mark is checked before anything is asked, so nothing is collected in vain.
        if (markRefused(prompter))
            return;
        const QDate today = session.clock().today();
        // The current month is preselected, and years from 1900 to 2100 can be chosen.
        const std::optional<Period> period = prompter.chooseMonth(Period{today.year(), today.month()}, 1900, 2100);
        if (!period)
            return;
        const QString file = chooseFile(prompter);
        if (file.isEmpty())
            return;
        const PaymentImport::Plan plan = PaymentImport::prepare(session, file, *period);
        confirmAndApply<PaymentImport>(m_host, confirm(plan.report), session, prompter, plan);
    });
}

void ImportCommands::importSpread()
{
    run(QStringLiteral("ImportOplatRaznoska"), [this](DatabaseSession& session, Prompter& prompter) {
        // The notice is shown even when the mark then refuses the import.
        prompter.inform(PaymentImport::spreadNotice());
        if (markRefused(prompter))
            return;
        const QString file = chooseFile(prompter);
        if (file.isEmpty())
            return;
        // No period is given, unlike the month import.
        const PaymentImport::Plan plan = PaymentImport::prepare(session, file, std::nullopt);
        confirmAndApply<PaymentImport>(m_host, confirm(plan.report), session, prompter, plan);
    });
}

void ImportCommands::importCharges()
{
    run(QStringLiteral("ImportNachisleniy"), [this](DatabaseSession& session, Prompter& prompter) {
        if (markRefused(prompter))
            return;
        const QDate today = session.clock().today();
        // Charges allow years up to 2999, unlike the payment months' limit of 2100.
        const std::optional<Period> period = prompter.chooseMonth(Period{today.year(), today.month()}, 1900, 2999);
        if (!period)
            return;
        const QString file = chooseFile(prompter);
        if (file.isEmpty())
            return;
        const ChargeImport::Plan plan = ChargeImport::prepare(session, file, *period);
        confirmAndApply<ChargeImport>(m_host, confirm(plan.report), session, prompter, plan);
    });
}
