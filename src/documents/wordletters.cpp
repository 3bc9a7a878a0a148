/*
 * Turns client debts into receipt and warning documents: it reads a client's row and debt
 * breakdown, fills a copy of a word-processor template at its named places, and saves the result
 * in the program's "save" folder. Single documents are saved under the template name and client
 * number. Batches are cut into numbered files once a file reaches its page limit. Receipts carry
 * numbers from DocumentCounter. A single receipt reads and advances the counter in one transaction
 * with its file. A batch run first writes its files with numbers from a plain read in write(), and
 * reserve() then checks them and makes the batch again when they were taken meanwhile. Warnings
 * carry no numbers and go to clients whose balance lies below a threshold from the settings file.
 */
#include "documents/wordletters.h"

#include "accounting/amounttext.h"
#include "accounting/debts.h"
#include "accounting/ledger.h"
#include "accounting/paymentform.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "documents/documentaddress.h"
#include "documents/documentcounter.h"
#include "documents/documentkeys.h"
#include "documents/issuing.h"
#include "documents/letters.h"
#include "documents/renderer.h"
#include "documents/worddocument.h"
#include "register/lastpaymenthint.h"
#include "register/paymentlistmodel.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {


// The client data the documents need, read by readClient; balance is the Dolg column.
struct Client {
    QString fio, contract;
    DocumentAddress place;
    Money balance;
};

// Reads one client by Numba and throws Refusal with Letters::missingDataMessage() when there is no
// row. The three name parts are joined and simplified, so an empty part leaves no double space:
// "A", "B", "" gives "A B". The address is read from column 4 on, and the balance from column 9.
Client readClient(Database& db, int number)
{
    Statement q(db, u"SELECT Familie, Ime, Otchestvo, Numdog, Gorod, Ulitca, Dom, kvartal, kvartira, Dolg "
                    "FROM VevoR WHERE Numba = ?"_s,
                {number});
    if (!q.next())
        throw Refusal(Letters::missingDataMessage());
    Client c;
    c.fio = QStringList{q.toString(0), q.toString(1), q.toString(2)}.join(u' ').simplified();
    c.contract = q.toString(3).trimmed();
    c.place = DocumentAddress::read(q, 4);
    c.balance = q.toMoney(9);
    return c;
}

QString address(const Client& c, bool branch) { return c.place.checkedText(branch); }

// Pads to two digits: 5 gives "05", 12 stays "12".
QString twoDigits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// What every document of a command reads once.
struct Context {
    SettingsFile ini;
    QString currency;
    bool branch = false;
    bool penaltyShown = true;
    QString today;
    int year = 0;

    // Everything here is read once per command. The currency falls back to "р." when PaymentForm
    // finds none. An explicit penaltyShown option wins over the database setting. A working year
    // of zero or less means today's year.
    Context(DatabaseSession& session, const WordLetters::Options& options)
        : ini(session.programFolder() + u"Tarvena.ini"_s)
    {
        currency = PaymentForm::currencyName(session.programFolder());
        if (currency.isEmpty())
            currency = u"р."_s;
        branch = ini.get(DocKeys::BranchInAddress);
        penaltyShown = options.penaltyShown.value_or(Debts::penaltyShown(session));
        today = session.clock().today().toString(u"dd.MM.yyyy"_s);
        year = options.workingYear > 0 ? options.workingYear : session.clock().today().year();
    }
};

// The payee details, keyed by the place names they fill; valuesOf also writes each one under the
// name plus "1".
QHash<QString, QString> payee(const SettingsFile& ini)
{
    return {{u"inn"_s, ini.get(DocKeys::PayeeInn)},     {u"ooo"_s, ini.get(DocKeys::PayeeName)},
            {u"rs"_s, ini.get(DocKeys::PayeeAccount)},  {u"ban"_s, ini.get(DocKeys::PayeeBank)},
            {u"ks"_s, ini.get(DocKeys::CorrespondentAccount)}, {u"bik"_s, ini.get(DocKeys::Bic)}};
}

