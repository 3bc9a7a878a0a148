/*
 * Keeps the tariffs in table tarif and the channels in table chenal. It reads tariffs and the fee
 * a tariff number gives for a month, and runs the administrator commands that add, change, delete,
 * raise and unraise a tariff, import old tariffs from the database ini, and edit channel
 * membership, names, frequencies and notes. Each command asks its questions through Prompter
 * before taking any lock. Add, change and raise then do their check and their write together under
 * one WriteScope and show a refusal only after the lock is released. A tariff number is meant to
 * have one row: change and raise refuse when it has more, and fee falls back to zero then unless
 * the first row's rise already applies. Each successful write sets the session's dataChanged flag
 * and writes a journal line.
 */
#include "accounting/tariffs.h"

#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/writescope.h"

#include <algorithm>

namespace {
// The earliest year the raise command's month chooser offers.
constexpr int FirstYear = 1990;
constexpr qsizetype NameWidth = 30;      // tarif.shi
constexpr qsizetype ChannelTextWidth = 50; // chenal.namee, chenal.prim
// importOld reads exactly these keys, 1 through 40, and treats each as a tariff number.
constexpr int OldTariffCount = 40;       // keys "1" … "40" of the section Plata

// "При отсутсвии начисления сравнивать оплаты с тарифом при принятии суммы": a rise only matters
// to payment entry when this is on.

QString wrongNumber() { return QStringLiteral("Вы неправильно ввели номер тарифа!"); }
QString wrongFee() { return QStringLiteral("Вы неправильно ввели размер абонентской платы!"); }
QString duplicated() { return QStringLiteral("У Вас более одного тарифа с этим названием, удалите один!"); }
QString notFound(int number) { return QStringLiteral("Тариф номер %1 не найден!").arg(number); }

// Null and whitespace-only values count alike as empty. This is used for the optional columns.
bool isEmpty(const QVariant& v) { return v.isNull() || v.toString().trimmed().isEmpty(); }

// Seven fixed columns, then one quoted column per channel, named "1" up to ChannelCount. readRow
// relies on this order, with channel n - 1 read at index 7 + n - 1.
QString columnList()
{
    QString cols = QStringLiteral("Kluch, Num, abplata, shi, mes, god, plaa");
    for (int n = 1; n <= TariffRow::ChannelCount; ++n)
        cols += QStringLiteral(", \"%1\"").arg(n);
    return cols;
}

TariffRow readRow(const QSqlQuery& q)
{
    TariffRow r;
    r.key = q.value(0).toLongLong();
    r.number = q.value(1).toInt();
    r.fee = Money::fromDb(q.value(2));
    r.name = q.value(3).toString();
    r.riseMonth = q.value(4).toString();
    // An empty rise year is kept as 0.
    r.riseYear = isEmpty(q.value(5)) ? 0 : q.value(5).toInt();
    // An empty fee after the rise leaves feeAfterRise at its default.
    if (!isEmpty(q.value(6)))
        r.feeAfterRise = Money::fromDb(q.value(6));
    for (int n = 0; n < TariffRow::ChannelCount; ++n)
        r.channels[std::size_t(n)] = q.value(7 + n).toInt() != 0;
    return r;
}

QList<TariffRow> select(Database& db, const QString& where, const QVariantList& binds)
{
    // `where` is appended as it stands. Callers pass only fixed clauses, and values go through
    // `binds`.
    QSqlQuery q = db.query(QStringLiteral("SELECT ") + columnList() + QStringLiteral(" FROM tarif ") + where, binds);
    QList<TariffRow> out;
    while (q.next())
        out.append(readRow(q));
    return out;
}

// The row a command works on: the one chosen in a list, else the tariff's first row. When there
// is none, the user has been told.
std::optional<TariffRow> chosenRow(Database& db, Prompter& prompter, int number, qint64 key)
{
    // A key of 0 means no row was chosen. Then the tariff's rows are read in key order, so the
    // lowest-keyed row is used.
    const QList<TariffRow> found = key != 0
        ? select(db, QStringLiteral("WHERE Kluch = ?"), {key})
        : Tariffs::rows(db, number);
    if (found.isEmpty()) {
        // The message names the tariff number even when the lookup was by key.
        prompter.error(notFound(number));
        return std::nullopt;
    }
    return found.first();
}

// The questions before a deletion: Enter alone keeps the data.
bool confirmed(Prompter& prompter, const QString& question)
{
    // No is the default answer, so Enter alone answers No.
    return prompter.askWithDefault(question, Prompter::Choices::YesNo, Prompter::Answer::No) == Prompter::Answer::Yes;
}

// What a command ends with when a question got no usable answer.
Tariffs::Outcome notDone(bool refused)
{
    // `refused` set means an error message has already been shown; otherwise the user cancelled.
    return refused ? Tariffs::Outcome::Refused : Tariffs::Outcome::Cancelled;
}

int rowCount(Database& db, int number)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM tarif WHERE Num = ?"), {number}).toInt();
}

