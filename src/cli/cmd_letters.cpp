// print warning|contract|application|card|expense|cashbook: the letters, forms and cash-desk
// papers into a PDF file. They record nothing.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "connection/periods.h"
#include "documents/cashbook.h"
#include "documents/expenses.h"
#include "documents/letterdocuments.h"
#include "documents/renderer.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

namespace {

// Writes the document and tells what was printed: the client (or "-"), and the pages.
int output(CliContext& c, const QString& pdf, const Document& document, const QString& who)
{
    // An empty document is refused before anything is rendered, so no PDF file is written for it.
    if (document.pages.isEmpty()) {
        c.err << "nothing to print\n";
        return Cli::Refused;
    }
    // The page count returned by the renderer is printed after the client column.
    const int pages = Renderer::toPdf({document}, pdf);
    c.out << who << '\t' << pages << '\n';
    return Cli::Done;
}

// The one positional argument of a command: a number, or nullopt after the usage message.
std::optional<int> clientArgument(CliContext& c, bool* blank)
{
    *blank = Cli::takeFlag(c.args, QStringLiteral("--blank"));
    // With --blank, no positional argument may remain. 0 is then returned only to mean success,
    // and callers pass nullopt instead of it. "contract --blank" gives 0; "contract --blank 5"
    // gives nullopt and the usage text.
    if (*blank)
        return c.args.isEmpty() ? std::optional<int>(0) : std::nullopt;
    bool ok = false;
    // Needs exactly one argument that toInt accepts. Zero and negative numbers pass this check.
    const int client = c.args.size() == 1 ? c.args.first().toInt(&ok) : 0;
    return ok ? std::optional<int>(client) : std::nullopt;
}

int usage(CliContext& c, const char* text)
{
    // Adds the shared --pdf and --db part to the command-specific text.
    c.err << "usage: tarvena-cli print " << text << " --pdf FILE [--db PATH]\n";
    return Cli::Usage;
}

// Holds the options every print command shares. ok turns false once any of them is malformed or
// --pdf is missing.
struct Common {
    QString path, pdf;
    bool ok = true;
};

// Takes --db and --pdf out of the arguments before each command reads its own options.
Common common(CliContext& c)
{
    Common k;
    k.path = Cli::databasePath(c, &k.ok);
    k.pdf = Cli::takeOption(c.args, QStringLiteral("--pdf"), &k.ok);
    // A missing or empty --pdf makes the command a usage error.
    if (k.pdf.isEmpty())
        k.ok = false;
    return k;
}

// The clients as the list shows them with no filter: in the order of their numbers.
QList<int> allClients(Database& db)
{
    QList<int> out;
    // Reads every client number in ascending order. This list is the input of the debtors run.
    Statement q(db, QStringLiteral("SELECT Numba FROM VevoR ORDER BY Numba"));
    while (q.next())
        out << q.toInt(0);
    return out;
}

// Keeps only the last text it is given and writes it to standard error when destroyed. Position,
// bar and cancel calls are ignored, and cancellation is never requested.
class TextProgress : public Progress {
public:
    explicit TextProgress(QTextStream& err) : m_err(err) {}
    void setText(const QString& text) override { m_last = text; }
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
    // Only the final state of a long run is reported, once, when the object leaves scope at the
    // end of the debtors branch.
    ~TextProgress() override
    {
        if (!m_last.isEmpty())
            m_err << m_last << '\n';
    }

private:
    QTextStream& m_err;
    QString m_last;
};

int warning(CliContext& c)
{
    const char* text = "warning CLIENT|--debtors|--block B --threshold N";
    Common k = common(c);
    const bool debtors = Cli::takeFlag(c.args, QStringLiteral("--debtors"));
    const QString block = Cli::takeOption(c.args, QStringLiteral("--block"), &k.ok);
    const QString threshold = Cli::takeOption(c.args, QStringLiteral("--threshold"), &k.ok);
    // Counts the modes given: --debtors, --block, or a positional client number. Exactly one is
    // allowed, so "--debtors 5" counts 2 and gets the usage text.
    const int modes = int(debtors) + int(!block.isNull()) + int(!c.args.isEmpty());
    // --block and --threshold must be given together or not at all. More than one positional
    // argument is also refused.
    if (!k.ok || modes != 1 || (block.isNull() != threshold.isNull()) || c.args.size() > 1)
        return usage(c, text);
    bool number = true;
    // Without a positional argument the client is 0. That only happens in the block and debtors
    // modes, which never use it.
    const int client = c.args.isEmpty() ? 0 : c.args.first().toInt(&number);
    if (!number)
        return usage(c, text);
    auto s = Cli::openSession(c, k.path);
    if (!block.isNull()) {
        // The block list is rendered directly, not through output(), so a list with no rows still
        // produces a PDF. The printed line is the block, the row count and the pages.
        const LetterSheet list = Letters::blockList(*s, block, threshold);
        const Document d = LetterDocuments::make(s->programFolder(), LetterDocuments::BlockListTitle, {list});
        const int pages = Renderer::toPdf({d}, k.pdf);
        c.out << QStringLiteral("квартал ") << block << '\t' << list.rows.size() << '\t' << pages << '\n';
        return Cli::Done;
    }
    if (debtors) {
        TextProgress progress(c.err);
        // Every client number from allClients is handed to Letters::debtors with the text
        // progress.
        const Letters::DebtorsRun run = Letters::debtors(*s, allClients(s->db()), 0, progress);
        const Document d = LetterDocuments::make(s->programFolder(), LetterDocuments::WarningTitle, run.letters);
        // The first output column is the number of letters made, not a client number.
        return output(c, k.pdf, d, QString::number(run.letters.size()));
    }
    const std::optional<LetterSheet> letter = Letters::warning(*s, client);
    // No letter means the client is not due one. That is reported as a refusal, not as an empty
    // PDF.
    if (!letter) {
        c.err << "the balance of client " << client << " is not below the warning threshold: no letter\n";
        return Cli::Refused;
    }
    return output(c, k.pdf, LetterDocuments::make(s->programFolder(), LetterDocuments::WarningTitle, {*letter}),
                  QString::number(client));
}

int contract(CliContext& c)
{
    Common k = common(c);
    bool blank = false;
    const std::optional<int> client = clientArgument(c, &blank);
    if (!k.ok || !client)
        return usage(c, "contract CLIENT|--blank");
    auto s = Cli::openSession(c, k.path);
    // The contract sheets returned are all rendered into one document. With --blank no client is
    // passed.
    const QList<LetterSheet> two = Letters::contract(*s, blank ? std::nullopt : client);
    return output(c, k.pdf, LetterDocuments::make(s->programFolder(), LetterDocuments::ContractTitle, two),
                  blank ? QStringLiteral("-") : QString::number(*client));
}

int application(CliContext& c)
{
    Common k = common(c);
    bool blank = false;
    const std::optional<int> client = clientArgument(c, &blank);
    if (!k.ok || !client)
        return usage(c, "application CLIENT|--blank");
    auto s = Cli::openSession(c, k.path);
    const LetterSheet sheet = Letters::application(*s, blank ? std::nullopt : client);
    return output(c, k.pdf, LetterDocuments::make(s->programFolder(), LetterDocuments::ApplicationTitle, {sheet}),
                  blank ? QStringLiteral("-") : QString::number(*client));
}

int card(CliContext& c)
{
    Common k = common(c);
    bool blank = false;
    const std::optional<int> client = clientArgument(c, &blank);
    // Unlike contract and application, card has no blank form, so --blank is a usage error.
    if (!k.ok || !client || blank)
        return usage(c, "card CLIENT");
    auto s = Cli::openSession(c, k.path);
    const LetterSheet sheet = Letters::card(*s, *client);
    return output(c, k.pdf, LetterDocuments::make(s->programFolder(), LetterDocuments::CardTitle, {sheet}),
                  QString::number(*client));
}

int expense(CliContext& c)
{
    Common k = common(c);
    bool number = false;
    // Exactly one argument, read as a 64-bit key. Zero and negative keys pass here and fail at the
    // lookup.
    const qint64 key = c.args.size() == 1 ? c.args.first().toLongLong(&number) : 0;
    if (!k.ok || !number)
        return usage(c, "expense KEY");
    auto s = Cli::openSession(c, k.path);
    const std::optional<ExpenseOrder> order = Expenses::find(s->db(), key);
    // A missing order is thrown as a Refusal instead of being returned as a code, so the command's
    // caller reports it.
    if (!order)
        throw Refusal(Expenses::goneMessage());
    const LetterSheet sheet = Letters::expenseOrder(*s, *order);
    return output(c, k.pdf, LetterDocuments::make(s->programFolder(), LetterDocuments::ExpenseOrderTitle, {sheet}),
                  QString::number(order->number));
}

int cashbook(CliContext& c)
{
    Common k = common(c);
    const QString dayText = Cli::takeOption(c.args, QStringLiteral("--date"), &k.ok);
    const QString openingText = Cli::takeOption(c.args, QStringLiteral("--opening"), &k.ok);
    // --date is required and --opening is optional. No positional argument may remain.
    if (!k.ok || dayText.isNull() || !c.args.isEmpty())
        return usage(c, "cashbook --date D [--opening X]");
    const QDate day = Periods::parseDate(dayText);
    if (!day.isValid()) {
        c.err << "неверная дата: " << dayText << " (ожидается ГГГГ-ММ-ДД или ДД.ММ.ГГГГ)\n";
        return Cli::Refused;
    }
    // A blank or whitespace-only --opening gives a default-constructed Money. Any other text must
    // parse, or the command is refused.
    const std::optional<Money> opening = openingText.trimmed().isEmpty() ? std::optional<Money>(Money())
                                                                          : Money::parse(openingText);
    if (!opening) {
        c.err << "Сумма на начало дня введена неверно: \"" << openingText << "\".\n";
        return Cli::Refused;
    }
    auto s = Cli::openSession(c, k.path);
    // The day's book is built first, then turned into one sheet and rendered.
    const CashBookDay book = CashBook::build(*s, day, *opening);
    const LetterSheet sheet = Letters::cashBook(*s, book);
    const int pages = Renderer::toPdf({LetterDocuments::make(s->programFolder(), LetterDocuments::CashBookTitle, {sheet})},
                                      k.pdf);
    // Prints income count, expense count, income, expense, closing balance and pages, separated by
    // tabs.
    c.out << book.incomeCount << '\t' << book.expenseCount << '\t' << book.income.toDisplay() << '\t'
          << book.expense.toDisplay() << '\t' << book.closing().toDisplay() << '\t' << pages << '\n';
    return Cli::Done;
}

const Cli::Registration regWarning(QStringLiteral("print warning"), &warning,
                                   "print warning CLIENT|--debtors|--block B --threshold N --pdf FILE   warning letters");
const Cli::Registration regContract(QStringLiteral("print contract"), &contract,
                                    "print contract CLIENT|--blank --pdf FILE   the contract, twice");
const Cli::Registration regApplication(QStringLiteral("print application"), &application,
                                       "print application CLIENT|--blank --pdf FILE   the application for connection");
const Cli::Registration regCard(QStringLiteral("print card"), &card, "print card CLIENT --pdf FILE   the client card");
const Cli::Registration regExpense(QStringLiteral("print expense"), &expense,
                                   "print expense KEY --pdf FILE   an expense order (KEY as expense list shows)");
const Cli::Registration regCashbook(QStringLiteral("print cashbook"), &cashbook,
                                    "print cashbook --date D [--opening X] --pdf FILE   the cash book of a day");

} // namespace
