// pay, payment: entering payments the way the payment form does, and correcting or deleting them
// the way the payments grid does, with the same rights, questions and journal lines.
#include "cli/cli.h"
#include "cli/printing.h"

#include "accounting/months.h"
#include "accounting/paymentform.h"
#include "accounting/payments.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/prompter.h"
#include "connection/periods.h"
#include "register/clients.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

const char* const PayUsage =
    "usage: tarvena-cli pay CLIENT --month NAME --year Y [--base X] [--extra Y] [--penalty Z] [--date D]\n"
    "                           [--doc N] [--way TEXT] [--purpose TEXT] [--yes | --no] [--db PATH]\n"
    "       tarvena-cli pay CLIENT --reconnection [--date D] [--doc N] [--way TEXT] [--yes | --no] [--db PATH]\n"
    "  amounts left out take what the payment form proposes; --yes/--no answer its questions\n"
    "  --print receipt|pd4|order|check|all-sum --pdf FILE: then print the document from the payment\n";
const char* const PaymentUsage =
    "usage: tarvena-cli payment edit ID [--client N] [--month NAME] [--year Y] [--base X] [--extra Y]\n"
    "                                   [--penalty Z] [--date D] [--doc N] [--way TEXT] [--purpose TEXT] [--db PATH]\n"
    "       tarvena-cli payment delete ID [--yes | --no] [--db PATH]\n"
    "       tarvena-cli payment list CLIENT [--json] [--db PATH]\n";

// Reads an amount as typed: roubles with at most two decimals after a comma or a point. Blanks
// inside ("1 200") are refused rather than guessed at, and so is a sign.
std::optional<Money> parseAmount(const QString& text, const char* option, CliContext& c, bool* ok)
{
    // An absent option gives nullopt and leaves ok untouched, so the caller falls back to the
    // proposed or stored amount.
    if (text.isNull())
        return std::nullopt;
    // Digits, then optionally a point or comma and one or two digits. "150", "150,5" and "150.50"
    // match; "1 200", "-5", "150." and ",5" do not. The expression is static, so it is built once.
    static const QRegularExpression form(QStringLiteral("^[0-9]+([.,][0-9]{1,2})?$"));
    // Money::parse runs only on text that matches. A parse failure there is reported the same way
    // as a mismatch.
    const std::optional<Money> m = form.match(text).hasMatch() ? Money::parse(text) : std::nullopt;
    if (!m) {
        c.err << QStringLiteral("неверная сумма %1: %2 (ожидается неотрицательное число рублей, до двух знаков после "
                                "запятой, например 150 или 150,50)\n")
                     .arg(QString::fromLatin1(option), text);
        *ok = false;
    }
    return m;
}

// "Январь" … "Декабрь" or 1 … 12.
int parseMonth(const QString& text)
{
    // Numbers 1 to 12 are taken as months, and any other number gives 0, so "13" is 0 rather than
    // a name lookup. Non-numeric text goes to Months::number. Callers treat 0 as unknown.
    bool isNumber = false;
    const int n = text.toInt(&isNumber);
    if (isNumber)
        return n >= 1 && n <= 12 ? n : 0;
    return Months::number(text);
}

struct Fields {
    // These are the raw option texts. A null string means the option was not given.
    QString month, year, base, extra, penalty, date, document, way, purpose;
    bool hasPurpose = false;
};

Fields takeFields(QStringList& args, bool* ok)
{
    Fields f;
    f.month = Cli::takeOption(args, QStringLiteral("--month"), ok);
    f.year = Cli::takeOption(args, QStringLiteral("--year"), ok);
    f.base = Cli::takeOption(args, QStringLiteral("--base"), ok);
    f.extra = Cli::takeOption(args, QStringLiteral("--extra"), ok);
    f.penalty = Cli::takeOption(args, QStringLiteral("--penalty"), ok);
    f.date = Cli::takeOption(args, QStringLiteral("--date"), ok);
    f.document = Cli::takeOption(args, QStringLiteral("--doc"), ok);
    f.way = Cli::takeOption(args, QStringLiteral("--way"), ok);
    // Presence of --purpose is recorded separately, so a purpose given empty still replaces the
    // proposed or stored one.
    f.hasPurpose = args.contains(QStringLiteral("--purpose"));
    f.purpose = Cli::takeOption(args, QStringLiteral("--purpose"), ok);
    return f;
}

