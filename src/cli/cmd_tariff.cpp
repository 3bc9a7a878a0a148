// tariff, fee: the tariff list and the fee of a tariff or of a client for a month. The subcommands
// run the same commands as the tariffs page, with the flags standing in for the input boxes.
#include "cli/cli.h"

#include "accounting/amounttext.h"
#include "accounting/clientfee.h"
#include "accounting/months.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Answers the input boxes from the flags, in the order the command asks; an answer left out
// keeps what the box proposes. The month chooser gets the period of --month/--year and, like
// the dialog, refuses a year outside the range it offers.
class FlagAnswers : public ScriptedPrompter {
public:
    // The given answer goes to ScriptedPrompter for yes/no questions: Yes only with --yes, else
    // No.
    explicit FlagAnswers(Answer answer) : ScriptedPrompter(answer) {}

    // Each text prompt is recorded as "prompt<TAB>proposed". Once answers runs out, the box is
    // cancelled. Otherwise the next answer is used, and an empty optional takes the proposed text.
    // Example: add with only --fee 150 gives answers {nullopt, "150", nullopt}, so the number box
    // returns its proposal, and given.first() holds that number.
    std::optional<QString> askText(const QString& prompt, const QString& proposed) override
    {
        textPrompts << prompt + u'\t' + proposed;
        if (answers.isEmpty())
            return std::nullopt;
        const std::optional<QString> a = answers.takeFirst();
        given << a.value_or(proposed);
        return given.last();
    }
    // Every call returns monthAnswer when set, else the proposed period. A year outside
    // minYear..maxYear records the dialog's error text and cancels the choice; for example, --year
    // 1990 against a range starting at 2000 yields nullopt.
    std::optional<Period> chooseMonth(const Period& proposed, int minYear, int maxYear) override
    {
        const Period p = monthAnswer.value_or(proposed);
        if (p.year < minYear || p.year > maxYear) {
            errors << QStringLiteral("Год должен быть от %1 до %2").arg(minYear).arg(maxYear);
            return std::nullopt;
        }
        return p;
    }

    // answers is consumed front to back by askText; given keeps each text actually returned, in
    // order.
    QList<std::optional<QString>> answers;
    QStringList given;
};

std::optional<QString> flag(const QString& value)
{
    // takeOption returns a null QString for an absent option, which becomes nullopt so the box
    // keeps its proposal; a value that was given is passed on as the answer.
    return value.isNull() ? std::nullopt : std::optional<QString>(value);
}

// What the command said goes to standard error; anything short of a stored change is a refusal.
int finish(CliContext& c, const FlagAnswers& p, Tariffs::Outcome outcome)
{
    // Errors come first, then informational messages, all on standard error so that standard
    // output carries only results.
    for (const QString& e : p.errors)
        c.err << e << "\n";
    for (const QString& m : p.informed)
        c.err << m << "\n";
    // On cancellation each question that was asked is echoed with a hint. When neither a question
    // nor an error explains the cancellation, "nothing stored" is said instead.
    if (outcome == Tariffs::Outcome::Cancelled) {
        for (const QString& q : p.asked)
            c.err << q << " (answer with --yes)\n";
        if (p.asked.isEmpty() && p.errors.isEmpty())
            c.err << "nothing stored\n";
    }
    // Only Outcome::Done maps to Cli::Done; every other outcome is Cli::Refused.
    return outcome == Tariffs::Outcome::Done ? Cli::Done : Cli::Refused;
}

int usage(CliContext& c)
{
    c.err << "usage: tarvena-cli tariff add [--num N] --fee X [--name TEXT]\n"
             "       tarvena-cli tariff edit N [--fee X] [--name TEXT]\n"
             "       tarvena-cli tariff delete N          (with --yes)\n"
             "       tarvena-cli tariff raise N --month NAME --year Y --fee X\n"
             "       tarvena-cli tariff unraise N         (with --yes)\n"
             "       tarvena-cli tariff import-old\n"
             "       tarvena-cli tariff list [--json]\n"
             "  each with [--db PATH]\n";
    return Cli::Usage;
}

// An absent amount prints as an empty field, so the tab-separated columns keep their positions.
QString optional(const std::optional<Money>& m) { return m ? m->toDisplay() : QString(); }

