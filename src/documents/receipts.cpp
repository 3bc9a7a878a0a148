/*
 * Prepares, numbers and records payment documents: receipts, PD-4 forms, cash orders and checks
 * for one client or a run of clients, and the one-sheet list of a block. Builder reads a client
 * and works out what he owes from the requested source into a Prepared, and ReceiptDocuments fills
 * the form's template from it. RunJob numbers each document per year from DocumentCounter while
 * building. build() must come before current(), book() and issued(), which use what the last build
 * left: book() writes the plateg rows and payment numbers and moves the counter, and current()
 * tells whether the counter has moved since. BlockJob does the same for one block and one month.
 */
#include "documents/receipts.h"

#include "accounting/amounttext.h"
#include "accounting/debts.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "accounting/paymentform.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "documents/documentaddress.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/letters.h"
#include "documents/paymentqr.h"
#include "documents/templatefill.h"
#include "documents/templates.h"
#include "register/lastpaymenthint.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QLocale>
#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {
// Refusal texts; ZeroMessage also ends a single job that produced nothing and a block list without
// any debtor.
const QString ZeroMessage = u"Нет смысла печатать платежный документ с суммой \"0,00\"!"_s;
const QString ZeroCheckMessage = u"Нет смысла печатать чек с суммой \"0,00\"!"_s;
const QString NoPaymentsMessage = u"Отсутствуют оплаты."_s;
const QString NoChargesMessage = u"Отсутствуют начисления."_s;
// Blank documents print these underscores where the purpose and the amounts are written by hand;
// BlankAmount is followed by the currency everywhere except in sum1.
const QString BlankPurpose = u"за_______________________________________________________________________"_s;
const QString BlankAmount = u"_________ "_s;

// A client skipped by a run without a word.
struct Skip {};

// The settings every document of a run reads, read once.
struct Options {
    QString currency;
    // These defaults never reach a document: the constructor assigns every field from the request,
    // the session or the settings file.
    bool penaltyShown = true;
    int dueDay = 11;
    bool branchInAddress = false;
    bool printDates = false;
    bool writeTariff = true;
    bool writeLastPayment = true;
    bool writeDebt = false;
    bool skipDisconnected = false;
    bool addressInAttachment = true;
    // The settings file of the program folder, kept so that ReceiptDocuments and BlockJob read
    // payee details and captions from it.
    SettingsFile ini;

    explicit Options(DatabaseSession& session, const Receipts::Request& request)
        : ini(session.programFolder() + u"Tarvena.ini"_s)
    {
        // Falls back to "р." when PaymentForm gives no currency name for the program folder.
        currency = PaymentForm::currencyName(session.programFolder());
        if (currency.isEmpty())
            currency = u"р."_s;
        // A choice carried by the request wins; without one, Debts::penaltyShown decides for the
        // session.
        penaltyShown = request.penaltyShown.value_or(Debts::penaltyShown(session));
        dueDay = Lateness::dueDay(session);
        branchInAddress = ini.get(DocKeys::BranchInAddress);
        printDates = ini.get(DocKeys::PrintDates);
        writeTariff = ini.get(DocKeys::WriteTariff);
        writeLastPayment = ini.get(DocKeys::WriteLastPayment);
        writeDebt = ini.get(DocKeys::WriteDebt);
        skipDisconnected = ini.get(DocKeys::SkipDisconnected);
        addressInAttachment = ini.get(DocKeys::AddressInAttachment);
    }
};

// The fields of one VevoR row that the documents print or test.
struct Client {
    int number = 0;
    QString surname, name, patronymic, contract;
    DocumentAddress place;
    bool connected = true;
    Money balance;
    int tariff = 0;

    // simplified() folds the spaces that empty parts leave: surname "Ivanov" with an empty name
    // and patronymic gives "Ivanov".
    QString fullName() const { return QStringList{surname, name, patronymic}.join(u' ').simplified(); }
};

// Reads the VevoR row whose Numba is `number`; nullopt when there is none, which prepare() turns
// into the missing-data refusal.
std::optional<Client> readClient(Database& db, int number)
{
    Statement q(db, u"SELECT Familie, Ime, Otchestvo, Numdog, Gorod, Ulitca, Dom, kvartal, kvartira, pod, Dolg, Varopl "
                    "FROM VevoR WHERE Numba = ?"_s,
                {number});
    if (!q.next())
        return std::nullopt;
    Client c;
    c.number = number;
    c.surname = q.toString(0);
    c.name = q.toString(1);
    c.patronymic = q.toString(2);
    c.contract = q.toString(3);
    // The address columns start at index 4 (Gorod), and DocumentAddress::read takes them from
    // there.
    c.place = DocumentAddress::read(q, 4);
    // Only a non-null zero in column 9 (pod) marks the client disconnected; a null counts as
    // connected.
    c.connected = q.isNull(9) || q.toInt(9) != 0;
    c.balance = q.toMoney(10);
    c.tariff = q.toInt(11);
    return c;
}

// The address of the documents; a client row without street or house (or without the branch
// when it is printed) cannot give one.
QString address(const Client& c, bool branch) { return c.place.checkedText(branch); }

// The attachment line of the cash order: the contract number, then the address.
QString attachment(const Client& c, bool branch)
{
    return u"№д-ра. "_s + c.contract + u", "_s + address(c, branch);
}

// Pads to two digits: 3 gives "03", 11 stays "11".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// The due day in the period after `month`: with dueDay 11 and Ledger::next giving month 1 of 2013,
// the text is "11.01.2013".
QString deadline(int dueDay, const Period& month)
{
    const Period next = Ledger::next(month);
    return twoDigits(dueDay) + u'.' + twoDigits(next.month) + u'.' + QString::number(next.year);
}

// One plateg row to record.
struct PlategRow {
    Period period;
    QString monthName;
    QString purpose;
    Money base, extra, penalty;
    QMap<QString, Money> custom;
};