// Only rows that owe are summed. Each part counts as a debt only when it is negative, and it is
// then negated: a base of -100 adds 100, while a base of +20 adds nothing. The purpose keeps a
// trailing ", " after its last row. owes looks at all three parts, while payable leaves the
// penalty out when it is hidden. When nothing is owed, the values stay empty.
WordLetters::ReceiptValues valuesOf(DatabaseSession& session, int client, const QString& deadline, const Context& ctx)
{
    const Client c = readClient(session.db(), client);
    const Debts::Breakdown breakdown = Debts::compute(session.db(), client, ctx.penaltyShown);
    Money base, extra, penalty;
    QString purpose;
    for (const Debts::Row& r : breakdown.rows) {
        if (!r.owed())
            continue;
        base += r.base < Money() ? -r.base : Money();
        extra += r.extra < Money() ? -r.extra : Money();
        penalty += r.penalty < Money() ? -r.penalty : Money();
        const QString addition = r.purpose.trimmed();
        purpose += r.monthName + u' ' + QString::number(r.period.year) + (addition.isEmpty() ? QString() : u' ' + addition)
            + u", "_s;
    }
    WordLetters::ReceiptValues out;
    out.owes = !(base + extra + penalty).isZero();
    const Money total = base + extra + (ctx.penaltyShown ? penalty : Money());
    out.payable = !total.isZero();
    if (!out.owes)
        return out;
    const auto amount = [&](Money m) -> QString { return AmountText::curtost(m) + u' ' + ctx.currency; };
    QHash<QString, QString>& v = out.values;
    const QHash<QString, QString> both{{u"za"_s, purpose},
                                       {u"dash"_s, ctx.today},
                                       {u"adres"_s, address(c, ctx.branch)},
                                       {u"abon"_s, c.fio},
                                       {u"opdo"_s, deadline},
                                       {u"nd"_s, c.contract.isEmpty() ? u"_____"_s : c.contract},
                                       {u"suma"_s, amount(total)}};
    // Each shared value goes under its name and under its name plus "1", for example "suma" and
    // "suma1", matching the pairs in receiptPlaces. abpl, dpl and pen are written once only.
    for (const QHash<QString, QString>& part : {both, payee(ctx.ini)})
        for (auto it = part.constBegin(); it != part.constEnd(); ++it) {
            v[it.key()] = it.value();
            v[it.key() + u'1'] = it.value();
        }
    v[u"abpl"_s] = amount(base);
    v[u"dpl"_s] = amount(extra);
    // A hidden penalty leaves its place empty rather than unfilled, so the template's own text
    // there is replaced too.
    v[u"pen"_s] = ctx.penaltyShown ? amount(penalty) : QString();
    PaymentListModel payments;
    payments.load(session.db(), client);
    // The popl place shows the status of a hint built from the client's loaded payment rows and
    // the balance.
    v[u"popl"_s] = LastPaymentHint::make(payments.rows(), AmountText::curtost(c.balance), ctx.currency,
                                         session.clock().now())
                       .status;
    return out;
}

// suma shows the negated balance: a balance of -1500 shows 1500 followed by the currency.
QHash<QString, QString> warningValues(const Client& c, const Context& ctx)
{
    return {{u"suma"_s, AmountText::curtost(-c.balance) + u' ' + ctx.currency},
            {u"ooo"_s, ctx.ini.get(DocKeys::PayeeName)},
            {u"dash"_s, ctx.today},
            {u"adres"_s, address(c, ctx.branch)},
            {u"abon"_s, c.fio}};
}

// An empty or unparsable threshold setting gives a zero Money.
Money thresholdOf(const SettingsFile& ini)
{
    return Money::parse(ini.get(DocKeys::WarningThreshold)).value_or(Money());
}

// A non-empty refusal from Issuing::bookingRefusal stops the command before anything is numbered
// or written.
void refuseWhenReadOnly(DatabaseSession& session)
{
    const QString refusal = Issuing::bookingRefusal(session);
    if (!refusal.isEmpty())
        throw Refusal(refusal);
}

void tell(Progress* progress, qsizetype done, qsizetype total)
{
    if (!progress)
        return;
    // The max with 1 keeps an empty list from dividing by zero; 3 of 8 gives 300 / 8 = 37 percent.
    const int percent = int(qint64(done) * 100 / std::max<qsizetype>(total, 1));
    progress->setPosition(percent);
    progress->setText(u"Обработано "_s + QString::number(percent) + u" % записей."_s);
}

// A filled copy of the template, without its bookmarks: the pages of a batch must not repeat them.
WordDocument filled(const WordDocument& templ, const QHash<QString, QString>& values)
{
    // Each page fills its own copy, so the template stays unfilled for the next client.
    WordDocument page(templ);
    page.fill(values);
    page.dropBookmarks();
    return page;
}

} // namespace

namespace WordLetters {

// A template is left alone when it exists in any of the three formats, .doc included. Otherwise
// the built-in .docx is copied from the resources. Permissions are set only after a successful
// copy, and a failed copy is passed over without error.
void ensureShipped(const QString& programFolder)
{
    for (const QString& name : {ReceiptTemplate, WarningTemplate}) {
        const QString base = QDir(programFolder).filePath(name);
        if (QFileInfo::exists(base + u".docx"_s) || QFileInfo::exists(base + u".odt"_s)
            || QFileInfo::exists(base + u".doc"_s))
            continue;
        const QString target = base + u".docx"_s;
        if (QFile::copy(u":/word/"_s + name + u".docx"_s, target))
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                                              | QFile::ReadOther);
    }
}

