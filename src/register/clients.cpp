/*
 * Checks client cards and writes them to VevoR, reads one client back into a ClientRecord, and
 * proposes the values of a new card. add() and change() share one path: requireMayChange, check,
 * settleVariant, the duplicate question, an undo snapshot, then a transaction that writes the row
 * and the journal line before commit and sets the dataChanged flag. The textFields() table drives
 * the length checks, the written columns, the bound values and the change stamp, so its order
 * keeps columns and values aligned. change() and remove() read the client again inside the
 * transaction, because the questions asked before it take time while others may edit.
 */
#include "register/clients.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"

#include <QRegularExpression>

#include <vector>

namespace {

// The date form the card shows; stored dates use Schema::DateFormat instead.
const QString ShownDate = QStringLiteral("dd.MM.yyyy");
// A custom text column is declared TEXT(255).
const QString ContractProposal = QStringLiteral("Dogovor");
// Key in session.params() for the card number offered to the next new client; ContractProposal
// does the same for the contract number.
const QString CardProposal = QStringLiteral("crypt");

// One standard field of the card: its column and its label, for the messages.
struct Field {
    QString column;
    QString label;
    // Points to the ClientRecord member that holds the field's text, so one loop serves every
    // field.
    QString ClientRecord::*member;
};

// Thirteen fields. writtenColumns() and values() both walk this list, so reordering it moves
// columns and values together, and find() builds its stamp from it as well.
const QList<Field>& textFields()
{
    static const QList<Field> fields{
        {QStringLiteral("Familie"), QStringLiteral("Фамилия"), &ClientRecord::surname},
        {QStringLiteral("Ime"), QStringLiteral("Имя"), &ClientRecord::firstName},
        {QStringLiteral("Otchestvo"), QStringLiteral("Отчество"), &ClientRecord::patronymic},
        {QStringLiteral("Gorod"), QStringLiteral("Город"), &ClientRecord::town},
        {QStringLiteral("Ulitca"), QStringLiteral("Улица"), &ClientRecord::street},
        {QStringLiteral("Dom"), QStringLiteral("Дом"), &ClientRecord::house},
        {QStringLiteral("kvartal"), QStringLiteral("Квартал"), &ClientRecord::block},
        {QStringLiteral("kvartira"), QStringLiteral("Квартира"), &ClientRecord::flat},
        {QStringLiteral("Numdog"), QStringLiteral("Номер договора"), &ClientRecord::contract},
        {QStringLiteral("Telef"), QStringLiteral("Телефон"), &ClientRecord::phone},
        {QStringLiteral("telemob"), QStringLiteral("Телефон мобильный"), &ClientRecord::mobile},
        {QStringLiteral("datfdog"), QStringLiteral("номер карты DV_CRYPT"), &ClientRecord::card},
        {QStringLiteral("Prim"), QStringLiteral("Примечание"), &ClientRecord::notes},
    };
    return fields;
}

// What a check let through, ready to bind.
struct Checked {
    ClientRecord record;      // upper-cased as the card shows it
    // Stays 1 until settleVariant() sets the checked number.
    int variant = 1;
    QDate connectedOn;
    // When filled, holds the date already written in Schema::DateFormat.
    QVariant contractDate;    // null when left empty
    QDate contractEnd;
    QList<CustomField> fields;
    QVariantList customValues; // in the order of fields
};

// An empty field is stored as empty text, never as null: readers compare with ''.
QVariant text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QString sqlDate(const QDate& d) { return d.toString(Schema::DateFormat); }

// Dates on or before 1 January 1940 become that day: 15.03.1900 is stored as 01.01.1940.
QDate notBeforeEarliest(const QDate& d) { return d <= Clients::earliestDate() ? Clients::earliestDate() : d; }

QDate requireDate(const QString& text, const QString& label)
{
    const QDate d = Clients::parseDate(text);
    if (!d.isValid())
        throw Refusal(QStringLiteral("В поле \"%1\" неверная дата: %2").arg(label, text.trimmed()));
    return d;
}

// Only ASCII digits pass, so digits of other scripts are refused; an empty text passes, which lets
// an empty card number through.
bool allDigits(const QString& text)
{
    for (QChar c : text)
        if (!c.isDigit() || c.unicode() > 127)
            return false;
    return true;
}

// Checks the card without touching the database beyond the list of custom fields. Throws
// Refusal naming the first field that cannot be stored. `stored` is the client as he is now when
// the card changes him.
Checked check(Database& db, const ClientRecord& in, const ClientRecord* stored = nullptr)
{
    Checked c;
    c.record = in;
    ClientRecord& r = c.record;
    // The card's name and address fields and the contract number are upper case as they are
    // typed; a field left as it was keeps its letters (rows imported or typed by older versions
    // may hold lower case, and changing the notes must not rewrite the name).
    for (QString ClientRecord::*m : {&ClientRecord::surname, &ClientRecord::firstName, &ClientRecord::patronymic,
                                     &ClientRecord::town, &ClientRecord::street, &ClientRecord::contract})
        if (!stored || r.*m != stored->*m)
            r.*m = (r.*m).toUpper();

    // Surname and connection date are the only fields whose emptiness stops the save.
    if (r.surname.trimmed().isEmpty() || r.connectedOn.trimmed().isEmpty())
        throw Refusal(Clients::mandatoryMessage());
    for (const Field& f : textFields()) {
        // widthOf() gives 0 for a column that is unknown or not text, and such a field has no
        // length limit.
        const int width = Clients::widthOf(f.column);
        if (width > 0 && (r.*f.member).size() > width)
            throw Refusal(QStringLiteral("Поле \"%1\" не может быть длиннее %2 знаков, введено %3.")
                              .arg(f.label)
                              .arg(width)
                              .arg((r.*f.member).size()));
    }
    if (!allDigits(r.card))
        throw Refusal(QStringLiteral("Номер карты DV_CRYPT может состоять только из цифр."));

    // The connection date must parse, and it is then clamped to the earliest date.
    c.connectedOn = notBeforeEarliest(requireDate(r.connectedOn, QStringLiteral("Дата подключения")));
    // A blank contract date stays null; a filled one is checked and clamped like the connection
    // date.
    if (!r.contractDate.trimmed().isEmpty())
        c.contractDate = sqlDate(notBeforeEarliest(requireDate(r.contractDate, QStringLiteral("Дата договора"))));
    // A blank end means an open contract, 9999-12-31; a given end is not clamped.
    c.contractEnd = r.contractEnd.trimmed().isEmpty()
                        ? Clients::openEnd()
                        : requireDate(r.contractEnd, QStringLiteral("Дата окончания договора"));

    c.fields = CustomFields::bound(db, QStringLiteral("VevoR")).fields;
    // A custom key that matches no column of VevoR, compared without case, refuses the whole card.
    for (auto it = r.custom.cbegin(); it != r.custom.cend(); ++it) {
        const bool known = std::any_of(c.fields.cbegin(), c.fields.cend(), [&](const CustomField& f) {
            return f.name.compare(it.key(), Qt::CaseInsensitive) == 0;
        });
        if (!known)
            throw Refusal(QStringLiteral("В таблице клиентов нет поля \"%1\".").arg(it.key()));
    }
    // Every known custom column gets a value, empty text when the card has none, so customValues
    // lines up with fields; when two keys differ only in case, the later one in the map wins.
    for (const CustomField& f : c.fields) {
        QString text;
        for (auto it = r.custom.cbegin(); it != r.custom.cend(); ++it)
            if (f.name.compare(it.key(), Qt::CaseInsensitive) == 0)
                text = it.value();
        c.customValues << CustomFields::typedValue(f, text);
    }
    return c;
}

// The payment variant: a wrong one is told and replaced by 1; a missing tariff is told (and
// created in the transaction).
void settleVariant(Database& db, Checked& c, Prompter& prompter, bool* createTariff)
{
    bool ok = false;
    // " 3 " gives 3, while "0", "-2" or "abc" gives a notice and 1.
    const int variant = c.record.variant.trimmed().toInt(&ok);
    if (!ok || variant < 1) {
        prompter.notice(Clients::wrongVariantMessage());
        c.variant = 1;
    } else {
        c.variant = variant;
    }
    // The text is rewritten to the number actually used, so the record matches what is stored.
    c.record.variant = QString::number(c.variant);
    *createTariff = !db.scalar(QStringLiteral("SELECT 1 FROM tarif WHERE Num = ? LIMIT 1"), {c.variant}).isValid();
    // The tariff is only reported here; createTariffIfMissing() adds it inside the save's
    // transaction.
    if (*createTariff)
        prompter.inform(Clients::missingTariffMessage(c.variant));
}

// The duplicate check of the setting "При добавлении клиента, проверять на отсутствие его в
// базе": same name and address, or the same non-empty contract number. The client being
// changed does not count as his own duplicate. False when the person does not want to go on.
bool duplicateCheckPasses(DatabaseSession& session, const ClientRecord& r, int self, Prompter& prompter)
{
    // With no program folder, or with the setting off, the check is skipped.
    if (session.programFolder().isEmpty()
        || !SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini")).get(Keys::CheckDuplicates))
        return true;
    // Values go through text(), so empty fields compare with '' as stored. A contract match counts
    // only when it is non-empty, and Numba <> self leaves out the client being changed (0 for a
    // new one).
    const QVariant found = session.db().scalar(
        QStringLiteral("SELECT 1 FROM VevoR WHERE ((Familie = ? COLLATE UNOCASE AND Ime = ? COLLATE UNOCASE "
                       "AND Otchestvo = ? COLLATE UNOCASE AND Ulitca = ? COLLATE UNOCASE AND Dom = ? COLLATE UNOCASE) "
                       "OR (Numdog = ? COLLATE UNOCASE AND Numdog <> '')) AND Numba <> ? LIMIT 1"),
        {text(r.surname), text(r.firstName), text(r.patronymic), text(r.street), text(r.house), text(r.contract), self});
    if (!found.isValid())
        return true;
    // Only an explicit Yes goes on.
    return prompter.ask(Clients::duplicateQuestion(), Prompter::Choices::YesNo) == Prompter::Answer::Yes;
}

// The NOT EXISTS makes the insert do nothing when the tariff is already there; a new tariff gets
// abplata 0.
void createTariffIfMissing(Database& db, int variant)
{
    // Another workstation may have created it since the question.
    db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata) SELECT ?, 0 WHERE NOT EXISTS (SELECT 1 FROM tarif WHERE Num = ?)"),
            {variant, variant});
}