// One client's document before it is numbered.
struct Prepared {
    Client client;
    Receipts::Form form = Receipts::Form::Receipt;
    Receipts::Source source = Receipts::Source::Charge;
    // What is still owed, part by part, after the source's rules (payments subtracted, debts
    // turned positive).
    MonthAmounts amounts;
    Money total;
    QString addition;         // the purpose addition
    QString purpose;          // the purpose as printed
    Period period;            // the month of the document; invalid when it covers none or several
    QString periodText;       // "Январь 2012" for the check
    QString due;              // the payment deadline, empty when none
    QString address;
    std::optional<QString> ownNumber; // a payment that already carries its document number
    int year = 0;             // the counter that numbers it
    bool blank = false;
    QList<PlategRow> plateg;  // rows recorded for it
    QList<qint64> payments;   // payments that get its number
    // False only for blank documents, which get no number.
    bool advancesCounter = true;
    QString lastPayment;      // the status text of the client's last payment
    Money tariffFee;          // the client's tariff fee for today's month
    // Filled when numbered:
    QString number;
};

// Sums every part, the penalty only when shown: base 100, extra 20, penalty 5 and one custom 30
// give 150 with the penalty hidden and 155 with it shown.
Money totalOf(const MonthAmounts& a, bool penaltyShown)
{
    Money t = a.base + a.extra + (penaltyShown ? a.penalty : Money());
    for (const Money& m : a.custom)
        t += m;
    return t;
}

// Overpaid parts become zero rather than negative, so a surplus in one part never lowers what is
// owed for another: base -10 and extra 40 total 40, not 30.
void clampAtZero(MonthAmounts& a)
{
    a.base = std::max(a.base, Money());
    a.extra = std::max(a.extra, Money());
    a.penalty = std::max(a.penalty, Money());
    for (auto it = a.custom.begin(); it != a.custom.end(); ++it)
        it.value() = std::max(it.value(), Money());
}

// Month name and year, then the trimmed addition if there is one: ("Январь", 2012, " вода ") gives
// "за Январь 2012 года вода".
QString purposeFor(const QString& monthName, int year, const QString& addition)
{
    const QString a = addition.trimmed();
    return u"за "_s + monthName + u' ' + QString::number(year) + (a.isEmpty() ? u" года"_s : u" года "_s + a);
}

// Turns one client number into a Prepared for the request, reading the settings once per builder;
// it keeps a reference to the request, which must outlive it.
class Builder {
public:
    Builder(DatabaseSession& session, const Receipts::Request& request)
        : m_session(session), m_db(session.db()), m_request(request), m_options(session, request)
    {
        m_today = session.clock().today();
        // The working year numbers documents whose source sets no month (debt, balance, blank); a
        // request year of 0 or less means today's year.
        m_workingYear = request.workingYear > 0 ? request.workingYear : m_today.year();
    }

    const Options& options() const { return m_options; }

    // Throws Refusal (single document) or Skip (nothing to pay, in a run).
    Prepared prepare(int clientNumber, bool inRun)
    {
        auto client = readClient(m_db, clientNumber);
        if (!client)
            throw Refusal(Letters::missingDataMessage());
        // Disconnected clients are left out only in a run and only when the setting asks for it; a
        // single document is still made for them.
        if (inRun && m_options.skipDisconnected && !client->connected)
            throw Skip{};
        Prepared p;
        p.client = *client;
        p.form = m_request.form;
        p.source = m_request.source;
        // The working year is the default; fromMonth and fromPayments replace it with the month's
        // year.
        p.year = m_workingYear;
        const bool cashOrder = p.form == Receipts::Form::CashOrder;
        switch (m_request.source) {
        case Receipts::Source::Charge:
        case Receipts::Source::Arbitrary: fromMonth(p); break;
        case Receipts::Source::Payment: fromPayments(p); break;
        case Receipts::Source::Debt: fromDebt(p); break;
        case Receipts::Source::Balance: fromBalance(p); break;
        case Receipts::Source::Blank: blank(p); break;
        }
        // A cash order puts the contract-and-address line in its attachment, or nothing when that
        // setting is off; the other forms print the checked address.
        p.address = cashOrder ? (m_options.addressInAttachment ? attachment(p.client, m_options.branchInAddress) : QString())
                              : address(p.client, m_options.branchInAddress);
        // Balance totals were set by fromBalance, and blank ones stay zero. A cash order leaves
        // the custom parts out of its total: base 100, extra 20 and custom 30 give 120 on a cash
        // order and 150 on a receipt.
        if (p.source != Receipts::Source::Balance && !p.blank)
            p.total = p.form == Receipts::Form::CashOrder
                ? p.amounts.base + p.amounts.extra + (m_options.penaltyShown ? p.amounts.penalty : Money())
                : totalOf(p.amounts, m_options.penaltyShown);
        const bool paymentSource = p.source == Receipts::Source::Payment;
        // Nothing to pay skips the client in a run and refuses a single document; a document made
        // from payments passes here whatever its total.
        if (!paymentSource && !p.blank && p.total <= Money() && p.source != Receipts::Source::Balance) {
            if (inRun)
                throw Skip{};
            throw Refusal(p.form == Receipts::Form::Check ? ZeroCheckMessage : ZeroMessage);
        }
        // A check is still refused when its total rounds to zero kopecks, even one made from
        // payments.
        if (p.form == Receipts::Form::Check && p.total.roundedToKopecks().isZero())
            throw Refusal(ZeroCheckMessage);
        if (m_options.writeLastPayment && (p.form == Receipts::Form::Receipt || p.form == Receipts::Form::Pd4))
            p.lastPayment = lastPayment(p.client);
        // The fee is the tariff's fee for today's month, not for the document's month, and it is
        // read whenever the tariff line is printed or the debt line may be.
        if (m_options.writeTariff || (m_options.writeDebt && p.source == Receipts::Source::Debt))
            p.tariffFee = Tariffs::fee(m_db, p.client.tariff, Period{m_today.year(), m_today.month()});
        return p;
    }

private:
    // Charge and Arbitrary documents for the requested month: the client's first charge row for
    // it, minus what he paid for that month, clamped at zero. Example: charged base 500 and paid
    // 200 leave base 300; a Charge receipt or PD-4 still records the charged 500 in plateg, an
    // Arbitrary document records the remaining 300, and a cash order or check made from a charge
    // records no row.
    void fromMonth(Prepared& p)
    {
        const Period period = m_request.period;
        if (!period.isValid())
            throw Refusal(u"Не указан месяц платежного документа."_s);
        p.period = period;
        p.year = period.year;
        const QString monthName = Months::name(period.month);
        const std::vector<ChargeRow> charges = Ledger::charges(m_db, p.client.number, period);
        // Only the first row is used when the month has several charges.
        const ChargeRow* charge = charges.empty() ? nullptr : &charges.front();
        if (charge) {
            p.amounts.base = charge->base;
            p.amounts.extra = charge->extra;
            p.amounts.penalty = charge->penalty;
            p.amounts.custom = charge->custom;
            p.addition = charge->purpose.trimmed();
        }
        // An Arbitrary document with no charge, or with a charge that has no base, takes its base
        // from the tariff fee of that month; the month's payments are still subtracted from it
        // below.
        if (m_request.source == Receipts::Source::Arbitrary && (!charge || charge->baseEmpty))
            p.amounts.base = Tariffs::fee(m_db, p.client.tariff, period);
        const MonthAmounts paid = Ledger::paid(m_db, p.client.number, period);
        p.amounts = p.amounts - paid;
        clampAtZero(p.amounts);
        p.purpose = purposeFor(monthName, period.year, p.addition);
        p.periodText = monthName + u' ' + QString::number(period.year);
        p.due = deadline(m_options.dueDay, period);
        if (m_request.source == Receipts::Source::Arbitrary) {
            p.plateg.append({period, monthName, p.addition, p.amounts.base, p.amounts.extra, p.amounts.penalty, p.amounts.custom});
        } else if (charge && (p.form == Receipts::Form::Receipt || p.form == Receipts::Form::Pd4)) {
            p.plateg.append({period, charge->monthName, p.addition, charge->base, charge->extra, charge->penalty, charge->custom});
        }
    }

