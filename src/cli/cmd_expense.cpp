// expense: the expense orders of the cash desk, as the window "Расходные ордера" keeps them.
#include "cli/cli.h"

#include "common/errors.h"
#include "connection/periods.h"
#include "documents/expenses.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

int usage(CliContext& c)
{
    // The options of add and edit are listed here; delete takes a key and needs confirmation, and
    // list takes none.
    c.err << "usage: tarvena-cli expense add [--number N] [--account TEXT] [--recipient TEXT] [--amount X] [--note TEXT] "
             "[--date D]\n"
             "       tarvena-cli expense edit KEY [--number N] [--account TEXT] [--recipient TEXT] [--amount X] "
             "[--note TEXT] [--date D]\n"
             "       tarvena-cli expense delete KEY       (with --yes)\n"
             "       tarvena-cli expense list [--json]\n"
             "  each with [--db PATH]; a new order proposes the number, account and recipient as the window does;\n"
             "  D is yyyy-mm-dd or dd.mm.yyyy, today when left out\n";
    return Cli::Usage;
}

int list(CliContext& c, DatabaseSession& s)
{
    // Orders are printed in the order Expenses::list returns them. JSON output is one indented
    // array of objects, and text output is one tab-separated line per order with the same fields
    // in the same order.
    const QList<ExpenseOrder> rows = Expenses::list(s.db());
    if (c.json) {
        QJsonArray a;
        for (const ExpenseOrder& o : rows)
            a.append(QJsonObject{{QStringLiteral("key"), o.key},
                                 {QStringLiteral("number"), o.number},
                                 {QStringLiteral("account"), o.account},
                                 {QStringLiteral("amount"), o.amount.toDisplay()},
                                 {QStringLiteral("recipient"), o.recipient},
                                 {QStringLiteral("date"), Periods::displayDate(o.date)},
                                 {QStringLiteral("user"), o.user},
                                 {QStringLiteral("changed"), o.changedAt},
                                 {QStringLiteral("note"), o.note}});
        c.out << QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    for (const ExpenseOrder& o : rows)
        c.out << o.key << '\t' << o.number << '\t' << o.account << '\t' << o.amount.toDisplay() << '\t' << o.recipient
              << '\t' << Periods::displayDate(o.date) << '\t' << o.user << '\t' << o.changedAt << '\t' << o.note << '\n';
    return Cli::Done;
}

int expense(CliContext& c)
{
    // Every option is taken out before the subcommand is read, so options may stand anywhere on
    // the line.
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const QString number = Cli::takeOption(c.args, QStringLiteral("--number"), &ok);
    const QString account = Cli::takeOption(c.args, QStringLiteral("--account"), &ok);
    const QString recipient = Cli::takeOption(c.args, QStringLiteral("--recipient"), &ok);
    const QString amount = Cli::takeOption(c.args, QStringLiteral("--amount"), &ok);
    const QString note = Cli::takeOption(c.args, QStringLiteral("--note"), &ok);
    const QString date = Cli::takeOption(c.args, QStringLiteral("--date"), &ok);
    // --json here can only switch JSON on; a JSON mode already set elsewhere is kept.
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || c.args.isEmpty())
        return usage(c);
    const QString sub = c.args.takeFirst();
    // edit both needs a key and takes fields, delete needs only a key, add takes only fields, and
    // list needs neither.
    const bool needsKey = sub == QLatin1String("edit") || sub == QLatin1String("delete");
    const bool takesFields = sub == QLatin1String("add") || sub == QLatin1String("edit");
    // Exactly one word, the key, must remain for edit and delete, and none for add and list. Any
    // other subcommand gives usage.
    if ((!needsKey && !takesFields && sub != QLatin1String("list")) || c.args.size() != (needsKey ? 1 : 0))
        return usage(c);
    const bool anyField = !number.isNull() || !account.isNull() || !recipient.isNull() || !amount.isNull()
                          || !note.isNull() || !date.isNull();
    // Field options given to delete or list are refused rather than ignored.
    if (anyField && !takesFields)
        return usage(c);
    qint64 key = 0;
    if (needsKey) {
        // The key must be a whole number. For example, "12a" fails and is reported with the text
        // as typed.
        key = c.args.first().toLongLong(&ok);
        if (!ok) {
            c.err << "неверный ключ расходного ордера: " << c.args.first() << "\n";
            return Cli::Usage;
        }
    }
    // day stays a null QDate without --date, so the draft keeps its proposed or stored date at
    // 342.
    QDate day;
    if (!date.isNull()) {
        // The date is checked before the database is opened. An unreadable date gives Refused, not
        // Usage.
        day = Periods::parseDate(date);
        if (!day.isValid()) {
            c.err << Expenses::badDateMessage() << " (" << date << ")\n";
            return Cli::Refused;
        }
    }

    auto s = Cli::openSession(c, path);
    if (sub == QLatin1String("list"))
        return list(c, *s);
    if (sub == QLatin1String("delete")) {
        // Removal receives the prompter, and a false result becomes Refused with nothing printed
        // here.
        if (!Expenses::remove(*s, c.prompter, key))
            return Cli::Refused;
        return Cli::Done;
    }

    // What the add/change window would show before the user types.
    ExpenseDraft draft;
    if (sub == QLatin1String("add")) {
        const ExpenseProposal p = Expenses::proposal(s->programFolder());
        // A new order starts from the proposed number, account and recipient, with empty amount
        // and note and the session clock's today as its date.
        draft = {p.number, p.account, p.recipient, {}, {}, s->clock().today()};
    } else {
        const std::optional<ExpenseOrder> o = Expenses::find(s->db(), key);
        // Editing a key that is not found throws a Refusal instead of building a draft.
        if (!o)
            throw Refusal(Expenses::goneMessage());
        // The stored order is turned into text: the number through QString::number and the amount
        // in display form, as the draft holds it.
        draft = {QString::number(o->number), o->account, o->recipient, o->amount.toDisplay(), o->note, o->date};
    }
    // Each option that was given overrides its draft field, while an absent option leaves the
    // proposed or stored value in place.
    if (!number.isNull())
        draft.number = number;
    if (!account.isNull())
        draft.account = account;
    if (!recipient.isNull())
        draft.recipient = recipient;
    if (!amount.isNull())
        draft.amount = amount;
    if (!note.isNull())
        draft.note = note;
    if (day.isValid())
        draft.date = day;
    if (sub == QLatin1String("add"))
        c.out << Expenses::add(*s, draft) << '\n';
    else
        Expenses::change(*s, key, draft);
    return Cli::Done;
}

const Cli::Registration reg(QStringLiteral("expense"), &expense,
                            "expense add|edit KEY|delete KEY|list   the expense orders of the cash desk");

} // namespace