// A monthly fee is roubles and kopecks, never below zero: a third decimal would be stored as
// something else than was typed (0,00001 became 0).
std::optional<Money> feeOf(const QString& typed)
{
    const QString text = typed.trimmed();
    const std::optional<Money> fee = Money::parse(text);
    // Negative fees are refused; zero is accepted.
    if (!fee || *fee < Money())
        return std::nullopt;
    // The last comma or period counts as the decimal separator. "12,345" has three digits after it
    // and is refused, "12,3" passes, and text without a separator passes.
    const qsizetype separator = std::max(text.lastIndexOf(u','), text.lastIndexOf(u'.'));
    if (separator >= 0 && text.size() - separator - 1 > 2)
        return std::nullopt;
    return fee;
}

// A tariff number is what a client's payment variant names: a whole number from 1 on.
std::optional<int> numberOf(const QString& typed)
{
    bool ok = false;
    // "0", "-3" and non-numeric text are all refused.
    const int number = typed.trimmed().toInt(&ok);
    if (!ok || number < 1)
        return std::nullopt;
    return number;
}

// A fee typed into an input box: nullopt after a cancel, after a refusal or when the text is no
// amount (then the message has been shown and `refused` is set).
std::optional<Money> askFee(Prompter& prompter, const QString& prompt, const QString& proposed, bool* refused)
{
    const std::optional<QString> text = prompter.askText(prompt, proposed);
    // A cancelled box leaves `refused` false, so the caller reports Cancelled.
    if (!text)
        return std::nullopt;
    const std::optional<Money> fee = feeOf(*text);
    if (!fee) {
        prompter.error(wrongFee());
        *refused = true;
    }
    return fee;
}

std::optional<QString> askName(Prompter& prompter, int number, const QString& proposed, bool* refused)
{
    std::optional<QString> name = prompter.askText(QStringLiteral("Введите название для тарифа %1").arg(number), proposed);
    // Only the length is checked, on the text as typed (untrimmed). An empty name is accepted.
    if (name && name->size() > NameWidth) {
        prompter.error(QStringLiteral("Название тарифа не должно быть длиннее %1 знаков!").arg(NameWidth));
        *refused = true;
        return std::nullopt;
    }
    return name;
}

struct FeeAndName {
    Money fee;
    QString name;
};

// The monthly fee and then the name of a tariff, as "Добавить" and "Изменить" ask them.
std::optional<FeeAndName> askFeeAndName(Prompter& prompter, int number, const QString& proposedFee,
                                        const QString& proposedName, bool* refused)
{
    const std::optional<Money> fee = askFee(
        prompter, QStringLiteral("Введите размер абонентской платы для тарифа %1").arg(number), proposedFee, refused);
    // A cancel or refusal on the fee means the name is never asked.
    if (!fee)
        return std::nullopt;
    const std::optional<QString> name = askName(prompter, number, proposedName, refused);
    if (!name)
        return std::nullopt;
    return FeeAndName{*fee, *name};
}

// Empty text is stored as NULL.
QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

// Sets dataChanged and writes the journal line for commands that write without their own
// WriteScope here.
void stored(DatabaseSession& session, const QString& journalLine)
{
    session.flags().dataChanged = true;
    Journal::write(session, journalLine);
}

SettingsFile programIni(const DatabaseSession& session)
{
    return SettingsFile(session.programFolder() + QStringLiteral("Tarvena.ini"));
}

void requireChannelText(const QString& text, const QString& what)
{
    if (text.size() > ChannelTextWidth)
        throw Refusal(QStringLiteral("%1 не должно быть длиннее %2 знаков!").arg(what).arg(ChannelTextWidth));
}

