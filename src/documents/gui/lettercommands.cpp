/*
 * Adds the letter commands to the Печать menu and the expense orders command to the Сервис menu,
 * and runs each command through runCommand with the host's session and prompter. Each command
 * takes its client or clients from the Host hooks, builds sheets through Letters, wraps them with
 * LetterDocuments::make and passes the result to output. output uses the host's own output hook
 * when it is set, and otherwise opens PreviewWindow with a job that records nothing. Preview and
 * printer dialog choices are read again from the program ini file on each command.
 */
#include "documents/gui/lettercommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/cashbook.h"
#include "documents/documentkeys.h"
#include "documents/gui/expenseswindow.h"
#include "documents/gui/previewwindow.h"
#include "documents/issuing.h"
#include "documents/letterdocuments.h"
#include "documents/letters.h"
#include "register/gui/commandrun.h"
#include "store/databasesession.h"
#include "store/settings.h"

#include <QMenu>
#include <QMenuBar>

namespace {

// Menus are matched by their text with ampersand accelerators removed, so an existing menu is
// reused instead of a second one being added.
QMenu* menuTitled(QMenuBar* bar, const QString& title, const char* name)
{
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().remove(u'&') == title)
            return a->menu();
    QMenu* menu = bar->addMenu(title);
    menu->setObjectName(QString::fromLatin1(name));
    return menu;
}

class LetterJob : public DocumentJob {
public:
    explicit LetterJob(Document document) : m_document(std::move(document)) {}
    // The document is built once, when the command runs; build only returns that copy and ignores
    // the session.
    QList<Document> build(DatabaseSession&) override { return {m_document}; }
    bool books() const override { return false; }
    void book(DatabaseSession&) override {}

private:
    Document m_document;
};

// The file name is appended with no separator, so folder must already end with one.
SettingsFile programIni(const QString& folder) { return SettingsFile(folder + QStringLiteral("Tarvena.ini")); }

} // namespace

LetterCommands::LetterCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void LetterCommands::install(QMenuBar* bar)
{
    QMenu* print = menuTitled(bar, QStringLiteral("Печать"), "printMenu");
    // A separator is added only when the menu already has items, which keeps these letters apart
    // from them.
    if (!print->isEmpty())
        print->addSeparator();
    const struct {
        const char* text;
        const char* name;
        std::function<void()> command;
    } letters[] = {
        {"Предупреждение", "printWarning", [this] { warning(); }},
        {"Предупреждения всем должникам", "printWarningDebtors", [this] { warningToDebtors(); }},
        {"Предупреждения всему кварталу", "printWarningBlock", [this] { warningToBlock(); }},
        {"Карту клиента", "printCard", [this] { card(); }},
        {"2 экз. договора", "printContract", [this] { contract(false); }},
        {"Заявление", "printApplication", [this] { application(false); }},
        {"2 экз. чистого договора", "printBlankContract", [this] { contract(true); }},
        {"Чистое заявление", "printBlankApplication", [this] { application(true); }},
    };
    for (const auto& l : letters) {
        // this is the context object, so the action stops calling the command once this object is
        // destroyed.
        QAction* a = print->addAction(QString::fromUtf8(l.text), this, l.command);
        a->setObjectName(QString::fromLatin1(l.name));
    }
    QMenu* service = menuTitled(bar, QStringLiteral("Сервис"), "serviceMenu");
    QAction* expenses = service->addAction(QStringLiteral("Показать расходники"), this, [this] { showExpenses(); });
    expenses->setObjectName(QStringLiteral("showExpenses"));
}

void LetterCommands::run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work)
{
    // A missing session or prompter hook passes null to runCommand.
    runCommand(breadcrumb, m_host.session ? m_host.session() : nullptr, m_host.prompter ? m_host.prompter() : nullptr,
               work);
}

void LetterCommands::output(QWidget* over, const Document& document, bool atOnce, bool printerDialog)
{
    if (m_host.output) {
        m_host.output(over, document, atOnce, printerDialog);
        return;
    }
    // Without an output hook, a missing session or prompter means nothing is shown.
    DatabaseSession* session = m_host.session();
    Prompter* prompter = m_host.prompter();
    if (!session || !prompter)
        return;
    // Letters record nothing: the preview prints or saves them as they are.
    LetterJob job(document);
    PreviewWindow::present(*session, *prompter, job, m_host.programFolder, atOnce, over);
}

void LetterCommands::warning()
{
    run(QStringLiteral("Предупреждение"), [this](DatabaseSession& s, Prompter&) {
        const int client = m_host.currentClient();
        // Client 0 means there is no current client, so nothing is printed.
        if (client == 0)
            return;
        const std::optional<LetterSheet> letter = Letters::warning(s, client);
        if (!letter)
            return;
        const bool atOnce = programIni(m_host.programFolder).get(DocKeys::WarningWithoutPreview);
        output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::WarningTitle, {*letter}), atOnce,
               false);
    });
}

void LetterCommands::warningToDebtors()
{
    run(QStringLiteral("Предупреждения всем должникам"), [this](DatabaseSession& s, Prompter& p) {
        const QList<int> clients = m_host.listedClients();
        // A long list only draws a notice; the user still decides below whether to go on.
        if (clients.size() > Letters::LargeRun)
            p.inform(Letters::largeRunMessage());
        if (p.ask(Letters::runQuestion(), Prompter::Choices::YesNo) != Prompter::Answer::Yes)
            return;
        // The run starts at the current row, with row -1 counting as 0. The user is offered a
        // start from the first row only when the run is not already there.
        int first = std::max(m_host.currentRow(), 0);
        if (first > 0 && p.ask(Letters::startFromFirstQuestion(), Prompter::Choices::YesNo) == Prompter::Answer::Yes) {
            first = 0;
            m_host.goToRow(0);
        }
        m_host.startProgress(QStringLiteral("Обработано 0 % записей."));
        Letters::DebtorsRun run;
        // The progress display is closed on every path: an exception finishes it before being
        // rethrown.
        try {
            run = Letters::debtors(s, clients, first, m_host.progress());
        } catch (...) {
            m_host.finishProgress();
            throw;
        }
        m_host.finishProgress();
        // A run that produced no letters shows no document.
        if (run.letters.isEmpty())
            return;
        const bool atOnce = programIni(m_host.programFolder).get(DocKeys::WarningWithoutPreview);
        output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::WarningTitle, run.letters), atOnce,
               false);
    });
}

