/*
 * The main window's printing commands. install builds the "Печать" menu, the print settings entry,
 * the toolbar buttons and the grid pop-up entries, and hooks into the payment form. Most commands
 * read the host's current client, grid row, working year and today's date, build a
 * Receipts::Request, and pass it to Receipts::single, Receipts::run or Receipts::blockList.
 * present then previews or prints the returned job. State shared between commands is the lazily
 * made settings window, the last receipt source chosen, and the program folder's Tarvena.ini,
 * which several commands write (cash-order flag, charge month) before they print.
 */
#include "documents/gui/documentcommands.h"

#include "accounting/gui/paymentformwindow.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentkeys.h"
#include "documents/gui/previewwindow.h"
#include "documents/gui/printsettingswindow.h"
#include "documents/receipts.h"
#include "documents/templates.h"
#include "register/gui/clientcard.h"
#include "store/databasesession.h"
#include "store/settings.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QToolBar>
#include <QUrl>

namespace {

// Returns the menu of the first bar action whose text equals the title exactly, or null when there
// is none; plain actions without a menu are skipped.
QMenu* menuTitled(QMenuBar* bar, const QString& title)
{
    for (QAction* a : bar->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

} // namespace

DocumentCommands::DocumentCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

// Clears both printer hooks, the one install sets on the payment form and the one
// setContractPrinters sets on the client card.
DocumentCommands::~DocumentCommands()
{
    // The payment form must not call into a main window that is gone.
    PaymentFormWindow::documentPrinter() = {};
    ClientCard::setDocumentPrinter({});
}

void DocumentCommands::setContractPrinters(ClientPrinter contract, ClientPrinter application)
{
    // If either printer is missing, the card gets no printer at all, so the card's printing hook
    // is cleared rather than left to print only one of the two documents.
    if (!contract || !application) {
        ClientCard::setDocumentPrinter({});
        return;
    }
    ClientCard::setDocumentPrinter([contract, application](DatabaseSession& session, Prompter& prompter, int client,
                                                           ClientCard::PrintChoice choice) {
        // Any choice other than ContractOnly prints the application, and any choice other than
        // ApplicationOnly prints the contract; when both print, the application comes first.
        if (choice != ClientCard::PrintChoice::ContractOnly)
            application(session, prompter, client);
        if (choice != ClientCard::PrintChoice::ApplicationOnly)
            contract(session, prompter, client);
    });
}

QString DocumentCommands::noPaymentsMessage() { return QStringLiteral("Отсутствуют оплаты."); }
QString DocumentCommands::noChargesMessage() { return QStringLiteral("Отсутствуют начисления."); }

void DocumentCommands::install(QMenuBar* bar, QToolBar* toolbar, QTableView* payments, QTableView* charges,
                               QMenu* clientMenu)
{
    // Another part of the program may have made the menu already and put its entries in.
    m_printMenu = menuTitled(bar, QStringLiteral("Печать"));
    if (!m_printMenu)
        m_printMenu = bar->addMenu(QStringLiteral("Печать"));
    m_printMenu->setObjectName(QStringLiteral("printMenu"));
    m_printMenu->setToolTipsVisible(true);
    // The first action already in the menu, or null when the menu is empty; insertAction before
    // null appends, so the new entries go above any entries another part put in.
    QAction* before = m_printMenu->actions().value(0);
    auto entry = [&](const QString& text, const QString& name, void (DocumentCommands::*command)(),
                     const QString& hint = {}) {
        // Each entry is parented to the print menu, which therefore owns and deletes it.
        auto* a = new QAction(text, m_printMenu);
        a->setObjectName(name);
        if (!hint.isEmpty())
            a->setToolTip(hint);
        connect(a, &QAction::triggered, this, command);
        m_printMenu->insertAction(before, a);
        return a;
    };
    entry(QStringLiteral("Квитанцию"), QStringLiteral("printReceipt"), &DocumentCommands::receipt,
          QStringLiteral("НАПЕЧАТАТЬ ОДИН ПЛАТЕЖНЫЙ ДОКУМЕНТ ДЛЯ АКТИВНОЙ ЗАПИСИ"));
    entry(QStringLiteral("Квитанции всем"), QStringLiteral("printChargeRun"), &DocumentCommands::chargeRun,
          QStringLiteral("НАПЕЧАТАТЬ ПЛАТЕЖНЫЕ ДОКУМЕНТЫ ВСЕМ КЛИЕНТАМ, КОТОРЫХ ВЫ ВИДИТЕ СЕЙЧАС В ТАБЛИЦЕ"));
    entry(QStringLiteral("Квитанции всему кварталу"), QStringLiteral("printBlockList"), &DocumentCommands::blockList);
    entry(QStringLiteral("Печатать квитанцию за произвольный месяц"), QStringLiteral("printArbitrary"),
          &DocumentCommands::arbitraryReceipt);
    entry(QStringLiteral("Печатать квитанции всем за произвольный месяц"), QStringLiteral("printArbitraryRun"),
          &DocumentCommands::arbitraryRun);
    entry(QStringLiteral("Квитанцию на весь долг"), QStringLiteral("printDebt"), &DocumentCommands::debtReceipt);
    entry(QStringLiteral("Квитанции на весь долг всем"), QStringLiteral("printDebtRun"), &DocumentCommands::debtRun);
    entry(QStringLiteral("Квитанции всем из баланса"), QStringLiteral("printBalanceRun"), &DocumentCommands::balanceRun);
    entry(QStringLiteral("Приходный кассовый ордер"), QStringLiteral("printCashOrder"), &DocumentCommands::cashOrder);
    entry(QStringLiteral("Платежку без суммы"), QStringLiteral("printBlank"), &DocumentCommands::blankReceipt);
    entry(QStringLiteral("Кассовый чек из оплат"), QStringLiteral("printCheck"), &DocumentCommands::cashCheck);
    // Separates the entries added here from the pre-existing ones; the template editor then goes
    // to the very end, behind its own separator.
    m_printMenu->insertSeparator(before);
    QAction* editor = new QAction(QStringLiteral("Открыть редактор  печатных форм"), m_printMenu);
    editor->setObjectName(QStringLiteral("templateEditor"));
    connect(editor, &QAction::triggered, this, &DocumentCommands::openTemplateEditor);
    m_printMenu->addSeparator();
    m_printMenu->addAction(editor);

    // Parented to this object rather than to a menu, because it lands either in "Настройка
    // программы" when that menu exists or at the bottom of "Печать".
    m_settingsAction = new QAction(QStringLiteral("Настройка печати"), this);
    m_settingsAction->setObjectName(QStringLiteral("printSettings"));
    m_settingsAction->setToolTip(QStringLiteral("ОТКРЫТЬ ФОРМУ ДЛЯ ИЗМЕНЕНИЯ НАСТРОЕК ПЕЧАТИ ПЛАТЕЖНОГО ДОКУМЕНТА"));
    connect(m_settingsAction, &QAction::triggered, this, [this] { openSettings(); });
    if (QMenu* settings = menuTitled(bar, QStringLiteral("Настройка программы"))) {
        settings->setToolTipsVisible(true);
        settings->addAction(m_settingsAction);
    } else {
        m_printMenu->addAction(m_settingsAction);
    }

    if (toolbar) {
        // The hint text serves both as the button's text and as its tooltip.
        auto button = [&](const QString& hint, const QString& name, const std::function<void()>& command) {
            QAction* a = toolbar->addAction(hint);
            a->setObjectName(name);
            a->setToolTip(hint);
            connect(a, &QAction::triggered, this, command);
        };
        toolbar->addSeparator();
        button(QStringLiteral("Настройка печати"), QStringLiteral("printSettingsButton"), [this] { openSettings(); });
        // The cash-order buttons pass true, which writes the cash-order flag on and forces the
        // CashOrder form; the receipt buttons pass false.
        button(QStringLiteral("напечатать приходный кассовый ордер из оплаченного"), QStringLiteral("cashOrderFromPaymentButton"),
               [this] { receiptFromPayment(true); });
        button(QStringLiteral("Напечатать приходный кассовый ордер из начисленного"), QStringLiteral("cashOrderFromChargeButton"),
               [this] { receiptFromCharge(true); });
        button(QStringLiteral("Напечатать квитанцию из оплаченного"), QStringLiteral("receiptFromPaymentButton"),
               [this] { receiptFromPayment(false); });
        button(QStringLiteral("Напечатать квитанцию из начисленного"), QStringLiteral("receiptFromChargeButton"),
               [this] { receiptFromCharge(false); });
        button(QStringLiteral("Печатать квитанцию на весь долг"), QStringLiteral("debtReceiptButton"),
               [this] { debtReceipt(); });
    }

    if (payments) {
        // The payments grid keeps its own menu; the print entries go below its entries.
        QMenu* menu = payments->findChild<QMenu*>(QStringLiteral("paymentMenu"));
        if (menu) {
            menu->addSeparator();
            menu->addAction(QStringLiteral("Напечатать квитанцию"), this, [this] { receiptFromPayment(false); })
                ->setObjectName(QStringLiteral("paymentReceipt"));
            menu->addAction(QStringLiteral("Напечатать кассовый ордер"), this, [this] { receiptFromPayment(true); })
                ->setObjectName(QStringLiteral("paymentCashOrder"));
        }
    }
    if (charges) {
        // Both actions are parented to the charges view and added to it, so they belong to its own
        // actions list.
        auto* receipt = new QAction(QStringLiteral("Напечатать квитанцию"), charges);
        receipt->setObjectName(QStringLiteral("chargeReceipt"));
        connect(receipt, &QAction::triggered, this, [this] { receiptFromCharge(false); });
        auto* order = new QAction(QStringLiteral("Напечатать кассовый ордер"), charges);
        order->setObjectName(QStringLiteral("chargeCashOrder"));
        order->setVisible(false); // the toolbar button reaches it
        connect(order, &QAction::triggered, this, [this] { receiptFromCharge(true); });
        charges->addActions({receipt, order});
    }
    // The printing buttons of "Ввод оплаты".
    PaymentFormWindow::documentPrinter() = [this](DatabaseSession& session, Prompter& prompter,
                                                  const PaymentFormWindow::PrintRequest& printed) {
        // Starts from the window's default request (penalty flag, working year and today's month),
        // then takes the payments, the period and the year from what the payment form asked for.
        Receipts::Request r = request();
        r.source = Receipts::Source::Payment;
        r.payments = printed.payments;
        r.period = printed.period;
        r.workingYear = printed.period.year;
        // Cash order and check map straight to their forms; any other document uses the receipt or
        // PD-4 form according to the PrintPd4 option.
        switch (printed.document) {
        case PaymentFormWindow::PrintedDocument::CashOrder: r.form = Receipts::Form::CashOrder; break;
        case PaymentFormWindow::PrintedDocument::Check: r.form = Receipts::Form::Check; break;
        default: r.form = Receipts::Form(receiptOrPd4()); break;
        }
        // A Refusal is told through the form's own prompter and reported as not issued; any other
        // exception leaves this hook and goes to the payment form, unlike the commands run through
        // guarded.
        try {
            std::unique_ptr<Receipts::ReceiptJob> job = Receipts::single(session, printed.client, r);
            // The form learns from this result whether the documents were issued.
            return present(*job);
        } catch (const Refusal& refusal) {
            prompter.inform(refusal.message());
            return false;
        }
    };
    if (clientMenu)
        clientMenu->addAction(QStringLiteral("Напечатать чистую платежку"), this, [this] { blankReceipt(); })
            ->setObjectName(QStringLiteral("clientBlankReceipt"));
}

PrintSettingsWindow* DocumentCommands::settingsWindow()
{
    // The host's function objects are copied into the window's host, so the window always asks the
    // main window for the current session, client and year.
    if (!m_settings) {
        PrintSettingsWindow::Host h;
        h.programFolder = m_host.programFolder;
        h.prompter = m_host.prompter;
        h.session = m_host.session;
        h.workingYear = m_host.workingYear;
        h.currentClient = m_host.currentClient;
        h.today = m_host.today;
        h.currency = m_host.currency;
        // Reads m_printWarning at call time, so a printer set by setWarningPrinter after the
        // window was made still takes effect.
        h.printWarning = [this] {
            if (m_printWarning)
                m_printWarning();
            else
                m_host.prompter()->error(QStringLiteral("Печать предупреждений недоступна."));
        };
        // Parented to the main window, which owns it; m_settings keeps pointing at it from then
        // on.
        m_settings = new PrintSettingsWindow(std::move(h), m_host.window);
    }
    return m_settings;
}

void DocumentCommands::openSettings()
{
    settingsWindow()->run();
}

bool DocumentCommands::ready() const
{
    // True only when the host gives a session function and it currently returns a session;
    // commands check this before dereferencing the session.
    return m_host.session && m_host.session() != nullptr;
}

// Refusals are told as information, as the office knows them; anything else goes to the error
// capture.
void DocumentCommands::guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (const Refusal& r) {
        m_host.prompter()->inform(r.message());
    } catch (const TarvenaError& e) {
        m_host.prompter()->failed(e);
    }
}

bool DocumentCommands::present(DocumentJob& job, bool mayPrintWithoutPreview)
{
    // A document printed from here must not meet the settings window open over it.
    if (m_settings && m_settings->isVisible())
        m_settings->close();
    // Printing without preview needs both the caller's consent and the PrintWithoutPreview option
    // in Tarvena.ini.
    const bool withoutPreview
        = mayPrintWithoutPreview
          && SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(DocKeys::PrintWithoutPreview);
    const bool issued = PreviewWindow::present(*m_host.session(), *m_host.prompter(), job, m_host.programFolder,
                                               withoutPreview, m_host.window);
    // The host rereads its grids only when documents were actually issued, since issuing records
    // them.
    if (issued && m_host.changed)
        m_host.changed();
    return issued;
}

void DocumentCommands::setCashOrder(bool on)
{
    // receiptFromPayment and receiptFromCharge write their choice here; receipt's payment branch,
    // chargeRun and blockList write false.
    SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).set(DocKeys::PrintCashOrder, on);
}