    // Sums the parts of the chosen payments, which must all exist and belong to this client, else
    // the whole document is refused. The first payment gives the period, the year, the addition
    // and its document number; a payment of another month clears the period. Example: payments
    // whose month names are Январь 2012 and Февраль 2012 give "за Январь 2012, Февраль 2012", no
    // deadline and no month marks, while the year stays 2012.
    void fromPayments(Prepared& p)
    {
        if (m_request.payments.isEmpty())
            throw Refusal(NoPaymentsMessage);
        QStringList months;
        bool first = true;
        for (qint64 key : m_request.payments) {
            const std::optional<PaymentRow> row = Ledger::payment(m_db, key);
            if (!row || row->client != p.client.number)
                throw Refusal(NoPaymentsMessage);
            p.amounts.base += row->base;
            p.amounts.extra += row->extra;
            p.amounts.penalty += row->penalty;
            for (auto it = row->custom.constBegin(); it != row->custom.constEnd(); ++it)
                p.amounts.custom[it.key()] += it.value();
            if (first) {
                p.period = row->period;
                p.year = row->period.year;
                p.addition = row->purpose.trimmed();
                // Only the first payment's document number is kept; when there is one, RunJob uses
                // it and takes nothing from the counter.
                if (!row->document.trimmed().isEmpty())
                    p.ownNumber = row->document.trimmed();
                first = false;
            } else if (row->period != p.period) {
                p.period = {};
            }
            months << row->monthName + u' ' + QString::number(row->period.year);
            // These keys get the document's number in Oplata when the job is booked.
            p.payments.append(key);
        }
        if (p.period.isValid()) {
            p.purpose = purposeFor(Months::name(p.period.month), p.period.year, p.addition);
            p.periodText = months.first();
            p.due = deadline(m_options.dueDay, p.period);
        } else {
            // A month paid by two payments is named once.
            months.removeDuplicates();
            p.purpose = u"за "_s + months.join(u", "_s) + (p.addition.isEmpty() ? QString() : u' ' + p.addition);
            p.periodText = months.join(u", "_s);
        }
    }

    // Every row of Debts::display that owed() accepts becomes one plateg row. Negative parts are
    // debt and print as positive amounts, positive (overpaid) ones as zero: base -300 and extra 50
    // give base 300 and extra 0. Custom parts are not carried. The purpose lists the months with
    // their purposes, each followed by ", "; the period stays invalid, and the deadline falls in
    // the month after today's.
    void fromDebt(Prepared& p)
    {
        const Debts::Breakdown breakdown = Debts::display(m_session, p.client.number, m_options.penaltyShown);
        QString list;
        for (const Debts::Row& r : breakdown.rows) {
            if (!r.owed())
                continue;
            PlategRow row;
            row.period = r.period;
            row.monthName = r.monthName;
            row.purpose = r.purpose.trimmed();
            row.base = r.base < Money() ? -r.base : Money();
            row.extra = r.extra < Money() ? -r.extra : Money();
            row.penalty = r.penalty < Money() ? -r.penalty : Money();
            p.amounts.base += row.base;
            p.amounts.extra += row.extra;
            p.amounts.penalty += row.penalty;
            list += r.monthName + u' ' + QString::number(r.period.year)
                + (row.purpose.isEmpty() ? QString() : u' ' + row.purpose) + u", "_s;
            p.plateg.append(row);
        }
        p.addition = list;
        p.purpose = list;
        p.due = deadline(m_options.dueDay, Period{m_today.year(), m_today.month()});
    }

    // The total is the negative balance turned positive (balance -250.50 prints 250.50); the parts
    // stay zero and no month is set. A zero or positive balance refuses, and RunJob swallows that
    // refusal in a run.
    void fromBalance(Prepared& p)
    {
        if (p.client.balance >= Money())
            throw Refusal(ZeroMessage); // a run skips it (see the caller)
        p.total = -p.client.balance;
    }

    // No amounts and no number: RunJob does not number blank documents, and record() skips them.
    void blank(Prepared& p)
    {
        p.blank = true;
        p.advancesCounter = false;
        p.purpose = BlankPurpose;
    }

    // The status text that LastPaymentHint gives from the client's payment list, his balance as
    // printed, the currency and the current time.
    QString lastPayment(const Client& c)
    {
        PaymentListModel model;
        model.load(m_db, c.number);
        return LastPaymentHint::make(model.rows(), AmountText::curtost(c.balance), m_options.currency,
                                     m_session.clock().now())
            .status;
    }

