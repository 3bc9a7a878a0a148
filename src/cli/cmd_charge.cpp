// charge …, penalties: the monthly charging run, single charges, month deletions and penalties.
#include "cli/cli.h"

#include "accounting/charges.h"
#include "accounting/chargingrun.h"
#include "accounting/months.h"
#include "accounting/penalties.h"
#include "common/errors.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "store/database.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const ChargeUsage =
    "usage: tarvena-cli charge run --month NAME --year Y [--db PATH]\n"
    "       tarvena-cli charge add CLIENT --month NAME --year Y [--base X] [--extra Y] [--penalty Z] [--purpose T]\n"
    "       tarvena-cli charge edit ID [--month NAME] [--year Y] [--base X] [--extra Y] [--penalty Z] [--purpose T]\n"
    "       tarvena-cli charge delete ID [--yes | --no]\n"
    "       tarvena-cli charge delete-month --month NAME --year Y --what base|extra|all [--yes | --no]\n"
    "       tarvena-cli charge list CLIENT [--json]\n"
    "  a month is named in full: Январь … Декабрь; amounts as 150 or 150,50\n";

// Raw text of every option the charge commands know; the subcommands read a null string as an
// option that was not given.
struct Options {
    QString path;
    QString month, year, base, extra, penalty, purpose, what;
    // Set before takeOption removes --purpose, so edit can tell a purpose that was given, even an
    // empty one, from none.
    bool hasPurpose = false;
};

// Every subcommand reads the whole set, so an option it does not use is taken out of the arguments
// and ignored; the return is false when any option reader failed.
bool readOptions(CliContext& c, Options* o)
{
    bool ok = true;
    o->path = Cli::databasePath(c, &ok);
    o->month = Cli::takeOption(c.args, QStringLiteral("--month"), &ok);
    o->year = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    o->base = Cli::takeOption(c.args, QStringLiteral("--base"), &ok);
    o->extra = Cli::takeOption(c.args, QStringLiteral("--extra"), &ok);
    o->penalty = Cli::takeOption(c.args, QStringLiteral("--penalty"), &ok);
    o->hasPurpose = c.args.contains(QStringLiteral("--purpose"));
    o->purpose = Cli::takeOption(c.args, QStringLiteral("--purpose"), &ok);
    o->what = Cli::takeOption(c.args, QStringLiteral("--what"), &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    return ok;
}

// The period of --month and --year; throws Refusal with a plain message.
Period periodOf(const QString& month, const QString& year)
{
    // Only month names are accepted here, with surrounding spaces trimmed; the year must be a
    // whole number from 1900 to 2999, so "1899" and "20x4" are both refused.
    const int m = Months::number(month.trimmed());
    if (m == 0)
        throw Refusal(QStringLiteral("Неизвестный месяц \"%1\": укажите его название, Январь … Декабрь.").arg(month));
    bool ok = false;
    const int y = year.trimmed().toInt(&ok);
    if (!ok || y < 1900 || y > 2999)
        throw Refusal(QStringLiteral("Неверный год \"%1\": ").arg(year) + Charges::badPeriodMessage());
    return Period{y, m};
}

// "0", "-3" and "abc" all throw; what names the value in the message.
int positive(const QString& text, const char* what)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n <= 0)
        throw Refusal(QStringLiteral("%1 должен быть целым положительным числом: %2").arg(QString::fromUtf8(what), text));
    return n;
}

// Amounts go out as display text and the purpose trimmed, the same values chargeLine prints.
QJsonObject chargeJson(const ChargeRow& r)
{
    return QJsonObject{{QStringLiteral("key"), r.key},           {QStringLiteral("client"), r.client},
                       {QStringLiteral("year"), r.period.year},  {QStringLiteral("month"), r.monthName},
                       {QStringLiteral("base"), r.base.toDisplay()}, {QStringLiteral("extra"), r.extra.toDisplay()},
                       {QStringLiteral("penalty"), r.penalty.toDisplay()}, {QStringLiteral("purpose"), r.purpose.trimmed()}};
}

QString chargeLine(const ChargeRow& r)
{
    // The first two arg calls fill %1 and %2 with the key and the year; the five-string arg then
    // fills %3 to %7.
    return QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
        .arg(r.key)
        .arg(r.period.year)
        .arg(r.monthName, r.base.toDisplay(), r.extra.toDisplay(), r.penalty.toDisplay(), r.purpose.trimmed());
}

int usage(CliContext& c)
{
    c.err << ChargeUsage;
    return Cli::Usage;
}