Receipts::Request DocumentCommands::request() const
{
    // Default request: the working year, and a period of that year with today's month, so working
    // year Y viewed in March gives period {Y, 3}. penaltyShown is set only when the host supplies
    // it; otherwise Request keeps its own default.
    Receipts::Request r;
    r.workingYear = m_host.workingYear();
    r.period = Period{m_host.workingYear(), m_host.today().month()};
    if (m_host.penaltyShown)
        r.penaltyShown = m_host.penaltyShown();
    return r;
}

int DocumentCommands::receiptOrPd4() const
{
    // Returned as int; callers cast it back to Receipts::Form.
    return int(SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(DocKeys::PrintPd4)
                   ? Receipts::Form::Pd4
                   : Receipts::Form::Receipt);
}

void DocumentCommands::single(const Receipts::Request& request)
{
    const int client = m_host.currentClient();
    // No current client (0) ends silently; the request's source decides what Receipts::single
    // builds for the client.
    if (client == 0)
        return;
    guarded([&] {
        std::unique_ptr<Receipts::ReceiptJob> job = Receipts::single(*m_host.session(), client, request);
        present(*job);
    });
}

void DocumentCommands::rememberMonth(const Period& period)
{
    // The month of the receipt and the year it is numbered in, as the office expects to see them
    // in the settings and in the main window afterwards.
    SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).set(DocKeys::ChargeMonth, Months::name(period.month));
    if (m_host.setWorkingYear)
        m_host.setWorkingYear(period.year);
}