// The columns a save writes, in the order of their values (see values()).
QStringList writtenColumns(const QList<CustomField>& fields)
{
    // First the 13 text columns, then Varopl, DatPod, DatDog, datakondog and pod, then the quoted
    // custom names: 18 columns plus one per custom field, the same count that values() produces.
    QStringList columns;
    for (const Field& f : textFields())
        columns << f.column;
    columns << QStringLiteral("Varopl") << QStringLiteral("DatPod") << QStringLiteral("DatDog")
            << QStringLiteral("datakondog") << QStringLiteral("pod");
    for (const CustomField& f : fields)
        columns << CustomFields::quoted(f.name);
    return columns;
}

QVariantList values(const Checked& c, bool connected)
{
    QVariantList v;
    for (const Field& f : textFields())
        v << text(c.record.*f.member);
    // Same order as the five named columns in writtenColumns(); contractDate binds null when it is
    // blank.
    v << c.variant << sqlDate(c.connectedOn) << c.contractDate << sqlDate(c.contractEnd) << (connected ? 1 : 0);
    v << c.customValues;
    return v;
}

// Connected unless a disconnection period is in force today or the contract has ended.
bool connectedToday(Database& db, int number, const QDate& contractEnd, const QDate& today)
{
    // An ended contract disconnects the client whatever the periods say.
    if (contractEnd < today)
        return false;
    // A new client (number 0) has no periods yet, and without the Otkluch table no period can
    // disconnect anyone.
    if (number == 0 || !db.tableExists(QStringLiteral("Otkluch")))
        return true;
    const QString d = sqlDate(today);
    // A period is in force when it began on or before today and ends after today; both are
    // compared as Schema::DateFormat text.
    return !db.scalar(QStringLiteral("SELECT 1 FROM Otkluch WHERE NumerO = ? AND Date_otk <= ? AND Date_pod > ? LIMIT 1"),
                      {number, d, d})
                .isValid();
}