// Requires the administrator page right. An invalid QVariant from the lookup means the channel row
// no longer exists.
void updateChannel(DatabaseSession& session, qint64 key, const QString& column, const QVariant& value)
{
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    const QVariant number = db.scalar(QStringLiteral("SELECT Num FROM chenal WHERE Kluch = ?"), {key});
    if (!number.isValid())
        throw Refusal(QStringLiteral("Канал уже удален из списка каналов."));
    // The column comes from the three fixed names below, never from the caller's text.
    db.exec(QStringLiteral("UPDATE chenal SET %1 = ? WHERE Kluch = ?").arg(column), {value, key});
    stored(session, QStringLiteral("Изменен канал %1").arg(number.toInt()));
}
} // namespace

Money Tariffs::fee(Database& db, int tariff, const Period& period)
{
    OperationScope op(QStringLiteral("tarif"), QStringLiteral("%1 %2 %3")
                                                   .arg(period.month, 2, 10, QLatin1Char('0'))
                                                   .arg(period.year)
                                                   .arg(tariff));
    // Rows are ordered by key, so only the first row of the number decides the fee.
    QSqlQuery q = db.query(QStringLiteral("SELECT abplata, plaa, mes, god FROM tarif WHERE Num = ? ORDER BY Kluch"), {tariff});
    int count = 0;
    QVariant fee;
    while (q.next()) {
        // Later rows are only counted. More than one row makes the result zero unless the first
        // row's rise has already returned.
        if (++count > 1)
            continue;
        fee = q.value(0);
        const QVariant after = q.value(1);
        const QVariant month = q.value(2);
        const QVariant year = q.value(3);
        if (!isEmpty(after) && !isEmpty(month) && !isEmpty(year)) {
            // An unknown month name counts as January, the way the month number of a name
            // has always been read.
            const int riseMonth = std::max(1, Months::number(month.toString().trimmed()));
            // A rise applies from its own month on. With a rise in March 2024, April 2024 and
            // March 2024 get the raised fee, while February 2024 gets the base fee.
            if (Period{year.toInt(), riseMonth} <= period)
                return Money::fromDb(after);
        }
    }
    // No row, duplicate rows or an empty base fee all give an empty Money.
    return count == 1 && !isEmpty(fee) ? Money::fromDb(fee) : Money();
}

QList<TariffRow> Tariffs::list(Database& db)
{
    OperationScope op(QStringLiteral("TarifList"));
    return select(db, QStringLiteral("ORDER BY Num, Kluch"), {});
}

QList<TariffRow> Tariffs::rows(Database& db, int number)
{
    OperationScope op(QStringLiteral("TarifRows"), QString::number(number));
    return select(db, QStringLiteral("WHERE Num = ? ORDER BY Kluch"), {number});
}

int Tariffs::nextNumber(Database& db)
{
    const QVariant max = db.scalar(QStringLiteral("SELECT max(Num) FROM tarif"));
    // Maximum plus one, so gaps left by deletions are not reused. An empty table gives 1.
    return max.isNull() ? 1 : max.toInt() + 1;
}

Tariffs::Outcome Tariffs::add(DatabaseSession& session, Prompter& prompter)
{
    OperationScope op(QStringLiteral("TarifAdd"));
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    // The next free number is proposed as the default.
    const std::optional<QString> numberText =
        prompter.askText(QStringLiteral("Введите номер тарифа"), QString::number(nextNumber(db)));
    if (!numberText)
        return Outcome::Cancelled;
    const std::optional<int> number = numberOf(*numberText);
    if (!number) {
        prompter.error(wrongNumber());
        return Outcome::Refused;
    }
    bool refused = false;
    // Proposes a fee of "0" and an empty name.
    const std::optional<FeeAndName> answers = askFeeAndName(prompter, *number, QStringLiteral("0"), {}, &refused);
    if (!answers)
        return notDone(refused);
    // The check and the insert hold the write lock together: two workstations adding the same
    // number at once would otherwise both find it free. The refusal is shown after the lock is
    // given back, so that an open message box never stops the other workstations.
    bool taken = false;
    {
        WriteScope write(db, QStringLiteral("TarifAdd"));
        taken = rowCount(db, *number) > 0;
        if (!taken) {
            db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata, shi) VALUES (?, ?, ?)"),
                    {*number, answers->fee.toDb(), answers->name});
            Journal::write(session, QStringLiteral("Добавлен тариф %1").arg(*number));
            write.commit();
        }
    }
    if (taken) {
        prompter.error(QStringLiteral("Такой вариант тарифа уже существует, для изменения необходимо нажать кнопку \"Изменить\"!"));
        return Outcome::Refused;
    }
    session.flags().dataChanged = true;
    return Outcome::Done;
}

