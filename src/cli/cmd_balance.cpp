// balance: recomputes the stored balance of one client or of all clients.
#include "cli/cli.h"

#include "accounting/balances.h"
#include "common/progress.h"
#include "store/database.h"
#include "store/databasesession.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const BalanceUsage =
    "usage: tarvena-cli balance --client N [--db PATH]\n"
    "       tarvena-cli balance --all [--without-last-month | --without-last-month-payments]\n"
    "                               [--db PATH]\n"
    "  --without-last-month           leave out the charges of the current month\n"
    "  --without-last-month-payments  leave out its charges and its payments\n";

// Reads every option first, rejects bad combinations with the usage text and Cli::Usage, then
// either recomputes one client or runs the whole-database recomputation; an unknown client gives
// Cli::Refused.
int balance(CliContext& c) {
    bool ok = true;
    // The path and option readers all write into the one ok flag, so a failure in any of them is
    // caught by the single check below.
    const QString path = Cli::databasePath(c, &ok);
    const QString clientText = Cli::takeOption(c.args, QStringLiteral("--client"), &ok);
    const bool all = Cli::takeFlag(c.args, QStringLiteral("--all"));
    const bool withoutCharges = Cli::takeFlag(c.args, QStringLiteral("--without-last-month"));
    const bool withoutBoth = Cli::takeFlag(c.args, QStringLiteral("--without-last-month-payments"));
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    bool numberOk = false;
    // For an empty --client, toInt gives numberOk false, but numberOk is only looked at when
    // oneClient is true.
    const int number = clientText.toInt(&numberOk);
    const bool oneClient = !clientText.isEmpty();
    // Rejected when arguments are left over, when --client and --all are both given or neither is,
    // when --client is not a number or comes with a month flag, or when both month flags are
    // given; for example --client 7 --without-last-month fails because a month flag comes with
    // --client.
    if (!ok || !c.args.isEmpty() || oneClient == all ||
        (oneClient && (!numberOk || withoutCharges || withoutBoth)) ||
        (withoutCharges && withoutBoth)) {
        c.err << BalanceUsage;
        return Cli::Usage;
    }

    auto session = Cli::openSession(c, path);
    if (oneClient) {
        // An invalid scalar means no row of VevoR has this number, so the client is refused before
        // Balances::client runs.
        if (!session->db()
                 .scalar(QStringLiteral("SELECT 1 FROM VevoR WHERE Numba = ?"), {number})
                 .isValid()) {
            c.err << "Клиент с номером " << number << " не найден\n";
            return Cli::Refused;
        }
        const Money m = Balances::client(*session, number);
        if (c.json)
            c.out << QJsonDocument(QJsonObject{{QStringLiteral("client"), number},
                                               {QStringLiteral("balance"), m.toDisplay()}})
                         .toJson(QJsonDocument::Compact)
                  << "\n";
        else
            c.out << number << '\t' << m.toDisplay() << '\n';
        return Cli::Done;
    }

    // --without-last-month-payments selects WithoutLastMonth and --without-last-month selects
    // WithoutLastMonthCharges, matching the usage text; with neither flag the True variant is
    // used.
    const Balances::Variant variant = withoutBoth      ? Balances::Variant::WithoutLastMonth
                                      : withoutCharges ? Balances::Variant::WithoutLastMonthCharges
                                                       : Balances::Variant::True;
    const QString state = Balances::all(*session, variant, Progress::none());
    const int clients = session->clientCount();
    if (c.json)
        c.out << QJsonDocument(QJsonObject{{QStringLiteral("clients"), clients},
                                           {QStringLiteral("state"), state}})
                     .toJson(QJsonDocument::Compact)
              << "\n";
    else
        c.out << clients << '\t' << state << '\n';
    return Cli::Done;
}

const Cli::Registration reg(
    QStringLiteral("balance"), &balance,
    "balance --client N | --all [--without-last-month | --without-last-month-payments] [--db "
    "PATH]\n"
    "                               recompute the stored balance of a client or of all clients");

} // namespace