// Reads the client or returns nullopt when he is not there.
std::optional<ClientRecord> find(Database& db, int number)
{
    const QList<CustomField> fields = CustomFields::bound(db, QStringLiteral("VevoR")).fields;
    // Positions 0 to 19 are read by index below, and custom columns start at 20.
    Statement q(db,
                QStringLiteral("SELECT Numba, Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira, DatPod, DatDog, "
                               "Numdog, Telef, Varopl, Prim, Dolg, pod, telemob, datfdog, datakondog")
                    + CustomFields::selectList(fields) + QStringLiteral(" FROM VevoR WHERE Numba = ?"),
                {number});
    if (!q.next())
        return std::nullopt;
    ClientRecord r;
    r.number = q.toInt(0);
    r.surname = q.toString(1);
    r.firstName = q.toString(2);
    r.patronymic = q.toString(3);
    r.town = q.toString(4);
    r.street = q.toString(5);
    r.block = q.toString(6);
    r.house = q.toString(7);
    r.flat = q.toString(8);
    // Stored dates come back in the card's dd.MM.yyyy form, empty when invalid.
    r.connectedOn = Clients::dateText(q.toDate(9));
    r.contractDate = Clients::dateText(q.toDate(10));
    r.contract = q.toString(11);
    r.phone = q.toString(12);
    r.variant = q.isNull(13) ? QString() : QString::number(q.toInt(13));
    r.notes = q.toString(14);
    r.balance = q.toMoney(15);
    r.connected = q.isNull(16) || q.toInt(16) != 0;
    r.mobile = q.toString(17);
    r.card = q.toString(18);
    r.contractEnd = Clients::dateText(q.toDate(19));
    for (int i = 0; i < fields.size(); ++i)
        r.custom.insert(fields.at(i).name, CustomFields::display(CustomFields::read(q, 20 + i, fields.at(i)), fields.at(i)));
    // The stamp joins the texts, the variant, the dates and the custom values with the 0x1f
    // separator, and change() refuses when it differs from the card's. Balance and pod are not
    // part of it, so a new payment or a connection change does not count as an edit by someone
    // else.
    QStringList parts;
    for (const Field& f : textFields())
        parts << r.*f.member;
    parts << r.variant << r.connectedOn << r.contractDate << r.contractEnd;
    for (auto it = r.custom.cbegin(); it != r.custom.cend(); ++it)
        parts << it.key() + u'=' + it.value();
    r.stamp = parts.join(QChar(0x1f));
    return r;
}

