// print, docnumber: the payment documents of the office as PDF files, numbered and recorded the
// way the windows record what they print.
#include "cli/cli.h"
#include "cli/printing.h"

#include "accounting/months.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/issuing.h"
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/writescope.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
// Every wrong combination in print, receipt, all and block comes back to this text through
// usage().
const char* const PrintUsage =
    "usage: tarvena-cli print receipt CLIENT (--charge | --arbitrary) --month M --year Y --pdf FILE [--form F]\n"
    "       tarvena-cli print receipt CLIENT (--payment ID | --debt | --balance | --blank) --pdf FILE [--form F]\n"
    "       tarvena-cli print all (--month M --year Y [--arbitrary] | --debt | --balance) --pdf FILE [--form F]\n"
    "                             [--surname S] [--street S] [--house H] [--block B] [--flat F] [--contract C]\n"
    "                             [--phone P] [--mobile P] [--tariff T] [--balance-filter X] [--exact] [--yes]\n"
    "       tarvena-cli print block B --month M --year Y [--deadline D] --pdf FILE\n"
    "  F: receipt, pd4, order (cash receipt order) or check; without --form the settings choose\n"
    "  prints one line per document: client, number, year; then the number of pages\n";
const char* const DocnumberUsage = "usage: tarvena-cli docnumber [--year Y] [--set N] [--db PATH]\n";

// Writes the text to the error stream and yields Cli::Usage, so callers can return it directly;
// docnumber passes its own text.
int usage(CliContext& c, const char* text = PrintUsage)
{
    c.err << text;
    return Cli::Usage;
}

// Accepts a number 1 to 12 or a month name, returning 0 for anything else so that Period::isValid
// rejects it.
int parseMonth(const QString& text)
{
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    // A numeric text never reaches the name lookup: "3" gives 3, while "13" and "0" give 0.
    if (isNumber)
        return n >= 1 && n <= 12 ? n : 0;
    const int byName = Months::number(text);
    if (byName)
        return byName;
    // Compares each of the twelve Months::name values ignoring case, for names Months::number did
    // not return.
    for (int m = 1; m <= 12; ++m)
        if (Months::name(m).compare(text, Qt::CaseInsensitive) == 0)
            return m;
    return 0;
}

// --month and --year, both or neither; ok=false when given wrong.
std::optional<Period> takePeriod(CliContext& c, bool* ok)
{
    // Both options are taken out of c.args even when only one is given, so neither is left as a
    // stray argument.
    const QString month = Cli::takeOption(c.args, u"--month"_s, ok);
    const QString year = Cli::takeOption(c.args, u"--year"_s, ok);
    // A missing year fails toInt below, so --month alone is rejected.
    if (month.isNull() && year.isNull())
        return std::nullopt;
    bool yearOk = false;
    const Period p{year.toInt(&yearOk), parseMonth(month)};
    // The year is limited to 1900 to 9999 here, on top of Period::isValid.
    if (!yearOk || p.year < 1900 || p.year > 9999 || !p.isValid()) {
        c.err << "неверный месяц или год: " << month << ' ' << year << '\n';
        *ok = false;
        return std::nullopt;
    }
    return p;
}

// A Progress that drops every update and never reports a cancel, so a run through it prints
// nothing along the way and cannot be stopped from it.
class QuietProgress : public Progress {
public:
    void setText(const QString&) override {}
    void setPosition(int) override {}
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return false; }
};

int receipt(CliContext& c, const QString& path, const QString& pdf, std::optional<Receipts::Form> form)
{
    bool ok = true;
    const bool charge = Cli::takeFlag(c.args, u"--charge"_s);
    const bool arbitrary = Cli::takeFlag(c.args, u"--arbitrary"_s);
    const bool debt = Cli::takeFlag(c.args, u"--debt"_s);
    const bool balance = Cli::takeFlag(c.args, u"--balance"_s);
    const bool blank = Cli::takeFlag(c.args, u"--blank"_s);
    const QString payment = Cli::takeOption(c.args, u"--payment"_s, &ok);
    const std::optional<Period> period = takePeriod(c, &ok);
    // The source flags and the presence of --payment are summed as ints and must total exactly
    // one: --charge with --debt sums to 2 and gives usage. The client number must be the only
    // argument left.
    if (!ok || c.args.size() != 1 || int(charge) + arbitrary + debt + balance + blank + !payment.isNull() != 1)
        return usage(c);
    bool isNumber = false;
    const int client = c.args.takeFirst().toInt(&isNumber);
    if (!isNumber || client <= 0)
        return usage(c);
    Receipts::Request r;
    // --charge and --arbitrary require a month and year; any other source given with a period is a
    // usage error.
    if (charge || arbitrary) {
        if (!period)
            return usage(c);
        r.source = charge ? Receipts::Source::Charge : Receipts::Source::Arbitrary;
        r.period = *period;
    } else if (period) {
        return usage(c);
    } else if (!payment.isNull()) {
        // The payment key must parse as a positive 64-bit number.
        const qint64 key = payment.toLongLong(&isNumber);
        if (!isNumber || key <= 0)
            return usage(c);
        r.source = Receipts::Source::Payment;
        // The request holds a list of payments; here it holds the single key.
        r.payments = {key};
    } else {
        r.source = debt ? Receipts::Source::Debt : balance ? Receipts::Source::Balance : Receipts::Source::Blank;
    }
    auto s = Cli::openSession(c, path);
    // --form wins over the settings, but chosenForm is still called, because value_or always
    // evaluates its argument.
    r.form = form.value_or(Receipts::chosenForm(s->programFolder()));
    // For charge receipts the lower-case month name is written to Tarvena.ini before the job is
    // built.
    if (charge) {
        SettingsFile ini(s->programFolder() + u"Tarvena.ini"_s);
        ini.set(DocKeys::ChargeMonth, Months::name(r.period.month).toLower());
    }
    // The job is built against the open session and then handed to CliPrinting::toPdf.
    auto job = Receipts::single(*s, client, r);
    CliPrinting::toPdf(c, *s, *job, pdf);
    return Cli::Done;
}

