/*
 * Adds, changes and deletes a client's rows in Nach. The dialog entry points add, change and
 * remove check the right, the read-only state, the amounts and the free month, and take the undo
 * snapshot. Only then do they open a WriteScope, re-read and re-check under it, write the row and
 * its custom columns, journal the line and recompute the client's balance. The dataChanged flag is
 * set only after commit. addToMonth serves bulk runs: it skips the right and the snapshot, and
 * merges amounts into an existing charge instead of refusing a duplicate.
 */
#include "accounting/charges.h"

#include "accounting/amounttext.h"
#include "accounting/balances.h"
#include "accounting/clientfee.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "queries/customfields.h"
#include "register/clients.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/writescope.h"

namespace {

// An inclusive range for checkPeriod: 2999 passes, 3000 is refused.
constexpr int FirstYear = 1900;
constexpr int LastYear = 2999;

struct Captions {
    QString abon, dop, peni;
};

// The captions come from the database's ini file and name the three amounts in the "Изменено" and
// "Удалено" journal lines.
Captions captions(const DatabaseSession& session)
{
    const SettingsFile ini = session.databaseIni();
    return {ini.get(Keys::AbonCaption), ini.get(Keys::DopCaption), ini.get(Keys::PeniCaption)};
}

QString amountText(Money m) { return AmountText::curtost(m); }

void checkPeriod(const Period& period)
{
    if (!period.isValid() || period.year < FirstYear || period.year > LastYear)
        throw Refusal(Charges::badPeriodMessage());
}

void requireClient(Database& db, int client)
{
    // A key of zero or below is refused without a query. Otherwise the client must have a row in
    // VevoR.
    if (client <= 0 || !db.scalar(QStringLiteral("SELECT 1 FROM VevoR WHERE Numba = ?"), {client}).isValid())
        throw Refusal(Clients::noSuchClientMessage(client));
}

void requireWritable(const DatabaseSession& session)
{
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, начисление не сохранено."));
}

// The client exists and has no charge for the month other than `except`.
void requireFreeMonth(Database& db, int client, const Period& period, qint64 except)
{
    requireClient(db, client);
    // change passes its own key as `except`, so the row being edited does not count as a duplicate
    // of itself when its month stays the same.
    if (db.scalar(QStringLiteral("SELECT 1 FROM Nach WHERE Numer = ? AND god = ? AND mes = ? AND kluch <> ?"),
                  {client, period.year, Months::name(period.month), except})
            .isValid())
        throw Refusal(Charges::duplicateMessage());
}

// The charge `key`; a refusal when another desk deleted it meanwhile.
ChargeRow existing(Database& db, qint64 key)
{
    // Refusing here, instead of returning nothing, lets change and remove stop with a user message
    // both before and after taking the write.
    std::optional<ChargeRow> row = Charges::find(db, key);
    if (!row)
        throw Refusal(QStringLiteral("Начисление не найдено: возможно, его удалил другой пользователь."));
    return std::move(*row);
}

// The user-defined columns as they will be bound, after checking each typed value.
QList<CustomFields::Value> customValues(Database& db, const QMap<QString, QString>& typed)
{
    return CustomFields::typedValues(db, QStringLiteral("Nach"), typed);
}

void storeCustom(Database& db, qint64 key, const QList<CustomFields::Value>& values)
{
    // Each column name is spliced into the SQL through CustomFields::quoted. The value is bound,
    // and there is one UPDATE per column.
    for (const auto& [name, value] : values)
        db.exec(QStringLiteral("UPDATE Nach SET %1 = ? WHERE kluch = ?").arg(CustomFields::quoted(name)), {value, key});
}

void checkEntry(const ChargeEntry& e)
{
    checkPeriod(e.period);
    // Zero passes. Each of the three amounts must be non-negative and hold no fraction of a
    // kopeck.
    for (const Money m : {e.base, e.extra, e.penalty}) {
        if (m < Money())
            throw Refusal(QStringLiteral("Сумма начисления не может быть отрицательной."));
        if (m.roundedToKopecks() != m)
            throw Refusal(QStringLiteral("Сумма начисления указывается с точностью до копейки."));
    }
}

QVariantList amounts(const ChargeEntry& e)
{
    // An empty purpose is stored as a single blank. The four values follow Os, Dop, Peni and naznn
    // in the INSERT and UPDATE statements.
    return {e.base.toDb(), e.extra.toDb(), e.penalty.toDb(), e.purpose.isEmpty() ? QStringLiteral(" ") : e.purpose};
}

} // namespace