    DatabaseSession& m_session;
    Database& m_db;
    const Receipts::Request& m_request;
    Options m_options;
    QDate m_today;
    int m_workingYear = 0;
};

// The mark printed for the period: month 3 of 2012 gives ".03. 2012".
QString monthMark(const Period& p) { return u'.' + twoDigits(p.month) + u". "_s + QString::number(p.year); }

// The same mark for the following month; December wraps to January of the next year.
QString followingMark(const Period& p)
{
    if (p.month == 12)
        return u".01."_s + QString::number(p.year + 1);
    return u'.' + twoDigits(p.month + 1) + u". "_s + QString::number(p.year);
}

// The payee details fail the checks of the PD-4 form: the message, else empty.
QString pd4Problem(const SettingsFile& ini)
{
    // The first failing rule gives the message. Only the account's first 20 characters count, so a
    // longer account passes and a shorter one fails.
    if (ini.get(DocKeys::PayeeInn).size() != 10)
        return u"ИНН должен состоять из 10 знаков."_s;
    if (ini.get(DocKeys::PayeeAccount).left(20).size() != 20)
        return u"Рассчетный счет должен состоять из 20 знаков."_s;
    if (ini.get(DocKeys::CorrespondentAccount).size() != 20)
        return u"Кор. сч. должен состоять из 20 знаков."_s;
    if (ini.get(DocKeys::Bic).size() != 9)
        return u"БИК должен состоять из 9 знаков."_s;
    return {};
}

// `text` is taken by value: it is often a value of `v` itself, which inserting may move.
void boxes(Values& v, const QString& name, QString text, int count)
{
    // Splits the text into one value per box, name.1 to name.count; missing characters leave boxes
    // empty and extra ones are dropped: inn "12345" with count 10 fills inn.1 to inn.5 and empties
    // inn.6 to inn.10.
    for (int i = 0; i < count; ++i)
        v.insert(name + u'.' + QString::number(i + 1), i < text.size() ? QString(text.at(i)) : QString());
}

// Fills the template of a Prepared's form. The PD-4 check runs once per maker, and each template
// file is loaded at most once per maker and reused for the rest of the run.
class ReceiptDocuments {
public:
    ReceiptDocuments(DatabaseSession& session, const Options& options) : m_session(session), m_options(options)
    {
        m_pd4Problem = ::pd4Problem(options.ini);
    }

    QString pd4Problem() const { return m_pd4Problem; }

    Document make(const Prepared& p)
    {
        switch (p.form) {
        case Receipts::Form::Receipt: return receipt(p, u"kv.html"_s, u"Квитанция"_s);
        case Receipts::Form::Pd4: return receipt(p, u"pd4.html"_s, u"Форма № ПД-4"_s);
        case Receipts::Form::CashOrder: return cashOrder(p);
        case Receipts::Form::Check: return check(p);
        }
        return {};
    }

private:
    // Loads a template file on its first use and returns the cached text after that.
    QString templ(const QString& name)
    {
        auto it = m_templates.find(name);
        if (it == m_templates.end())
            it = m_templates.insert(name, Templates::load(m_session.programFolder(), name));
        return it.value();
    }

    QString money(Money m) const { return AmountText::curtost(m); }
    QString withCurrency(Money m) const { return money(m) + u' ' + m_options.currency; }

    // The values every form shares: the client, the address prepared for the form and the payee
    // details, with the account cut to 20 characters.
    Values common(const Prepared& p) const
    {
        const SettingsFile& ini = m_options.ini;
        Values v;
        v[u"val"_s] = m_options.currency;
        v[u"adr"_s] = p.address;
        v[u"fio"_s] = p.client.fullName();
        v[u"numdog"_s] = p.client.contract;
        v[u"Numdog"_s] = p.client.contract;
        v[u"schet"_s] = ini.get(DocKeys::Title);
        v[u"inn"_s] = ini.get(DocKeys::PayeeInn);
        v[u"org"_s] = ini.get(DocKeys::PayeeName);
        v[u"rs"_s] = ini.get(DocKeys::PayeeAccount).left(20);
        v[u"bank"_s] = ini.get(DocKeys::PayeeBank);
        v[u"ks"_s] = ini.get(DocKeys::CorrespondentAccount);
        v[u"bik"_s] = ini.get(DocKeys::Bic);
        v[u"soob"_s] = ini.get(DocKeys::Message);
        return v;
    }