int all(CliContext& c, const QString& path, const QString& pdf, std::optional<Receipts::Form> form)
{
    bool ok = true;
    const bool arbitrary = Cli::takeFlag(c.args, u"--arbitrary"_s);
    const bool debt = Cli::takeFlag(c.args, u"--debt"_s);
    const bool balance = Cli::takeFlag(c.args, u"--balance"_s);
    const std::optional<Period> period = takePeriod(c, &ok);
    ClientFilter f;
    // A table of flag names and pointers to members lets one loop fill the ClientFilter: --tariff
    // fills variant and --balance-filter fills balance.
    const struct {
        const char* flag;
        QString ClientFilter::*member;
    } filters[] = {{"--surname", &ClientFilter::surname}, {"--street", &ClientFilter::street},
                   {"--house", &ClientFilter::house},     {"--block", &ClientFilter::block},
                   {"--flat", &ClientFilter::flat},       {"--contract", &ClientFilter::contract},
                   {"--phone", &ClientFilter::phone},     {"--mobile", &ClientFilter::mobile},
                   {"--tariff", &ClientFilter::variant},  {"--balance-filter", &ClientFilter::balance}};
    // Each flag that is given sets its field; absent flags leave the field as the filter default.
    for (const auto& fl : filters) {
        const QString v = Cli::takeOption(c.args, QString::fromLatin1(fl.flag), &ok);
        if (!v.isNull())
            f.*fl.member = v;
    }
    f.exact = Cli::takeFlag(c.args, u"--exact"_s);
    // Exactly one of --debt, --balance or a period is allowed, and --arbitrary only with a period.
    // No argument may be left over, since all takes no positional argument.
    if (!ok || !c.args.isEmpty() || int(debt) + balance + period.has_value() != 1 || (arbitrary && !period))
        return usage(c);
    // The balance filter is checked before the database is opened.
    if (f.balanceIsInvalid()) {
        c.err << "Баланс должен быть суммой: " << f.balance << "\n";
        return Cli::Usage;
    }
    Receipts::Request r;
    // Only one of debt, balance and period can be set after the count above; a period run is an
    // arbitrary run with --arbitrary and a charge run without it.
    r.source = debt ? Receipts::Source::Debt
        : balance   ? Receipts::Source::Balance
        : arbitrary ? Receipts::Source::Arbitrary
                    : Receipts::Source::Charge;
    if (period)
        r.period = *period;
    auto s = Cli::openSession(c, path);
    ClientListModel model;
    // The clients are the rows of ClientListModel loaded with the filter and the session's today,
    // taken in row order.
    model.load(s->db(), f, s->clock().today());
    QList<int> clients;
    for (const ClientRow& row : model.rows())
        clients << row.number;
    // Above Receipts::LargeRun clients the user is only informed; the run still goes on to the
    // question.
    if (clients.size() > Receipts::LargeRun)
        c.prompter.inform(Receipts::largeRunWarning());
    // The option is written before the question, so it stays false even when the run is then
    // refused.
    SettingsFile ini(s->programFolder() + u"Tarvena.ini"_s);
    // A run prints receipts, never cash orders: the option is cleared as the windows clear it.
    ini.set(DocKeys::PrintCashOrder, false);
    // Any answer other than Yes returns Cli::Refused before the month is stored or any PDF is
    // made.
    if (c.prompter.ask(Receipts::runQuestion(r), Prompter::Choices::YesNo) != Prompter::Answer::Yes)
        return Cli::Refused;
    // ChargeMonth is written only after Yes, and only for charge runs.
    if (r.source == Receipts::Source::Charge)
        ini.set(DocKeys::ChargeMonth, Months::name(r.period.month).toLower());
    r.form = form.value_or(Receipts::chosenForm(s->programFolder()));
    QuietProgress progress;
    auto job = Receipts::run(*s, clients, r, progress);
    CliPrinting::toPdf(c, *s, *job, pdf);
    return Cli::Done;
}