void LetterCommands::warningToBlock()
{
    run(QStringLiteral("Предупреждения всему кварталу"), [this](DatabaseSession& s, Prompter& p) {
        // Cancelling either prompt ends the command; the block prompt starts with 1 and the
        // threshold prompt with empty text.
        const std::optional<QString> block = p.askText(Letters::blockPrompt(), QStringLiteral("1"));
        if (!block)
            return;
        const std::optional<QString> threshold = p.askText(Letters::thresholdPrompt(), QString());
        if (!threshold)
            return;
        LetterSheet list;
        try {
            list = Letters::blockList(s, *block, *threshold);
        } catch (const Refusal& e) {
            p.error(e.message());
            return;
        }
        // The block list always goes through the preview, without the printer dialog.
        output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::BlockListTitle, {list}), false,
               false);
    });
}

void LetterCommands::contract(bool blank, int chosen)
{
    run(blank ? QStringLiteral("2 экз. чистого договора") : QStringLiteral("2 экз. договора"),
        [this, blank, chosen](DatabaseSession& s, Prompter& p) {
            // A nonzero chosen client overrides the current one. A blank contract needs no client
            // and passes nullopt.
            const int client = chosen ? chosen : m_host.currentClient();
            if (!blank && client == 0) {
                p.error(Letters::noClientsForContractMessage());
                return;
            }
            // Every sheet Letters::contract returns goes into the one document.
            const QList<LetterSheet> two = Letters::contract(s, blank ? std::nullopt : std::optional<int>(client));
            const bool atOnce = programIni(m_host.programFolder).get(DocKeys::ContractWithoutPreview);
            output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::ContractTitle, two), atOnce,
                   false);
        });
}

void LetterCommands::application(bool blank, int chosen)
{
    run(blank ? QStringLiteral("Чистое заявление") : QStringLiteral("Заявление"),
        [this, blank, chosen](DatabaseSession& s, Prompter& p) {
        const int client = chosen ? chosen : m_host.currentClient();
        if (!blank && client == 0) {
            p.error(Letters::noClientsForApplicationMessage());
            return;
        }
        const LetterSheet sheet = Letters::application(s, blank ? std::nullopt : std::optional<int>(client));
        const SettingsFile ini = programIni(m_host.programFolder);
        // The application takes both its no-preview choice and the printer dialog choice from the
        // same ini read.
        output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::ApplicationTitle, {sheet}),
               ini.get(DocKeys::ApplicationWithoutPreview), ini.get(DocKeys::ShowPrinterDialog));
    });
}

void LetterCommands::card()
{
    run(QStringLiteral("Карту клиента"), [this](DatabaseSession& s, Prompter&) {
        const int client = m_host.currentClient();
        if (client == 0)
            return;
        const LetterSheet sheet = Letters::card(s, client);
        const SettingsFile ini = programIni(m_host.programFolder);
        // The card uses the general no-preview choice, not the application's.
        output(m_host.window, LetterDocuments::make(m_host.programFolder, LetterDocuments::CardTitle, {sheet}),
               ini.get(DocKeys::PrintWithoutPreview), ini.get(DocKeys::ShowPrinterDialog));
    });
}

void LetterCommands::showExpenses()
{
    run(QStringLiteral("Показать расходники"), [this](DatabaseSession& s, Prompter& p) {
        ExpensesWindow::Printing printing;
        // Both hooks capture the session and prompter by reference. That holds because the window
        // runs modally inside this lambda and is gone before the lambda returns. They report
        // refusals and failures themselves, so an error while printing leaves the window open.
        printing.order = [this, &s, &p](QWidget* over, const ExpenseOrder& order) {
            try {
                const SettingsFile ini = programIni(m_host.programFolder);
                output(over,
                       LetterDocuments::make(m_host.programFolder, LetterDocuments::ExpenseOrderTitle,
                                             {Letters::expenseOrder(s, order)}),
                       ini.get(DocKeys::PrintWithoutPreview), ini.get(DocKeys::ShowPrinterDialog));
            } catch (const Refusal& e) {
                p.inform(e.message());
            } catch (const TarvenaError& e) {
                p.failed(e);
            }
        };
        printing.cashBook = [this, &s, &p](QWidget* over, const QDate& day, Money opening) {
            try {
                const CashBookDay book = CashBook::build(s, day, opening);
                const SettingsFile ini = programIni(m_host.programFolder);
                // The application settings' "Печатать без предварительного просмотра" decides, as it always did.
                output(over,
                       LetterDocuments::make(m_host.programFolder, LetterDocuments::CashBookTitle, {Letters::cashBook(s, book)}),
                       ini.get(DocKeys::ApplicationWithoutPreview), ini.get(DocKeys::ShowPrinterDialog));
            } catch (const Refusal& e) {
                p.inform(e.message());
            } catch (const TarvenaError& e) {
                p.failed(e);
            }
        };
        ExpensesWindow window(s, p, printing, m_host.window);
        // exec blocks until the window closes, which keeps s and p valid for the hooks.
        window.exec();
    });
}
