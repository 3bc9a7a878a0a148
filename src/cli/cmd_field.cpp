// field: the user-defined columns of the database (list, add, delete).
#include "cli/cli.h"

#include "common/prompter.h"
#include "queries/customfields.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// --yes is a global option, so it stands before the subcommand.
const char* const Usage = "usage: tarvena-cli field list [--db PATH]\n"
                          "       tarvena-cli field add TABLE NAME string|integer|money [--sum] "
                          "[--caption TEXT] [--db PATH]\n"
                          "       tarvena-cli [--yes] field delete TABLE NAME [--db PATH]\n";

int list(CliContext& c, const QString& path) {
    // list takes no further words.
    if (!c.args.isEmpty()) {
        c.err << Usage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    const QList<CustomField> fields = CustomFields::list(s->db());
    if (c.json) {
        QJsonArray rows;
        for (const CustomField& f : fields)
            rows.append(QJsonObject{{QStringLiteral("table"), f.table},
                                    {QStringLiteral("name"), f.name},
                                    {QStringLiteral("type"), f.typeName()},
                                    {QStringLiteral("sum"), f.sum},
                                    {QStringLiteral("caption"), f.caption}});
        c.out << QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    for (const CustomField& f : fields)
        c.out << f.table << "\t" << f.name << "\t" << f.typeName() << "\t" << (f.sum ? 1 : 0)
              << "\t" << f.caption << "\n";
    return Cli::Done;
}

int add(CliContext& c, const QString& path) {
    bool ok = true;
    CustomFields::NewField f;
    // The flags are taken out first, so exactly three words must remain: table, name and type.
    f.sum = Cli::takeFlag(c.args, QStringLiteral("--sum"));
    f.caption = Cli::takeOption(c.args, QStringLiteral("--caption"), &ok);
    if (!ok || c.args.size() != 3) {
        c.err << Usage;
        return Cli::Usage;
    }
    f.table = c.args.at(0);
    f.name = c.args.at(1);
    f.type = c.args.at(2);
    // The check runs only when --sum or --caption is given and the type name is one typeOf knows.
    // An unknown type goes on to CustomFields::add to be judged there. When maySum refuses the
    // table and type pair, the result is usage.
    if ((f.sum || !f.caption.isEmpty()) && CustomFields::typeOf(f.type) &&
        !CustomFields::maySum(f.table, *CustomFields::typeOf(f.type))) {
        c.err << "--sum and --caption are for money fields of Oplata and Nach only\n";
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The prompter is passed to add, and the printed line shows the field as added, with the type
    // name it reports.
    const CustomField added = CustomFields::add(*s, f, c.prompter);
    c.out << added.table << "\t" << added.name << "\t" << added.typeName() << "\n";
    return Cli::Done;
}

int remove(CliContext& c, const QString& path) {
    // delete takes exactly the table and the field name.
    if (c.args.size() != 2) {
        c.err << Usage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // A false result means nothing was removed, and the message points to --yes.
    if (!CustomFields::remove(*s, c.args.at(0), c.args.at(1), c.prompter)) {
        c.err << "nothing deleted (confirm with --yes)\n";
        return Cli::Refused;
    }
    return Cli::Done;
}

int field(CliContext& c) {
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (!ok || c.args.isEmpty()) {
        c.err << Usage;
        return Cli::Usage;
    }
    // The first word picks the action, and each action checks its own remaining words.
    const QString action = c.args.takeFirst();
    if (action == QLatin1String("list"))
        return list(c, path);
    if (action == QLatin1String("add"))
        return add(c, path);
    if (action == QLatin1String("delete"))
        return remove(c, path);
    c.err << Usage;
    return Cli::Usage;
}

const Cli::Registration reg(
    QStringLiteral("field"), &field,
    "field list|add TABLE NAME TYPE [--sum] [--caption TEXT]|delete TABLE NAME   custom fields");

} // namespace
