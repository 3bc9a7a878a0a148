/*
 * Runs the demo command, which fills an existing database with synthetic clients, charges and
 * payments. It checks the client count, the year count and the optional seed, resolves the
 * database path and opens a session. It then times DemoData::fill and prints the counts it
 * returns, either as one compact JSON object or as one tab-separated line. The command is tied to
 * the name demo by a Cli::Registration object built at namespace scope.
 */
#include "cli/cli.h"

#include "common/operationscope.h"
#include "common/progress.h"
#include "demo/demodata.h"
#include "store/databasesession.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const DemoUsage = "usage: tarvena-cli [--home DIR] demo --clients N --years Y [--seed S] [--db PATH]\n"
                              "  N 1..1000000 clients, Y 1..30 years of charges and payments\n";

// A whole number within limits, or nothing.
bool boundedInt(const QString& text, qint64 lo, qint64 hi, qint64* value)
{
    // On failure *value is left untouched. Empty text fails toLongLong, so a required option that
    // is missing ends in usage. Example: "5000" within 1..1000000 stores 5000, while "0" or "12x"
    // returns false.
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

int demo(CliContext& c)
{
    OperationScope op(QStringLiteral("demo"), c.args.join(u' '));
    // This works on a copy, and c.args is replaced at 48 only after all three options have been
    // taken out.
    QStringList args = c.args;
    // One flag collects the result of every takeOption call, so any one bad option sends the whole
    // command to usage.
    bool ok = true;
    const QString clientsText = Cli::takeOption(args, QStringLiteral("--clients"), &ok);
    const QString yearsText = Cli::takeOption(args, QStringLiteral("--years"), &ok);
    const QString seedText = Cli::takeOption(args, QStringLiteral("--seed"), &ok);
    qint64 clients = 0;
    qint64 years = 0;
    // The seed defaults to 1. An empty --seed text skips its check, so this default stays.
    qint64 seed = 1;
    if (!ok || !boundedInt(clientsText, 1, 1000000, &clients)
        || !boundedInt(yearsText, 1, 30, &years)
        || (!seedText.isEmpty() && !boundedInt(seedText, 0, 0xFFFFFFFFLL, &seed))) {
        c.err << DemoUsage;
        return Cli::Usage;
    }

    c.args = args;
    const QString path = Cli::databasePath(c, &ok);
    // Once the options and the database path are taken, any word still left is unknown and gives
    // usage.
    if (!ok || !c.args.isEmpty()) {
        c.err << DemoUsage;
        return Cli::Usage;
    }
    // A missing file is answered with Refused and a hint, not with usage.
    if (!QFileInfo::exists(path)) {
        c.err << "no database at " << path << "; run `tarvena-cli init` first\n";
        return Cli::Refused;
    }
    auto session = Cli::openSession(c, path); // refuses a file that is not a database of ours

    DemoData::Options options;
    // The bounds checked above make these casts lossless: clients at most 1000000, years at most
    // 30, seed at most 4294967295.
    options.clients = int(clients);
    options.years = int(years);
    options.seed = quint32(seed);
    QElapsedTimer timer;
    timer.start();
    const DemoData::Result r = DemoData::fill(*session, options, Progress::none());
    // Milliseconds are turned into seconds. For example, 12340 ms gives 12.34, which the text form
    // prints as "12.3".
    const double seconds = double(timer.elapsed()) / 1000.0;

    if (c.json) {
        const QJsonObject o{{QStringLiteral("clients"), r.clients},
                            {QStringLiteral("charges"), r.charges},
                            {QStringLiteral("payments"), r.payments},
                            {QStringLiteral("periods"), r.periods},
                            {QStringLiteral("seconds"), seconds}};
        // Compact JSON is a single line, so each run prints exactly one line in either form.
        c.out << QJsonDocument(o).toJson(QJsonDocument::Compact) << "\n";
    } else {
        c.out << "clients\t" << r.clients << "\tcharges\t" << r.charges << "\tpayments\t" << r.payments
              << "\tperiods\t" << r.periods << "\tseconds\t" << QString::number(seconds, 'f', 1) << "\n";
    }
    return Cli::Done;
}

const Cli::Registration reg(QStringLiteral("demo"), &demo,
                            "demo --clients N --years Y [--seed S] [--db PATH]\n"
                            "                               fill the database with synthetic clients and history");

} // namespace
