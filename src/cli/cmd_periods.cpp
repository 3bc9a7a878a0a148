// disconnect, connect, periods, maintenance: disconnection periods of clients and the daily job.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "connection/maintenancejob.h"
#include "connection/periods.h"
#include "register/clients.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

struct Target {
    QString path;
    int client = 0;
    QDate day;
};

// Reads "CLIENT [--date D] [--db PATH]". Returns false after writing the usage or the bad date.
bool readTarget(CliContext& c, const char* usage, bool withDate, Target* t)
{
    // ok is shared by databasePath and takeOption, so a bad option from either ends in the single
    // usage check below.
    bool ok = true;
    t->path = Cli::databasePath(c, &ok);
    // Options are taken out of c.args first, so afterwards exactly one argument, the client
    // number, must remain; for example "12 --date D --db P" leaves just "12".
    const QString dateText = withDate ? Cli::takeOption(c.args, QStringLiteral("--date"), &ok) : QString();
    if (!ok || c.args.size() != 1) {
        c.err << "usage: tarvena-cli " << usage << "\n";
        return false;
    }
    // toInt reuses ok; "0", "-3" and "abc" all end in the message below, which also repeats the
    // usage.
    t->client = c.args.first().toInt(&ok);
    if (!ok || t->client <= 0) {
        c.err << QStringLiteral("номер клиента должен быть целым положительным числом: ") << c.args.first() << "\n"
              << "usage: tarvena-cli " << usage << "\n";
        return false;
    }
    // Without --date, dateText is null and day stays an invalid QDate for the caller to fill.
    if (withDate && !dateText.isNull()) {
        t->day = Periods::parseDate(dateText);
        // parseDate reports failure as an invalid QDate; the message names both accepted shapes.
        if (!t->day.isValid()) {
            c.err << QStringLiteral("неверная дата: ") << dateText << QStringLiteral(" (ожидается ГГГГ-ММ-ДД или ДД.ММ.ГГГГ)\n");
            return false;
        }
    }
    return true;
}

// Reads "CLIENT [--date D] [--db PATH]" and opens the database; without a date the day is today.
// Null after writing the usage or the bad date.
Cli::Session openOnDay(CliContext& c, const char* usage, Target* t)
{
    // Fails before any database is opened when the arguments are wrong, so a usage error never
    // touches the file.
    if (!readTarget(c, usage, true, t))
        return nullptr;
    auto s = Cli::openSession(c, t->path);
    // The default day is filled only after the session exists, because it comes from the session's
    // clock.
    if (!t->day.isValid())
        t->day = s->clock().today();
    return s;
}

// One tab-separated row of from, to and key in Schema::DateFormat, shared by the periods listing
// and the disconnect and connect output so all three print the same shape.
QString periodLine(const DisconnectionPeriod& p)
{
    return p.from.toString(Schema::DateFormat) + u'\t' + p.to.toString(Schema::DateFormat) + u'\t'
           + QString::number(p.key);
}

void printPeriod(CliContext& c, Database& db, int client, qint64 key)
{
    // Finds the period by scanning the client's full list for the key; a key not in the list
    // prints nothing.
    for (const DisconnectionPeriod& p : Periods::list(db, client))
        if (p.key == key)
            c.out << periodLine(p) << '\n';
}

int disconnectClient(CliContext& c)
{
    Target t;
    const auto s = openOnDay(c, "disconnect CLIENT [--date D] [--db PATH]", &t);
    if (!s)
        return Cli::Usage;
    const Periods::Outcome outcome = Periods::disconnect(*s, Progress::none(), t.client, t.day);
    // A nonzero closedKey is printed before outcome.key, so that period comes first and the period
    // of this call last.
    if (outcome.closedKey)
        printPeriod(c, s->db(), t.client, outcome.closedKey);
    printPeriod(c, s->db(), t.client, outcome.key);
    return Cli::Done;
}

int connectClient(CliContext& c)
{
    Target t;
    const auto s = openOnDay(c, "connect CLIENT [--date D] [--db PATH]", &t);
    if (!s)
        return Cli::Usage;
    // The reconnection fee is a payment of its own: tarvena-cli pay CLIENT --reconnection.
    const Periods::Outcome outcome = Periods::reconnect(*s, c.prompter, Progress::none(), t.client, t.day);
    // Only outcome.key is printed; reconnect, unlike disconnect, is handed the prompter and may
    // ask the user before it acts.
    printPeriod(c, s->db(), t.client, outcome.key);
    return Cli::Done;
}

int listPeriods(CliContext& c)
{
    const char* usage = "periods CLIENT [--json] [--db PATH]";
    // --json is taken before readTarget so it is not counted as the client argument, and it
    // switches the whole context to JSON output.
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    Target t;
    // withDate is false, so --date is not taken; giving one leaves an extra argument and the usage
    // is shown.
    if (!readTarget(c, usage, false, &t))
        return Cli::Usage;
    auto s = Cli::openSession(c, t.path);
    // An unknown client is refused instead of printing an empty list, which would look like a
    // client with no periods.
    if (!Clients::readIfPresent(s->db(), t.client))
        throw Refusal(Clients::noSuchClientMessage(t.client));
    const std::vector<DisconnectionPeriod> periods = Periods::list(s->db(), t.client);
    if (c.json) {
        QJsonArray rows;
        // from and to go out as strings in Schema::DateFormat, key as a JSON number.
        for (const DisconnectionPeriod& p : periods)
            rows.append(QJsonObject{{QStringLiteral("from"), p.from.toString(Schema::DateFormat)},
                                    {QStringLiteral("to"), p.to.toString(Schema::DateFormat)},
                                    {QStringLiteral("key"), p.key}});
        c.out << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    for (const DisconnectionPeriod& p : periods)
        c.out << periodLine(p) << '\n';
    return Cli::Done;
}

int maintenance(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // maintenance takes only --db; any leftover argument means usage.
    if (!ok || !c.args.isEmpty()) {
        c.err << "usage: tarvena-cli maintenance [--db PATH]\n";
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // Checked before the job runs because the job writes to the database; the Refusal is thrown
    // for the caller to report.
    if (s->isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, обслуживание невозможно."));
    const MaintenanceJob::Report r = MaintenanceJob::runNow(s->db(), s->clock().today(), MaintenanceJob::Mode::Now);
    // Set without looking at the report's counts.
    s->flags().dataChanged = true; // it stores at least the day it ran
    // One "name TAB value" line per report field, always in this order, so a script can read them
    // line by line.
    c.out << "day\t" << r.day.toString(Schema::DateFormat) << '\n'
          << "previous\t" << r.previousMark << '\n'
          << "connected\t" << r.connected << '\n'
          << "disconnected\t" << r.disconnected << '\n'
          << "journal lines\t" << r.journalLines << '\n'
          << "journal deleted\t" << r.journalDeleted << '\n'
          << "technical deleted\t" << r.technicalDeleted << '\n';
    return Cli::Done;
}

// Each Registration pairs a command name with its handler and the help line shown for it.
const Cli::Registration regDisconnect(QStringLiteral("disconnect"), &disconnectClient,
                                      "disconnect CLIENT [--date D]   disconnect a client from day D (default today)");
const Cli::Registration regConnect(QStringLiteral("connect"), &connectClient,
                                   "connect CLIENT [--date D]   reconnect a client on day D (default today)");
const Cli::Registration regPeriods(QStringLiteral("periods"), &listPeriods,
                                   "periods CLIENT   a client's disconnection periods: from, to, key");
const Cli::Registration regMaintenance(QStringLiteral("maintenance"), &maintenance,
                                       "maintenance   run the daily maintenance now");

} // namespace