// Checks the typed month, year, amounts and date. False after telling what is wrong.
struct Checked {
    // A field is set only when its option was given. A value may be set even when invalid, so the
    // return of check decides.
    std::optional<int> month, year;
    std::optional<Money> base, extra, penalty;
    std::optional<QDate> date;
};

bool check(CliContext& c, const Fields& f, Checked* out)
{
    // Every field is checked even after a failure, so one run reports all errors.
    bool ok = true;
    if (!f.month.isNull()) {
        const int m = parseMonth(f.month);
        if (m == 0) {
            c.err << QStringLiteral("неизвестный месяц: %1 (ожидается Январь … Декабрь или 1 … 12)\n").arg(f.month);
            ok = false;
        }
        // Stored even when it is 0. The caller must not use it after check returns false.
        out->month = m;
    }
    if (!f.year.isNull()) {
        bool isNumber = false;
        const int y = f.year.toInt(&isNumber);
        if (!isNumber || y < Payments::FirstYear || y > Payments::LastYear) {
            c.err << QStringLiteral("неверный год: %1 (ожидается %2 … %3)\n")
                         .arg(f.year)
                         .arg(Payments::FirstYear)
                         .arg(Payments::LastYear);
            ok = false;
        }
        out->year = y;
    }
    out->base = parseAmount(f.base, "--base", c, &ok);
    out->extra = parseAmount(f.extra, "--extra", c, &ok);
    out->penalty = parseAmount(f.penalty, "--penalty", c, &ok);
    if (!f.date.isNull()) {
        const QDate d = Periods::parseDate(f.date);
        if (!d.isValid()) {
            c.err << QStringLiteral("неверная дата: %1 (ожидается ГГГГ-ММ-ДД или ДД.ММ.ГГГГ)\n").arg(f.date);
            ok = false;
        }
        out->date = d;
    }
    return ok;
}

bool readNumber(CliContext& c, const char* usage, qint64* number)
{
    bool ok = false;
    if (c.args.size() == 1)
        *number = c.args.first().toLongLong(&ok);
    // If the count is not one, ok stays false and number is left as it was. The usage text is
    // printed for wrong counts and for non-positive numbers.
    if (!ok || *number <= 0) {
        c.err << usage;
        return false;
    }
    return true;
}

QString line(const PaymentRow& p)
{
    // Key, year, month, date, base, extra, penalty, document, way, purpose and operator, separated
    // by tabs. The purpose is trimmed.
    return QStringList{QString::number(p.key),
                       QString::number(p.period.year),
                       p.monthName,
                       p.date.toString(Schema::DateFormat),
                       p.base.toDisplay(),
                       p.extra.toDisplay(),
                       p.penalty.toDisplay(),
                       p.document,
                       p.way,
                       p.purpose.trimmed(),
                       p.operatorName}
        .join(u'\t');
}