// Needs --month and --year and no positional arguments; the run's errors go to stderr after the
// result, and the exit code stays Cli::Done even when there are some.
int runMonth(CliContext& c, const Options& o)
{
    if (!c.args.isEmpty() || o.month.isEmpty() || o.year.isEmpty())
        return usage(c);
    const Period period = periodOf(o.month, o.year);
    auto s = Cli::openSession(c, o.path);
    const ChargingRun::Result r = ChargingRun::run(*s, period, Progress::none(), false);
    if (c.json) {
        c.out << QJsonDocument(QJsonObject{{QStringLiteral("clients"), r.clients},
                                           {QStringLiteral("charges"), r.charges},
                                           {QStringLiteral("total"), r.total.toDisplay()},
                                           {QStringLiteral("added"), r.added},
                                           {QStringLiteral("deleted"), r.deleted},
                                           {QStringLiteral("errors"), QJsonArray::fromStringList(r.errors)}})
                     .toJson(QJsonDocument::Compact)
              << "\n";
    } else {
        // The text form shows only the client count and the total; the other counts appear in the
        // JSON form alone.
        c.out << "clients\t" << r.clients << "\ntotal\t" << r.total.toDisplay() << '\n';
    }
    for (const QString& e : r.errors)
        c.err << e << '\n';
    return Cli::Done;
}

// Needs exactly one positional argument, the client number, plus --month and --year; prints what
// Charges::add returns.
int add(CliContext& c, const Options& o)
{
    if (c.args.size() != 1 || o.month.isEmpty() || o.year.isEmpty())
        return usage(c);
    const int client = positive(c.args.first(), "номер клиента");
    ChargeEntry e;
    e.client = client;
    e.period = periodOf(o.month, o.year);
    // Extra and penalty are parsed whether or not they were given, and before the session is
    // opened.
    e.extra = Charges::parseAmount(o.extra, QStringLiteral("Размер платежа за доп. услуги"));
    e.penalty = Charges::parseAmount(o.penalty, QStringLiteral("Пеня"));
    if (!o.base.isNull())
        e.base = Charges::parseAmount(o.base, QStringLiteral("Размер абонентской платы"));
    e.purpose = o.purpose;
    auto s = Cli::openSession(c, o.path);
    if (o.base.isNull()) {
        // Without --base the fee the charge dialog proposes.
        const Charges::Proposal p = Charges::propose(*s, client, e.period);
        // The proposal's notice, if any, goes to stderr so stdout carries only the result of add.
        if (!p.notice.isEmpty())
            c.err << p.notice << '\n';
        e.base = p.base;
    }
    c.out << Charges::add(*s, e, Progress::none()) << '\n';
    return Cli::Done;
}

int edit(CliContext& c, const Options& o)
{
    if (c.args.size() != 1)
        return usage(c);
    // The key is parsed by positive, so it is limited to the int range even though it is held as
    // qint64.
    const qint64 key = positive(c.args.first(), "номер начисления");
    // Amounts are checked before anything is opened.
    const Money base = Charges::parseAmount(o.base, QStringLiteral("Размер абонентской платы"));
    const Money extra = Charges::parseAmount(o.extra, QStringLiteral("Размер платежа за доп. услуги"));
    const Money penalty = Charges::parseAmount(o.penalty, QStringLiteral("Пеня"));
    auto s = Cli::openSession(c, o.path);
    const std::optional<ChargeRow> row = Charges::find(s->db(), key);
    if (!row)
        throw Refusal(QStringLiteral("Начисления с номером %1 нет в базе.").arg(key));
    // A stored row whose period is not valid is refused before its month name is fed back through
    // periodOf.
    if (!row->period.isValid())
        throw Refusal(Charges::brokenRowMessage());
    ChargeEntry e;
    e.client = row->client;
    // A missing --month or --year falls back to the stored row and still passes through periodOf;
    // for example charge edit 12 --year 2024 keeps the row's month name and moves it to 2024.
    e.period = periodOf(o.month.isNull() ? row->monthName : o.month,
                        o.year.isNull() ? QString::number(row->period.year) : o.year);
    // Each amount is replaced only when its option was given; otherwise the value parsed above is
    // discarded.
    e.base = o.base.isNull() ? row->base : base;
    e.extra = o.extra.isNull() ? row->extra : extra;
    e.penalty = o.penalty.isNull() ? row->penalty : penalty;
    // --purpose with an empty value clears the purpose, since hasPurpose rather than the text
    // decides.
    e.purpose = o.hasPurpose ? o.purpose : row->purpose;
    Charges::change(*s, key, e, Progress::none());
    // The row is read again to print what was actually stored; nothing is printed if it is no
    // longer found.
    if (const std::optional<ChargeRow> stored = Charges::find(s->db(), key))
        c.out << chargeLine(*stored) << '\n';
    return Cli::Done;
}

int remove(CliContext& c, const Options& o)
{
    if (c.args.size() != 1)
        return usage(c);
    const qint64 key = positive(c.args.first(), "номер начисления");
    auto s = Cli::openSession(c, o.path);
    // The existence check comes first, so an unknown key is refused before any question is asked.
    if (!Charges::find(s->db(), key))
        throw Refusal(QStringLiteral("Начисления с номером %1 нет в базе.").arg(key));
    // Charges::remove gets the prompter; a false return means nothing was deleted and the command
    // exits with Cli::Refused.
    if (!Charges::remove(*s, key, c.prompter, Progress::none())) {
        c.err << QStringLiteral("Начисление не удалено.") << '\n';
        return Cli::Refused;
    }
    return Cli::Done;
}