namespace Charges {

QString duplicateMessage()
{
    return QStringLiteral("Начисление за этот месяц произведено ранее, воспользйтесь пунктом меню \"Изменить\" или удалите "
                          "начисление за этот месяц!");
}

QString brokenRowMessage()
{
    return QStringLiteral("Запись имеет ошибки. Она может быть только удалена, затем нужно внести запись вновь, правильно "
                          "указав месяц и год.");
}

QString badPeriodMessage() { return QStringLiteral("Значения года или месяца определены неверно."); }

QString removeQuestion(const QString& fullName, const QString& month, int year)
{
    return QStringLiteral("Вы точно хотите удалить начисление клиента ") + fullName + QStringLiteral(" за ") + month + u' '
           + QString::number(year) + QStringLiteral(" года");
}

void requireRight(const DatabaseSession& session) { Rights::require(session, Denial::ChangeCharges); }

Money parseAmount(const QString& text, const QString& field)
{
    // Text that is blank or only whitespace gives the default Money, so it is not an error.
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<Money> m = Money::parse(text);
    if (!m)
        throw Refusal(QStringLiteral("%1: \"%2\" не является суммой.").arg(field, text));
    if (*m < Money())
        throw Refusal(QStringLiteral("%1: сумма не может быть отрицательной.").arg(field));
    if (m->roundedToKopecks() != *m)
        throw Refusal(QStringLiteral("%1: сумма указывается с точностью до копейки.").arg(field));
    return *m;
}

std::optional<ChargeRow> find(Database& db, qint64 key)
{
    // The client is looked up first, and then that client's charges from the ledger are scanned
    // for the key. The result is nothing when the key is gone or the ledger does not list it.
    const QVariant client = db.scalar(QStringLiteral("SELECT Numer FROM Nach WHERE kluch = ?"), {key});
    if (!client.isValid())
        return std::nullopt;
    for (ChargeRow& r : Ledger::charges(db, client.toInt()))
        if (r.key == key)
            return r;
    return std::nullopt;
}

QMap<QString, QString> customTexts(Database& db, qint64 key)
{
    QMap<QString, QString> out;
    const QList<CustomField> fields = CustomFields::bound(db, QStringLiteral("Nach")).fields;
    if (fields.isEmpty())
        return out;
    // The leading 0 occupies result column 0, so field i is read at column i + 1.
    Statement q(db, QStringLiteral("SELECT 0%1 FROM Nach WHERE kluch = ?").arg(CustomFields::selectList(fields)), {key});
    if (!q.next())
        return out;
    for (int i = 0; i < fields.size(); ++i) {
        const CustomField& f = fields.at(i);
        const QVariant v = CustomFields::read(q, i + 1, f);
        // Strings come back as stored, even when empty. Other types show "0" for null, otherwise
        // their display text.
        if (f.type == CustomField::Type::String)
            out.insert(f.name, v.toString());
        else
            out.insert(f.name, v.isNull() ? QStringLiteral("0") : CustomFields::display(v, f));
    }
    return out;
}

Proposal propose(DatabaseSession& session, int client, const Period& period)
{
    OperationScope op(QStringLiteral("Nachislit"), QString::number(client) + u' ' + Months::periodText(period));
    requireRight(session);
    checkPeriod(period);
    requireFreeMonth(session.db(), client, period, 0);
    const ClientFee::Result fee = ClientFee::forClient(session, client, period);
    return {fee.fee, fee.message()};
}

qint64 add(DatabaseSession& session, const ChargeEntry& entry, Progress& progress)
{
    OperationScope op(QStringLiteral("Nachislit"), QString::number(entry.client) + u' ' + Months::periodText(entry.period));
    requireRight(session);
    requireWritable(session);
    checkEntry(entry);
    Database& db = session.db();
    requireFreeMonth(db, entry.client, entry.period, 0);
    // This first call's result is dropped. It only validates the typed values, so that a bad value
    // refuses before the undo snapshot is taken.
    customValues(db, entry.custom);
    const QString month = Months::name(entry.period.month);
    // The snapshot is taken before the write opens, so it is not held under the write lock.
    Undo::snapshot(session,
                   QStringLiteral("Изменение начисления за ") + month + u' ' + QString::number(entry.period.year)
                       + QStringLiteral(" клиенту ") + Ledger::surname(db, entry.client),
                   progress);

    WriteScope write(db, QStringLiteral("Nachislit"));
    // Checked again under the write lock: another desk may have charged or deleted the client.
    requireFreeMonth(db, entry.client, entry.period, 0);
    // The values are converted again under the lock, because the columns of Nach could have
    // changed since the first check.
    const QList<CustomFields::Value> custom = customValues(db, entry.custom);
    db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            QVariantList{entry.client, entry.period.year, month} + amounts(entry));
    // The key is read right after the INSERT, before storeCustom runs further statements.
    const qint64 key = db.lastInsertKey();
    storeCustom(db, key, custom);
    Journal::write(session, QStringLiteral("Произведено начисление ") + Ledger::journalName(db, entry.client)
                                + QStringLiteral(" за ") + month + u' ' + QString::number(entry.period.year));
    // The balance is recomputed inside the write, so the commit covers the new row and the balance
    // together.
    Balances::client(session, entry.client);
    write.commit();
    // The flag is reached only when the commit succeeded. A refusal or DbError above leaves it
    // untouched.
    session.flags().dataChanged = true;
    return key;
}

