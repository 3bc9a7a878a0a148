// doc: the whole-debt receipt and the warning letter as word-processor files in save/, for one
// client or for every client of a list (in batches).
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/wordletters.h"
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"

using namespace Qt::StringLiterals;

namespace {
// This text is shared by every usage error through usage() and names both the single-document and
// the batch forms.
const char* const Usage =
    "usage: tarvena-cli doc receipt|warning CLIENT [--year Y]\n"
    "       tarvena-cli doc receipts|warnings [--by-address] [--deadline T] [--year Y]\n"
    "                   [--surname S] [--street S] [--house H] [--block B] [--flat F] [--contract C]\n"
    "                   [--phone P] [--mobile P] [--tariff T] [--balance-filter X] [--exact]\n"
    "  single documents print their file and number; runs print each file, then first, last and count;\n"
    "  the numbers of a receipt run are kept only when its closing question is answered (--yes)\n";

int usage(CliContext& c)
{
    c.err << Usage;
    return Cli::Usage;
}

// The client list model is loaded with the filter as of the session clock's today, and the client
// numbers are returned in the model's row order. That order, including the address order set at
// 186, is the order in which documents are made. A filter matching nobody gives an empty list.
QList<int> listed(DatabaseSession& s, const ClientFilter& f)
{
    ClientListModel model;
    model.load(s.db(), f, s.clock().today());
    QList<int> clients;
    for (const ClientRow& row : model.rows())
        clients << row.number;
    return clients;
}

int doc(CliContext& c)
{
    // One flag collects failures from databasePath and from every takeOption call, and it is
    // checked once at 154.
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString yearText = Cli::takeOption(c.args, u"--year"_s, &ok);
    const QString deadline = Cli::takeOption(c.args, u"--deadline"_s, &ok);
    const bool byAddress = Cli::takeFlag(c.args, u"--by-address"_s);
    ClientFilter f;
    // Each filter flag is paired with the ClientFilter string member it fills through a
    // pointer-to-member, so adding a filter takes one more entry here.
    const struct {
        const char* flag;
        QString ClientFilter::*member;
    } filters[] = {{"--surname", &ClientFilter::surname}, {"--street", &ClientFilter::street},
                   {"--house", &ClientFilter::house},     {"--block", &ClientFilter::block},
                   {"--flat", &ClientFilter::flat},       {"--contract", &ClientFilter::contract},
                   {"--phone", &ClientFilter::phone},     {"--mobile", &ClientFilter::mobile},
                   {"--tariff", &ClientFilter::variant},  {"--balance-filter", &ClientFilter::balance}};
    bool filtered = false;
    for (const auto& fl : filters) {
        const QString v = Cli::takeOption(c.args, QString::fromLatin1(fl.flag), &ok);
        // isNull tells an absent option from a given one. Any given filter marks the command as
        // filtered, which the single-document forms refuse at 165.
        if (!v.isNull()) {
            f.*fl.member = v;
            filtered = true;
        }
    }
    f.exact = Cli::takeFlag(c.args, u"--exact"_s);
    if (!ok || c.args.isEmpty())
        return usage(c);
    // Once every option is taken out, the first remaining word is the subcommand.
    const QString what = c.args.takeFirst();
    bool isNumber = true;
    // Without --year the year is 0 and isNumber stays true. For example, "2024" gives 2024, "abc"
    // fails isNumber, and "1850" fails the range, both leading to usage.
    const int year = yearText.isNull() ? 0 : yearText.toInt(&isNumber);
    if (!isNumber || (!yearText.isNull() && (year < 1900 || year > 9999)))
        return usage(c);
    WordLetters::Options options;
    options.workingYear = year;

    if (what == u"receipt" || what == u"warning") {
        // A single document takes exactly one client number and none of the list, order or
        // deadline options.
        if (c.args.size() != 1 || filtered || byAddress || !deadline.isNull())
            return usage(c);
        const int client = c.args.takeFirst().toInt(&isNumber);
        if (!isNumber || client <= 0)
            return usage(c);
        auto s = Cli::openSession(c, path);
        // Only the receipt gets the options with the working year; the warning takes the client
        // alone.
        const WordLetters::Saved saved = what == u"receipt" ? WordLetters::receipt(*s, client, options)
                                                            : WordLetters::warning(*s, client);
        c.out << saved.path;
        // The document number is printed only when it is positive, so otherwise the line holds the
        // path alone.
        if (saved.number > 0)
            c.out << '\t' << saved.number;
        c.out << '\n';
        return Cli::Done;
    }
    // Batch runs take no further words, and --deadline belongs to receipts only.
    if ((what != u"receipts" && what != u"warnings") || !c.args.isEmpty() || (what == u"warnings" && !deadline.isNull()))
        return usage(c);
    // An invalid balance filter is reported before the database is opened.
    if (f.balanceIsInvalid()) {
        c.err << "Баланс должен быть суммой: " << f.balance << "\n";
        return Cli::Usage;
    }
    if (byAddress)
        f.sortColumn = ClientFilter::AddressOrder;
    auto s = Cli::openSession(c, path);
    const QList<int> clients = listed(*s, f);
    if (what == u"warnings") {
        c.prompter.inform(WordLetters::warningsIntro());
        const WordLetters::WarningRun run = WordLetters::warnings(*s, clients, Progress::none());
        for (const QString& file : run.files)
            c.out << file << '\n';
        c.out << "count\t" << run.count << '\n';
        return Cli::Done;
    }
    c.prompter.inform(WordLetters::receiptsIntro());
    WordLetters::ReceiptRun run(*s, clients, 0,
                                deadline.isNull() ? WordLetters::proposedDeadline(*s, options.workingYear) : deadline, options);
    run.write(Progress::none());
    for (const QString& file : run.files())
        c.out << file << '\n';
    // The numbers are printed and flushed before the closing question, so they appear ahead of it.
    c.out << "numbers\t" << run.firstNumber() << '\t' << run.lastNumber() << '\t' << run.count() << '\n';
    c.out.flush();
    // A run that produced no documents asks nothing and shows no compact notice.
    if (run.count() == 0)
        return Cli::Done;
    // The numbers are reserved only on Yes. Any other answer leaves them unreserved, yet the
    // notice at 212 is still shown.
    if (c.prompter.ask(run.closingQuestion(), Prompter::Choices::YesNo) == Prompter::Answer::Yes) {
        run.reserve();
        // Another desk may have taken numbers meanwhile: the files were then numbered anew.
        c.out << "reserved\t" << run.firstNumber() << '\t' << run.lastNumber() << '\n';
    }
    c.prompter.inform(WordLetters::compactNotice());
    return Cli::Done;
}

const Cli::Registration reg(u"doc"_s, &doc,
                            "doc receipt|warning CLIENT | doc receipts|warnings [filters]   whole-debt receipts and "
                            "warnings as Word files in save/");
} // namespace
