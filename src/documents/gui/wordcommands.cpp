/*
 * Adds four word-processor document commands to the "Печать" menu and runs each one through
 * runCommand, with the host's session and prompter. A command gets the current client or the
 * listed clients from the host and lets WordLetters write the files. It then opens the result with
 * the host's open callback, or with QDesktopServices when that callback is empty. The two
 * whole-list commands first tell the user what will happen, show progress while the core loops,
 * and report when no client had a debt.
 */
#include "documents/gui/wordcommands.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/wordletters.h"
#include "register/gui/commandrun.h"
#include "store/databasesession.h"

#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

using namespace Qt::StringLiterals;

WordCommands::WordCommands(Host host, QObject* parent) : QObject(parent), m_host(std::move(host)) {}

void WordCommands::install(QMenuBar* bar)
{
    QMenu* print = nullptr;
    // The menu's text is compared with its accelerator ampersands removed, so "&Печать" matches as
    // well; when several menus match, the last one is used.
    for (QAction* a : bar->actions())
        if (a->menu() && a->text().remove(u'&') == u"Печать"_s)
            print = a->menu();
    if (!print) {
        print = bar->addMenu(u"Печать"_s);
        print->setObjectName(u"printMenu"_s);
    }
    // A separator sets these commands apart from entries already in the menu; a menu made just now
    // is empty and gets none.
    if (!print->isEmpty())
        print->addSeparator();
    const struct {
        QString text;
        const char* name;
        void (WordCommands::*command)();
    } commands[] = {
        {u"Квитанцию на весь долг в WORD"_s, "wordReceipt", &WordCommands::receipt},
        {u"Квитанции на весь долг всем в Word"_s, "wordReceipts", &WordCommands::receiptsToAll},
        {u"Предупреждение в Word"_s, "wordWarning", &WordCommands::warning},
        {u"Предупреждение всем в Word"_s, "wordWarnings", &WordCommands::warningsToAll},
    };
    for (const auto& c : commands) {
        // The lambda keeps the member pointer by value and calls it on this; the action's context
        // is this object, so the slot goes away with it.
        QAction* a = print->addAction(c.text, this, [this, command = c.command] { (this->*command)(); });
        a->setObjectName(QString::fromLatin1(c.name));
    }
}

void WordCommands::run(const QString& breadcrumb, const std::function<void(DatabaseSession&, Prompter&)>& work)
{
    // An empty session or prompter callback passes null to runCommand instead of being called; the
    // host's finishProgress is handed on as well.
    runCommand(breadcrumb, m_host.session ? m_host.session() : nullptr, m_host.prompter ? m_host.prompter() : nullptr,
               work, m_host.finishProgress);
}

void WordCommands::open(Prompter& prompter, const QString& path)
{
    // When the host gives an open callback, it replaces QDesktopServices entirely, and its false
    // result leads to the same message with the native path.
    const bool opened = m_host.open ? m_host.open(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        prompter.inform(u"Не удалось открыть "_s + QDir::toNativeSeparators(path)
                        + u" : откройте его в текстовом редакторе сами."_s);
}

// Without a workingYear callback the options get 0.
int WordCommands::workingYear() const { return m_host.workingYear ? m_host.workingYear() : 0; }

void WordCommands::receipt()
{
    run(u"Izveshenie"_s, [this](DatabaseSession& s, Prompter& p) {
        const int client = m_host.currentClient();
        // Client 0 means there is no current client, so the command ends without a message.
        if (client == 0)
            return;
        WordLetters::Options options;
        options.workingYear = workingYear();
        open(p, WordLetters::receipt(s, client, options).path);
    });
}

void WordCommands::warning()
{
    run(u"Predupregdenie"_s, [this](DatabaseSession& s, Prompter& p) {
        const int client = m_host.currentClient();
        if (client == 0)
            return;
        open(p, WordLetters::warning(s, client).path);
    });
}

void WordCommands::receiptsToAll()
{
    run(u"IzveshenieVsem"_s, [this](DatabaseSession& s, Prompter& p) {
        p.inform(WordLetters::receiptsIntro());
        // Cancel ends the run before anything is written. Yes reorders the client list by address
        // (if the host can) before the list is read below, so the receipts follow that order.
        const Prompter::Answer order = p.ask(WordLetters::orderQuestion(), Prompter::Choices::YesNoCancel);
        if (order == Prompter::Answer::Cancel)
            return;
        if (order == Prompter::Answer::Yes && m_host.orderByAddress)
            m_host.orderByAddress();
        const Prompter::Answer start = p.ask(WordLetters::startQuestion(), Prompter::Choices::YesNoCancel);
        if (start == Prompter::Answer::Cancel)
            return;
        // Yes starts from the first row. No starts from the current row, and a negative row is
        // raised to 0; for example, current row 7 gives first 7.
        const int first = start == Prompter::Answer::Yes ? 0 : std::max(m_host.currentRow(), 0);
        WordLetters::Options options;
        options.workingYear = workingYear();
        const QString proposed = WordLetters::proposedDeadline(s, options.workingYear);
        // If the deadline prompt is dismissed, the proposed deadline is kept.
        const QString deadline = p.askText(WordLetters::deadlinePrompt(), proposed).value_or(proposed);
        WordLetters::ReceiptRun job(s, m_host.listedClients(), first, deadline, options);
        // Progress is started just before job.write and finished right after it, before any
        // further message or question is shown.
        m_host.startProgress(u"Обработано 0 % записей."_s);
        job.write(m_host.progress());
        m_host.finishProgress();
        // When no receipt was written, nothing is opened. Otherwise the save folder is opened, not
        // a single file.
        if (job.count() == 0) {
            p.inform(WordLetters::noDebtMessage());
            return;
        }
        open(p, WordLetters::saveFolder(s.programFolder()));
        // Only a Yes calls reserve; the question's text comes from the job itself.
        if (p.ask(job.closingQuestion(), Prompter::Choices::YesNo) == Prompter::Answer::Yes)
            job.reserve();
        p.inform(WordLetters::compactNotice());
    });
}

void WordCommands::warningsToAll()
{
    run(u"PredupregdenieVsem"_s, [this](DatabaseSession& s, Prompter& p) {
        p.inform(WordLetters::warningsIntro());
        m_host.startProgress(u"Обработано 0 % записей."_s);
        // Unlike the receipts, the warnings run asks no question and always starts from the first
        // client of the list.
        const WordLetters::WarningRun done = WordLetters::warnings(s, m_host.listedClients(), m_host.progress());
        m_host.finishProgress();
        if (done.count == 0) {
            p.inform(WordLetters::noDebtMessage());
            return;
        }
        open(p, WordLetters::saveFolder(s.programFolder()));
    });
}