// .docx is tried before .odt. A .doc is returned rather than refused here so that
// WordDocument::open gives its own refusal. The error names the .docx path the program would
// create.
QString templatePath(const QString& programFolder, const QString& name)
{
    const QString base = QDir(programFolder).filePath(name);
    for (const QString& suffix : {u".docx"_s, u".odt"_s})
        if (QFileInfo::exists(base + suffix))
            return base + suffix;
    if (QFileInfo::exists(base + u".doc"_s))
        return base + u".doc"_s; // opening it tells how to convert it
    throw Refusal(u"Не найден шаблон документа "_s + QDir::toNativeSeparators(base + u".docx"_s)
                  + u". Недостающие шаблоны программа создаёт заново при запуске."_s);
}

// The trailing slash lets callers append a file name directly.
QString saveFolder(const QString& programFolder) { return QDir(programFolder).filePath(u"save"_s) + u'/'; }

// Every name openTemplate requires in a receipt template. nk and nk1 are not set by valuesOf; they
// get the receipt number later.
QStringList receiptPlaces()
{
    return {u"za"_s,    u"za1"_s,  u"nk"_s,   u"nk1"_s,   u"popl"_s,  u"inn"_s,   u"inn1"_s,  u"ooo"_s,
            u"ooo1"_s,  u"rs"_s,   u"rs1"_s,  u"ban"_s,   u"ban1"_s,  u"ks"_s,    u"ks1"_s,   u"bik"_s,
            u"bik1"_s,  u"dash"_s, u"dash1"_s, u"adres"_s, u"adres1"_s, u"abon"_s, u"abon1"_s, u"opdo"_s,
            u"opdo1"_s, u"nd"_s,   u"nd1"_s,  u"abpl"_s,  u"dpl"_s,   u"pen"_s,   u"suma"_s,  u"suma1"_s};
}

QStringList warningPlaces() { return {u"suma"_s, u"ooo"_s, u"dash"_s, u"adres"_s, u"abon"_s}; }

// Each required name must be a bookmark or a field. The first one missing throws, naming that one
// alone.
WordDocument openTemplate(const QString& path, const QStringList& places)
{
    WordDocument doc = WordDocument::open(path);
    const QStringList present = doc.bookmarks() + doc.fields();
    for (const QString& name : places)
        if (!present.contains(name))
            throw Refusal(missingPlaceMessage(name));
    return doc;
}

// Proposes the due day of the next month. In December the month wraps to 1 and the year becomes
// the working year plus one; in March it is month 4 of the working year.
QString proposedDeadline(const DatabaseSession& session, int workingYear)
{
    const QDate today = session.clock().today();
    const int year = workingYear > 0 ? workingYear : today.year();
    const int month = today.month() == 12 ? 1 : today.month() + 1;
    return twoDigits(Lateness::dueDay(session)) + u'.' + twoDigits(month) + u'.'
        + QString::number(today.month() == 12 ? year + 1 : year);
}

// Builds a fresh Context for this one call.
ReceiptValues receiptValues(DatabaseSession& session, int client, const QString& deadline, const Options& options)
{
    return valuesOf(session, client, deadline, Context(session, options));
}

// The checks run before the template is opened and before a number is read, so a refused receipt
// uses no number. Order inside the transaction: read the number, build the file pending, advance
// the counter, commit the file, then commit the database. When that last commit throws, the file
// is withdrawn and the error rethrown.
Saved receipt(DatabaseSession& session, int client, const Options& options)
{
    OperationScope op(u"WordIzveshenie"_s, QString::number(client));
    refuseWhenReadOnly(session);
    const Context ctx(session, options);
    ReceiptValues r = valuesOf(session, client, proposedDeadline(session, ctx.year), ctx);
    if (!r.owes)
        throw Refusal(noDebtMessage());
    if (!r.payable)
        throw Refusal(noPayableMessage());
    const WordDocument templ = openTemplate(templatePath(session.programFolder(), ReceiptTemplate), receiptPlaces());
    Saved saved;
    saved.path = saveFolder(session.programFolder()) + ReceiptTemplate + u'_' + QString::number(client) + templ.suffix();
    // A folder that cannot be made is reported as a failure to write the receipt's path.
    if (!QDir().mkpath(saveFolder(session.programFolder())))
        throw Refusal(PendingFile::writeFailure(saved.path));
    // The number is read and passed in one write transaction: another desk waits for it.
    Transaction transaction(session.db(), OperationScope::current());
    saved.number = DocumentCounter::next(session.db(), ctx.year);
    r.values[u"nk"_s] = r.values[u"nk1"_s] = QString::number(saved.number);
    WordDocument page(templ);
    page.fill(r.values);
    page.dropBookmarks();
    PendingFile file(saved.path, page.bytes());
    DocumentCounter::advancePast(session.db(), ctx.year, saved.number);
    file.commit();
    try {
        transaction.commit();
    } catch (...) {
        file.withdraw();
        throw;
    }
    return saved;
}