qint64 addToMonth(DatabaseSession& session, const ChargeEntry& entry, bool journal)
{
    OperationScope op(QStringLiteral("NachislitIzFaila"), QString::number(entry.client) + u' ' + Months::periodText(entry.period));
    // The right and the undo snapshot are skipped here. The read-only state and the amounts are
    // still checked.
    requireWritable(session);
    checkEntry(entry);
    Database& db = session.db();
    const QString month = Months::name(entry.period.month);
    // The write is opened before the client and month lookup, so the lookup and the UPDATE or
    // INSERT are one step. Inside a caller's write it nests there.
    WriteScope write(db, QStringLiteral("NachislitIzFaila"));
    requireClient(db, entry.client);
    // If the month somehow holds several charges, only the one with the lowest kluch receives the
    // sum.
    const QVariant existing = db.scalar(
        QStringLiteral("SELECT kluch FROM Nach WHERE Numer = ? AND god = ? AND mes = ? ORDER BY kluch LIMIT 1"),
        {entry.client, entry.period.year, month});
    qint64 key = 0;
    if (existing.isValid()) {
        key = existing.toLongLong();
        const ChargeRow old = Charges::find(db, key).value();
        // For example, a stored base of 100.00 plus an entry base of 50.00 stores 150.00. Only the
        // three amounts are updated, so the purpose and custom columns of the stored row stay as
        // they were.
        const ChargeEntry sum{entry.client, entry.period, old.base + entry.base, old.extra + entry.extra,
                              old.penalty + entry.penalty, {}, {}};
        db.exec(QStringLiteral("UPDATE Nach SET Os = ?, Dop = ?, Peni = ? WHERE kluch = ?"),
                {sum.base.toDb(), sum.extra.toDb(), sum.penalty.toDb(), key});
        // The captions are read only when a journal line will be written.
        const Captions c = journal ? captions(session) : Captions{};
        if (journal)
            Journal::write(session, QStringLiteral("Изменено начисление ") + Ledger::journalName(db, entry.client)
                                    + QStringLiteral(" за ") + month + u' ' + QString::number(entry.period.year) + u' '
                                    + c.abon + u' ' + amountText(old.base) + u' ' + c.dop + u' '
                                    + amountText(old.extra) + u' ' + c.peni + u' ' + amountText(old.penalty));
    } else {
        db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni, naznn) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                QVariantList{entry.client, entry.period.year, month} + amounts(entry));
        key = db.lastInsertKey();
        if (journal)
            Journal::write(session, QStringLiteral("Произведено начисление ") + Ledger::journalName(db, entry.client)
                                    + QStringLiteral(" за ") + month + u' ' + QString::number(entry.period.year));
    }
    Balances::client(session, entry.client);
    write.commit();
    session.flags().dataChanged = true;
    return key;
}