    // A receipt or PD-4 that fills the template's band twice, once as "Извещение" and once as
    // "Квитанция".
    Document receipt(const Prepared& p, const QString& file, const QString& title)
    {
        if (p.form == Receipts::Form::Pd4 && !m_pd4Problem.isEmpty())
            throw Refusal(m_pd4Problem);
        const SettingsFile& ini = m_options.ini;
        Values v = common(p);
        v[u"ab"_s] = ini.get(DocKeys::BaseCaption);
        v[u"dop"_s] = ini.get(DocKeys::ExtraCaption);
        // The penalty caption is empty when the penalty is hidden, and "Пеня" when it is shown but
        // no caption is set.
        v[u"pen"_s] = m_options.penaltyShown ? ini.get(DocKeys::PenaltyCaption) : QString();
        if (v[u"pen"_s].isEmpty() && m_options.penaltyShown)
            v[u"pen"_s] = u"Пеня"_s;
        v[u"numkv"_s] = p.number;
        v[u"za"_s] = p.purpose;
        const QString totalText = p.blank ? BlankAmount + m_options.currency : withCurrency(p.total);
        // Blank documents get placeholders, and balance documents get only the totals because
        // their parts are zero; the rest print each part with the currency.
        if (p.blank) {
            v[u"abp"_s] = BlankAmount + m_options.currency;
            v[u"dopp"_s] = BlankAmount + m_options.currency;
            v[u"penp"_s] = m_options.penaltyShown ? BlankAmount + m_options.currency : QString();
            v[u"sum"_s] = totalText;
            v[u"sum1"_s] = BlankAmount;
        } else if (p.source == Receipts::Source::Balance) {
            v[u"sum"_s] = totalText;
            v[u"sum1"_s] = money(p.total);
        } else {
            v[u"abp"_s] = withCurrency(p.amounts.base);
            v[u"dopp"_s] = withCurrency(p.amounts.extra);
            v[u"penp"_s] = m_options.penaltyShown ? withCurrency(p.amounts.penalty) : QString();
            v[u"sum"_s] = totalText;
            v[u"sum1"_s] = money(p.total);
        }
        // Month marks exist only for a single month; debt, balance, blank and multi-month
        // documents leave them unset.
        if (p.period.isValid()) {
            v[u"zaa"_s] = monthMark(p.period);
            v[u"zaar"_s] = followingMark(p.period);
        }
        // The deadline line needs both the print-dates setting and a deadline.
        v[u"do"_s] = m_options.printDates && !p.due.isEmpty()
            ? ini.get(DocKeys::DeadlineCaption) + u" - "_s + p.due : QString();
        v[u"tar"_s] = m_options.writeTariff
            ? ini.get(DocKeys::TariffCaption) + u" - "_s + withCurrency(p.tariffFee) : QString();
        // The debt line shows how far the base exceeds the tariff fee: base 900 and fee 300 print
        // 600; with the base at or under the fee nothing is set.
        if (m_options.writeDebt && p.source == Receipts::Source::Debt && p.tariffFee - p.amounts.base < Money())
            v[u"dolg"_s] = ini.get(DocKeys::DebtCaption) + u" - "_s + withCurrency(p.amounts.base - p.tariffFee);
        v[u"pospl"_s] = p.lastPayment;
        // The PD-4 boxes are taken from the inn, rs, ks and bik values already set; rub is the
        // total's text before the comma and kop comes from AmountText::kop, both empty on a blank
        // form.
        if (p.form == Receipts::Form::Pd4) {
            boxes(v, u"inn"_s, v[u"inn"_s], 10);
            boxes(v, u"rs"_s, v[u"rs"_s], 20);
            boxes(v, u"ks"_s, v[u"ks"_s], 20);
            boxes(v, u"bik"_s, v[u"bik"_s], 9);
            const QString total = p.blank ? QString() : money(p.total);
            v[u"rub"_s] = total.section(u',', 0, 0);
            v[u"kop"_s] = total.isEmpty() ? QString() : AmountText::kop(total);
            if (m_options.writeTariff) {
                v[u"tarrub"_s] = v[u"rub"_s];
                v[u"tarkop"_s] = v[u"kop"_s];
            }
            // On the PD-4 the last-payment text is dated with today.
            v[u"pospl"_s] = p.lastPayment.isEmpty()
                ? QString() : p.lastPayment + u" на "_s + m_session.clock().today().toString(u"dd.MM.yyyy"_s);
        }
        Document d;
        d.title = title;
        // The QR payload is built only when the payee details pass the PD-4 checks, whatever the
        // form; otherwise the image stays white. A blank document's code carries no sum.
        const QString payload = m_pd4Problem.isEmpty()
            ? PaymentQr::payload(ini, p.blank ? std::nullopt : std::optional<Money>(p.total), p.purpose, p.address,
                                 p.client.surname)
            : QString();
        d.images.insert(u"qr:1"_s, PaymentQr::image(payload));
        d.pages << fill(templ(file), v, {{{u"part"_s, u"Извещение"_s}}, {{u"part"_s, u"Квитанция"_s}}});
        return d;
    }

    // The incoming cash order. The organisation setting replaces the payee name. The basis is the
    // order basis setting followed by the month in lower case and "года", or by the period text
    // when there is no single month, and then by the addition. Example: basis "Оплата", March 2012
    // with Months::name giving "Март", and no addition give "Оплата март 2012 года".
    Document cashOrder(const Prepared& p)
    {
        const SettingsFile& ini = m_options.ini;
        Values v = common(p);
        v[u"org"_s] = ini.get(DocKeys::Organisation);
        v[u"strp"_s] = ini.get(DocKeys::Subdivision);
        v[u"vtomch"_s] = ini.get(DocKeys::Including);
        v[u"debet"_s] = ini.get(DocKeys::Debit);
        v[u"kodstrpod"_s] = ini.get(DocKeys::SubdivisionCode);
        v[u"korschet"_s] = ini.get(DocKeys::CorrespondingAccount);
        v[u"kodanaluch"_s] = ini.get(DocKeys::AnalyticsCode);
        v[u"kodcelnazn"_s] = ini.get(DocKeys::PurposeCode);
        v[u"kodokpo"_s] = ini.get(DocKeys::OkpoCode);
        v[u"buh"_s] = ini.get(DocKeys::Accountant);
        v[u"kass"_s] = ini.get(DocKeys::Cashier);
        v[u"data"_s] = QLocale(QLocale::Russian).toString(m_session.clock().today(), u"dd MMMM yyyy"_s);
        QString basis = ini.get(DocKeys::OrderBasis).trimmed();
        if (p.period.isValid())
            basis += u' ' + Months::name(p.period.month).toLower() + u' ' + QString::number(p.period.year) + u" года"_s;
        else
            basis += u' ' + p.periodText;
        if (!p.addition.isEmpty())
            basis += u' ' + p.addition;
        v[u"osnovanie"_s] = basis.trimmed();
        v[u"numer"_s] = p.number;
        const QString total = money(p.total);
        const QString rubles = total.section(u',', 0, 0);
        // sumar spells the rubles in words; summac joins rubles and kopecks with a dot.
        v[u"sumar"_s] = AmountText::intToWords(rubles);
        v[u"summac"_s] = total.section(u',', 0, 0) + u'.' + AmountText::kop(total);
        v[u"sumak"_s] = AmountText::kop(total);
        Document d;
        d.title = u"Приходный ордер"_s;
        d.pages << fill(templ(u"porder.html"_s), v);
        return d;
    }