int pay(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    const bool reconnection = Cli::takeFlag(c.args, QStringLiteral("--reconnection"));
    const QString printName = Cli::takeOption(c.args, QStringLiteral("--print"), &ok);
    const QString pdf = Cli::takeOption(c.args, QStringLiteral("--pdf"), &ok);
    // "all-sum" is not a form name: it prints a receipt over every payment of the series.
    const bool allSum = printName == u"all-sum";
    // --print needs --pdf and either all-sum or a form CliPrinting knows.
    if (!printName.isNull() && ((!allSum && !CliPrinting::form(printName)) || pdf.isEmpty())) {
        c.err << PayUsage;
        return Cli::Usage;
    }
    const Fields f = takeFields(c.args, &ok);
    qint64 client = 0;
    if (!ok || !readNumber(c, PayUsage, &client))
        return Cli::Usage;
    const bool periodGiven = !f.month.isNull() || !f.year.isNull();
    // A reconnection payment may not carry month, year, base or extra, though penalty is allowed.
    // A normal payment needs both month and year.
    if (reconnection ? periodGiven || !f.base.isNull() || !f.extra.isNull()
                     : f.month.isNull() || f.year.isNull()) {
        c.err << PayUsage;
        return Cli::Usage;
    }
    Checked typed;
    if (!check(c, f, &typed))
        return Cli::Usage;

    auto s = Cli::openSession(c, path);
    const QDate today = s->clock().today();
    // Reconnection uses the current month from the session clock, because it has no typed period.
    const Period period = reconnection ? Period{today.year(), today.month()} : Period{*typed.year, *typed.month};
    // The series is filled by propose and enter. Its keys later decide which payments an all-sum
    // receipt covers.
    PaymentSeries series;
    PaymentForm::Context context;
    context.series = &series;
    const PaymentForm::Proposal p =
        PaymentForm::propose(*s, int(client), period,
                             reconnection ? PaymentForm::Mode::Reconnection : PaymentForm::Mode::Normal, context);
    // Notices and the half-year warning go to standard error, so standard output keeps only the
    // key.
    for (const QString& notice : p.notices)
        c.err << notice << '\n';
    if (!p.halfYearWarning.isEmpty())
        c.err << p.halfYearWarning << '\n';

    PaymentForm::Request r;
    PaymentEntry& e = r.entry;
    e.client = int(client);
    e.period = period;
    // Typed values win, and anything left out takes what the form proposed.
    e.date = typed.date.value_or(p.date);
    e.base = typed.base.value_or(p.base);
    e.extra = typed.extra.value_or(p.extra);
    e.penalty = typed.penalty.value_or(p.penalty);
    e.document = f.document.isNull() ? p.document : f.document;
    // No way is proposed, so without --way the field stays a null string.
    e.way = f.way;
    e.purpose = f.hasPurpose ? f.purpose : p.purpose;
    // Each custom amount goes in twice: as display text in the entry and as Money in summed, which
    // feeds the form total.
    for (auto it = p.custom.cbegin(); it != p.custom.cend(); ++it) {
        e.custom.insert(it.key(), it.value().toDisplay());
        r.summed.insert(it.key(), it.value());
    }
    // Amounts missing from the entry count as 0 in the total, together with the series total from
    // the proposal.
    r.formTotal = PaymentForm::total(MonthAmounts{e.baseOr0(), e.extraOr0(), e.penalty, r.summed}, p.seriesTotal);

    // Questions are answered by --yes/--no; without either, a question stops the run with its text.
    const PaymentForm::Outcome out = PaymentForm::enter(*s, c.prompter, series, p, r);
    // Declined is the only outcome that prints "payment not entered" here.
    if (out.kind == PaymentForm::Outcome::Kind::Declined) {
        c.err << QStringLiteral("Оплата не внесена.\n");
        return Cli::Refused;
    }
    // Nothing is refused without a message of its own.
    if (out.kind == PaymentForm::Outcome::Kind::Nothing)
        return Cli::Refused;
    // JSON adds whether the charge was adjusted. Plain output is the new key alone.
    if (c.json)
        c.out << QJsonDocument(QJsonObject{{QStringLiteral("key"), out.key},
                                           {QStringLiteral("chargeAdjusted"), out.chargeAdjusted}})
                     .toJson(QJsonDocument::Compact)
              << '\n';
    else
        c.out << out.key << '\n';
    if (printName.isNull())
        return Cli::Done;
    // The payment stays whatever becomes of its document.
    try {
        Receipts::Request request;
        request.source = Receipts::Source::Payment;
        request.form = allSum ? Receipts::Form::Receipt : *CliPrinting::form(printName);
        // all-sum with an empty series falls back to the single new payment.
        request.payments = allSum && !series.keys().isEmpty() ? series.keys() : QList<qint64>{out.key};
        auto job = Receipts::single(*s, int(client), request);
        CliPrinting::toPdf(c, *s, *job, pdf);
    } catch (const TarvenaError& error) {
        c.err << QStringLiteral("Оплата внесена, но платежный документ не напечатан: ") << error.message() << '\n';
        return Cli::Refused;
    }
    return Cli::Done;
}

// Every field left out keeps the stored value of payment key. Only the given fields are replaced.
int editPayment(CliContext& c, const QString& path, qint64 key)
{
    bool ok = true;
    const QString clientText = Cli::takeOption(c.args, QStringLiteral("--client"), &ok);
    const Fields f = takeFields(c.args, &ok);
    if (!ok || !c.args.isEmpty()) {
        c.err << PaymentUsage;
        return Cli::Usage;
    }
    Checked typed;
    if (!check(c, f, &typed))
        return Cli::Usage;
    int client = 0;
    if (!clientText.isNull()) {
        client = clientText.toInt(&ok);
        if (!ok || client <= 0) {
            c.err << QStringLiteral("номер клиента должен быть целым положительным числом: ") << clientText << '\n';
            return Cli::Usage;
        }
    }
    auto s = Cli::openSession(c, path);
    const std::optional<PaymentRow> row = Payments::find(s->db(), key);
    // A key with no payment is thrown as a Refusal before anything is changed.
    if (!row)
        throw Refusal(Payments::goneMessage());
    PaymentEntry e;
    // client 0 means --client was not given, since given values must be positive.
    e.client = client ? client : row->client;
    e.period = Period{typed.year.value_or(row->period.year), typed.month.value_or(row->period.month)};
    e.date = typed.date.value_or(row->date);
    e.base = typed.base.value_or(row->base);
    e.extra = typed.extra.value_or(row->extra);
    e.penalty = typed.penalty.value_or(row->penalty);
    e.document = f.document.isNull() ? row->document : f.document;
    e.way = f.way.isNull() ? row->way : f.way;
    e.purpose = f.hasPurpose ? f.purpose : row->purpose;
    Payments::change(*s, key, e);
    // The row is read again after the change, so the printed line shows what was stored.
    c.out << line(*Payments::find(s->db(), key)) << '\n';
    return Cli::Done;
}