int list(CliContext& c, DatabaseSession& s)
{
    const QList<TariffRow> rows = Tariffs::list(s.db());
    if (c.json) {
        QJsonArray a;
        // A riseYear of 0 means no raise is set and becomes JSON null, as does a missing
        // feeAfterRise; the text form below turns both into empty fields.
        for (const TariffRow& r : rows)
            a.append(QJsonObject{{QStringLiteral("num"), r.number},
                                 {QStringLiteral("fee"), r.fee.toDisplay()},
                                 {QStringLiteral("name"), r.name},
                                 {QStringLiteral("riseMonth"), r.riseMonth},
                                 {QStringLiteral("riseYear"), r.riseYear == 0 ? QJsonValue() : QJsonValue(r.riseYear)},
                                 {QStringLiteral("feeAfterRise"), r.feeAfterRise ? QJsonValue(r.feeAfterRise->toDisplay()) : QJsonValue()}});
        c.out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    // Six tab-separated columns per tariff: number, fee, name, rise month, rise year, fee after
    // rise.
    for (const TariffRow& r : rows)
        c.out << r.number << '\t' << r.fee.toDisplay() << '\t' << r.name << '\t' << r.riseMonth << '\t'
              << (r.riseYear == 0 ? QString() : QString::number(r.riseYear)) << '\t' << optional(r.feeAfterRise) << '\n';
    return Cli::Done;
}

// A month given by its Russian name; 0 after the message when it is none.
int monthOf(CliContext& c, const QString& name)
{
    // Months::number gives 0 for a name it does not know; callers treat 0 as an error once the
    // message has been printed here.
    const int month = Months::number(name);
    if (month == 0)
        c.err << Months::nonstandardMessage(name) << "\n";
    return month;
}

int tariff(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // Every option is taken out of args wherever it stands. An option given without a value sets
    // ok to false, which the check below turns into usage.
    const QString num = Cli::takeOption(c.args, QStringLiteral("--num"), &ok);
    const QString fee = Cli::takeOption(c.args, QStringLiteral("--fee"), &ok);
    const QString name = Cli::takeOption(c.args, QStringLiteral("--name"), &ok);
    const QString monthName = Cli::takeOption(c.args, QStringLiteral("--month"), &ok);
    const QString yearText = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // What remains is the subcommand and, for edit, delete, raise and unraise, exactly one tariff
    // number; "tariff edit 3 --fee 200" leaves ["edit", "3"].
    if (!ok || c.args.isEmpty())
        return usage(c);
    const QString sub = c.args.takeFirst();
    const bool needsNumber = sub == QLatin1String("edit") || sub == QLatin1String("delete") || sub == QLatin1String("raise")
                             || sub == QLatin1String("unraise");
    const bool known = needsNumber || sub == QLatin1String("add") || sub == QLatin1String("list")
                       || sub == QLatin1String("import-old");
    if (!known || c.args.size() != (needsNumber ? 1 : 0))
        return usage(c);
    // Each subcommand takes only its own flags.
    const bool takesFee = sub == QLatin1String("add") || sub == QLatin1String("edit") || sub == QLatin1String("raise");
    const bool takesName = sub == QLatin1String("add") || sub == QLatin1String("edit");
    // A flag given to a subcommand that does not take it is a usage error: --num only with add,
    // --month and --year only with raise.
    if ((!fee.isNull() && !takesFee) || (!name.isNull() && !takesName) || (!num.isNull() && sub != QLatin1String("add"))
        || ((!monthName.isNull() || !yearText.isNull()) && sub != QLatin1String("raise")))
        return usage(c);
    // Required flags: add needs --fee, edit needs at least one of --fee and --name, and raise
    // needs all three of --fee, --month and --year.
    if ((sub == QLatin1String("add") && fee.isNull()) || (sub == QLatin1String("edit") && fee.isNull() && name.isNull())
        || (sub == QLatin1String("raise") && (fee.isNull() || monthName.isNull() || yearText.isNull())))
        return usage(c);

    int number = 0;
    if (needsNumber) {
        // A tariff number that is not an integer is refused with the program's own message, not
        // treated as a usage error.
        number = c.args.first().toInt(&ok);
        if (!ok) {
            c.err << "Вы неправильно ввели номер тарифа!\n";
            return Cli::Refused;
        }
    }
    Period period;
    // Month and year are checked before the database is opened, so a bad name or year fails
    // without a session.
    if (sub == QLatin1String("raise")) {
        period.month = monthOf(c, monthName);
        period.year = yearText.toInt(&ok);
        if (period.month == 0 || !ok)
            return usage(c);
    }

    auto s = Cli::openSession(c, path);
    // list needs no prompter and returns before one is made.
    if (sub == QLatin1String("list"))
        return list(c, *s);

    // The command's yes/no questions get Yes only with --yes; a No usually ends in Cancelled,
    // which finish explains.
    FlagAnswers p(c.yes ? Prompter::Answer::Yes : Prompter::Answer::No);
    Tariffs::Outcome outcome = Tariffs::Outcome::Cancelled;
    if (sub == QLatin1String("add")) {
        // The order must match the order in which Tariffs::add asks its boxes: number, fee, name.
        // On Done, given.first() is the number actually used, whether typed or proposed.
        p.answers = {flag(num), flag(fee), flag(name)};
        outcome = Tariffs::add(*s, p);
        if (outcome == Tariffs::Outcome::Done)
            c.out << p.given.first() << '\n';
    } else if (sub == QLatin1String("edit")) {
        // edit asks for the fee first, then the name.
        p.answers = {flag(fee), flag(name)};
        outcome = Tariffs::change(*s, p, number);
    } else if (sub == QLatin1String("delete")) {
        outcome = Tariffs::remove(*s, p, number);
    } else if (sub == QLatin1String("raise")) {
        // raise takes its period from --month and --year and answers its single text box from
        // --fee.
        p.monthAnswer = period;
        p.answers = {flag(fee)};
        outcome = Tariffs::raise(*s, p, number);
    } else if (sub == QLatin1String("unraise")) {
        outcome = Tariffs::removeRaise(*s, p, number);
    } else {
        // Only import-old can reach here after the checks above.
        outcome = Tariffs::importOld(*s, p);
    }
    return finish(c, p, outcome);
}

int feeUsage(CliContext& c)
{
    c.err << "usage: tarvena-cli fee --tariff N|--client N --month NAME --year Y [--db PATH]\n";
    return Cli::Usage;
}

// The fee of a tariff, or of a client (his tariff counted by his days, as the program folder's
// settings say), for a month.
int fee(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString tariffText = Cli::takeOption(c.args, QStringLiteral("--tariff"), &ok);
    const QString clientText = Cli::takeOption(c.args, QStringLiteral("--client"), &ok);
    const QString monthName = Cli::takeOption(c.args, QStringLiteral("--month"), &ok);
    const QString yearText = Cli::takeOption(c.args, QStringLiteral("--year"), &ok);
    // Exactly one of --tariff and --client is required; equal null states mean both or neither
    // were given.
    if (!ok || !c.args.isEmpty() || tariffText.isNull() == clientText.isNull() || monthName.isNull() || yearText.isNull())
        return feeUsage(c);
    bool numberOk = false;
    bool yearOk = false;
    // The number is read from whichever of the two options was given.
    const int number = (tariffText.isNull() ? clientText : tariffText).toInt(&numberOk);
    const int year = yearText.toInt(&yearOk);
    const int month = monthOf(c, monthName);
    if (!numberOk || !yearOk || month == 0)
        return feeUsage(c);
    auto s = Cli::openSession(c, path);
    const Period period{year, month};
    // A tariff's fee is printed with toDisplay. A client's fee goes through AmountText::curtost,
    // and a result that is not a fee becomes a refusal carrying its message.
    if (!tariffText.isNull()) {
        c.out << Tariffs::fee(s->db(), number, period).toDisplay() << '\n';
        return Cli::Done;
    }
    const ClientFee::Result r = ClientFee::forClient(*s, number, period);
    if (!r.isFee())
        throw Refusal(r.message());
    c.out << AmountText::curtost(r.fee) << '\n';
    return Cli::Done;
}

const Cli::Registration regTariff(QStringLiteral("tariff"), &tariff,
                                  "tariff add|edit|delete|raise|unraise|import-old|list   the tariff list (tariff with no arguments for details)");
const Cli::Registration regFee(QStringLiteral("fee"), &fee,
                               "fee --tariff N|--client N --month NAME --year Y   the fee of a tariff or of a client for a month");

} // namespace