Tariffs::Outcome Tariffs::change(DatabaseSession& session, Prompter& prompter, int number, qint64 key)
{
    OperationScope op(QStringLiteral("TarifChange"), QString::number(number));
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    const std::optional<TariffRow> row = chosenRow(db, prompter, number, key);
    if (!row)
        return Outcome::Refused;
    bool refused = false;
    // The current fee is proposed in comma form, which feeOf accepts.
    const std::optional<FeeAndName> answers = askFeeAndName(prompter, number, feeText(row->fee), row->name, &refused);
    if (!answers)
        return notDone(refused);
    bool repeated = false;
    {
        WriteScope write(db, QStringLiteral("TarifChange"));
        // Refuses when the number has more than one row, even though the update itself targets
        // only the chosen key.
        repeated = rowCount(db, number) > 1;
        if (!repeated) {
            db.exec(QStringLiteral("UPDATE tarif SET abplata = ?, shi = ? WHERE Kluch = ?"),
                    {answers->fee.toDb(), answers->name, row->key});
            Journal::write(session, QStringLiteral("Изменен тариф %1").arg(number));
            write.commit();
        }
    }
    if (repeated) {
        prompter.error(duplicated());
        return Outcome::Refused;
    }
    session.flags().dataChanged = true;
    return Outcome::Done;
}

Tariffs::Outcome Tariffs::remove(DatabaseSession& session, Prompter& prompter, int number, qint64 key)
{
    OperationScope op(QStringLiteral("TarifDelete"), QString::number(number));
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    if (!chosenRow(db, prompter, number, key))
        return Outcome::Refused;
    if (!confirmed(prompter, QStringLiteral("Вы точно хотите удалить тариф номер %1?").arg(number)))
        return Outcome::Cancelled;
    // Without a chosen row every row of the number is deleted; with one, only that row.
    if (key != 0)
        db.exec(QStringLiteral("DELETE FROM tarif WHERE Kluch = ?"), {key});
    else
        db.exec(QStringLiteral("DELETE FROM tarif WHERE Num = ?"), {number});
    stored(session, QStringLiteral("Удален тариф %1").arg(number));
    return Outcome::Done;
}

Tariffs::Outcome Tariffs::raise(DatabaseSession& session, Prompter& prompter, int number, qint64 key)
{
    OperationScope op(QStringLiteral("TarifRaise"), QString::number(number));
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    const std::optional<TariffRow> row = chosenRow(db, prompter, number, key);
    if (!row)
        return Outcome::Refused;
    const QDate today = session.clock().today();
    // Uses the key's default when there is no program folder. A negative setting is clamped to 0
    // below.
    const int yearsAhead = session.programFolder().isEmpty() ? Keys::YearsAhead.def
                                                             : programIni(session).get(Keys::YearsAhead);
    // The chooser starts at the current month and spans FirstYear through the current year plus
    // yearsAhead.
    const std::optional<Period> period =
        prompter.chooseMonth(Period{today.year(), today.month()}, FirstYear, today.year() + std::max(0, yearsAhead));
    if (!period)
        return Outcome::Cancelled;
    bool refused = false;
    const std::optional<Money> fee = askFee(
        prompter, QStringLiteral("Введите размер абонентской платы после повышения для тарифа %1").arg(number),
        feeText(row->fee), &refused);
    if (!fee)
        return notDone(refused);
    bool single = false;
    {
        WriteScope write(db, QStringLiteral("TarifRaise"));
        // The update below is by number, so it is made only when exactly one row has that number.
        single = rowCount(db, number) == 1;
        if (single) {
            // The month is stored by name; fee reads it back through Months::number.
            db.exec(QStringLiteral("UPDATE tarif SET plaa = ?, mes = ?, god = ? WHERE Num = ?"),
                    {fee->toDb(), Months::name(period->month), period->year, number});
            Journal::write(session, QStringLiteral("Повышение тарифа %1 с %2").arg(number).arg(Months::periodText(*period)));
            write.commit();
        }
    }
    if (!single) {
        prompter.error(duplicated());
        return Outcome::Refused;
    }
    session.flags().dataChanged = true;
    // The rise is already stored. This message only tells the user that the comparison option is
    // off, or that there is no program folder to read it from.
    if (session.programFolder().isEmpty() || !programIni(session).get(Keys::CompareWithTariff))
        prompter.inform(QStringLiteral("Для использования этой опции необходимо включить опцию \"При отсутствии начисления "
                                       "сравнивать оплаты с тарифом при принятии суммы\"! (в нижней левой части этой формы)."));
    return Outcome::Done;
}