void change(DatabaseSession& session, qint64 key, const ChargeEntry& entry, Progress& progress)
{
    OperationScope op(QStringLiteral("IzmenitNachislenie"), QString::number(key));
    requireRight(session);
    requireWritable(session);
    Database& db = session.db();
    ChargeRow old = existing(db, key);
    // A stored row whose month does not parse cannot be edited. The message tells the user to
    // delete it and enter it anew.
    if (!old.period.isValid())
        throw Refusal(brokenRowMessage());
    checkEntry(entry);
    ChargeEntry e = entry;
    // The client always stays the stored one, so an entry cannot move the charge to another
    // client.
    e.client = old.client;
    customValues(db, e.custom);
    const QString month = Months::name(e.period.month);
    Undo::snapshot(session,
                   QStringLiteral("Изменение начисления за ") + month + u' ' + QString::number(e.period.year)
                       + QStringLiteral(" клиенту ") + Ledger::surname(db, e.client),
                   progress);

    WriteScope write(db, QStringLiteral("IzmenitNachislenie"));
    // The row is re-read under the lock. This refuses if another desk deleted it meanwhile, and it
    // gives the journal the amounts actually replaced.
    old = existing(db, key);
    // Moving the charge to a month where the client already has another charge is refused.
    requireFreeMonth(db, e.client, e.period, key);
    const QList<CustomFields::Value> custom = customValues(db, e.custom);
    db.exec(QStringLiteral("UPDATE Nach SET god = ?, mes = ?, Os = ?, Dop = ?, Peni = ?, naznn = ? WHERE kluch = ?"),
            QVariantList{e.period.year, month} + amounts(e) + QVariantList{key});
    storeCustom(db, key, custom);
    // The line names the values the charge had before, so that the journal keeps what was replaced.
    const Captions c = captions(session);
    Journal::write(session, QStringLiteral("Изменено начисление ") + Ledger::journalName(db, e.client)
                                + QStringLiteral(" за ") + month + u' ' + QString::number(e.period.year) + u' ' + c.abon
                                + u' ' + amountText(old.base) + u' ' + c.dop + u' ' + amountText(old.extra) + u' '
                                + c.peni + u' ' + amountText(old.penalty));
    Balances::client(session, e.client);
    write.commit();
    session.flags().dataChanged = true;
}

bool remove(DatabaseSession& session, qint64 key, Prompter& prompter, Progress& progress)
{
    OperationScope op(QStringLiteral("UdalitNachislenie"), QString::number(key));
    requireRight(session);
    requireWritable(session);
    Database& db = session.db();
    ChargeRow row = existing(db, key);
    const QString fullName = Ledger::fullName(db, row.client);
    // The default answer is No. Any answer but Yes returns before the snapshot, so nothing is
    // written.
    if (prompter.askWithDefault(removeQuestion(fullName, row.monthName, row.period.year), Prompter::Choices::YesNo,
                                Prompter::Answer::No)
        != Prompter::Answer::Yes)
        return false;
    Undo::snapshot(session,
                   QStringLiteral("Удаление начисления за ") + row.monthName + u' ' + QString::number(row.period.year)
                       + QStringLiteral(" клиенту ") + fullName,
                   progress);

    WriteScope write(db, QStringLiteral("UdalitNachislenie"));
    // The row is re-read under the lock, so the journal line names the amounts actually deleted
    // and the balance is recomputed for the right client.
    row = existing(db, key);
    db.exec(QStringLiteral("DELETE FROM Nach WHERE kluch = ?"), {key});
    const Captions c = captions(session);
    Journal::write(session, QStringLiteral(" Удалено начисление ") + Ledger::journalName(db, row.client)
                                + QStringLiteral(" за ") + row.monthName + u' ' + QString::number(row.period.year)
                                + u' ' + c.abon + u' ' + amountText(row.base) + u' ' + c.dop + u' '
                                + amountText(row.extra) + u' ' + c.peni + u' ' + amountText(row.penalty));
    Balances::client(session, row.client);
    write.commit();
    session.flags().dataChanged = true;
    return true;
}

} // namespace Charges