int deleteMonth(CliContext& c, const Options& o)
{
    if (!c.args.isEmpty() || o.month.isEmpty() || o.year.isEmpty())
        return usage(c);
    ChargingRun::Part part;
    // --what must be exactly base, extra or all; a missing --what leaves an empty string and falls
    // through to the usage text.
    if (o.what == QLatin1String("base"))
        part = ChargingRun::Part::Base;
    else if (o.what == QLatin1String("extra"))
        part = ChargingRun::Part::Extra;
    else if (o.what == QLatin1String("all"))
        part = ChargingRun::Part::All;
    else
        return usage(c);
    const Period period = periodOf(o.month, o.year);
    auto s = Cli::openSession(c, o.path);
    // The deletion check runs before the question, so the question comes only after the check has
    // run.
    ChargingRun::checkDeletion(*s, part, false);
    // The notice the window shows before its month chooser is the point to step back here.
    if (c.prompter.ask(ChargingRun::deletionNotice(part), Prompter::Choices::YesNo) != Prompter::Answer::Yes) {
        c.err << QStringLiteral("Начисления не удалены.") << '\n';
        return Cli::Refused;
    }
    // What deleteMonth returns is printed as the command's result.
    c.out << ChargingRun::deleteMonth(*s, part, period, Progress::none(), false) << '\n';
    return Cli::Done;
}

int list(CliContext& c, const Options& o)
{
    if (c.args.size() != 1)
        return usage(c);
    const int client = positive(c.args.first(), "номер клиента");
    auto s = Cli::openSession(c, o.path);
    // An invalid scalar means no such client; the refusal is raised before the ledger is read.
    if (!s->db().scalar(QStringLiteral("SELECT 1 FROM VevoR WHERE Numba = ?"), {client}).isValid())
        throw Refusal(QStringLiteral("Клиента с номером %1 нет в базе.").arg(client));
    const std::vector<ChargeRow> rows = Ledger::charges(s->db(), client);
    if (c.json) {
        QJsonArray a;
        for (const ChargeRow& r : rows)
            a.append(chargeJson(r));
        // JSON mode prints one array of all rows; an empty ledger gives an empty array, and text
        // mode prints nothing.
        c.out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    for (const ChargeRow& r : rows)
        c.out << chargeLine(r) << '\n';
    return Cli::Done;
}

// The subcommand is taken as the first argument before any option is read, so charge --month X run
// takes --month as the subcommand and ends in the usage text.
int charge(CliContext& c)
{
    if (c.args.isEmpty())
        return usage(c);
    const QString sub = c.args.takeFirst();
    Options o;
    if (!readOptions(c, &o))
        return usage(c);
    if (sub == QLatin1String("run"))
        return runMonth(c, o);
    if (sub == QLatin1String("add"))
        return add(c, o);
    if (sub == QLatin1String("edit"))
        return edit(c, o);
    if (sub == QLatin1String("delete"))
        return remove(c, o);
    if (sub == QLatin1String("delete-month"))
        return deleteMonth(c, o);
    if (sub == QLatin1String("list"))
        return list(c, o);
    return usage(c);
}

// Uses the same options as charge; the order is Penalties::check, then the question, then the run,
// and a No answer leaves nothing charged and exits with Cli::Refused.
int penalties(CliContext& c)
{
    Options o;
    if (!readOptions(c, &o) || !c.args.isEmpty() || o.month.isEmpty() || o.year.isEmpty()) {
        c.err << "usage: tarvena-cli penalties --month NAME --year Y [--yes | --no] [--json] [--db PATH]\n";
        return Cli::Usage;
    }
    const Period period = periodOf(o.month, o.year);
    auto s = Cli::openSession(c, o.path);
    Penalties::check(*s, false);
    if (!Penalties::ask(c.prompter)) {
        c.err << QStringLiteral("Пеня не начислена.") << '\n';
        return Cli::Refused;
    }
    const Penalties::Result r = Penalties::run(*s, period, Progress::none(), false);
    // withoutPayment in JSON and without payment in text both report the number of lines in the
    // result.
    if (c.json)
        c.out << QJsonDocument(QJsonObject{{QStringLiteral("penalised"), r.penalised},
                                           {QStringLiteral("added"), r.added},
                                           {QStringLiteral("total"), r.total.toDisplay()},
                                           {QStringLiteral("withoutPayment"), int(r.lines.size())}})
                     .toJson(QJsonDocument::Compact)
              << "\n";
    else
        c.out << "penalised\t" << r.penalised << "\ntotal\t" << r.total.toDisplay() << "\nwithout payment\t"
              << r.lines.size() << '\n';
    return Cli::Done;
}

// File-scope objects: their construction hands each command name, function and help line to
// Cli::Registration.
const Cli::Registration regCharge(QStringLiteral("charge"), &charge,
                                  "charge run|add|edit|delete|delete-month|list …   charges (see tarvena-cli charge)");
const Cli::Registration regPenalties(QStringLiteral("penalties"), &penalties,
                                     "penalties --month NAME --year Y   charge penalties for late payment of the month before");

} // namespace