    // A check lists one band line for each part that is not zero after rounding to kopecks: the
    // penalty only when it is shown, and the custom parts under their own names.
    Document check(const Prepared& p)
    {
        const SettingsFile& ini = m_options.ini;
        Values v = common(p);
        v[u"numer"_s] = p.number;
        v[u"za"_s] = p.periodText.isEmpty() ? QString() : p.periodText + u" года"_s;
        v[u"sum"_s] = money(p.total);
        v[u"data"_s] = m_session.clock().today().toString(u"dd.MM.yyyy"_s);
        QList<Values> lines;
        auto line = [&](const QString& caption, Money amount) {
            if (!amount.roundedToKopecks().isZero())
                lines.append({{u"caption"_s, caption}, {u"amount"_s, money(amount)}});
        };
        line(ini.get(DocKeys::BaseCaption), p.amounts.base);
        line(ini.get(DocKeys::ExtraCaption), p.amounts.extra);
        if (m_options.penaltyShown) {
            const QString caption = ini.get(DocKeys::PenaltyCaption);
            line(caption.isEmpty() ? u"Пеня"_s : caption, p.amounts.penalty);
        }
        for (auto it = p.amounts.custom.constBegin(); it != p.amounts.custom.constEnd(); ++it)
            line(it.key(), it.value());
        Document d;
        d.title = u"Кассовый чек"_s;
        d.pages << fill(templ(u"check.html"_s), v, lines);
        return d;
    }

    DatabaseSession& m_session;
    const Options& m_options;
    QString m_pd4Problem;
    QHash<QString, QString> m_templates;
};

// True only for a positive whole number: "12" passes, while "0", "-3" and "A12" do not.
bool numeric(const QString& text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0;
}

// Records the documents of a run.
void record(Database& db, const QList<Prepared>& documents)
{
    // Custom names are collected over every row of every document, each once and in the order
    // first seen. Only the names that match a plateg column, ignoring case, are written, and the
    // statement text is the same for all rows. Example: one usable name "voda" adds one quoted
    // column and gives nine placeholders.
    const QStringList custom = [&] {
        QStringList names;
        for (const Prepared& p : documents)
            for (const PlategRow& r : p.plateg)
                for (auto it = r.custom.constBegin(); it != r.custom.constEnd(); ++it)
                    if (!names.contains(it.key()))
                        names << it.key();
        return names;
    }();
    const QStringList plategColumns = db.columns(u"plateg"_s);
    QStringList usable;
    for (const QString& c : custom)
        if (plategColumns.contains(c, Qt::CaseInsensitive))
            usable << c;
    QString sql = u"INSERT INTO plateg (Numpp, nomerpp, godpp, naznp, mespp, ospp, dopp, penipp"_s;
    for (const QString& c : usable)
        sql += u", \""_s + QString(c).replace(u'"', u"\"\""_s) + u'"';
    sql += u") VALUES (?, ?, ?, ?, ?, ?, ?, ?"_s + u", ?"_s.repeated(usable.size()) + u')';
    for (const Prepared& p : documents) {
        // Blank documents record nothing.
        if (p.blank)
            continue;
        // Only a positive whole number moves the counter past it, and only when the document
        // advances the counter; the rows are still written with toInt()'s value of the number.
        const bool numbered = numeric(p.number);
        if (numbered && p.advancesCounter)
            DocumentCounter::advancePast(db, p.year, p.number.toInt());
        // Every payment the document was made from gets its number.
        for (qint64 key : p.payments)
            db.exec(u"UPDATE Oplata SET NumPl = ? WHERE cluch = ?"_s, {p.number, key});
        for (const PlategRow& r : p.plateg) {
            QVariantList binds{p.client.number, p.number.toInt(), r.period.year, r.purpose, r.monthName,
                               r.base.toDb(), r.extra.toDb(), r.penalty.toDb()};
            for (const QString& c : usable)
                binds << r.custom.value(c).toDb();
            db.exec(sql, binds);
        }
    }
}

// The job of a single document or of a run. build() can be called again; later calls rebuild only
// the clients the first call reached, so a cancelled run gives back what it made, and numbering
// starts from the counter again each time.
class RunJob : public Receipts::ReceiptJob {
public:
    RunJob(DatabaseSession& session, QList<int> clients, const Receipts::Request& request, Progress* progress)
        : m_session(session), m_clients(std::move(clients)), m_request(request), m_progress(progress)
    {
    }

    QList<Document> build(DatabaseSession& session) override
    {
        OperationScope op(u"Pechatfast"_s, m_progress ? u"-1"_s : u"0"_s);
        Builder builder(session, m_request);
        ReceiptDocuments maker(session, builder.options());
        // A run of PD-4 forms stops at once when the payee details fail, before any client is
        // read.
        if (m_request.form == Receipts::Form::Pd4 && !maker.pd4Problem().isEmpty())
            throw Refusal(maker.pd4Problem());
        // m_built stays -1 until the first build finishes.
        const bool rebuild = m_built >= 0;
        const int count = rebuild ? m_built : int(m_clients.size());
        m_prepared.clear();
        m_first.clear();
        std::map<int, int> next;
        QList<Document> documents;
        int i = 0;
        for (; i < count; ++i) {
            try {
                // The progress pointer tells a run from a single document: only a run skips
                // disconnected clients and clients with nothing to pay.
                Prepared p = builder.prepare(m_clients.at(i), m_progress != nullptr);
                // A payment's own number is kept. Otherwise the first document of a year asks the
                // counter once and the next ones count up from it locally, so documents of 2012
                // and 2013 in one run get two separate sequences. m_first keeps each starting
                // number for current().
                if (p.ownNumber) {
                    p.number = *p.ownNumber;
                } else if (!p.blank) {
                    if (!next.count(p.year)) {
                        next[p.year] = DocumentCounter::next(session.db(), p.year);
                        m_first[p.year] = next[p.year];
                    }
                    p.number = QString::number(next[p.year]++);
                }
                documents.append(maker.make(p));
                m_prepared.append(p);
            } catch (const Skip&) {
            } catch (const Refusal&) {
                // In a run a refused client is left out and the run goes on; a single document
                // passes the refusal to its caller.
                if (!m_progress)
                    throw;
            }
            // Progress is reported only on the first build: the third client of 200 shows 1 %, the
            // 200th 100 %.
            if (m_progress && !rebuild) {
                m_progress->setPosition(int(qint64(i + 1) * 100 / m_clients.size()));
                m_progress->setText(u"Обработано "_s + QString::number(qint64(i + 1) * 100 / m_clients.size())
                                    + u" % записей."_s);
                if (m_progress->cancelRequested()) {
                    // The client just handled counts as built, since break skips the loop's
                    // increment.
                    ++i;
                    break;
                }
            }
        }
        // Later builds keep the count of the first, including where it was cancelled.
        if (!rebuild)
            m_built = i;
        // When nothing was made, a run explains that no selected client has anything to pay, and a
        // single document gets ZeroMessage.
        if (documents.isEmpty())
            throw Refusal(m_progress ? u"Ни одного платежного документа не напечатано: отобранным клиентам нечего оплачивать."_s
                                     : ZeroMessage);
        return documents;
    }