// The card field holds six digits; card numbers are proposed from 100000 to 999999.
constexpr int CardWidth = 6;
constexpr int FirstCard = 100000;
constexpr int LastCard = 999999;

// The lowest six-digit card number no client carries; empty when every one is taken.
QString lowestFreeCard(Database& db)
{
    // One flag per number from 100000 to 999999, 900000 flags in all.
    std::vector<bool> taken(std::size_t(LastCard - FirstCard + 1), false);
    QSqlQuery q = db.query(QStringLiteral("SELECT datfdog FROM VevoR WHERE datfdog IS NOT NULL AND datfdog <> ''"));
    while (q.next()) {
        bool ok = false;
        // Texts that are not numbers, or that lie outside the range, are ignored.
        const int n = q.value(0).toString().trimmed().toInt(&ok);
        if (ok && n >= FirstCard && n <= LastCard)
            taken[std::size_t(n - FirstCard)] = true;
    }
    for (std::size_t i = 0; i < taken.size(); ++i)
        if (!taken[i])
            return QString::number(FirstCard + int(i));
    return {};
}

// The card number proposed after `card`: the next one while it fits the field, then the lowest
// free one (999999 + 1 would no longer fit, and every later card would be refused).
QString nextCard(Database& db, const QString& card)
{
    // "000123" is followed by "000124"; "999999" would give "1000000", seven digits, so the lowest
    // free number is offered instead.
    const QString next = Clients::nextNumber(card);
    return next.size() <= CardWidth ? next : lowestFreeCard(db);
}

QString now(const DatabaseSession& session, const QString& format) { return session.clock().now().toString(format); }