// Refused unless the balance is strictly below the threshold. It needs no number and no
// transaction, and it skips the read-only check.
Saved warning(DatabaseSession& session, int client)
{
    OperationScope op(u"WordPredup"_s, QString::number(client));
    const Context ctx(session, {});
    const Client c = readClient(session.db(), client);
    if (!(c.balance < thresholdOf(ctx.ini)))
        throw Refusal(noDebtMessage());
    const WordDocument templ = openTemplate(templatePath(session.programFolder(), WarningTemplate), warningPlaces());
    Saved saved;
    saved.path = saveFolder(session.programFolder()) + WarningTemplate + u'_' + QString::number(client) + templ.suffix();
    filled(templ, warningValues(c, ctx)).save(saved.path);
    return saved;
}

ReceiptRun::ReceiptRun(DatabaseSession& session, QList<int> clients, int first, QString deadline, const Options& options)
    : m_session(session), m_clients(clients.mid(std::max(first, 0))), m_deadline(std::move(deadline)), m_options(options)
{
    m_year = options.workingYear > 0 ? options.workingYear : session.clock().today().year();
}

void ReceiptRun::write(Progress& progress)
{
    OperationScope op(u"WordIzveshenieVsem"_s, QString::number(m_clients.size()));
    refuseWhenReadOnly(m_session);
    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    // This number is read outside any transaction and is only tentative until reserve().
    make(m_clients, DocumentCounter::next(m_session.db(), m_year), &progress);
}

// Resets all run state, so reserve() can call it again with other numbers. Only clients who get a
// receipt take a number, consecutive from firstNumber; a client passed over leaves no gap.
void ReceiptRun::make(const QList<int>& clients, int firstNumber, Progress* progress)
{
    const Context ctx(m_session, m_options);
    const WordDocument templ = openTemplate(templatePath(m_session.programFolder(), ReceiptTemplate), receiptPlaces());
    const QString folder = saveFolder(m_session.programFolder());
    m_firstNumber = firstNumber;
    m_count = 0;
    m_files.clear();
    m_made.clear();
    m_cancelled = false;
    WordDocument batch = templ.emptied();
    // Saves the current batch as kvitancii1, kvitancii2 and so on, replacing files of the same
    // name, then starts an empty batch.
    const auto flush = [&] {
        const QString path = folder + u"kvitancii"_s + QString::number(m_files.size() + 1) + templ.suffix();
        batch.save(path);
        m_files << path;
        batch = templ.emptied();
    };
    const Ledger::FieldsOnce fieldsOnce;
    for (qsizetype i = 0; i < clients.size(); ++i) {
        ReceiptValues r = valuesOf(m_session, clients.at(i), m_deadline, ctx);
        // A client owing only a penalty that is not shown has nothing to pay: passed over.
        if (r.owes && r.payable) {
            r.values[u"nk"_s] = r.values[u"nk1"_s] = QString::number(firstNumber + m_count);
            batch.append(filled(templ, r.values));
            ++m_count;
            m_made << clients.at(i);
            if (batch.pages() >= ReceiptsPerFile)
                flush();
        }
        tell(progress, i + 1, clients.size());
        if (progress && progress->cancelRequested()) {
            // Cancelling at the last client does not count as cancelled, since nothing is left
            // out.
            m_cancelled = i + 1 < clients.size();
            break;
        }
    }
    // A last, partial batch is saved too; when no receipt was made, no file is written.
    if (batch.pages() > 0)
        flush();
}