Tariffs::Outcome Tariffs::removeRaise(DatabaseSession& session, Prompter& prompter, int number, qint64 key)
{
    OperationScope op(QStringLiteral("TarifUnraise"), QString::number(number));
    Rights::requireAdministratorPage(session);
    Database& db = session.db();
    const std::optional<TariffRow> row = chosenRow(db, prompter, number, key);
    if (!row)
        return Outcome::Refused;
    if (!confirmed(prompter, QStringLiteral("Вы точно хотите удалить повышение тарифа номер %1?").arg(number)))
        return Outcome::Cancelled;
    // Clears the rise of the chosen row only, by its key.
    db.exec(QStringLiteral("UPDATE tarif SET plaa = NULL, mes = NULL, god = NULL WHERE Kluch = ?"), {row->key});
    stored(session, QStringLiteral("Удалено повышение тарифа %1").arg(number));
    return Outcome::Done;
}

QString Tariffs::administratorOnlyMessage()
{
    return QStringLiteral("Это действие может выполнить только только пользователь \"Администратор\", нажмите в меню "
                          "\"Открыть\" - \"Сеанс другого пользователя\" и войдите под именем \"Администратор\".");
}

Tariffs::Outcome Tariffs::importOld(DatabaseSession& session, Prompter& prompter)
{
    OperationScope op(QStringLiteral("TarifImportOld"));
    // Requires the Administrator user itself, not only the administrator page right the other
    // commands check.
    if (!Rights::isAdministrator(session.user())) {
        prompter.error(administratorOnlyMessage());
        return Outcome::Refused;
    }
    Database& db = session.db();
    const SettingsFile ini = session.databaseIni();
    // The complaints wait until the transaction is committed: a message box left open while
    // holding the write lock would stop every other workstation.
    QStringList complaints;
    Transaction tx(db, QStringLiteral("TarifImportOld"));
    for (int n = 1; n <= OldTariffCount; ++n) {
        // A missing key reads as "0".
        const QString text = ini.ini().readString(QStringLiteral("Plata"), QString::number(n), QStringLiteral("0"));
        const std::optional<Money> fee = Money::parse(text);
        if (!fee) {
            complaints << QStringLiteral("Плата тарифа %1 в файле Tarvena.ini не является суммой: %2").arg(n).arg(text);
            continue;
        }
        // One row is updated, no row is inserted, and duplicates are left unchanged and reported.
        const int count = rowCount(db, n);
        if (count == 1)
            db.exec(QStringLiteral("UPDATE tarif SET abplata = ? WHERE Num = ?"), {fee->toDb(), n});
        else if (count == 0)
            db.exec(QStringLiteral("INSERT INTO tarif (Num, abplata) VALUES (?, ?)"), {n, fee->toDb()});
        else
            complaints << QStringLiteral("У Вас более одного тарифа с названием %1, удалите один!").arg(n);
    }
    // Committed before the journal line and before any message box is shown.
    tx.commit();
    stored(session, QStringLiteral("Импорт старых вариантов тарифов"));
    for (const QString& complaint : complaints)
        prompter.error(complaint);
    prompter.inform(QStringLiteral("Операция закончена, если имеются ненужные варианты оплаты, Вы можете их удалить!"));
    return Outcome::Done;
}