std::optional<Period> DocumentCommands::chooseMonth()
{
    const QDate today = m_host.today();
    // Proposes the working year with today's month, bounded by the host's minYear and maxYear; an
    // empty result means the user cancelled.
    return m_host.prompter()->chooseMonth(Period{m_host.workingYear(), today.month()}, m_host.minYear, m_host.maxYear);
}

void DocumentCommands::receipt()
{
    OperationScope op(QStringLiteral("TForm1.Kvitanciu"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    // The chooser opens on the source picked last time; the choice is kept only when the dialog is
    // accepted.
    ReceiptSourceChooser chooser(m_lastSource, m_host.window);
    if (chooser.exec() != QDialog::Accepted)
        return;
    m_lastSource = chooser.chosen();
    if (m_lastSource == ReceiptSourceChooser::Source::Payment) {
        setCashOrder(false);
        const std::optional<GridRow> row = m_host.currentPayment();
        // Unlike receiptFromPayment, this path shows no message when there is no payment row.
        if (!row)
            return; // nothing to print from: the chooser just closes
        rememberMonth(row->period);
        fromRow(Receipts::Source::Payment, *row, Receipts::chosenForm(m_host.programFolder));
    } else {
        // The charge branch repeats the ready and client checks, opens its own operation scope,
        // and remembers the charge month.
        receiptFromCharge(false);
    }
}

void DocumentCommands::fromRow(Receipts::Source source, const GridRow& row, Receipts::Form form)
{
    Receipts::Request r = request();
    r.source = source;
    r.form = form;
    // Only a payment row gives its key; a charge row contributes just its period.
    if (source == Receipts::Source::Payment)
        r.payments = {row.key};
    r.period = row.period;
    // The year of the printed document follows the row's month, not the working year.
    r.workingYear = row.period.year;
    single(r);
}

void DocumentCommands::receiptFromPayment(bool cashOrder)
{
    OperationScope op(cashOrder ? QStringLiteral("pechatorder") : QStringLiteral("Pechatfast"), QStringLiteral("0"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    // The flag is written before the row is looked up, so it changes even when there is no payment
    // to print. Payments do not remember their month, charges do.
    setCashOrder(cashOrder);
    const std::optional<GridRow> row = m_host.currentPayment();
    if (!row) {
        m_host.prompter()->inform(noPaymentsMessage());
        return;
    }
    fromRow(Receipts::Source::Payment, *row,
            cashOrder ? Receipts::Form::CashOrder : Receipts::chosenForm(m_host.programFolder));
}

void DocumentCommands::receiptFromCharge(bool cashOrder)
{
    OperationScope op(cashOrder ? QStringLiteral("pechatorder") : QStringLiteral("Pechatfast"), QStringLiteral("0"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    setCashOrder(cashOrder);
    const std::optional<GridRow> row = m_host.currentCharge();
    if (!row) {
        m_host.prompter()->inform(noChargesMessage());
        return;
    }
    rememberMonth(row->period);
    fromRow(Receipts::Source::Charge, *row,
            cashOrder ? Receipts::Form::CashOrder : Receipts::chosenForm(m_host.programFolder));
}

void DocumentCommands::cashOrder() { receiptFromPayment(true); }

void DocumentCommands::cashCheck()
{
    OperationScope op(QStringLiteral("pechatkvitancii"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    const std::optional<GridRow> row = m_host.currentPayment();
    if (!row) {
        m_host.prompter()->inform(noPaymentsMessage());
        return;
    }
    fromRow(Receipts::Source::Payment, *row, Receipts::Form::Check);
}

void DocumentCommands::blankReceipt()
{
    OperationScope op(QStringLiteral("Pechatchistofast"), QStringLiteral("0"));
    // No client check here; single ends silently when no client is current.
    if (!ready())
        return;
    Receipts::Request r = request();
    r.source = Receipts::Source::Blank;
    r.form = Receipts::Form(receiptOrPd4());
    single(r);
}

void DocumentCommands::debtReceipt()
{
    OperationScope op(QStringLiteral("Pechatsummufast"), QStringLiteral("0"));
    // No month is asked; the period stays the working year with today's month.
    if (!ready())
        return;
    Receipts::Request r = request();
    r.source = Receipts::Source::Debt;
    r.form = Receipts::Form(receiptOrPd4());
    single(r);
}

void DocumentCommands::arbitraryReceipt()
{
    OperationScope op(QStringLiteral("Pechatnaperedfast"), QStringLiteral("0"));
    if (!ready() || m_host.currentClient() == 0)
        return;
    // The chosen month replaces both the period and the working year of the request.
    const std::optional<Period> month = chooseMonth();
    if (!month)
        return;
    Receipts::Request r = request();
    r.source = Receipts::Source::Arbitrary;
    r.form = Receipts::Form(receiptOrPd4());
    r.period = *month;
    r.workingYear = month->year;
    single(r);
}

void DocumentCommands::runForAll(const Receipts::Request& request)
{
    guarded([&] {
        DatabaseSession& session = *m_host.session();
        // The client list is taken before the question is asked; runQuestion builds its wording
        // from the request.
        const QList<int> clients = m_host.listedClients();
        if (m_host.prompter()->ask(Receipts::runQuestion(request), Prompter::Choices::YesNo) != Prompter::Answer::Yes)
            return;
        // Only charge runs store their month, and only after the user has answered yes.
        if (request.source == Receipts::Source::Charge)
            rememberMonth(request.period);
        std::unique_ptr<Receipts::ReceiptJob> job;
        m_host.startProgress(QStringLiteral("Подготовка платежных документов"));
        try {
            job = Receipts::run(session, clients, request, m_host.progress());
        } catch (...) {
            m_host.finishProgress();
            throw;
        }
        // The progress is closed before the preview appears.
        m_host.finishProgress();
        present(*job);
    });
}

// The size warning comes first, then the month (cancel ends), then the question.
void DocumentCommands::chargeRun()
{
    OperationScope op(QStringLiteral("Pechatfast"), QStringLiteral("-1"));
    if (!ready())
        return;
    // Only a warning: the run continues once it is acknowledged. It is shown when the list holds
    // more than LargeRun clients, so exactly LargeRun clients shows no warning.
    if (m_host.listedClients().size() > Receipts::LargeRun)
        m_host.prompter()->inform(Receipts::largeRunWarning());
    setCashOrder(false);
    const std::optional<Period> month = chooseMonth();
    if (!month)
        return;
    Receipts::Request r = request();
    r.source = Receipts::Source::Charge;
    r.form = Receipts::chosenForm(m_host.programFolder);
    r.period = *month;
    r.workingYear = month->year;
    runForAll(r);
}

void DocumentCommands::arbitraryRun()
{
    OperationScope op(QStringLiteral("Pechatnaperedfast"), QStringLiteral("-1"));
    if (!ready())
        return;
    if (m_host.listedClients().size() > Receipts::LargeRun)
        m_host.prompter()->inform(Receipts::largeRunWarning());
    const std::optional<Period> month = chooseMonth();
    if (!month)
        return;
    Receipts::Request r = request();
    r.source = Receipts::Source::Arbitrary;
    r.form = Receipts::Form(receiptOrPd4());
    r.period = *month;
    r.workingYear = month->year;
    runForAll(r);
}

void DocumentCommands::debtRun()
{
    OperationScope op(QStringLiteral("Pechatsummufast"), QStringLiteral("-1"));
    if (!ready())
        return;
    // Debt and balance runs ask for no month; their period is the working year with today's month.
    if (m_host.listedClients().size() > Receipts::LargeRun)
        m_host.prompter()->inform(Receipts::largeRunWarning());
    Receipts::Request r = request();
    r.source = Receipts::Source::Debt;
    r.form = Receipts::Form(receiptOrPd4());
    runForAll(r);
}

void DocumentCommands::balanceRun()
{
    OperationScope op(QStringLiteral("Pechatsummubalfast"), QStringLiteral("-1"));
    if (!ready())
        return;
    if (m_host.listedClients().size() > Receipts::LargeRun)
        m_host.prompter()->inform(Receipts::largeRunWarning());
    Receipts::Request r = request();
    r.source = Receipts::Source::Balance;
    r.form = Receipts::Form(receiptOrPd4());
    runForAll(r);
}

void DocumentCommands::blockList()
{
    OperationScope op(QStringLiteral("Pechatkvartal"));
    if (!ready())
        return;
    Prompter& prompter = *m_host.prompter();
    // Questions come in order: block number, then the payment deadline only when PrintDates is on,
    // then the month; cancelling any of them ends before anything is built.
    const std::optional<QString> block = prompter.askText(QStringLiteral("Введите номер квартала"), QString());
    if (!block)
        return;
    // Stays empty when the PrintDates option is off.
    QString deadline;
    if (SettingsFile(m_host.programFolder + QStringLiteral("Tarvena.ini")).get(DocKeys::PrintDates)) {
        const std::optional<QString> typed
            = prompter.askText(QStringLiteral("Введите предельную дату оплаты"), Receipts::proposedDeadline(*m_host.session()));
        if (!typed)
            return;
        deadline = *typed;
    }
    // Written before the month is chosen, so the flag is already off even if the month dialog is
    // cancelled.
    setCashOrder(false);
    const std::optional<Period> month = chooseMonth();
    if (!month)
        return;
    guarded([&] {
        std::unique_ptr<Receipts::ReceiptJob> job = Receipts::blockList(*m_host.session(), *block, *month, deadline);
        present(*job);
    });
}

void DocumentCommands::openTemplateEditor()
{
    // Needs no session; it only opens a template file from the rep folder of the program folder.
    Prompter& prompter = *m_host.prompter();
    const QString folder = m_host.programFolder + QStringLiteral("rep/");
    const QString chosen = prompter.chooseOpenFile(QStringLiteral("Открыть редактор  печатных форм"),
                                                   QStringLiteral("Файлы отчетов (*.html *.htm)"), folder);
    // An empty name means the file dialog was cancelled.
    if (chosen.isEmpty())
        return;
    // The file dialog can return a typed name that does not exist, so existence is checked before
    // anything is opened.
    if (!QFileInfo::exists(chosen)) {
        prompter.error(QStringLiteral("Файл ") + QDir::toNativeSeparators(chosen) + QStringLiteral(" не найден."));
        return;
    }
    // The host's openFile is used when set; otherwise the desktop association is used. Either
    // returns false when the file could not be opened.
    const bool opened = m_host.openFile ? m_host.openFile(chosen) : QDesktopServices::openUrl(QUrl::fromLocalFile(chosen));
    if (!opened)
        prompter.error(QStringLiteral("Не удалось открыть шаблон ") + QDir::toNativeSeparators(chosen)
                       + QStringLiteral(": в системе нет программы для правки таких файлов."));
}
