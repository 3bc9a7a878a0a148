// client: the client card from a script. add and edit run the checks and questions of the card
// (--yes answers them), delete asks first, show prints one client, list the client list through
// the filter of the main window.
#include "cli/cli.h"

#include "common/errors.h"
#include "common/prompter.h"
#include "register/clientfilter.h"
#include "register/clientlistmodel.h"
#include "register/clients.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

int usage(CliContext& c)
{
    c.err << "usage: tarvena-cli client add --surname S [FIELDS]      prints the new client's number\n"
             "       tarvena-cli client edit N [FIELDS]               only the fields given change\n"
             "       tarvena-cli client delete N                      (with --yes)\n"
             "       tarvena-cli client show N [--json]\n"
             "       tarvena-cli client list [--surname S] [--street S] [--house H] [--block B] [--flat F]\n"
             "                               [--contract C] [--phone P] [--mobile M] [--tariff N] [--balance X]\n"
             "                               [--exact] [--sort street|name] [--json]\n"
             "  FIELDS: --surname --name --patronymic --branch --street --house --block --flat --contract\n"
             "          --phone --mobile --tariff --card --notes (text), --connected --contract-date\n"
             "          --contract-end (dd.mm.yyyy or yyyy-mm-dd), --field COLUMN=VALUE (a user-defined field,\n"
             "          repeatable)\n"
             "  each with [--db PATH]\n";
    return Cli::Usage;
}

// Takes "--name value" out of the arguments; an empty value is a value (it empties the field),
// absence is nullopt.
std::optional<QString> take(QStringList& args, const QString& name, bool* ok)
{
    const qsizetype i = args.indexOf(name);
    if (i < 0)
        return std::nullopt;
    if (i + 1 >= args.size()) {
        *ok = false;
        args.removeAt(i);
        return std::nullopt;
    }
    const QString value = args.at(i + 1);
    // Flag and value are removed together, leaving later arguments in place for the next take.
    args.remove(i, 2);
    return value;
}

// The card fields and their flags.
struct CardFlag {
    const char* flag;
    // Pointer to the QString member of ClientRecord that the flag writes.
    QString ClientRecord::*member;
};

// Each flag is looked up once, in this order, so a repeated card flag such as a second --surname
// stays in the arguments and is caught by the leftover checks.
const CardFlag cardFlags[] = {
    {"--surname", &ClientRecord::surname},      {"--name", &ClientRecord::firstName},
    {"--patronymic", &ClientRecord::patronymic}, {"--branch", &ClientRecord::town},
    {"--street", &ClientRecord::street},        {"--house", &ClientRecord::house},
    {"--block", &ClientRecord::block},          {"--flat", &ClientRecord::flat},
    {"--contract", &ClientRecord::contract},    {"--phone", &ClientRecord::phone},
    {"--mobile", &ClientRecord::mobile},        {"--tariff", &ClientRecord::variant},
    {"--card", &ClientRecord::card},            {"--notes", &ClientRecord::notes},
    {"--connected", &ClientRecord::connectedOn}, {"--contract-date", &ClientRecord::contractDate},
    {"--contract-end", &ClientRecord::contractEnd},
};

// The fields given by flags: only these change.
struct GivenFields {
    // Member pointer and value in table order, applied one after another.
    QList<QPair<QString ClientRecord::*, QString>> standard;
    // Keyed by column, so a column given twice by --field keeps the later value.
    QMap<QString, QString> custom;

    // Writes only what was given: the record's other standard fields and other custom columns keep
    // their values.
    void applyTo(ClientRecord& r) const
    {
        for (const auto& [member, value] : standard)
            r.*member = value;
        for (auto it = custom.cbegin(); it != custom.cend(); ++it)
            r.custom.insert(it.key(), it.value());
    }
};

// Takes the field flags out of the arguments. False on a malformed flag.
bool takeFields(QStringList& args, GivenFields& given)
{
    bool ok = true;
    for (const CardFlag& f : cardFlags)
        if (const std::optional<QString> v = take(args, QString::fromLatin1(f.flag), &ok))
            given.standard.append({f.member, *v});
    // --field may repeat; each call takes the next occurrence until none is left or one has no
    // value.
    while (const std::optional<QString> field = take(args, QStringLiteral("--field"), &ok)) {
        const qsizetype eq = field->indexOf(u'=');
        // The column must be non-empty: "=x" gives 0 and "abc" gives -1, both rejected; "a=b=c"
        // splits at the first sign into column a and value b=c.
        if (eq <= 0)
            return false;
        given.custom.insert(field->left(eq), field->mid(eq + 1));
    }
    return ok;
}

// What the command was told, then the outcome. Anything short of a stored change is a refusal.
int finish(CliContext& c, const ScriptedPrompter& p, bool done, const QString& refusal = {})
{
    for (const QString& e : p.errors)
        c.err << e << "\n";
    for (const QString& m : p.informed)
        c.err << m << "\n";
    if (!refusal.isEmpty()) {
        c.err << refusal << "\n";
        return Cli::Refused;
    }
    if (!done) {
        for (const QString& q : p.asked)
            c.err << q << " (answer with --yes)\n";
        c.err << "nothing stored\n";
    }
    return done ? Cli::Done : Cli::Refused;
}

