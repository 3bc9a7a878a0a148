/*
 * Builds the LetterSheet values for the printed letters and forms: warnings, the block list,
 * contracts, applications, client cards, expense orders and cash-book days. Each builder starts
 * from common(), which fills the column captions from stolb.ini, the currency and, for a client,
 * the address. It then adds the keys its template reads from Tarvena.ini and from the client
 * record. The warning breakdown, the card and the block list also query the database. A client
 * number without a record throws Refusal with missingDataMessage(); the message functions return
 * the texts that callers show.
 */
#include "documents/letters.h"

#include "accounting/amounttext.h"
#include "accounting/debts.h"
#include "accounting/paymentform.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "documents/cashbook.h"
#include "documents/documentaddress.h"
#include "documents/documentkeys.h"
#include "documents/expenses.h"
#include "queries/customfields.h"
#include "register/clients.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/displaysettings.h"
#include "store/inifile.h"
#include "store/legacytext.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

SettingsFile programIni(const DatabaseSession& session)
{
    // The file name is appended directly, so the program folder is expected to end with a
    // separator.
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini"));
}

// Today's date in the day.month.year form with two-digit day and month, as the documents print it.
QString today(const DatabaseSession& session) { return session.clock().today().toString(QStringLiteral("dd.MM.yyyy")); }

// "5 марта 2012": the day, the month's name as a date says it, the year.
QString longDate(const QDate& day)
{
    return QLocale(QLocale::Russian, QLocale::Russia).toString(day, QStringLiteral("dd MMMM yyyy"));
}

ClientRecord clientOf(Database& db, int client)
{
    // A client number with no record is refused with the message asking to correct the client
    // record; an empty record is never used.
    std::optional<ClientRecord> r = Clients::readIfPresent(db, client);
    if (!r)
        throw Refusal(Letters::missingDataMessage());
    return std::move(*r);
}

// The address of the documents: block and flat only when there is one.
QString documentAddress(const ClientRecord& c, bool branch)
{
    DocumentAddress a;
    // The client's town goes in as the branch, and the flag passed to text() decides how it is
    // used.
    a.branch = c.town;
    a.street = c.street;
    a.house = c.house;
    a.block = c.block;
    a.flat = c.flat;
    return a.text(branch);
}

// The values every document has: the captions of the client columns, the currency, the address.
QHash<QString, QString> common(DatabaseSession& session, const ClientRecord* client)
{
    // stolb.ini in the program folder holds the captions of the client columns; they are stored
    // under the short keys fa, ul, do, ko, kv and te that templates use.
    const IniFile stolb(session.programFolder() + QStringLiteral("stolb.ini"));
    QHash<QString, QString> v;
    v[QStringLiteral("fa")] = FieldCaptions::read(stolb, QStringLiteral("familie"));
    v[QStringLiteral("ul")] = FieldCaptions::read(stolb, QStringLiteral("ulitca"));
    v[QStringLiteral("do")] = FieldCaptions::read(stolb, QStringLiteral("dom"));
    v[QStringLiteral("ko")] = FieldCaptions::read(stolb, QStringLiteral("korpus"));
    v[QStringLiteral("kv")] = FieldCaptions::read(stolb, QStringLiteral("kvartira"));
    v[QStringLiteral("te")] = FieldCaptions::read(stolb, QStringLiteral("telef"));
    v[QStringLiteral("val")] = PaymentForm::currencyName(session.programFolder());
    // Only with a client is adr set; whether its branch part appears follows the BranchInAddress
    // key of Tarvena.ini.
    if (client)
        v[QStringLiteral("adr")] = documentAddress(*client, programIni(session).get(DocKeys::BranchInAddress));
    return v;
}