    // True while the counter still offers, for every year used, the number this build started
    // from, that is, nothing has been numbered since; a job that took nothing from the counter is
    // always current.
    bool current(DatabaseSession& session) override
    {
        for (const auto& [year, first] : m_first)
            if (DocumentCounter::next(session.db(), year) != first)
                return false;
        return true;
    }

    // Blank documents are printed without being recorded.
    bool books() const override { return m_request.source != Receipts::Source::Blank; }

    // Writes what the last build prepared.
    void book(DatabaseSession& session) override { record(session.db(), m_prepared); }

    QList<Receipts::Issued> issued() const override
    {
        QList<Receipts::Issued> out;
        for (const Prepared& p : m_prepared)
            out.append({p.client.number, p.number, p.year});
        return out;
    }

private:
    DatabaseSession& m_session;
    QList<int> m_clients;
    Receipts::Request m_request;
    Progress* m_progress;
    int m_built = -1;
    QList<Prepared> m_prepared;
    std::map<int, int> m_first;
};

// The list of one block for one month on a single sheet: each client of the block charged for that
// month, with what he still owes.
class BlockJob : public Receipts::ReceiptJob {
public:
    BlockJob(const QString& block, const Period& period, const QString& due)
        : m_block(block), m_period(period), m_due(due)
    {
    }

    QList<Document> build(DatabaseSession& session) override
    {
        OperationScope op(u"Pechatkvartal"_s, m_block);
        Database& db = session.db();
        Receipts::Request request;
        // Options read from a default request, used here only for the settings.
        const Options options(session, request);
        const QString monthName = Months::name(m_period.month);
        struct Row {
            int client = 0;
            QString surname, name, fio, contract, address, purpose;
            MonthAmounts amounts;
            Money total;
            QString number;
        };
        std::vector<Row> rows;
        std::map<int, int> perClient;
        {
            // Charges are matched by month name (mes), year (god) and block (kvartal).
            Statement q(db, u"SELECT n.Numer, n.Os, n.Dop, n.Peni, n.naznn, v.Familie, v.Ime, v.Otchestvo, v.Numdog "
                            "FROM VevoR v INNER JOIN Nach n ON n.Numer = v.Numba "
                            "WHERE n.mes = ? AND n.god = ? AND v.kvartal = ?"_s,
                        {monthName, m_period.year, m_block});
            while (q.next()) {
                Row r;
                r.client = q.toInt(0);
                r.amounts.base = q.toMoney(1);
                r.amounts.extra = q.toMoney(2);
                r.amounts.penalty = q.toMoney(3);
                r.purpose = q.toString(4).trimmed();
                r.surname = q.toString(5);
                r.name = q.toString(6);
                r.fio = QStringList{q.toString(5), q.toString(6), q.toString(7)}.join(u' ').simplified();
                r.contract = q.toString(8);
                ++perClient[r.client];
                rows.push_back(r);
            }
        }
        for (Row& r : rows) {
            // A client with two charges of the month cannot tell which one a payment was for.
            if (perClient[r.client] == 1) {
                const MonthAmounts paid = Ledger::paid(db, r.client, m_period);
                r.amounts.base -= paid.base;
                r.amounts.extra -= paid.extra;
                r.amounts.penalty -= paid.penalty;
            }
            // Custom parts are dropped: neither the list nor its plateg rows carry them.
            r.amounts.custom.clear();
            clampAtZero(r.amounts);
            r.total = r.amounts.base + r.amounts.extra + (options.penaltyShown ? r.amounts.penalty : Money());
            const auto client = readClient(db, r.client);
            // A client without a VevoR row gets an empty address.
            r.address = client ? address(*client, options.branchInAddress) : QString();
        }
        // Clients with nothing left to pay are left out, and the rest are ordered by surname and
        // then name; stable_sort keeps the query's order for equal names.
        std::erase_if(rows, [](const Row& r) { return r.total <= Money(); });
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return std::pair(a.surname, a.name) < std::pair(b.surname, b.name);
        });
        if (rows.empty())
            throw Refusal(ZeroMessage);
        // Numbers run consecutively from the counter's next number for the month's year; m_first
        // lets current() tell whether the counter has moved since.
        m_first = DocumentCounter::next(db, m_period.year);
        int number = m_first;
        QList<Values> bandRows;
        Money sum;
        m_rows.clear();
        const auto money = [](Money m) { return AmountText::curtost(m); };
        for (Row& r : rows) {
            r.number = QString::number(number++);
            sum += r.total;
            bandRows.append({{u"number"_s, r.number}, {u"fio"_s, r.fio}, {u"numdog"_s, r.contract},
                             {u"adr"_s, r.address}, {u"za"_s, purposeFor(monthName, m_period.year, r.purpose)},
                             {u"abp"_s, money(r.amounts.base)}, {u"dopp"_s, money(r.amounts.extra)},
                             {u"penp"_s, options.penaltyShown ? money(r.amounts.penalty) : QString()},
                             {u"sum"_s, money(r.total)}, {u"do"_s, options.printDates ? m_due : QString()}});
            PlategRow p{m_period, monthName, r.purpose, r.amounts.base, r.amounts.extra, r.amounts.penalty, {}};
            m_rows.append({r.client, r.number, p});
        }
        const SettingsFile& ini = options.ini;
        Values v{{u"title"_s, u"квартал "_s + m_block},
                 {u"org"_s, ini.get(DocKeys::PayeeName)},
                 {u"inn"_s, ini.get(DocKeys::PayeeInn)},
                 {u"rs"_s, ini.get(DocKeys::PayeeAccount).left(20)},
                 {u"bank"_s, ini.get(DocKeys::PayeeBank)},
                 {u"bik"_s, ini.get(DocKeys::Bic)},
                 {u"ks"_s, ini.get(DocKeys::CorrespondentAccount)},
                 {u"ab"_s, ini.get(DocKeys::BaseCaption)},
                 {u"dop"_s, ini.get(DocKeys::ExtraCaption)},
                 {u"pen"_s, options.penaltyShown ? (ini.get(DocKeys::PenaltyCaption).isEmpty() ? u"Пеня"_s
                                                                                               : ini.get(DocKeys::PenaltyCaption))
                                                 : QString()},
                 {u"dolabel"_s, options.printDates ? u"Оплатить до:"_s : QString()},
                 {u"count"_s, QString::number(rows.size())},
                 {u"total"_s, money(sum) + u' ' + options.currency}};
        Document d;
        d.title = u"квартал "_s + m_block;
        d.pages << fill(Templates::load(session.programFolder(), u"block.html"_s), v, bandRows);
        return {d};
    }

    bool current(DatabaseSession& session) override
    {
        return DocumentCounter::next(session.db(), m_period.year) == m_first;
    }

    // Records one plateg row per listed client, then moves the counter past the highest number.
    void book(DatabaseSession& session) override
    {
        Database& db = session.db();
        int last = 0;
        for (const BlockRow& r : m_rows) {
            db.exec(u"INSERT INTO plateg (Numpp, mespp, godpp, ospp, dopp, penipp, nomerpp, naznp) "
                    "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"_s,
                    {r.client, r.row.monthName, r.row.period.year, r.row.base.toDb(), r.row.extra.toDb(),
                     r.row.penalty.toDb(), r.number.toInt(), r.row.purpose});
            last = std::max(last, r.number.toInt());
        }
        if (last > 0)
            DocumentCounter::advancePast(db, m_period.year, last);
    }

    QList<Receipts::Issued> issued() const override
    {
        QList<Receipts::Issued> out;
        for (const BlockRow& r : m_rows)
            out.append({r.client, r.number, m_period.year});
        return out;
    }