// Requires exactly one remaining argument that is a positive integer; ok is false otherwise, and
// the callers then ignore the returned value.
int numberArgument(CliContext& c, bool* ok)
{
    if (c.args.size() != 1) {
        *ok = false;
        return 0;
    }
    const int n = c.args.first().toInt(ok);
    if (!*ok || n <= 0)
        *ok = false;
    return n;
}

using Pairs = QList<QPair<QString, QString>>;

// The name, address and telephone keys that show and list print alike; a client record and a row
// of the client list call these members the same.
template <typename Row>
Pairs nameAndAddress(const Row& r)
{
    return {
        {QStringLiteral("surname"), r.surname},
        {QStringLiteral("name"), r.firstName},
        {QStringLiteral("patronymic"), r.patronymic},
        {QStringLiteral("street"), r.street},
        {QStringLiteral("house"), r.house},
        {QStringLiteral("block"), r.block},
        {QStringLiteral("flat"), r.flat},
        {QStringLiteral("contract"), r.contract},
        {QStringLiteral("phone"), r.phone},
        {QStringLiteral("mobile"), r.mobile},
    };
}

void show(CliContext& c, const ClientRecord& r)
{
    Pairs pairs = nameAndAddress(r);
    // Prepending the number moves surname, name and patronymic to indices 1 to 3, which is why
    // branch is inserted at index 4 below.
    pairs.prepend({QStringLiteral("number"), QString::number(r.number)});
    pairs.insert(4, {QStringLiteral("branch"), r.town}); // after the patronymic
    pairs += Pairs{
        {QStringLiteral("tariff"), r.variant},
        {QStringLiteral("card"), r.card},
        {QStringLiteral("connected"), r.connectedOn},
        {QStringLiteral("contract-date"), r.contractDate},
        {QStringLiteral("contract-end"), r.contractEnd},
        {QStringLiteral("balance"), r.balance.toDisplay()},
        {QStringLiteral("connected-now"), r.connected ? QStringLiteral("yes") : QStringLiteral("no")},
        {QStringLiteral("full-name"), r.fullName()},
        {QStringLiteral("notes"), r.notes},
    };
    // The JSON object is built from the same pairs, all as strings, with the user-defined columns
    // nested under fields.
    if (c.json) {
        QJsonObject o;
        for (const auto& [key, value] : pairs)
            o.insert(key, value);
        // Overwrites the string number taken from the pairs with a JSON number.
        o.insert(QStringLiteral("number"), r.number);
        QJsonObject custom;
        for (auto it = r.custom.cbegin(); it != r.custom.cend(); ++it)
            custom.insert(it.key(), it.value());
        o.insert(QStringLiteral("fields"), custom);
        c.out << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Indented));
        return;
    }
    // One line per key: line breaks inside the notes would start false keys.
    const auto oneLine = [](QString v) { return v.replace(u'\r', QString()).replace(u'\n', QStringLiteral("\\n")); };
    for (const auto& [key, value] : pairs)
        c.out << key << ": " << oneLine(value) << '\n';
    // User-defined columns follow as "field COLUMN: value" lines, flattened the same way.
    for (auto it = r.custom.cbegin(); it != r.custom.cend(); ++it)
        c.out << "field " << it.key() << ": " << oneLine(it.value()) << '\n';
}

// Loads the filtered client list with the session clock's date and prints each row as a JSON
// object or as one tab-separated line; the exit code is always Cli::Done.
int list(CliContext& c, DatabaseSession& s, ClientFilter filter)
{
    ClientListModel model;
    model.load(s.db(), filter, s.clock().today());
    // Tabs and line breaks in a value become spaces, so one client stays one line with a fixed
    // column count.
    const auto cell = [](QString v) { return v.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' '); };
    QJsonArray a;
    for (const ClientRow& r : model.rows()) {
        // Numbers and empty values stay numbers and nulls in JSON; the text line leaves a null empty.
        QList<QPair<QString, QJsonValue>> fields{{QStringLiteral("number"), r.number}};
        for (const auto& [key, value] : nameAndAddress(r))
            fields.append({key, value});
        // A client without a tariff gets a JSON null, which the text line shows as an empty cell.
        fields.append({QStringLiteral("tariff"), r.variant ? QJsonValue(*r.variant) : QJsonValue()});
        // An empty balance is no debt: shown as 0,00, as the card shows it.
        fields.append({QStringLiteral("balance"), r.balance.toDisplay()});
        if (c.json) {
            QJsonObject o;
            for (const auto& [key, value] : fields)
                o.insert(key, value);
            a.append(o);
            continue;
        }
        QStringList shown;
        for (const auto& [key, value] : fields)
            shown << cell(value.isDouble() ? QString::number(value.toInteger()) : value.toString());
        c.out << shown.join(u'\t') << '\n';
    }
    if (c.json)
        c.out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
    return Cli::Done;
}