// With no receipts, it returns before opening a transaction. Otherwise it compares the counter
// with the first number used: if they differ, the files are made again from the new number before
// the counter is advanced past the last one.
void ReceiptRun::reserve()
{
    OperationScope op(u"WordIzveshenieNomer"_s, QString::number(m_firstNumber) + u'-' + QString::number(lastNumber()));
    refuseWhenReadOnly(m_session);
    if (m_count == 0)
        return;
    Transaction transaction(m_session.db(), OperationScope::current());
    const int next = DocumentCounter::next(m_session.db(), m_year);
    if (next != m_firstNumber) {
        // Another desk gave out numbers of this range meanwhile: the same clients get free ones.
        const QList<int> made = m_made;
        // No progress is passed, so the remake cannot be cancelled.
        make(made, next, nullptr);
    }
    // Checked again because a remake may produce fewer receipts, for example when a client no
    // longer owes.
    if (m_count > 0)
        DocumentCounter::advancePast(m_session.db(), m_year, lastNumber());
    transaction.commit();
}

QString ReceiptRun::closingQuestion() const
{
    // Asks whether the range from m_firstNumber to lastNumber(), and its count, should be kept as
    // printed.
    return u"Были выведены квитанции с номера "_s + QString::number(m_firstNumber) + u" по номер "_s
        + QString::number(lastNumber()) + u". В количестве "_s + QString::number(m_count)
        + u". Если Вы будете печатать данные квитанции, нажмите \"да\" (данный диапозон номеров не будет использоваться "
          "для других квитанций). Если печатать не будете, нажмите \"нет\"."_s;
}

// Works like ReceiptRun::make without numbers. It writes files izveshenie1, izveshenie2 and so on,
// counts the warnings in run.count, and marks run.cancelled only when clients were left out.
WarningRun warnings(DatabaseSession& session, const QList<int>& clients, Progress& progress)
{
    OperationScope op(u"WordPredupVsem"_s, QString::number(clients.size()));
    const Context ctx(session, {});
    const Money threshold = thresholdOf(ctx.ini);
    const WordDocument templ = openTemplate(templatePath(session.programFolder(), WarningTemplate), warningPlaces());
    const QString folder = saveFolder(session.programFolder());
    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    WarningRun run;
    WordDocument batch = templ.emptied();
    const auto flush = [&] {
        const QString path = folder + u"izveshenie"_s + QString::number(run.files.size() + 1) + templ.suffix();
        batch.save(path);
        run.files << path;
        batch = templ.emptied();
    };
    for (qsizetype i = 0; i < clients.size(); ++i) {
        const Client c = readClient(session.db(), clients.at(i));
        // Strictly below the threshold, the same test warning() uses.
        if (c.balance < threshold) {
            batch.append(filled(templ, warningValues(c, ctx)));
            ++run.count;
            if (batch.pages() >= WarningsPerFile)
                flush();
        }
        tell(&progress, i + 1, clients.size());
        if (progress.cancelRequested()) {
            run.cancelled = i + 1 < clients.size();
            break;
        }
    }
    if (batch.pages() > 0)
        flush();
    return run;
}

QString noDebtMessage() { return u"Долг отсутствует."_s; }

// Used when a client owes but payable is false, so receipt() throws before reading a number.
QString noPayableMessage()
{
    return u"Клиент должен только пеню, а столбец пени скрыт: квитанция не сохранена, номер не использован."_s;
}

QString missingPlaceMessage(const QString& name)
{
    // The message openTemplate throws for the first required name that the template lacks.
    return u"В формуляре документа отсутствует закладка "_s + name + u'.';
}

QString receiptsIntro()
{
    return u"Программа разобъет все квитанции на несколько файлов и сохранит их в папке \"save\" В директории программы, "
           "при этом уже существующие там одноименные файлы будут заменены новыми. Отличить новые файлы можно по дате "
           "создания. В процессе вывода не совершайте никаких действий в окне Microsoft Word."_s;
}

QString warningsIntro()
{
    return u"Программа разобъет все предупреждения на несколько файлов и сохранит их в папке \"save\" В директории "
           "программы, при этом уже существующие там одноименные файлы будут заменены новыми. Отличить новые файлы можно "
           "по дате создания. В процессе вывода не совершайте никаких действий в окне Microsoft Word."_s;
}

QString orderQuestion() { return u"Упорядочить по адресу для удобства?"_s; }

QString startQuestion()
{
    return u"Начать печатать с первого клиента? Если Вы нажмете \"нет\" программа начнет печатать с текущего клиента."_s;
}

QString deadlinePrompt() { return u"Введите предельную дату оплаты данных квитанций"_s; }

QString compactNotice()
{
    return u"После этой операции значительно увеличивается объем базы данных! Обязательно нажмите в меню "
           "\"Восстановление\"-\"Сжать и восстановить базу\", указав файл базы данных с которым Вы сейчас работали "
           "(данное дейсвие возможно только если с базой кроме Вас никто не работает)."_s;
}

} // namespace WordLetters