int deletePayment(CliContext& c, const QString& path, qint64 key)
{
    if (!c.args.isEmpty()) {
        c.err << PaymentUsage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // The right is checked before the question, as the grid does.
    const PaymentRow row = Payments::editable(*s, key, true);
    const QString question = Payments::deleteQuestion(Ledger::surname(s->db(), row.client), row.monthName, row.period.year);
    // The default answer is No, and anything other than Yes keeps the payment.
    if (c.prompter.askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes) {
        c.err << QStringLiteral("Оплата не удалена.\n");
        return Cli::Refused;
    }
    Payments::remove(*s, key);
    // The printed row is the one read before removal.
    c.out << line(row) << '\n';
    return Cli::Done;
}

int listPayments(CliContext& c, const QString& path, qint64 client)
{
    if (!c.args.isEmpty()) {
        c.err << PaymentUsage;
        return Cli::Usage;
    }
    auto s = Cli::openSession(c, path);
    // An unknown client is refused instead of printing an empty list.
    if (!Clients::readIfPresent(s->db(), int(client)))
        throw Refusal(Clients::noSuchClientMessage(int(client)));
    const std::vector<PaymentRow> rows = Ledger::payments(s->db(), int(client));
    if (c.json) {
        QJsonArray out;
        for (const PaymentRow& p : rows)
            out.append(QJsonObject{{QStringLiteral("key"), p.key},
                                   {QStringLiteral("year"), p.period.year},
                                   {QStringLiteral("month"), p.monthName},
                                   {QStringLiteral("date"), p.date.toString(Schema::DateFormat)},
                                   {QStringLiteral("base"), p.base.toDisplay()},
                                   {QStringLiteral("extra"), p.extra.toDisplay()},
                                   {QStringLiteral("penalty"), p.penalty.toDisplay()},
                                   {QStringLiteral("document"), p.document},
                                   {QStringLiteral("way"), p.way},
                                   {QStringLiteral("purpose"), p.purpose.trimmed()},
                                   {QStringLiteral("operator"), p.operatorName}});
        c.out << QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
        return Cli::Done;
    }
    for (const PaymentRow& p : rows)
        c.out << line(p) << '\n';
    return Cli::Done;
}

int payment(CliContext& c)
{
    bool ok = true;
    const QString path = Cli::databasePath(c, &ok);
    if (Cli::takeFlag(c.args, QStringLiteral("--json")))
        c.json = true;
    // A verb and a number are required. The number is a payment key for edit and delete, and a
    // client number for list.
    if (!ok || c.args.size() < 2) {
        c.err << PaymentUsage;
        return Cli::Usage;
    }
    const QString what = c.args.takeFirst();
    bool isNumber = false;
    const qint64 number = c.args.takeFirst().toLongLong(&isNumber);
    // The number must be positive and the verb one of the three known.
    if (!isNumber || number <= 0 || (what != u"edit" && what != u"delete" && what != u"list")) {
        c.err << PaymentUsage;
        return Cli::Usage;
    }
    if (what == u"edit")
        return editPayment(c, path, number);
    if (what == u"delete")
        return deletePayment(c, path, number);
    return listPayments(c, path, number);
}

const Cli::Registration regPay(QStringLiteral("pay"), &pay,
                               "pay CLIENT --month NAME --year Y [--base X] … | --reconnection   enter a payment, "
                               "prints its key");
const Cli::Registration regPayment(QStringLiteral("payment"), &payment,
                                   "payment edit ID … | delete ID | list CLIENT   correct, delete or list payments");

} // namespace