// The right first, as the card's buttons check it; then a copy opened for viewing stores nothing.
void requireMayChange(const DatabaseSession& session)
{
    // The rights check comes before the read-only check, so a missing right is reported first.
    Rights::require(session, Denial::ChangeClients);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, данные клиентов изменить нельзя."));
}

} // namespace

QString ClientRecord::fullName() const { return surname + u' ' + firstName + u' ' + patronymic; }

QString ClientRecord::journalName() const
{
    // Empty parts still add a space to the joined name.
    return QStringList{surname, firstName, patronymic, street, house, flat}.join(u' ');
}

namespace Clients {

QString mandatoryMessage()
{
    return QStringLiteral("Перед сохранением необходимо заполнить обязательные поля, помеченные красным шрифтом");
}

QString duplicateQuestion() { return QStringLiteral("Возможно клиент с такими данными уже имеется в базе, продолжить?"); }

QString wrongVariantMessage() { return QStringLiteral("Данные в поле \"Вариант оплаты\" заполнены неверно."); }

QString missingTariffMessage(int variant)
{
    return QStringLiteral("отсутствует вариант оплаты ") + QString::number(variant)
           + QStringLiteral(" система защиты базы введет его со значением \"0\"");
}

QString deleteQuestion(const QString& surname) { return QStringLiteral("Вы точно хотите удалить клиента ") + surname; }

QString noFreeCardMessage()
{
    return QStringLiteral("Свободных шестизначных номеров карт DV_CRYPT больше нет: номер карты следующему клиенту "
                          "не предложен.");
}

QString noSuchClientMessage(int number) { return QStringLiteral("Клиента с номером %1 нет в базе.").arg(number); }

QString goneMessage()
{
    return QStringLiteral("Клиент удалён другим пользователем. Изменения не сохранены; обновите список клиентов.");
}

QString changedMessage()
{
    return QStringLiteral("Данные клиента изменены другим пользователем после открытия карточки. Ваши изменения не "
                          "сохранены: закройте карточку и откройте её снова.");
}

QDate earliestDate() { return QDate(1940, 1, 1); }

QDate openEnd() { return QDate(9999, 12, 31); }

// Accepts "5.3.2021" and "2021-03-05" after trimming; anything else gives an invalid date.
QDate parseDate(const QString& text)
{
    const QString t = text.trimmed();
    for (const QString& format : {QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd")}) {
        const QDate d = QDate::fromString(t, format);
        if (d.isValid())
            return d;
    }
    return {};
}

QString dateText(const QDate& date) { return date.isValid() ? date.toString(ShownDate) : QString(); }

QString nextNumber(const QString& text)
{
    // Empty, non-digit or longer-than-18-digit text comes back unchanged; 18 digits plus one still
    // fits in a long long.
    if (text.isEmpty() || text.size() > 18 || !allDigits(text))
        return text;
    const QString next = QString::number(text.toLongLong() + 1);
    // Leading zeros are kept, so "0099" gives "100", padded to "0100"; "999" grows to "1000".
    return next.size() < text.size() ? next.rightJustified(text.size(), u'0') : next;
}

ClientRecord proposal(DatabaseSession& session)
{
    OperationScope op(QStringLiteral("Clients::proposal"));
    ClientRecord r;
    r.contract = session.params().readString(ContractProposal);
    r.card = session.params().readString(CardProposal);
    if (r.card.size() > CardWidth) // stored by a version that let the number outgrow the field
        r.card = lowestFreeCard(session.db());
    // Every new card starts with variant 1, today as the contract and connection date, and an open
    // end.
    r.variant = QStringLiteral("1");
    r.contractDate = dateText(session.clock().today());
    r.connectedOn = r.contractDate;
    r.contractEnd = dateText(openEnd());
    // Each custom column of VevoR gets an empty entry, so the card shows it.
    for (const CustomField& f : CustomFields::bound(session.db(), QStringLiteral("VevoR")).fields)
        r.custom.insert(f.name, QString());
    return r;
}

// A missing client is refused with the deleted-by-another-user message, while readIfPresent()
// returns nullopt instead.
ClientRecord read(Database& db, int number)
{
    OperationScope op(QStringLiteral("Clients::read"), QString::number(number));
    std::optional<ClientRecord> r = find(db, number);
    if (!r)
        throw Refusal(goneMessage());
    return *r;
}

std::optional<ClientRecord> readIfPresent(Database& db, int number)
{
    OperationScope op(QStringLiteral("Clients::read"), QString::number(number));
    return find(db, number);
}

std::optional<int> add(DatabaseSession& session, const ClientRecord& record, Prompter& prompter)
{
    return add(session, record, prompter, Progress::none());
}

std::optional<int> add(DatabaseSession& session, const ClientRecord& record, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Clients::add"), record.surname);
    requireMayChange(session);
    Database& db = session.db();
    // There is no stored record, so all six name, address and contract fields are upper-cased.
    Checked c = check(db, record);
    bool createTariff = false;
    settleVariant(db, c, prompter, &createTariff);
    // nullopt means the person stopped at the duplicate question and nothing was stored; refusals
    // throw instead.
    if (!duplicateCheckPasses(session, c.record, 0, prompter))
        return std::nullopt;

    // The snapshot copies the file through the connection, which it cannot do inside a write
    // transaction of that same connection: it comes first.
    Undo::snapshot(session, QStringLiteral("Добавление клиента ") + c.record.surname, progress);

    Transaction tx(db, QStringLiteral("Clients::add"));
    if (createTariff)
        createTariffIfMissing(db, c.variant);
    const QStringList columns = writtenColumns(c.fields);
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    // Number 0 skips the disconnection periods, so only the contract end decides.
    const bool connected = connectedToday(db, 0, c.contractEnd, session.clock().today());
    db.exec(QStringLiteral("INSERT INTO VevoR (") + columns.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                + marks.join(QStringLiteral(", ")) + u')',
            values(c, connected));
    // The key of the inserted row, which is returned to the caller.
    const int number = int(db.lastInsertKey());
    // An empty field proposes nothing: the proposal kept for the next client stays.
    if (!c.record.contract.isEmpty())
        session.params().writeString(ContractProposal, nextNumber(c.record.contract));
    QString card;
    if (!c.record.card.isEmpty()) {
        // nextCard() gives empty text when no six-digit number is free, and that empty text is
        // then kept as the proposal.
        card = nextCard(db, c.record.card);
        session.params().writeString(CardProposal, card);
    }
    Journal::write(session, QStringLiteral("Добавлен клиент ") + c.record.journalName());
    tx.commit();
    session.flags().dataChanged = true;
    // Reported only after commit, when the card field was filled but no next number could be
    // found.
    if (!c.record.card.isEmpty() && card.isEmpty())
        prompter.inform(noFreeCardMessage());
    return number;
}

bool change(DatabaseSession& session, int number, const ClientRecord& record, Prompter& prompter)
{
    return change(session, number, record, prompter, Progress::none());
}

bool change(DatabaseSession& session, int number, const ClientRecord& record, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Clients::change"), QString::number(number) + u' ' + record.surname);
    requireMayChange(session);
    Database& db = session.db();
    // Reads the client and compares stamps, and an empty stamp on the card skips the comparison.
    // It is called twice: before the questions and again under the transaction.
    const auto current = [&] {
        std::optional<ClientRecord> stored = find(db, number);
        if (!stored)
            throw Refusal(goneMessage());
        if (!record.stamp.isEmpty() && stored->stamp != record.stamp)
            throw Refusal(changedMessage());
        return *stored;
    };
    // Passed to check(), so fields the user left as they were keep their stored letters.
    const ClientRecord asRead = current();
    Checked c = check(db, record, &asRead);
    bool createTariff = false;
    settleVariant(db, c, prompter, &createTariff);
    if (!duplicateCheckPasses(session, c.record, number, prompter))
        return false;

    Undo::snapshot(session, QStringLiteral("Изменение данных клиента ") + c.record.surname, progress);

    Transaction tx(db, QStringLiteral("Clients::change"));
    // Looked at again under the write lock: the questions took their time.
    const ClientRecord before = current();
    if (createTariff)
        createTariffIfMissing(db, c.variant);
    const QStringList columns = writtenColumns(c.fields);
    QStringList assignments;
    for (const QString& column : columns)
        assignments << column + QStringLiteral(" = ?");
    // The client number is bound last, for the WHERE placeholder that follows all SET values.
    QVariantList binds = values(c, connectedToday(db, number, c.contractEnd, session.clock().today()));
    binds << number;
    db.exec(QStringLiteral("UPDATE VevoR SET ") + assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE Numba = ?"),
            binds);
    // The journal names the client as he was before the change.
    Journal::write(session, now(session, QStringLiteral("dd.MM.yyyy")) + u' ' + now(session, QStringLiteral("HH:mm:ss"))
                                + QStringLiteral(" Изменены данные в записи ") + before.journalName()
                                + QStringLiteral(" Оператор ") + session.user());
    tx.commit();
    session.flags().dataChanged = true;
    return true;
}

bool remove(DatabaseSession& session, int number, Prompter& prompter)
{
    return remove(session, number, prompter, Progress::none());
}

bool remove(DatabaseSession& session, int number, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("Clients::remove"), QString::number(number));
    requireMayChange(session);
    Database& db = session.db();
    // Refuses at once when the client is gone, before asking; the default answer is No.
    const ClientRecord asked = read(db, number);
    if (prompter.askWithDefault(deleteQuestion(asked.surname), Prompter::Choices::YesNo, Prompter::Answer::No) != Prompter::Answer::Yes)
        return false;

    Undo::snapshot(session, QStringLiteral("Удаление  клиента ") + asked.surname, progress);

    Transaction tx(db, QStringLiteral("Clients::remove"));
    // Read again under the transaction, because another user may have deleted the client while the
    // question waited.
    const std::optional<ClientRecord> r = find(db, number);
    if (!r)
        throw Refusal(QStringLiteral("Клиент уже удалён другим пользователем."));
    // The journal line is written from the row before it is deleted.
    Journal::write(session, QStringLiteral(" Удален клиент ") + r->journalName());
    // Payments and charges stay: the statistics and the database check still count them.
    const struct {
        const char* table;
        const char* column;
    } belongings[] = {{"Otkluch", "NumerO"}, {"Zayvka", "NumbaZ"}, {"obor", "Numbaob"}};
    // Each dependent table is cleared only if it exists in this database, and the client's own row
    // goes last.
    for (const auto& b : belongings) {
        const QString table = QString::fromLatin1(b.table);
        if (db.tableExists(table))
            db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, QString::fromLatin1(b.column)), {number});
    }
    db.exec(QStringLiteral("DELETE FROM VevoR WHERE Numba = ?"), {number});
    tx.commit();
    session.flags().dataChanged = true;
    return true;
}

