// mass: rewriting a column of many clients, and disconnecting or reconnecting many clients.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/progress.h"
#include "connection/masschanges.h"
#include "connection/masslog.h"
#include "connection/massconnection.h"
#include "connection/periods.h"
#include "exchange/sheetwriter.h"
#include "store/databasesession.h"

namespace {

// The usage texts are printed whole on a usage error.
const char* const DateUsage = "usage: tarvena-cli mass date --from D --to D --set D [--db PATH]\n"
                              "  clients connected after --from and before --to (both days left out) get --set\n";
const char* const RenameUsage = "usage: tarvena-cli mass street|branch|block|tariff OLD NEW [--db PATH]\n"
                                "  every client whose street (branch, block, payment variant) is OLD gets NEW\n";
const char* const RunUsage =
    "usage: tarvena-cli [--yes|--no] [--undo] mass disconnect --below X | --clients N,... [--dv-crypt] [--date D]\n"
    "                   [--log FILE] [--progress] [--db PATH]\n"
    "       tarvena-cli [--yes|--no] [--undo] mass connect --above X | --clients N,... [--dv-crypt] [--date D]\n"
    "                   [--log FILE] [--db PATH]\n"
    "  the clients of the list below (above) the balance X, or the clients named, disconnected (reconnected)\n"
    "  on D (today by default); prints one line per client: number, name, done or skipped and why;\n"
    "  --log writes the list as a spreadsheet (.xlsx or .csv); --progress reports on standard error\n";

// An absent or empty option gives an invalid QDate, which callers treat as not given. A malformed
// date throws a Refusal, not a usage error.
QDate takeDate(CliContext& c, const QString& name, bool* ok)
{
    const QString text = Cli::takeOption(c.args, name, ok);
    if (text.isEmpty())
        return {};
    const QDate day = Periods::parseDate(text);
    if (!day.isValid())
        throw Refusal(QStringLiteral("Дата ") + text + QStringLiteral(" неверна: нужна дата вида 15.05.2026."));
    return day;
}

int dateChange(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QDate from = takeDate(c, QStringLiteral("--from"), &ok);
    const QDate to = takeDate(c, QStringLiteral("--to"), &ok);
    const QDate set = takeDate(c, QStringLiteral("--set"), &ok);
    // All three dates are required; an invalid date here can only mean the option was left out.
    if (!ok || !c.args.isEmpty() || !from.isValid() || !to.isValid() || !set.isValid()) {
        c.err << DateUsage;
        return Cli::Usage;
    }
    auto session = Cli::openSession(c, path);
    // Returns how many clients were changed, and that count is printed.
    const int changed = MassChanges::setConnectionDate(*session, Progress::none(), from, to, set);
    c.out << "changed\t" << changed << "\n";
    return Cli::Done;
}

using Rename = int (*)(DatabaseSession&, Progress&, const QString&, const QString&);

// Shared body of the four rename commands. The two positional arguments go to the change function
// in order: old value, then new.
int rename(CliContext& c, Rename change)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || c.args.size() != 2) {
        c.err << RenameUsage;
        return Cli::Usage;
    }
    auto session = Cli::openSession(c, path);
    const int changed = change(*session, Progress::none(), c.args.at(0), c.args.at(1));
    c.out << "changed\t" << changed << "\n";
    return Cli::Done;
}

int street(CliContext& c) { return rename(c, &MassChanges::renameStreet); }
int branch(CliContext& c) { return rename(c, &MassChanges::renameBranch); }
int block(CliContext& c) { return rename(c, &MassChanges::renameBlock); }
int tariff(CliContext& c) { return rename(c, &MassChanges::replaceTariff); }

// Splits on commas and trims each part, so "3, 7,12" gives {3, 7, 12}. Any part that is not a
// positive integer throws, including the empty part of "3,,7" or a trailing comma. Duplicates and
// order are kept.
std::vector<int> clientNumbers(const QString& text)
{
    std::vector<int> numbers;
    for (const QString& part : text.split(u',')) {
        bool ok = false;
        const int n = part.trimmed().toInt(&ok);
        if (!ok || n <= 0)
            throw Refusal(QStringLiteral("Номер клиента должен быть целым числом больше нуля: \"") + part + u'"');
        numbers.push_back(n);
    }
    return numbers;
}