// --db and --json are taken before the subcommand, so they may stand anywhere; list is handled
// outside the try and without the prompter below.
int client(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || c.args.isEmpty())
        return usage(c);
    const QString sub = c.args.takeFirst();

    if (sub == QLatin1String("list")) {
        ClientFilter f;
        // The list flags map onto ClientFilter members; as with take elsewhere, each flag is read
        // once.
        const struct {
            const char* flag;
            QString ClientFilter::*member;
        } filters[] = {{"--surname", &ClientFilter::surname}, {"--street", &ClientFilter::street},
                       {"--house", &ClientFilter::house},     {"--block", &ClientFilter::block},
                       {"--flat", &ClientFilter::flat},       {"--contract", &ClientFilter::contract},
                       {"--phone", &ClientFilter::phone},     {"--mobile", &ClientFilter::mobile},
                       {"--tariff", &ClientFilter::variant},  {"--balance", &ClientFilter::balance}};
        for (const auto& fl : filters)
            if (const std::optional<QString> v = take(c.args, QString::fromLatin1(fl.flag), &ok))
                f.*fl.member = *v;
        f.exact = Cli::takeFlag(c.args, QStringLiteral("--exact"));
        // Only street and name are accepted; any other --sort value gives the usage text.
        if (const std::optional<QString> sort = take(c.args, QStringLiteral("--sort"), &ok)) {
            if (*sort == QLatin1String("street"))
                f.sortBy(ClientFilter::AddressOrder, false);
            else if (*sort == QLatin1String("name"))
                f.sortBy(ClientFilter::NameOrder, false);
            else
                return usage(c);
        }
        if (!ok || !c.args.isEmpty())
            return usage(c);
        // The balance filter is checked before the database is opened; a bad one exits with
        // Cli::Usage, not Cli::Refused.
        if (f.balanceIsInvalid()) {
            c.err << "Баланс должен быть суммой: " << f.balance << "\n";
            return Cli::Usage;
        }
        auto s = Cli::openSession(c, path);
        return list(c, *s, f);
    }

    // Under --yes every question is answered Yes, otherwise No; finish lists the questions asked
    // when nothing was stored.
    ScriptedPrompter p(c.yes ? Prompter::Answer::Yes : Prompter::Answer::No);
    // A TarvenaError from add, edit, delete or show becomes a printed refusal with Cli::Refused.
    try {
        if (sub == QLatin1String("add")) {
            GivenFields given;
            // Any argument left after the field flags, such as a stray word, means the usage text.
            if (!takeFields(c.args, given) || !c.args.isEmpty())
                return usage(c);
            auto s = Cli::openSession(c, path);
            // What the card proposes, under what the flags say.
            ClientRecord r = Clients::proposal(*s);
            given.applyTo(r);
            // The new number is printed only when the client was stored.
            const std::optional<int> number = Clients::add(*s, r, p);
            if (number)
                c.out << *number << '\n';
            return finish(c, p, number.has_value());
        }
        if (sub == QLatin1String("edit")) {
            GivenFields given;
            // Field flags are taken first, so only the client number should remain for
            // numberArgument; for example client edit 5 --street X leaves just 5.
            if (!takeFields(c.args, given))
                return usage(c);
            const int number = numberArgument(c, &ok);
            if (!ok)
                return usage(c);
            auto s = Cli::openSession(c, path);
            std::optional<ClientRecord> r = Clients::readIfPresent(s->db(), number);
            // An unknown number is a refusal, not a usage error.
            if (!r)
                return finish(c, p, false, Clients::noSuchClientMessage(number));
            given.applyTo(*r);
            return finish(c, p, Clients::change(*s, number, *r, p));
        }
        if (sub == QLatin1String("delete")) {
            const int number = numberArgument(c, &ok);
            if (!ok)
                return usage(c);
            auto s = Cli::openSession(c, path);
            // The client must exist before Clients::remove is called, so an unknown number is
            // refused without a question.
            if (!Clients::readIfPresent(s->db(), number))
                return finish(c, p, false, Clients::noSuchClientMessage(number));
            return finish(c, p, Clients::remove(*s, number, p));
        }
        if (sub == QLatin1String("show")) {
            const int number = numberArgument(c, &ok);
            if (!ok)
                return usage(c);
            auto s = Cli::openSession(c, path);
            const std::optional<ClientRecord> r = Clients::readIfPresent(s->db(), number);
            if (!r)
                return finish(c, p, false, Clients::noSuchClientMessage(number));
            // show prints directly and returns Cli::Done without going through finish.
            show(c, *r);
            return Cli::Done;
        }
    } catch (const TarvenaError& e) {
        return finish(c, p, false, e.message());
    }
    // Reached for an unknown subcommand.
    return usage(c);
}

const Cli::Registration reg(QStringLiteral("client"), &client,
                            "client add|edit|delete|show|list   client records (client with no arguments for details)");

} // namespace