void Tariffs::setChannel(DatabaseSession& session, qint64 key, int channel, bool included)
{
    OperationScope op(QStringLiteral("TarifChannel"), QStringLiteral("%1 %2 %3").arg(key).arg(channel).arg(included ? 1 : 0));
    Rights::requireAdministratorPage(session);
    // Channels are numbered 1 through ChannelCount, matching the quoted columns of tarif.
    if (channel < 1 || channel > TariffRow::ChannelCount)
        throw Refusal(QStringLiteral("Канала с номером %1 нет.").arg(channel));
    Database& db = session.db();
    // An invalid QVariant means no tariff row has this key any more.
    const QVariant number = db.scalar(QStringLiteral("SELECT Num FROM tarif WHERE Kluch = ?"), {key});
    if (!number.isValid())
        throw Refusal(QStringLiteral("Тариф уже удален."));
    // The channel column is a number checked above, not text from outside.
    db.exec(QStringLiteral("UPDATE tarif SET \"%1\" = ? WHERE Kluch = ?").arg(channel), {included ? 1 : 0, key});
    stored(session, (included ? QStringLiteral("Канал %1 включен в тариф %2") : QStringLiteral("Канал %1 исключен из тарифа %2"))
                        .arg(channel)
                        .arg(number.toInt()));
}

QList<ChannelRow> Tariffs::channels(Database& db)
{
    OperationScope op(QStringLiteral("ChenalList"));
    QSqlQuery q = db.query(QStringLiteral("SELECT Kluch, Num, namee, chast, prim FROM chenal ORDER BY Num, Kluch"));
    QList<ChannelRow> out;
    while (q.next()) {
        ChannelRow r;
        r.key = q.value(0).toLongLong();
        r.number = q.value(1).toInt();
        r.name = q.value(2).toString();
        if (!isEmpty(q.value(3)))
            r.frequency = q.value(3).toDouble();
        r.note = q.value(4).toString();
        out.append(r);
    }
    return out;
}

QStringList Tariffs::channelNames(Database& db)
{
    OperationScope op(QStringLiteral("ChenalNames"));
    QStringList names;
    // Channels with no row in chenal keep an empty name.
    names.resize(TariffRow::ChannelCount);
    std::array<bool, TariffRow::ChannelCount> seen{};
    // A channel listed twice is named by its first row.
    QSqlQuery q = db.query(QStringLiteral("SELECT Num, namee FROM chenal WHERE Num BETWEEN 1 AND ? ORDER BY Kluch"),
                           {TariffRow::ChannelCount});
    while (q.next()) {
        const int n = q.value(0).toInt();
        // The WHERE clause keeps n within 1 through ChannelCount, so the index is in range.
        if (seen[std::size_t(n - 1)])
            continue;
        seen[std::size_t(n - 1)] = true;
        names[n - 1] = q.value(1).toString();
    }
    return names;
}

QString Tariffs::channelTitle(int channel, const QString& name)
{
    // The name is cut to 10 characters. For example, channel 3 with no name gives "3".
    return name.isEmpty() ? QString::number(channel) : QString::number(channel) + u' ' + name.left(10);
}

QStringList Tariffs::channelTitles(Database& db)
{
    const QStringList names = channelNames(db);
    QStringList titles;
    for (int n = 1; n <= TariffRow::ChannelCount; ++n)
        titles << channelTitle(n, names.at(n - 1));
    return titles;
}

void Tariffs::setChannelName(DatabaseSession& session, qint64 key, const QString& name)
{
    OperationScope op(QStringLiteral("ChenalName"), QString::number(key));
    requireChannelText(name, QStringLiteral("Название канала"));
    updateChannel(session, key, QStringLiteral("namee"), textOrNull(name));
}

void Tariffs::setChannelFrequency(DatabaseSession& session, qint64 key, const QString& frequency)
{
    OperationScope op(QStringLiteral("ChenalFrequency"), QString::number(key));
    // A comma becomes a period, so "101,5" reads as 101.5. Empty text stores NULL.
    QString text = frequency.trimmed();
    text.replace(u',', u'.');
    QVariant value;
    if (!text.isEmpty()) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok)
            throw Refusal(QStringLiteral("Вы неправильно ввели частоту канала!"));
        value = v;
    }
    updateChannel(session, key, QStringLiteral("chast"), value);
}

void Tariffs::setChannelNote(DatabaseSession& session, qint64 key, const QString& note)
{
    OperationScope op(QStringLiteral("ChenalNote"), QString::number(key));
    requireChannelText(note, QStringLiteral("Примечание канала"));
    updateChannel(session, key, QStringLiteral("prim"), textOrNull(note));
}

QString Tariffs::feeText(Money fee)
{
    // The SQL text uses a period; it is shown with a comma in the input boxes, and feeOf accepts
    // either.
    return fee.toSqlText().replace(u'.', u',');
}