int bulk(CliContext& c, MassConnection::Action action)
{
    const bool disconnect = action == MassConnection::Action::Disconnect;
    const QString thresholdName = disconnect ? QStringLiteral("--below") : QStringLiteral("--above");
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // Presence is recorded before the option is taken, because the value alone is not used to
    // decide the mode. The check below then requires exactly one of the threshold and --clients.
    const bool thresholdGiven = c.args.contains(thresholdName);
    const QString threshold = Cli::takeOption(c.args, thresholdName, &ok);
    const bool clientsGiven = c.args.contains(QStringLiteral("--clients"));
    const QString clients = Cli::takeOption(c.args, QStringLiteral("--clients"), &ok);
    const bool dvCrypt = Cli::takeFlag(c.args, QStringLiteral("--dv-crypt"));
    const QDate day = takeDate(c, QStringLiteral("--date"), &ok);
    const QString log = Cli::takeOption(c.args, QStringLiteral("--log"), &ok);
    const bool showProgress = Cli::takeFlag(c.args, QStringLiteral("--progress"));
    if (!ok || !c.args.isEmpty() || thresholdGiven == clientsGiven) {
        c.err << RunUsage;
        return Cli::Usage;
    }
    // The log format is checked before the session opens, so a wrong extension fails before
    // anything is changed.
    if (!log.isEmpty() && !SheetWriter::formatOf(log))
        throw Refusal(QStringLiteral("Журнал записывается в файл .xlsx или .csv: ") + log);

    MassConnection::Request request;
    request.action = action;
    request.dvCryptOnly = dvCrypt;
    if (thresholdGiven) {
        request.scope = MassConnection::Scope::Threshold;
        request.threshold = MassConnection::parseThreshold(threshold);
    } else {
        request.scope = MassConnection::Scope::Selected;
        // A malformed --clients list throws here, still before the session is opened.
        request.clients = clientNumbers(clients);
    }
    auto session = Cli::openSession(c, path);
    // Without --date, the day comes from the session clock.
    request.day = day.isValid() ? day : session->clock().today();
    // prepare may ask through c.prompter. False means nothing was changed, and the command ends
    // with Refused.
    if (!MassConnection::prepare(*session, c.prompter, Progress::none(), request)) {
        c.err << "Ничего не изменено.\n";
        return Cli::Refused;
    }
    // "Обработано … % записей." on standard error, a line each time it changes.
    struct ErrProgress : Progress {
        explicit ErrProgress(QTextStream& err) : m_err(err) {}
        void setText(const QString& text) override { m_err << text << Qt::endl; }
        void setPosition(int) override {}
        void setBarVisible(bool) override {}
        void setCancelVisible(bool) override {}
        bool cancelRequested() const override { return false; }
        QTextStream& m_err;
    } errProgress(c.err);
    // The error-stream progress is used only with --progress. Otherwise progress is discarded.
    const MassConnection::Report report =
        MassConnection::run(*session, request, showProgress ? static_cast<Progress&>(errProgress) : Progress::none());
    for (const MassConnection::Row& r : report.rows) {
        const MassClient& m = r.client;
        // trimmed removes the spaces left by empty name parts at the ends. An empty middle part
        // still leaves a double space inside.
        c.out << m.number << '\t' << QString(m.surname + u' ' + m.firstName + u' ' + m.patronymic).trimmed() << '\t'
              << (r.done ? "done" : "skipped") << '\t' << r.reason << "\n";
    }
    // The log is written after all result lines are printed, with the program folder passed along.
    if (!log.isEmpty())
        MassLog::write(log, c.programFolder, request, report);
    return Cli::Done;
}

int disconnectMany(CliContext& c) { return bulk(c, MassConnection::Action::Disconnect); }
int connectMany(CliContext& c) { return bulk(c, MassConnection::Action::Connect); }

const Cli::Registration regDate(QStringLiteral("mass date"), &dateChange,
                                "mass date --from D --to D --set D   the connection date of the clients connected in between");
const Cli::Registration regStreet(QStringLiteral("mass street"), &street, "mass street OLD NEW          rename a street of many clients");
const Cli::Registration regBranch(QStringLiteral("mass branch"), &branch, "mass branch OLD NEW          rename a branch of many clients");
const Cli::Registration regBlock(QStringLiteral("mass block"), &block, "mass block OLD NEW           rename a block of many clients");
const Cli::Registration regTariff(QStringLiteral("mass tariff"), &tariff,
                                  "mass tariff OLD NEW          move the clients of one payment variant to another");
const Cli::Registration regDisconnect(QStringLiteral("mass disconnect"), &disconnectMany,
                                      "mass disconnect --below X | --clients N,... [--dv-crypt] [--date D] [--log FILE]");
const Cli::Registration regConnect(QStringLiteral("mass connect"), &connectMany,
                                   "mass connect --above X | --clients N,... [--dv-crypt] [--date D] [--log FILE]");

} // namespace