int block(CliContext& c, const QString& path, const QString& pdf)
{
    bool ok = true;
    const std::optional<Period> period = takePeriod(c, &ok);
    const QString deadline = Cli::takeOption(c.args, u"--deadline"_s, &ok);
    // block needs a month and year and exactly one argument, the block name; --deadline is
    // optional.
    if (!ok || !period || c.args.size() != 1)
        return usage(c);
    const QString name = c.args.takeFirst();
    auto s = Cli::openSession(c, path);
    // Without --deadline, Receipts::proposedDeadline supplies it; a given deadline is passed on as
    // typed, without parsing here.
    auto job = Receipts::blockList(*s, name, *period,
                                   deadline.isNull() ? Receipts::proposedDeadline(*s) : deadline);
    CliPrinting::toPdf(c, *s, *job, pdf);
    return Cli::Done;
}

int print(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString pdf = Cli::takeOption(c.args, u"--pdf"_s, &ok);
    const QString formName = Cli::takeOption(c.args, u"--form"_s, &ok);
    // --pdf must be present and non-empty, and the first remaining argument chooses the
    // subcommand.
    if (!ok || c.args.isEmpty() || pdf.isEmpty())
        return usage(c);
    std::optional<Receipts::Form> form;
    if (!formName.isNull()) {
        // An unknown --form name is a usage error.
        form = CliPrinting::form(formName);
        if (!form)
            return usage(c);
    }
    const QString what = c.args.takeFirst();
    if (what == u"receipt")
        return receipt(c, path, pdf, form);
    if (what == u"all")
        return all(c, path, pdf, form);
    // block takes no --form; with one it falls through to usage.
    if (what == u"block" && !form)
        return block(c, path, pdf);
    return usage(c);
}

int docnumber(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString yearText = Cli::takeOption(c.args, u"--year"_s, &ok);
    const QString setText = Cli::takeOption(c.args, u"--set"_s, &ok);
    if (!ok || !c.args.isEmpty())
        return usage(c, DocnumberUsage);
    bool isNumber = true;
    // isNumber starts true, so an absent --year passes; year 0 is then replaced by the session
    // clock's year.
    const int year = yearText.isNull() ? 0 : yearText.toInt(&isNumber);
    if (!isNumber || (!yearText.isNull() && (year < 1900 || year > 9999)))
        return usage(c, DocnumberUsage);
    // One to nine digits keeps the value inside int range (999999999 is below 2147483647), and the
    // toInt check rejects "0" and "000".
    static const QRegularExpression digits(u"^[0-9]{1,9}$"_s);
    if (!setText.isNull() && (!digits.match(setText).hasMatch() || setText.toInt() <= 0)) {
        c.err << "Номер следующей платежки должен быть целым числом больше 0: " << setText << '\n';
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    const int y = year ? year : s->clock().today().year();
    // The counter is changed before next is read, so the printed value is read after any change.
    if (!setText.isNull())
        DocumentCounter::setTyped(*s, y, setText.toInt()); // the settings window's call, with its view-only check
    // Prints the year and the next document number, separated by a tab.
    c.out << y << '\t' << DocumentCounter::next(s->db(), y) << '\n';
    return Cli::Done;
}

const Cli::Registration regPrint(u"print"_s, &print,
                                 "print receipt|all|block …  --pdf FILE   payment documents as PDF (print for details)");
const Cli::Registration regDocnumber(u"docnumber"_s, &docnumber,
                                     "docnumber [--year Y] [--set N]   the next payment-document number of a year");
} // namespace

// Exact, case-sensitive match on four names; anything else gives nullopt, which callers turn into
// a usage error.
std::optional<Receipts::Form> CliPrinting::form(const QString& name)
{
    if (name == u"receipt")
        return Receipts::Form::Receipt;
    if (name == u"pd4")
        return Receipts::Form::Pd4;
    if (name == u"order")
        return Receipts::Form::CashOrder;
    if (name == u"check")
        return Receipts::Form::Check;
    return std::nullopt;
}

void CliPrinting::toPdf(CliContext& c, DatabaseSession& session, Receipts::ReceiptJob& job, const QString& pdf)
{
    QuietProgress progress;
    // The issued list is read after Issuing::toPdf returns: one line of client, number and year
    // per document, then a final pages line with the page count it returned.
    const int pages = Issuing::toPdf(session, job, pdf, progress);
    for (const Receipts::Issued& i : job.issued())
        c.out << i.client << '\t' << i.number << '\t' << i.year << '\n';
    c.out << "pages\t" << pages << '\n';
}
