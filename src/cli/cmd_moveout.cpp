// move-out: moves a year or a half year of old records into a copy of their own.
#include "cli/cli.h"

#include "common/progress.h"
#include "maintenance/moveout.h"
#include "store/databasesession.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const char* const MoveOutUsage =
    "usage: tarvena-cli move-out --year Y [--half 1|2] [--yes | --no] [--json] [--db PATH]\n"
    "  moves the payments, charges, payment documents, disconnection periods, expense orders and\n"
    "  repair requests of year Y (or of its first or second half) into the copy Y/VevoR.mdb\n"
    "  (1_Y, 2_Y) beside the database; each client's net of them stays as an opening balance\n";

int moveOut(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // Presence of --year is recorded before its value is taken. "--year" with an empty value
    // passes the usage check and reaches the empty-year refusal below.
    const bool yearGiven = c.args.contains(QStringLiteral("--year"));
    const QString year = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    const QString half = Cli::takeOption(c.args, QStringLiteral("--half"), &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // --half is optional but may only be "1" or "2". No other argument may remain.
    if (!ok || !yearGiven || !c.args.isEmpty() || (!half.isEmpty() && half != u"1" && half != u"2")) {
        c.err << MoveOutUsage;
        return Cli::Usage;
    }
    // No --half means the whole year; "1" and "2" pick the first or second half.
    const MoveOut::Span span = half.isEmpty() ? MoveOut::Span::Year
                               : half == u"1" ? MoveOut::Span::FirstHalf
                                              : MoveOut::Span::SecondHalf;
    // An empty year would end the command without a word, as an empty input box does.
    if (year.trimmed().isEmpty()) {
        c.err << MoveOut::badYearMessage() << "\n";
        return Cli::Refused;
    }
    auto session = Cli::openSession(c, path);
    // run may ask through c.prompter. A report with moved false means nothing was moved, and the
    // command is refused.
    const MoveOut::Report report = MoveOut::run(*session, span, year, c.prompter, Progress::none());
    if (!report.moved) {
        c.err << "Ничего не перенесено.\n";
        return Cli::Refused;
    }
    if (c.json) {
        QJsonArray tables;
        for (const MoveOut::TableRows& t : report.tables)
            tables.append(QJsonObject{{QStringLiteral("table"), t.table}, {QStringLiteral("rows"), t.rows}});
        // JSON is one compact line: the copy path with native separators, rows per table,
        // opening-balance rows, and whether the move was resumed. The text form leaves out
        // "resumed".
        c.out << QJsonDocument(QJsonObject{{QStringLiteral("copy"), QDir::toNativeSeparators(report.copyPath)},
                                           {QStringLiteral("tables"), tables},
                                           {QStringLiteral("openingRows"), report.openingRows},
                                           {QStringLiteral("resumed"), report.resumed}})
                     .toJson(QJsonDocument::Compact)
              << "\n";
    } else {
        c.out << "copy\t" << QDir::toNativeSeparators(report.copyPath) << "\n";
        for (const MoveOut::TableRows& t : report.tables)
            c.out << t.table << '\t' << t.rows << "\n";
        c.out << "opening balances\t" << report.openingRows << "\n";
    }
    return Cli::Done;
}

const Cli::Registration reg(QStringLiteral("move-out"), &moveOut,
                            "move-out --year Y [--half 1|2] [--yes | --no] [--json] [--db PATH]\n"
                            "                               move a year's (half year's) records into Y/VevoR.mdb");

} // namespace
