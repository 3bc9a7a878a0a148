// user: the users of a database, their passwords and rights. Administrator only.
#include "cli/cli.h"

#include "common/errors.h"
#include "safety/rights.h"
#include "safety/users.h"
#include "store/databasesession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
#include <iostream>
#include <optional>
#include <string>

namespace {

// The nine rights the command line lists and sets. Each is named "zu" plus its enum value, so
// names follow the values, not the positions here.
constexpr std::array<Right, 9> Listed{
    Right::EnterPayments, Right::EditOwnPayments, Right::EditOthersPayments,
    Right::EditCharges,   Right::EditClients,     Right::Statistics,
    Right::EditPeriods,   Right::EditRequests,    Right::EditExpenses};

const char* const UsageText =
    "usage: tarvena-cli [--user NAME] user list [--db PATH]\n"
    "       tarvena-cli [--user NAME] user add NAME [--rights zu1,zu5,...] [--db PATH]\n"
    "       tarvena-cli [--user NAME] user passwd NAME [--db PATH]\n"
    "       tarvena-cli [--user NAME] user rights NAME zu1,zu2,... [--db PATH]\n"
    "       tarvena-cli [--user NAME] user delete NAME [--db PATH]\n"
    "       tarvena-cli [--user NAME] user ask-password yes|no [--db PATH]\n"
    "The new password of add and passwd: the variable TARVENA_NEW_PASSWORD when set, else one line "
    "of\n"
    "standard input (after the line of the log-in password when TARVENA_PASSWORD is not set).\n"
    "Rights: zu1 zu2 zu3 zu4 zu5 zu6 zu8 zu9 zu10; an empty list clears them all.\n";

// "zu1,zu5" → those rights on, every other off; nullopt for anything else.
std::optional<UserRights> parseRights(const QString& text) {
    // The list starts from no rights, so every right not named ends up off; empty text or only
    // commas gives no rights. Each part is trimmed and lower-cased, so " ZU5" matches zu5. A part
    // matching no entry of Listed makes the whole result nullopt.
    UserRights rights = UserRights::none();
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString word = part.trimmed().toLower();
        bool known = false;
        for (Right r : Listed) {
            if (word == QStringLiteral("zu%1").arg(int(r))) {
                rights.set(r, true);
                known = true;
            }
        }
        if (!known)
            return std::nullopt;
    }
    return rights;
}

QString rightsText(const UserRights& rights) {
    // The rights that are on, in the order of Listed and joined by commas; empty when none is on.
    QStringList on;
    for (Right r : Listed)
        if (rights.has(r))
            on << QStringLiteral("zu%1").arg(int(r));
    return on.join(u',');
}

QString newPassword() {
    // The variable wins whenever it is set, even to an empty string. Otherwise one line of
    // standard input is read and a trailing carriage return dropped; after a log-in password read
    // from standard input, this is the next line.
    if (qEnvironmentVariableIsSet("TARVENA_NEW_PASSWORD"))
        return qEnvironmentVariable("TARVENA_NEW_PASSWORD");
    std::string line;
    std::getline(std::cin, line);
    QString text = QString::fromStdString(line);
    if (text.endsWith(u'\r'))
        text.chop(1);
    return text;
}

int usage(CliContext& c) {
    c.err << UsageText;
    return Cli::Usage;
}

int user(CliContext& c) {
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    // Presence is checked before takeOption removes the option, so --rights with an empty list,
    // which clears all rights, can be told apart from no --rights at all.
    const bool rightsGiven = c.args.contains(QStringLiteral("--rights"));
    const QString rightsOption = Cli::takeOption(c.args, QStringLiteral("--rights"), &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    if (!ok || c.args.isEmpty())
        return usage(c);
    const QString sub = c.args.takeFirst();
    // Number of arguments after the subcommand: list 0, rights 2 (name and list), add, passwd,
    // delete and ask-password 1; -1 marks an unknown subcommand.
    const qsizetype wanted = sub == QLatin1String("list")     ? 0
                             : sub == QLatin1String("rights") ? 2
                             : sub == QLatin1String("add") || sub == QLatin1String("passwd") ||
                                     sub == QLatin1String("delete") ||
                                     sub == QLatin1String("ask-password")
                                 ? 1
                                 : -1;
    if (wanted < 0 || c.args.size() != wanted || (rightsGiven && sub != QLatin1String("add")))
        return usage(c);

    std::optional<UserRights> rights;
    // rights takes its list from the second argument, and add takes it from --rights. Both are
    // parsed before the database is opened.
    if (rightsGiven || sub == QLatin1String("rights")) {
        rights = parseRights(sub == QLatin1String("rights") ? c.args.at(1) : rightsOption);
        if (!rights) {
            c.err << "unknown right in the list; ";
            return usage(c);
        }
    }
    // For ask-password the single argument is yes or no, not a user name.
    if (sub == QLatin1String("ask-password") && c.args.at(0) != QLatin1String("yes") &&
        c.args.at(0) != QLatin1String("no"))
        return usage(c);

    auto s = Cli::openSession(c, path);
    // Only a logged-in administrator, as Rights::isAdministrator judges, goes on; anyone else is
    // refused with the program's message.
    if (!Rights::isAdministrator(s->user()))
        throw Refusal(Rights::criticalMessage());

    if (sub == QLatin1String("list")) {
        const QList<Users::UserRow> rows = Users::list(*s);
        // In JSON, "password" is a boolean; the text form spells it out in words.
        if (c.json) {
            QJsonArray array;
            for (const Users::UserRow& r : rows)
                array.append(QJsonObject{{QStringLiteral("login"), r.login},
                                         {QStringLiteral("rights"), rightsText(r.rights)},
                                         {QStringLiteral("password"), r.hasPassword}});
            c.out << QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
        } else {
            for (const Users::UserRow& r : rows)
                c.out << r.login << '\t' << rightsText(r.rights) << '\t'
                      << (r.hasPassword ? "password set" : "no password") << '\n';
        }
        return Cli::Done;
    }
    const QString name = c.args.at(0);
    if (sub == QLatin1String("add")) {
        // When addUser returns false, the command refuses and names the user. Rights are set only
        // once the user exists.
        if (!Users::addUser(*s, name, newPassword()))
            throw Refusal(QStringLiteral("Имя \"") + name +
                          QStringLiteral("\" нельзя дать новому пользователю."));
        if (rights)
            Users::setRights(*s, name, *rights);
    } else if (sub == QLatin1String("passwd")) {
        Users::setPassword(*s, name, newPassword());
    } else if (sub == QLatin1String("rights")) {
        Users::setRights(*s, name, *rights);
    } else if (sub == QLatin1String("delete")) {
        Users::deleteUser(*s, name);
    } else {
        // For ask-password, name holds "yes" or "no".
        Users::setAskPasswordAtStart(*s, name == QLatin1String("yes"));
    }
    return Cli::Done;
}

const Cli::Registration
    reg(QStringLiteral("user"), &user,
        "user list | add NAME [--rights zu1,..] | passwd NAME | rights NAME zu1,.. | delete NAME\n"
        "     | ask-password yes|no   users and rights (administrator only); new password from\n"
        "                               TARVENA_NEW_PASSWORD, else one line of standard input");

} // namespace