QString callUrl(const QString& phone)
{
    OperationScope op(QStringLiteral("Clients::callUrl"), phone);
    QString digits;
    // Keeps ASCII digits, and a plus only when it comes before any digit: "+7 (900) 123-45-67"
    // gives "tel:+79001234567", and a plus after digits is dropped.
    for (QChar c : phone) {
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
        else if (c == u'+' && digits.isEmpty())
            digits = QStringLiteral("+");
    }
    // A text with no digits gives an empty result.
    if (digits.isEmpty() || digits == QLatin1String("+"))
        return {};
    return QStringLiteral("tel:") + digits;
}

QString noPhoneMessage() { return QStringLiteral("У выбранного Вами клиента отсутствует телефон"); }

QString callFailedMessage(const QString& phone)
{
    return QStringLiteral("Не удалось позвонить по номеру ") + phone
           + QStringLiteral(": на этом компьютере нет программы, которая принимает звонки (ссылки tel:).");
}

int widthOf(const QString& column)
{
    // Returns 0 when VevoR or the column is missing from the schema, or when the column is not
    // text; names are matched without regard to case.
    const Schema::Table* vevor = Schema::table(QStringLiteral("VevoR"));
    if (!vevor)
        return 0;
    for (const Schema::Column& c : vevor->columns)
        if (c.name.compare(column, Qt::CaseInsensitive) == 0)
            return c.kind == Schema::Kind::Text ? c.width : 0;
    return 0;
}

} // namespace Clients