private:
    struct BlockRow {
        int client;
        QString number;
        PlategRow row;
    };
    QString m_block;
    Period m_period;
    QString m_due;
    int m_first = 0;
    QList<BlockRow> m_rows;
};
} // namespace

// A ticked cash order wins over a ticked PD-4; with neither ticked, the plain receipt is used.
Receipts::Form Receipts::chosenForm(const QString& programFolder)
{
    const SettingsFile ini(programFolder + u"Tarvena.ini"_s);
    if (ini.get(DocKeys::PrintCashOrder))
        return Form::CashOrder;
    if (ini.get(DocKeys::PrintPd4))
        return Form::Pd4;
    return Form::Receipt;
}

// Booking is checked unless the document is blank; the job holds one client and no progress, so
// every refusal from build() reaches the caller.
std::unique_ptr<Receipts::ReceiptJob> Receipts::single(DatabaseSession& session, int client, const Request& request)
{
    if (request.source != Source::Blank) {
        const QString refusal = Issuing::bookingRefusal(session);
        if (!refusal.isEmpty())
            throw Refusal(refusal);
    }
    auto job = std::make_unique<RunJob>(session, QList<int>{client}, request, nullptr);
    // Refusals (nothing to pay, missing data, the PD-4 checks) come before any window opens.
    job->build(session);
    return job;
}

// Only checks booking; the caller builds the job later, with progress shown.
std::unique_ptr<Receipts::ReceiptJob> Receipts::run(DatabaseSession& session, const QList<int>& clients,
                                                    const Request& request, Progress& progress)
{
    if (request.source != Source::Blank) {
        const QString refusal = Issuing::bookingRefusal(session);
        if (!refusal.isEmpty())
            throw Refusal(refusal);
    }
    return std::make_unique<RunJob>(session, clients, request, &progress);
}

QString Receipts::largeRunWarning()
{
    return u"Вы пытаетесь послать на печать очень большое количество документов, это может вызвать ошибки "
           "оборудования и займет очень продолжительное время. Рекомендуется отфильтровать клиентов по номерам "
           "домов, посылать на печать платежки для каждого дома индивидуально.Для выполнения данной рекомендации "
           "откажитесь от печати на следующем шаге."_s;
}

// The confirmation asked before a run: debt and balance runs have fixed texts, and any other
// source names the requested month in lower case.
QString Receipts::runQuestion(const Request& request)
{
    switch (request.source) {
    case Source::Debt:
        return u"Сейчас будет произведена печать платежных документов всем клиентам  для оплаты через банк. Всё правильно?"_s;
    case Source::Balance:
        return u"Сейчас будет произведена печать платежных документов всем клиентам  для оплаты через банк. Сумма "
               "будет проставлена из столбца \"Баланс\". Привязка к месяцу не производится. Всё правильно?"_s;
    default:
        return u"Сейчас будет произведена печать платежных документов всем клиентам за "_s
            + Months::name(request.period.month).toLower() + u' ' + QString::number(request.period.year);
    }
}

// The due day in the month after today's, written as deadline() writes it.
QString Receipts::proposedDeadline(const DatabaseSession& session)
{
    const QDate today = session.clock().today();
    return deadline(Lateness::dueDay(session), Period{today.year(), today.month()});
}

// Refuses when booking is refused or the month is missing, trims the block name and builds at
// once, so a block with no debtor refuses here.
std::unique_ptr<Receipts::ReceiptJob> Receipts::blockList(DatabaseSession& session, const QString& block,
                                                          const Period& period, const QString& deadline)
{
    const QString refusal = Issuing::bookingRefusal(session);
    if (!refusal.isEmpty())
        throw Refusal(refusal);
    if (!period.isValid())
        throw Refusal(u"Не указан месяц платежного документа."_s);
    auto job = std::make_unique<BlockJob>(block.trimmed(), period, deadline);
    job->build(session);
    return job;
}