// A text file of the program folder; its absence is the error the user sees.
QString textFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened throws TarvenaError with the native path and the system's
    // reason. The bytes read are decoded with decodeLegacyText.
    if (!f.open(QIODevice::ReadOnly))
        throw TarvenaError(QStringLiteral("Не удалось открыть файл %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
    return decodeLegacyText(f.readAll());
}

QHash<QString, QString> warningTexts(const SettingsFile& ini)
{
    // Nine template keys take the warning texts from Tarvena.ini; the single warning and the block
    // list both insert them.
    return {{QStringLiteral("title"), ini.get(DocKeys::WarningTitle)},
            {QStringLiteral("privet"), ini.get(DocKeys::WarningSalutation)},
            {QStringLiteral("tekst"), ini.get(DocKeys::WarningDebtSentence)},
            {QStringLiteral("str1"), ini.get(DocKeys::WarningLine1)},
            {QStringLiteral("str2"), ini.get(DocKeys::WarningLine2)},
            {QStringLiteral("str3"), ini.get(DocKeys::WarningLine3)},
            {QStringLiteral("podpis"), ini.get(DocKeys::WarningSignature)},
            {QStringLiteral("str4"), ini.get(DocKeys::WarningClosing1)},
            {QStringLiteral("str5"), ini.get(DocKeys::WarningClosing2)}};
}

Money thresholdOf(const SettingsFile& ini)
{
    // A threshold that does not parse becomes Money(), so only balances below that value then lead
    // to a warning.
    return Money::parse(ini.get(DocKeys::WarningThreshold)).value_or(Money());
}

// The summed money columns of Oplata that a breakdown line shows, at most eight, in the order of
// the register (tabl, name).
QList<CustomField> breakdownColumns(Database& db)
{
    QList<CustomField> out;
    // Summed fields beyond the eighth are dropped, which keeps the keys within k1..k8 and s1..s8;
    // the register's order decides which eight are kept.
    for (const CustomField& f : CustomFields::bound(db, QStringLiteral("Oplata")).fields)
        if (f.isSummed() && out.size() < 8)
            out.append(f);
    return out;
}

LetterSheet warningOf(DatabaseSession& session, const ClientRecord& c, const SettingsFile& ini)
{
    LetterSheet s;
    s.templateName = Letters::WarningTemplate;
    s.values = common(session, &c);
    s.values.insert(warningTexts(ini));
    // Unlike documentAddress, this address always prints the block and the flat, even when they
    // are empty; the town appears only when BranchInAddress is set.
    const QString branch = ini.get(DocKeys::BranchInAddress) ? c.town : QString();
    s.values[QStringLiteral("adres")] = branch + QStringLiteral(" ул. ") + c.street + QStringLiteral(", д. ") + c.house
                                        + QStringLiteral(", кор. ") + c.block + QStringLiteral(", кв. ") + c.flat;
    s.values[QStringLiteral("fio")] = c.fullName();
    // The amount prints without a sign: balances of -1250 and 1250 give the same text.
    const Money debt = c.balance < Money() ? -c.balance : c.balance;
    s.values[QStringLiteral("summa")] = AmountText::curtost(debt) + u' ' + PaymentForm::currencyName(session.programFolder());
    s.values[QStringLiteral("data")] = today(session);
    // Without the breakdown key the sheet has no rows and none of the k, h_ or s keys.
    if (!ini.get(DocKeys::WarningBreakdown))
        return s;

    Database& db = session.db();
    // The result of Debts::display is not used here. The rows are read afterwards from the
    // session's temp login table, once it has been extended with the extra columns.
    Debts::display(session, c.number);
    const QList<CustomField> extra = breakdownColumns(db);
    CustomFields::extendLoginTable(session, extra);
    for (int i = 0; i < extra.size(); ++i)
        s.values[QStringLiteral("k%1").arg(i + 1)] = extra.at(i).shownCaption();
    const char* headings[][2] = {{"h_mes", "Месяц"}, {"h_god", "Год"}, {"h_ost", "аб.плата"}, {"h_dop", "доп. плата"},
                                 {"h_pen", "пеня"}};
    for (const auto& h : headings)
        s.values[QString::fromLatin1(h[0])] = QString::fromUtf8(h[1]);
    // The column list and the quoted table name are pasted into the statement. Columns 0 to 4 are
    // the fixed ones; column 5 onwards follow the order of extra.
    Statement q(db, QStringLiteral("SELECT mest, godt, Ost, Dopt, Penit%1 FROM temp.%2 ORDER BY rowid")
                        .arg(CustomFields::selectList(extra),
                             CustomFields::quoted(Schema::loginTableName(session.loginNumber()))));
    while (q.next()) {
        QHash<QString, QString> row{{QStringLiteral("mest"), q.toString(0)},
                                    {QStringLiteral("godt"), q.toString(1)},
                                    {QStringLiteral("Ost"), AmountText::curtost(q.toMoney(2))},
                                    {QStringLiteral("Dopt"), AmountText::curtost(q.toMoney(3))},
                                    {QStringLiteral("Penit"), AmountText::curtost(q.toMoney(4))}};
        for (int i = 0; i < extra.size(); ++i)
            row[QStringLiteral("s%1").arg(i + 1)] = q.isNull(5 + i) ? QString() : AmountText::curtost(q.toMoney(5 + i));
        s.rows.append(row);
    }
    return s;
}

} // namespace

