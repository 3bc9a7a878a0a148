// carry-forward: base overpayments of a month carried into the next one.
#include "cli/cli.h"

#include "accounting/carryforward.h"
#include "accounting/months.h"
#include "common/progress.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const CarryUsage = "usage: tarvena-cli carry-forward --month NAME --year Y [--json] [--db PATH]\n";

// Checks --month and --year, gathers every client number and hands them with the period to
// CarryForward::run, then prints its counts; any refusal from the run makes the exit code
// Cli::Refused.
int carryForward(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString monthText = Cli::takeOption(c.args, QStringLiteral("--month"), &ok);
    const QString yearText = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || !c.args.isEmpty() || monthText.isEmpty() || yearText.isEmpty()) {
        c.err << CarryUsage;
        return Cli::Usage;
    }
    // A month name is looked up first; when Months::number gives 0 a plain number from 1 to 12 is
    // accepted instead, so "3" becomes 3 while "13" stays 0 and is rejected below.
    int month = Months::number(monthText);
    if (month == 0) {
        const int n = monthText.toInt(&ok);
        month = ok && n >= 1 && n <= 12 ? n : 0;
    }
    // toInt overwrites ok, so a failed numeric month above does not carry into the year check; any
    // integer year passes here.
    const int year = yearText.toInt(&ok);
    if (month == 0 || !ok) {
        c.err << QStringLiteral("неверный месяц или год: ") << monthText << ' ' << yearText << '\n' << CarryUsage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The list is filled in ascending client number order, and the braces end the Statement before
    // CarryForward::run works on the same session.
    QList<int> clients;
    {
        Statement q(s->db(), QStringLiteral("SELECT Numba FROM VevoR ORDER BY Numba"));
        while (q.next())
            clients << q.toInt(0);
    }
    const CarryForward::Result r = CarryForward::run(*s, Progress::none(), clients, Period{year, month});
    // Refusals go to stderr in both output modes; the JSON form lists them again under refused.
    for (const QString& refused : r.refused)
        c.err << refused << '\n';
    if (c.json) {
        c.out << QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("clients"), r.clients},
                                                             {QStringLiteral("clientsChanged"), r.clientsChanged},
                                                             {QStringLiteral("cut"), r.cut},
                                                             {QStringLiteral("moved"), r.moved},
                                                             {QStringLiteral("entered"), r.entered},
                                                             {QStringLiteral("carried"), r.carried.toDisplay()},
                                                             {QStringLiteral("refused"), QJsonArray::fromStringList(r.refused)}})
                                       .toJson(QJsonDocument::Indented));
    } else {
        // The text form gives one tab-separated name and value per line.
        c.out << "clients\t" << r.clients << '\n'
              << "changed\t" << r.clientsChanged << '\n'
              << "cut\t" << r.cut << '\n'
              << "moved\t" << r.moved << '\n'
              << "entered\t" << r.entered << '\n'
              << "carried\t" << r.carried.toDisplay() << '\n';
    }
    // The counts are printed even when the exit code is Cli::Refused.
    return r.refused.isEmpty() ? Cli::Done : Cli::Refused;
}

const Cli::Registration reg(QStringLiteral("carry-forward"), &carryForward,
                            "carry-forward --month NAME --year Y [--json] [--db PATH]\n"
                            "                               carry base overpayments of the month into the next "
                            "month");

} // namespace
