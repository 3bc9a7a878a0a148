// debts, lump: the months a client owes or overpaid, and a lump sum spread over them.
#include "cli/cli.h"

#include "accounting/debts.h"
#include "accounting/lumpsum.h"
#include "accounting/paymentseries.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "register/clients.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const DebtsUsage = "usage: tarvena-cli debts CLIENT [--json] [--db PATH]\n";

// Checks the single client number, refuses an unknown client, then prints the rows of
// Debts::display; JSON adds a per-row owed value and the totals, which the text form leaves out.
int debts(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // Exactly one positional argument, the client number, must remain after --db and --json are
    // taken.
    if (!ok || c.args.size() != 1) {
        c.err << DebtsUsage;
        return Cli::Usage;
    }
    const int client = c.args.first().toInt(&ok);
    // "0", negative numbers and non-numbers give the message and the usage text, with exit code
    // Cli::Usage.
    if (!ok || client <= 0) {
        c.err << QStringLiteral("номер клиента должен быть целым положительным числом: ") << c.args.first() << "\n"
              << DebtsUsage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The existence check throws Refusal rather than returning, so the breakdown is never computed
    // for an unknown number.
    if (!Clients::readIfPresent(s->db(), client))
        throw Refusal(Clients::noSuchClientMessage(client));
    const Debts::Breakdown b = Debts::display(*s, client);
    if (c.json) {
        QJsonArray rows;
        for (const Debts::Row& r : b.rows)
            rows.append(QJsonObject{{QStringLiteral("year"), r.period.year},
                                    {QStringLiteral("month"), r.monthName},
                                    {QStringLiteral("base"), r.base.toDisplay()},
                                    {QStringLiteral("extra"), r.extra.toDisplay()},
                                    {QStringLiteral("penalty"), r.penalty.toDisplay()},
                                    {QStringLiteral("purpose"), r.purpose},
                                    {QStringLiteral("owed"), r.owed()}});
        // Totals come from the breakdown's own methods, not from summing the rows here.
        const QJsonObject totals{{QStringLiteral("base"), b.base().toDisplay()},
                                 {QStringLiteral("extra"), b.extra().toDisplay()},
                                 {QStringLiteral("penalty"), b.penalty().toDisplay()},
                                 {QStringLiteral("total"), b.total().toDisplay()}};
        c.out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("client"), client},
                                                             {QStringLiteral("months"), rows},
                                                             {QStringLiteral("totals"), totals}})
                                       .toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    // Text columns are year, month name, base, extra, penalty and purpose; the purpose is printed
    // as stored, while charge list trims it.
    for (const Debts::Row& r : b.rows)
        c.out << r.period.year << '\t' << r.monthName << '\t' << r.base.toDisplay() << '\t' << r.extra.toDisplay()
              << '\t' << r.penalty.toDisplay() << '\t' << r.purpose << '\n';
    return Cli::Done;
}

const char* const LumpUsage = "usage: tarvena-cli lump CLIENT AMOUNT [--json] [--db PATH]\n";

// Takes a client number and an amount, spreads the amount with LumpSum::run and prints each
// payment it made.
int lump(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // Exactly two positional arguments must remain: the client number first, the amount second.
    if (!ok || c.args.size() != 2) {
        c.err << LumpUsage;
        return Cli::Usage;
    }
    const int client = c.args.first().toInt(&ok);
    if (!ok || client <= 0) {
        c.err << QStringLiteral("номер клиента должен быть целым положительным числом: ") << c.args.first() << "\n"
              << LumpUsage;
        return Cli::Usage;
    }
    // The amount is parsed before the session is opened.
    const Money amount = LumpSum::parseAmount(c.args.at(1));
    auto s = Cli::openSession(c, path);
    // A fresh PaymentSeries for this one run; only the returned result is used afterwards.
    PaymentSeries series;
    const LumpSum::Result r = LumpSum::run(*s, series, client, amount, nullptr, Debts::penaltyShown(*s));
    if (c.json) {
        QJsonArray rows;
        // Each payment carries its stored key, its period, and its base, extra and penalty parts.
        for (const LumpSum::Payment& p : r.payments)
            rows.append(QJsonObject{{QStringLiteral("key"), p.key},
                                    {QStringLiteral("year"), p.period.year},
                                    {QStringLiteral("month"), Months::name(p.period.month)},
                                    {QStringLiteral("base"), p.amounts.base.toDisplay()},
                                    {QStringLiteral("extra"), p.amounts.extra.toDisplay()},
                                    {QStringLiteral("penalty"), p.amounts.penalty.toDisplay()}});
        // JSON also reports the entered and handed-over sums and the message.
        c.out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("payments"), rows},
                                                             {QStringLiteral("entered"), r.entered.toDisplay()},
                                                             {QStringLiteral("handedOver"), r.handedOver.toDisplay()},
                                                             {QStringLiteral("message"), r.message}})
                                       .toJson(QJsonDocument::Indented));
    } else {
        for (const LumpSum::Payment& p : r.payments)
            c.out << p.key << '\t' << p.period.year << '\t' << Months::name(p.period.month) << '\t'
                  << p.amounts.base.toDisplay() << '\t' << p.amounts.extra.toDisplay() << '\t'
                  << p.amounts.penalty.toDisplay() << '\n';
        // In text mode the message goes to stderr, so stdout holds only the payment lines.
        c.err << r.message << '\n';
    }
    // The exit code is Cli::Done whenever LumpSum::run returns.
    return Cli::Done;
}

const Cli::Registration lumpReg(QStringLiteral("lump"), &lump,
                                "lump CLIENT AMOUNT [--json] [--db PATH]\n"
                                "                               spread a sum the client paid over his oldest debts "
                                "and the months ahead;\n"
                                "                               prints the payments made: key, year, month, base, "
                                "additional, penalty");

const Cli::Registration reg(QStringLiteral("debts"), &debts,
                            "debts CLIENT [--json] [--db PATH]\n"
                            "                               the months a client owes (below 0) or overpaid, "
                            "oldest first:\n"
                            "                               year, month, base, additional, penalty, purpose");

} // namespace