namespace Letters {

std::optional<LetterSheet> warning(DatabaseSession& session, int client)
{
    OperationScope op(QStringLiteral("predup"), QString::number(client));
    const SettingsFile ini = programIni(session);
    const ClientRecord c = clientOf(session.db(), client);
    // A balance at or above the threshold gives no sheet. For example, with threshold -50 a
    // balance of -60 is warned, while -50 and 0 are not.
    if (!(c.balance < thresholdOf(ini)))
        return std::nullopt;
    return warningOf(session, c, ini);
}

DebtorsRun debtors(DatabaseSession& session, const QList<int>& clients, int first, Progress& progress)
{
    OperationScope op(QStringLiteral("predupall"), QString::number(clients.size()));
    DebtorsRun run;
    const SettingsFile ini = programIni(session);
    // The settings are read once per run, so every client of the list is judged by the same
    // threshold and switch.
    const bool skipDisconnected = ini.get(DocKeys::SkipDisconnected);
    const Money threshold = thresholdOf(ini);
    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    // A negative first is raised to 0. A first at or past the end of the list skips the loop and
    // returns an empty run without touching the progress values.
    for (int i = std::max(first, 0); i < clients.size(); ++i) {
        // A client deleted at another desk meanwhile is passed over, as is one without his data.
        if (std::optional<ClientRecord> c = Clients::readIfPresent(session.db(), clients.at(i))) {
            // With SkipDisconnected set, a disconnected client counts as skipped even when he
            // owes; other clients get a letter only below the threshold.
            if (skipDisconnected && !c->connected)
                ++run.skipped;
            else if (c->balance < threshold)
                run.letters.append(warningOf(session, *c, ini));
        }
        // Percent is computed in 64 bits so that large lists cannot overflow; for example, the 3rd
        // of 7 clients gives 300/7 = 42 %. An empty list never reaches this line.
        const int percent = int(qint64(i + 1) * 100 / clients.size());
        progress.setPosition(percent);
        progress.setText(QStringLiteral("Обработано %1 % записей.").arg(percent));
        // Cancel is checked after each client, so the client just handled stays in the run.
        // cancelled is set only when clients remained, so a cancel on the last client counts as a
        // finished run.
        if (progress.cancelRequested()) {
            run.cancelled = i + 1 < clients.size();
            break;
        }
    }
    return run;
}

QString largeRunMessage()
{
    return QStringLiteral("Вы пытаетесь послать на печать очень большое количество документов, это может вызвать ошибки "
                          "оборудования и займет очень продолжительное время. Рекомендуется отфильтровать клиентов по "
                          "номерам домов, посылать на печать платежки для каждого дома индивидуально.Для выполнения данной "
                          "рекомендации откажитесь от печати на следующем шаге.");
}

QString runQuestion() { return QStringLiteral("Сейчас будет произведена печать  документов всем клиентам. Всё правильно?"); }

QString startFromFirstQuestion()
{
    return QStringLiteral("Программа может начать печатать с текущего клиента,\nно тогда платежки клиентов, расположенных "
                          "выше,\nнапечатаны не будут.\nНачать с первого клиента?");
}

LetterSheet blockList(DatabaseSession& session, const QString& block, const QString& threshold)
{
    OperationScope op(QStringLiteral("predupkv"), block + u' ' + threshold);
    // Only a whole number of one to twelve digits passes, with an optional minus and surrounding
    // spaces: " -50 " gives -50, while "50,5" or "1e3" is refused.
    static const QRegularExpression whole(QStringLiteral("^\\s*-?[0-9]{1,12}\\s*$"));
    if (!whole.match(threshold).hasMatch())
        throw Refusal(badThresholdMessage());
    const qint64 limit = threshold.trimmed().toLongLong();
    Database& db = session.db();
    // The temporary table is dropped and made again on each call, so rows from an earlier block
    // never remain in it.
    db.exec(QStringLiteral("DROP TABLE IF EXISTS temp.pechat"));
    db.exec(QStringLiteral("CREATE TEMP TABLE pechat (num INTEGER, numdog TEXT, fam TEXT, ime TEXT, otch TEXT, ul TEXT, "
                           "kvar TEXT, dom TEXT, kvartira TEXT, Numbadok INTEGER, mes TEXT, god INTEGER, osn CURRENCY, "
                           "sum CURRENCY, dop CURRENCY, peni CURRENCY, Kluchpechat INTEGER PRIMARY KEY AUTOINCREMENT)"));
    // The block is bound, never pasted into the statement.
    db.exec(QStringLiteral("INSERT INTO temp.pechat (num, numdog, fam, ime, otch, ul, kvar, dom, kvartira, sum) "
                           "SELECT Numba, Numdog, Familie, Ime, Otchestvo, Ulitca, kvartal, Dom, kvartira, Dolg "
                           "FROM VevoR WHERE Dolg < ? AND kvartal = ?"),
            {limit, block});
    // Rows are taken from VevoR where Dolg is below the limit and kvartal equals the block, so a
    // limit of 0 lists every client with a negative Dolg.
    LetterSheet s;
    s.templateName = BlockListTemplate;
    // No client is passed, so the sheet has no adr value; every debtor's address goes into the
    // rows instead.
    s.values = common(session, nullptr);
    s.values.insert(warningTexts(programIni(session)));
    s.runningHeader = QStringLiteral("квартал ") + block;
    s.values[QStringLiteral("kvartal")] = s.runningHeader; // for templates edited before the header
    // The second place of the salutation has a default of its own.
    s.values[QStringLiteral("privet2")] =
        programIni(session).ini().readString(DocKeys::WarningSalutation.section, DocKeys::WarningSalutation.key,
                                             QStringLiteral("УВАЖАЕМЫЙ(АЯ)"));
    s.values[QStringLiteral("data")] = today(session);
    // Each debtor becomes one row of fio, adres and sum, ordered by surname and then first name;
    // the address in the row leaves out the block.
    Statement q(db, QStringLiteral("SELECT fam, ime, otch, ul, dom, kvartira, sum FROM temp.pechat ORDER BY fam, ime"));
    while (q.next())
        s.rows.append({{QStringLiteral("fio"), QStringList{q.toString(0), q.toString(1), q.toString(2)}.join(u' ')},
                       {QStringLiteral("adres"), QStringLiteral("ул. ") + q.toString(3) + QStringLiteral(", д. ")
                                                     + q.toString(4) + QStringLiteral(", кв. ") + q.toString(5)},
                       {QStringLiteral("sum"), AmountText::curtost(q.toMoney(6))}});
    return s;
}

QString blockPrompt() { return QStringLiteral("Введите номер квартала"); }

QString thresholdPrompt()
{
    return QStringLiteral("Введите сумму задолжности меньше которой будет печататься предупреждение, можно ввести "
                          "отрицательное число, например \"-50\", число должно быть целым (без копеек)");
}

QString badThresholdMessage() { return QStringLiteral("Вы неправильно ввели сумму задолженности!"); }

QList<LetterSheet> contract(DatabaseSession& session, std::optional<int> client)
{
    // A blank contract gets the label "blank" instead of a client number.
    OperationScope op(QStringLiteral("dogovor"), client ? QString::number(*client) : QStringLiteral("blank"));
    const SettingsFile ini = programIni(session);
    std::optional<ClientRecord> c;
    // A client number without a record throws before any text file is read.
    if (client)
        c = clientOf(session.db(), *client);
    LetterSheet s;
    s.templateName = ContractTemplate;
    s.values = common(session, c ? &*c : nullptr);
    QHash<QString, QString>& v = s.values;
    const QString folder = session.programFolder();
    // The three text files come from the program folder; if any one is missing, TarvenaError is
    // thrown and no contract is made.
    v[QStringLiteral("text1")] = textFile(folder + DocKeys::ContractTextFiles[0]);
    v[QStringLiteral("text2")] = textFile(folder + DocKeys::ContractTextFiles[1]);
    v[QStringLiteral("text3")] = textFile(folder + DocKeys::ContractTextFiles[2]);
    // The contract's font holds for the blank contract too.
    v[QStringLiteral("font")] = ini.get(DocKeys::ContractFont);
    // The font size is kept within 6 to 18: a stored 4 prints as 6, and 24 prints as 18.
    v[QStringLiteral("size")] = QString::number(std::clamp(ini.get(DocKeys::ContractFontSize), 6, 18));
    v[QStringLiteral("podzag")] = ini.get(DocKeys::ContractSubtitle);
    v[QStringLiteral("mesto")] = ini.get(DocKeys::ContractPlace);
    v[QStringLiteral("shapka")] = ini.get(DocKeys::ContractHeading);
    // Nine operator lines fill op1 to op9, in the order of the key array.
    for (int i = 0; i < 9; ++i)
        v[QStringLiteral("op%1").arg(i + 1)] = ini.get(DocKeys::ContractOperatorLines[i]);
    // Without a client, the title has no contract number, and the date and signature are blank
    // lines to fill in by hand.
    if (!c) {
        v[QStringLiteral("zag")] = ini.get(DocKeys::ContractTitle);
        v[QStringLiteral("datdog")] = QStringLiteral("\"___\"____________ 20___г.");
        v[QStringLiteral("podpis")] = QStringLiteral("_______________________");
    } else {
        v[QStringLiteral("zag")] = ini.get(DocKeys::ContractTitle) + u' ' + c->contract;
        const QDate signedOn = Clients::parseDate(c->contractDate);
        // A contract date that does not parse falls back to a blank line to fill in by hand.
        v[QStringLiteral("datdog")] = signedOn.isValid() ? signedOn.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г.")
                                                         : QStringLiteral("\"___\"____________ 20__г.");
        v[QStringLiteral("fio")] = QStringList{c->surname, c->firstName, c->patronymic}.join(u' ');
        // The place setting takes the town's position. The street and house always print; the
        // block and flat print only when DocumentAddress::shows accepts them.
        QString address = ini.get(DocKeys::ContractPlace) + QStringLiteral(", ул. ") + c->street + QStringLiteral(", д. ")
                          + c->house;
        if (DocumentAddress::shows(c->block))
            address += QStringLiteral(", к. ") + c->block;
        if (DocumentAddress::shows(c->flat))
            address += QStringLiteral(", кв. ") + c->flat;
        v[QStringLiteral("adres")] = address;
        // With the passport setting on, the client's notes fill the passport line and its two
        // captions. With it off, all three keys stay unset.
        if (ini.get(DocKeys::ContractPassportFromNote)) {
            v[QStringLiteral("pasport")] = c->notes;
            v[QStringLiteral("pasp1")] = QStringLiteral(
                "(паспортные данные или данные иного документа, подтверждающего личность абонента)");
            v[QStringLiteral("pasp2")] =
                QStringLiteral("(данные свидетельства о гос. регистрации, расчетный счет абонента при его наличии)");
        }
        // The signature is a line followed by the surname and the first letters of the first name
        // and patronymic, each letter followed by a dot.
        v[QStringLiteral("podpis")] = QStringLiteral("___________") + c->surname + u' ' + c->firstName.left(1)
                                      + u'.' + c->patronymic.left(1) + u'.';
    }
    // The same sheet is returned twice, so the contract comes out as two identical pages.
    return {s, s};
}

QString noClientsForContractMessage()
{
    return QStringLiteral("Отсутствуют клиенты, воспользуйтесь функцией печати чистого договора!");
}

LetterSheet application(DatabaseSession& session, std::optional<int> client)
{
    OperationScope op(QStringLiteral("zayvlenie"), client ? QString::number(*client) : QStringLiteral("blank"));
    const SettingsFile ini = programIni(session);
    std::optional<ClientRecord> c;
    if (client)
        c = clientOf(session.db(), *client);
    // The ApplicationFromFiles setting switches between the alternative and the standard template,
    // and decides which branch fills the client keys below.
    const bool alternative = ini.get(DocKeys::ApplicationFromFiles);
    LetterSheet s;
    s.templateName = alternative ? AlternativeApplicationTemplate : ApplicationTemplate;
    s.values = common(session, c ? &*c : nullptr);
    QHash<QString, QString>& v = s.values;
    // fprint is "1" on every application, with or without a client.
    v[QStringLiteral("fprint")] = QStringLiteral("1");
    const StringKey* fields[] = {&DocKeys::ApplicationAddressee, &DocKeys::ApplicationOperator,
                                 &DocKeys::ApplicationOperatorAddress, &DocKeys::ApplicationTerms,
                                 &DocKeys::ApplicationServices, &DocKeys::ApplicationDecision};
    // The six settings fill, in order, the label keys the template reads: addressee, operator,
    // operator address, terms, services and decision.
    const char* labels[] = {"QRLabel210", "QRLabel209", "QRLabel211", "QRLabel212", "QRLabel213", "QRLabel214"};
    for (int i = 0; i < 6; ++i)
        v[QString::fromLatin1(labels[i])] = ini.get(*fields[i]);
    // The check keys invert the settings. A set "no benefits" key gives check9 "0" and an unset
    // one gives "1"; check7 works the same way for operator marks.
    v[QStringLiteral("check9")] = ini.get(DocKeys::ApplicationNoBenefits) ? QStringLiteral("0") : QStringLiteral("1");
    v[QStringLiteral("check7")] = ini.get(DocKeys::ApplicationNoOperatorMarks) ? QStringLiteral("0") : QStringLiteral("1");
    // The shipped templates show the two optional parts through these lines.
    if (!ini.get(DocKeys::ApplicationNoBenefits))
        v[QStringLiteral("l_lgoty")] = QStringLiteral("Наличие льгот: ________________________________________");
    if (!ini.get(DocKeys::ApplicationNoOperatorMarks))
        v[QStringLiteral("l_otmetki")] = QStringLiteral("Служебные отметки оператора КТВ: _______________________");
    // With the alternative template, fio and adr are cleared even for a client. The header and
    // body files are read only when named, and a named file that is missing throws.
    if (alternative) {
        // The document without the client's name and address, its texts from the two files.
        v[QStringLiteral("fio")] = QString();
        v[QStringLiteral("adr")] = QString();
        const QString header = ini.get(DocKeys::ApplicationHeaderFile);
        const QString body = ini.get(DocKeys::ApplicationBodyFile);
        v[QStringLiteral("shapka")] = header.isEmpty() ? QString() : textFile(header);
        v[QStringLiteral("telo")] = body.isEmpty() ? QString() : textFile(body);
    } else if (c) {
        v[QStringLiteral("fio")] = QStringList{c->surname, c->firstName, c->patronymic}.join(u' ');
        // Prim carries the client's notes only when the contract's passport setting is on;
        // otherwise it is set empty.
        v[QStringLiteral("Prim")] = ini.get(DocKeys::ContractPassportFromNote) ? c->notes : QString();
    } else {
        // A blank standard application clears fio, adr, Prim and the keys "1" and "2", so the
        // template prints none of the client's data.
        for (const char* name : {"fio", "adr", "Prim", "1", "2"})
            v[QString::fromLatin1(name)] = QString();
    }
    return s;
}

QString noClientsForApplicationMessage()
{
    return QStringLiteral("Отсутствуют клиенты, воспользуйтесь функцией печати чистого заявления!");
}

LetterSheet card(DatabaseSession& session, int client)
{
    OperationScope op(QStringLiteral("karta"), QString::number(client));
    Database& db = session.db();
    const ClientRecord c = clientOf(db, client);
    LetterSheet s;
    s.templateName = CardTemplate;
    s.values = common(session, &c);
    QHash<QString, QString>& v = s.values;
    const QString currency = PaymentForm::currencyName(session.programFolder());
    // The town is put in front here, and false is passed as the branch flag.
    v[QStringLiteral("adres")] = documentAddress(c, false).prepend(c.town);
    v[QStringLiteral("fio")] = c.fullName();
    v[QStringLiteral("numdog")] = c.contract;
    v[QStringLiteral("telef")] = c.phone;
    v[QStringLiteral("balans")] = AmountText::curtost(c.balance);
    // The card uses the returned breakdown directly: base, extra, penalty and total each print
    // through curtost.
    const Debts::Breakdown b = Debts::display(session, client);
    v[QStringLiteral("os")] = AmountText::curtost(b.base());
    v[QStringLiteral("do")] = AmountText::curtost(b.extra());
    v[QStringLiteral("pe")] = AmountText::curtost(b.penalty());
    v[QStringLiteral("vs")] = AmountText::curtost(b.total());
    // The captions of the breakdown columns and of nazn come from stolb.ini, like the client
    // columns in common().
    const IniFile stolb(session.programFolder() + QStringLiteral("stolb.ini"));
    v[QStringLiteral("zos")] = FieldCaptions::read(stolb, QStringLiteral("abon"));
    v[QStringLiteral("zdo")] = FieldCaptions::read(stolb, QStringLiteral("dop"));
    v[QStringLiteral("zpe")] = FieldCaptions::read(stolb, QStringLiteral("peni"));
    v[QStringLiteral("nazn")] = FieldCaptions::read(stolb, QStringLiteral("nazn"));
    const QDate day = session.clock().today();
    // The fee is the tariff of the client's variant for the current year and month; a variant that
    // is not a number gives 0 through toInt.
    v[QStringLiteral("tar")] = AmountText::curtost(Tariffs::fee(db, c.variant.toInt(), Period{day.year(), day.month()}))
                               + u' ' + currency;
    // The client's requests are bound by number and sorted by date, with the key breaking ties
    // between requests of the same date.
    Statement q(db, QStringLiteral("SELECT DatZ, DatVZ, ZA, master FROM Zayvka WHERE NumbaZ = ? ORDER BY DatZ, KluchZ"),
                {client});
    auto shown = [](const QString& stored) {
        // Only the first ten characters are tried as yyyy-MM-dd, so a stored date with a time
        // prints as its date in dd.MM.yyyy; a value that is not such a date prints as stored.
        const QDate d = QDate::fromString(stored.left(10), QStringLiteral("yyyy-MM-dd"));
        return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : stored;
    };
    while (q.next())
        s.rows.append({{QStringLiteral("datz"), shown(q.toString(0))},
                       {QStringLiteral("datvz"), shown(q.toString(1))},
                       {QStringLiteral("za"), q.toString(2)},
                       {QStringLiteral("master"), q.toString(3)}});
    return s;
}

LetterSheet expenseOrder(DatabaseSession& session, const ExpenseOrder& order)
{
    const SettingsFile ini = programIni(session);
    LetterSheet s;
    s.templateName = ExpenseOrderTemplate;
    // No client is passed, and the recipient comes from the order, not from the client register.
    s.values = common(session, nullptr);
    QHash<QString, QString>& v = s.values;
    v[QStringLiteral("org")] = ini.get(DocKeys::Organisation);
    v[QStringLiteral("strp")] = ini.get(DocKeys::Subdivision);
    v[QStringLiteral("kodstrpod")] = ini.get(DocKeys::SubdivisionCode);
    v[QStringLiteral("korschet")] = ini.get(DocKeys::CorrespondingAccount);
    v[QStringLiteral("kodanaluch")] = ini.get(DocKeys::AnalyticsCode);
    v[QStringLiteral("kodcelnazn")] = ini.get(DocKeys::PurposeCode);
    v[QStringLiteral("kodokpo")] = ini.get(DocKeys::OkpoCode);
    v[QStringLiteral("buh")] = ini.get(DocKeys::Accountant);
    v[QStringLiteral("kass")] = ini.get(DocKeys::Cashier);
    v[QStringLiteral("vtomch")] = ini.get(DocKeys::ExpenseHead);
    const QString credit = ini.get(DocKeys::ExpenseCredit);
    // An empty ExpenseCredit setting gives 50.1 under the template key debet.
    v[QStringLiteral("debet")] = credit.isEmpty() ? QStringLiteral("50.1") : credit;
    v[QStringLiteral("statiy")] = order.account;
    v[QStringLiteral("komu")] = order.recipient;
    v[QStringLiteral("data")] = longDate(session.clock().today());
    v[QStringLiteral("Pril")] = ini.get(DocKeys::ExpenseAttachment);
    v[QStringLiteral("osnovanie")] = ini.get(DocKeys::ExpenseBasis);
    v[QStringLiteral("numer")] = QString::number(order.number);
    // adr is set empty on purpose, since common() without a client leaves the key out.
    v[QStringLiteral("adr")] = QString();
    const QString amount = AmountText::curtost(order.amount);
    // The amount text is split at its comma: the part before it is written in words. For example,
    // if curtost gives "1250,50", sumar holds the words for 1250 and sumak comes from kop.
    v[QStringLiteral("sumar")] = AmountText::intToWords(amount.section(u',', 0, 0));
    v[QStringLiteral("summac")] = amount;
    v[QStringLiteral("sumak")] = AmountText::kop(amount);
    return s;
}

LetterSheet cashBook(DatabaseSession& session, const CashBookDay& day)
{
    const SettingsFile ini = programIni(session);
    LetterSheet s;
    s.templateName = CashBookTemplate;
    s.values = common(session, nullptr);
    QHash<QString, QString>& v = s.values;
    // The sheet's date is the book's day, not today; cashier and accountant come from the same
    // keys as the expense order.
    v[QStringLiteral("datt")] = day.day.toString(QStringLiteral("dd.MM.yyyy"));
    v[QStringLiteral("ka")] = ini.get(DocKeys::Cashier);
    v[QStringLiteral("bu")] = ini.get(DocKeys::Accountant);
    v[QStringLiteral("ost")] = AmountText::curtost(day.opening);
    // The numbers of income and expense entries are passed to CashBook::countsInWords, which makes
    // the text for zapisi.
    v[QStringLiteral("zapisi")] = CashBook::countsInWords(day.incomeCount, day.expenseCount);
    v[QStringLiteral("prihod")] = AmountText::curtost(day.income);
    v[QStringLiteral("rashod")] = AmountText::curtost(day.expense);
    // The closing balance comes from the day's closing(), not from adding the printed amounts
    // here.
    v[QStringLiteral("konec")] = AmountText::curtost(day.closing());
    // Each line goes to prihod or rashod by its income flag, with the other column left empty.
    for (const CashBookLine& line : day.lines)
        s.rows.append({{QStringLiteral("Numbadok"), line.document},
                       {QStringLiteral("famil"), line.name},
                       {QStringLiteral("statiy"), line.account},
                       {QStringLiteral("prihod"), line.income ? AmountText::curtost(line.amount) : QString()},
                       {QStringLiteral("rashod"), line.income ? QString() : AmountText::curtost(line.amount)}});
    return s;
}

QString missingDataMessage()
{
    return QStringLiteral("В записи клиента отсутствуют необходимые данные, исправьте запись клиента.");
}

} // namespace Letters
