// import: clients, payments and charges from a spreadsheet (.xlsx, .ods, .xls, .csv).
#include "cli/cli.h"

#include "accounting/months.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "exchange/chargeimport.h"
#include "exchange/clientimport.h"
#include "exchange/paymentimport.h"
#include "maintenance/backupcopy.h"
#include "store/databasesession.h"

namespace {

// Shared by every usage error; it gives each kind's required and optional options.
const char* const ImportUsage =
    "usage: tarvena-cli import clients FILE [--skip-existing] [--yes | --no] [--db PATH]\n"
    "       tarvena-cli import payments FILE (--month NAME --year Y | --spread) [--yes | --no] [--db PATH]\n"
    "       tarvena-cli import charges FILE --month NAME --year Y [--yes | --no] [--db PATH]\n"
    "  every row is checked first and listed (row, принята/отказ, column, reason); the accepted\n"
    "  rows are written only after a Yes (--yes), all in one transaction\n";

// Turns the month and year texts into a Period, throwing a Refusal for an unknown month name,
// where Months::number returns 0, or for a year outside 1900..2999. Both texts are trimmed, so a
// year of " 2024 " gives 2024.
Period periodOf(const QString& month, const QString& year)
{
    const int m = Months::number(month.trimmed());
    if (m == 0)
        throw Refusal(QStringLiteral("Неизвестный месяц \"%1\": укажите его название, Январь … Декабрь.").arg(month));
    bool ok = false;
    const int y = year.trimmed().toInt(&ok);
    if (!ok || y < 1900 || y > 2999)
        throw Refusal(QStringLiteral("Неверный год \"%1\".").arg(year));
    return Period{y, m};
}

// Prints the report and asks, then offers the backup update; false when nothing is to be written.
bool confirmed(CliContext& c, DatabaseSession& session, const ImportReport& report)
{
    // The whole report table is printed and flushed before any question, so every row is seen
    // first.
    for (const QString& line : report.table())
        c.out << line << "\n";
    c.out.flush();
    // With no accepted rows the message goes to the error stream, nothing is asked, and the caller
    // refuses.
    if (report.accepted() == 0) {
        c.err << report.nothingMessage() << "\n";
        return false;
    }
    // The backup offer is made only after a Yes because && stops early, and a false from
    // offerUpdate also stops the import.
    return c.prompter.ask(report.question(), Prompter::Choices::YesNo) == Prompter::Answer::Yes
           && BackupCopy::offerUpdate(session, c.prompter, Progress::none(), BackupCopy::OfferWording::Import);
}

int import(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const bool skipExisting = Cli::takeFlag(c.args, QStringLiteral("--skip-existing"));
    const bool spread = Cli::takeFlag(c.args, QStringLiteral("--spread"));
    // This is read from the raw arguments before takeOption removes them, and either option
    // counts. With --month alone, periodOf later receives an empty year and refuses.
    const bool monthGiven = c.args.contains(QStringLiteral("--month")) || c.args.contains(QStringLiteral("--year"));
    const QString month = Cli::takeOption(c.args, QStringLiteral("--month"), &ok);
    const QString year = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    // Exactly two words must remain: the kind and the file.
    if (!ok || c.args.size() != 2) {
        c.err << ImportUsage;
        return Cli::Usage;
    }
    const QString what = c.args.at(0);
    const QString file = c.args.at(1);
    const bool clients = what == u"clients", payments = what == u"payments", charges = what == u"charges";
    // Clients take neither a month nor --spread. --skip-existing is for clients only. Payments
    // need exactly one of --spread or the month. Charges need the month and refuse --spread.
    if ((!clients && !payments && !charges) || (clients && (spread || monthGiven)) || (!clients && skipExisting)
        || (payments && spread == monthGiven) || (charges && (spread || !monthGiven))) {
        c.err << ImportUsage;
        return Cli::Usage;
    }
    std::optional<Period> period;
    // The period stays empty for spread payments and is built for payments by month and for
    // charges. A bad month or year refuses before the database is opened.
    if (!clients && !spread)
        period = periodOf(month, year);
    auto session = Cli::openSession(c, path);
    int written = 0;
    if (clients) {
        const ClientImport::Plan plan = ClientImport::prepare(*session, file, skipExisting);
        if (!confirmed(c, *session, plan.report))
            return Cli::Refused;
        written = ClientImport::apply(*session, plan, Progress::none());
    } else if (payments) {
        const PaymentImport::Plan plan =
            PaymentImport::prepare(*session, file, period);
        if (!confirmed(c, *session, plan.report))
            return Cli::Refused;
        written = PaymentImport::apply(*session, plan, Progress::none());
    } else {
        // Charges always have a period here, because the checks at 623 require the month for them.
        const ChargeImport::Plan plan = ChargeImport::prepare(*session, file, *period);
        if (!confirmed(c, *session, plan.report))
            return Cli::Refused;
        written = ChargeImport::apply(*session, plan, Progress::none());
    }
    // The count is whatever the chosen apply returned after a confirmed report.
    c.out << "written\t" << written << "\n";
    return Cli::Done;
}

const Cli::Registration reg(QStringLiteral("import"), &import,
                            "import clients|payments|charges FILE …  load rows of a spreadsheet after its report");

} // namespace
