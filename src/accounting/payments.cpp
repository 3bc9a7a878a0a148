/*
 * Stores, changes and deletes payment rows of Oplata, and builds the journal lines and messages
 * that go with them. Each single call checks the right and the entry, opens a WriteScope, checks
 * again what another desk could change (the client's existence, the row being edited), writes the
 * row with any user-defined columns, the journal line and the client's recomputed balance, then
 * commits and sets the session's data-changed mark. A throw before commit() leaves that write
 * uncommitted. Change and remove take their undo snapshot before their WriteScope opens, and
 * remove updates the series only after the commit. Batch instead runs many inserts inside the
 * caller's transaction with one prepared statement and a client set read once, and leaves the
 * balances to finish().
 */
#include "accounting/payments.h"

#include "accounting/balances.h"
#include "accounting/months.h"
#include "accounting/paymentseries.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <QSet>

namespace {

// Widths of the text columns; document, way and purpose longer than these are refused, while the
// operator name is cut to OperatorWidth instead.
constexpr int DocumentWidth = 10;
constexpr int WayWidth = 20;
constexpr int PurposeWidth = 255;
constexpr int OperatorWidth = 15;

// An empty amount gives empty text, so the journal line shows nothing after its caption.
QString amountText(const std::optional<Money>& m) { return m ? m->toDisplay() : QString(); }

using CustomValue = CustomFields::Value;

QList<CustomValue> customValues(Database& db, const QMap<QString, QString>& typed)
{
    return CustomFields::typedValues(db, QStringLiteral("Oplata"), typed);
}

// Counts QString characters; an 11-character document against width 10 is refused with "Поле
// "Платёжный документ" длиннее 10 знаков."
void requireWidth(const QString& text, int width, const QString& caption)
{
    if (text.size() > width)
        throw Refusal(QStringLiteral("Поле \"%1\" длиннее %2 знаков.").arg(caption).arg(width));
}

// forStore is true for store and Batch::store, where only a missing date has its own message. For
// change, a missing date or a zero year or month is tested first, so it gets missingDateMessage()
// instead of badPeriodMessage(). Empty base and extra count as 0 here, so they pass the negative
// test.
void checkEntry(const PaymentEntry& e, bool forStore)
{
    if (forStore && !e.date.isValid())
        throw Refusal(QStringLiteral("Введите дату платежа."));
    if (!forStore && (!e.date.isValid() || e.period.year == 0 || e.period.month == 0))
        throw Refusal(Payments::missingDateMessage());
    if (!e.period.isValid() || e.period.year < Payments::FirstYear || e.period.year > Payments::LastYear)
        throw Refusal(Payments::badPeriodMessage());
    if (e.baseOr0() < Money{} || e.extraOr0() < Money{} || e.penalty < Money{})
        throw Refusal(Payments::negativeMessage());
    requireWidth(e.document, DocumentWidth, QStringLiteral("Платёжный документ"));
    requireWidth(e.way, WayWidth, QStringLiteral("Способ платежа"));
    requireWidth(e.purpose, PurposeWidth, QStringLiteral("Назначение платежа за доп услуги"));
}

// scalar() gives an invalid QVariant when no row matches. Callers run this inside their write, so
// the client cannot disappear between the check and the row being written.
void requireClient(Database& db, int client)
{
    if (!db.scalar(QStringLiteral("SELECT 1 FROM VevoR WHERE Numba = ?"), {client}).isValid())
        throw Refusal(Payments::clientGoneMessage(client));
}

// VTPL text from the session's clock, in Schema::DateTimeFormat.
QString nowText(const DatabaseSession& session)
{
    return session.clock().now().toString(Schema::DateTimeFormat);
}

// The mark goes first and the whole is then cut to 15 characters: a "+" mark and a 20-character
// user name keep "+" and the user's first 14 characters.
QString operatorName(const DatabaseSession& session, const QString& mark = {})
{
    return QString(mark + session.user()).left(OperatorWidth);
}

// An empty optional binds as NULL, which keeps an empty field NULL in the row.
QVariant optionalMoney(const std::optional<Money>& m) { return m ? m->toDb() : QVariant(); }

// The captions of a kolon section: stolb.ini of the program folder for new payments, the
// database folder's Tarvena.ini for corrections.
struct Captions {
    QString base, extra, penalty, operatorCaption;
};

// Corrections take their captions from the database folder's ini file, whereas storedLine reads
// stolb.ini of the program folder.
Captions correctionCaptions(const DatabaseSession& session)
{
    const SettingsFile ini = session.databaseIni();
    return {ini.get(Keys::AbonCaption), ini.get(Keys::DopCaption), ini.get(Keys::PeniCaption), ini.get(Keys::OperCaption)};
}

QString correctionFields(const Captions& c, const PaymentRow& row, const QString& clientName)
{
    return clientName + QStringLiteral(" за ") + row.monthName + u' ' + QString::number(row.period.year) + u' ' + c.base
           + u' ' + row.base.toDisplay() + u' ' + c.extra + u' ' + row.extra.toDisplay() + u' ' + c.penalty + u' '
           + row.penalty.toDisplay();
}

// Skipped when a write is already open on the database, so a snapshot is never taken inside a
// caller's transaction; change and remove call this before opening their own WriteScope for the
// same reason.
void takeUndo(DatabaseSession& session, const Payments::Options& options, const QString& hint)
{
    if (options.undo && !WriteScope::nested(session.db()))
        Undo::snapshot(session, hint, Progress::none());
}

} // namespace

namespace Payments {

// The right and the entry are checked before the write opens; the client's existence is checked
// inside it.
qint64 store(DatabaseSession& session, const PaymentEntry& entry, const Options& options)
{
    OperationScope op(QStringLiteral("Plata"), QString::number(entry.client) + u' ' + Months::periodText(entry.period));
    if (options.checkRight)
        Rights::require(session, Denial::EnterPayment);
    checkEntry(entry, true);
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("Plata"));
    requireClient(db, entry.client);
    const QList<CustomValue> custom = customValues(db, entry.custom);
    // columns, marks and binds must stay in the same order; the loop below extends all three
    // together.
    QString columns = QStringLiteral("Num, God, Mes, Dat, OsPl, DopPl, Ostatok, NumPl, PorPl, nazno, Polpl, VTPL");
    QString marks = QStringLiteral("?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?");
    QVariantList binds{entry.client,
                       entry.period.year,
                       Months::name(entry.period.month),
                       entry.date.toString(Schema::DateFormat),
                       optionalMoney(entry.base),
                       optionalMoney(entry.extra),
                       entry.penalty.toDb(),
                       entry.document,
                       entry.way,
                       entry.purpose,
                       operatorName(session, options.operatorMark),
                       nowText(session)};
    // Each user-defined value adds its quoted column name, one placeholder and its value.
    for (const CustomValue& c : custom) {
        columns += QStringLiteral(", ") + CustomFields::quoted(c.column);
        marks += QStringLiteral(", ?");
        binds << c.value;
    }
    db.exec(QStringLiteral("INSERT INTO Oplata (%1) VALUES (%2)").arg(columns, marks), binds);
    // The key is taken straight after the INSERT, before the journal and balance steps run.
    const qint64 key = db.lastInsertKey();
    if (options.journal)
        Journal::write(session, storedLine(Ledger::journalName(db, entry.client), entry.period,
                                           Months::name(entry.period.month), entry.base, entry.extra, entry.penalty,
                                           session.programFolder()));
    // The balance is recomputed inside the same write, so it is committed or dropped together with
    // the row.
    Balances::client(session, entry.client);
    write.commit();
    // The mark is set only after a successful commit.
    session.flags().dataChanged = true;
    return key;
}

// Reads the row a first time, outside the write, to check rights and build the undo hint; the
// snapshot is taken before the WriteScope opens.
void change(DatabaseSession& session, qint64 key, const PaymentEntry& entry, const Options& options)
{
    OperationScope op(QStringLiteral("Oplata.change"), QString::number(key));
    Database& db = session.db();
    PaymentRow before = editable(session, key, false, options.checkRight);
    checkEntry(entry, false);
    takeUndo(session, options,
             changeUndoHint(Months::name(entry.period.month), entry.period.year, Ledger::surname(db, entry.client)));

    WriteScope write(db, QStringLiteral("Oplata.change"));
    // Read again under the write lock: another desk may have changed or deleted it meanwhile.
    before = editable(session, key, false, options.checkRight);
    requireClient(db, entry.client);
    const QList<CustomValue> custom = customValues(db, entry.custom);
    // The journal line is built from the row as it was before the update.
    if (options.journal)
        Journal::write(session, changedLine(session, before, Ledger::journalName(db, before.client)));
    // Bind order follows this SET list, with Ostatok last; the key is appended after the custom
    // values for the WHERE clause.
    QString sets = QStringLiteral("Num = ?, Polpl = ?, Dat = ?, VTPL = ?, OsPl = ?, DopPl = ?, NumPl = ?, Mes = ?, "
                                  "God = ?, nazno = ?, PorPl = ?, Ostatok = ?");
    QVariantList binds{entry.client,
                       operatorName(session),
                       entry.date.toString(Schema::DateFormat),
                       nowText(session),
                       entry.baseOr0().toDb(),
                       entry.extraOr0().toDb(),
                       entry.document,
                       Months::name(entry.period.month),
                       entry.period.year,
                       entry.purpose,
                       entry.way,
                       entry.penalty.toDb()};
    for (const CustomValue& c : custom) {
        sets += QStringLiteral(", ") + CustomFields::quoted(c.column) + QStringLiteral(" = ?");
        binds << c.value;
    }
    binds << key;
    db.exec(QStringLiteral("UPDATE Oplata SET %1 WHERE cluch = ?").arg(sets), binds);
    Balances::client(session, entry.client);
    // When the row moves to another client, both clients' balances are recomputed.
    if (before.client != entry.client)
        Balances::client(session, before.client);
    write.commit();
    session.flags().dataChanged = true;
}

void remove(DatabaseSession& session, qint64 key, const Options& options)
{
    OperationScope op(QStringLiteral("Oplata.delete"), QString::number(key));
    Database& db = session.db();
    // Same two-step reading as change: once for rights and the undo hint, then again under the
    // write lock.
    PaymentRow row = editable(session, key, true, options.checkRight);
    takeUndo(session, options, deleteUndoHint(row.monthName, row.period.year, Ledger::surname(db, row.client)));

    WriteScope write(db, QStringLiteral("Oplata.delete"));
    row = editable(session, key, true, options.checkRight);
    if (options.journal)
        Journal::write(session, deletedLine(session, row, Ledger::journalName(db, row.client)));
    db.exec(QStringLiteral("DELETE FROM Oplata WHERE cluch = ?"), {key});
    Balances::client(session, row.client);
    write.commit();
    session.flags().dataChanged = true;
    // The series is touched only after the commit, so a failed delete leaves it unchanged.
    if (options.series)
        options.series->takeOff(row);
}

// operatorName and now are computed once, so every row of a run gets the same Polpl and VTPL.
// touched keeps clients in first-stored order and touchedSet prevents duplicates in it.
struct Batch::State {
    DatabaseSession& session;
    QString operatorName;
    QString now;
    // Read once in the constructor; store() checks clients against this set instead of querying
    // for each row.
    QSet<int> clients;       // every client of the database
    QList<int> touched;
    QSet<int> touchedSet;
    Statement insert;
};

// The insert is prepared once with the fixed column list; its binds in store() follow the same
// order.
Batch::Batch(DatabaseSession& session, const QString& operatorMark)
    : m(new State{session, operatorName(session, operatorMark), nowText(session), {}, {}, {},
                  Statement(session.db(), QStringLiteral("INSERT INTO Oplata (Num, God, Mes, Dat, OsPl, DopPl, "
                                                         "Ostatok, NumPl, PorPl, nazno, Polpl, VTPL) VALUES (?, ?, "
                                                         "?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"))})
{
    Statement q(session.db(), QStringLiteral("SELECT Numba FROM VevoR"));
    while (q.next())
        m->clients.insert(q.toInt(0));
}

Batch::~Batch() = default;

// Opens no WriteScope and writes no journal line; it relies on the caller's transaction.
qint64 Batch::store(const PaymentEntry& entry)
{
    checkEntry(entry, true);
    if (!m->clients.contains(entry.client))
        throw Refusal(clientGoneMessage(entry.client));
    m->insert.rebind({entry.client, entry.period.year, Months::name(entry.period.month),
                      entry.date.toString(Schema::DateFormat), optionalMoney(entry.base), optionalMoney(entry.extra),
                      entry.penalty.toDb(), entry.document, entry.way, entry.purpose, m->operatorName, m->now});
    m->insert.run();
    if (!m->touchedSet.contains(entry.client)) {
        m->touchedSet.insert(entry.client);
        m->touched << entry.client;
    }
    m->session.flags().dataChanged = true;
    return m->session.db().lastInsertKey();
}

// Storing for clients 5, 7 and 5 leaves touched as [5, 7], so each balance is recomputed once. The
// lists are cleared so that a later finish() recomputes only the clients stored for since.
void Batch::finish()
{
    Balances::clients(m->session, m->touched);
    m->touched.clear();
    m->touchedSet.clear();
}

std::optional<PaymentRow> find(Database& db, qint64 key)
{
    return Ledger::payment(db, key);
}

// The rights check compares the row's own operator name with the session's user; `deleting`
// selects the deletion variant of the check.
PaymentRow editable(DatabaseSession& session, qint64 key, bool deleting, bool checkRight)
{
    std::optional<PaymentRow> row = find(session.db(), key);
    if (!row)
        throw Refusal(goneMessage());
    if (checkRight)
        if (const QString denied = Rights::checkPayment(session, row->operatorName, deleting); !denied.isEmpty())
            throw Refusal(denied);
    return std::move(*row);
}

// Returns an empty map when Oplata has no user-defined columns (no query runs) or the row does not
// exist.
QMap<QString, QString> customTexts(Database& db, qint64 key)
{
    QMap<QString, QString> out;
    const QList<CustomField> fields = CustomFields::bound(db, QStringLiteral("Oplata")).fields;
    if (fields.isEmpty())
        return out;
    // The select list follows cluch, so field i is result column 1 + i.
    Statement q(db, QStringLiteral("SELECT cluch%1 FROM Oplata WHERE cluch = ?").arg(CustomFields::selectList(fields)),
                {key});
    if (!q.next())
        return out;
    for (int i = 0; i < fields.size(); ++i) {
        const CustomField& f = fields.at(i);
        // NULL becomes an empty string and money is shown with a comma via toDisplay(); other
        // types are taken as their text.
        if (q.isNull(1 + i))
            out.insert(f.name, QString());
        else if (f.type == CustomField::Type::Money)
            out.insert(f.name, q.toMoney(1 + i).toDisplay());
        else
            out.insert(f.name, q.toString(1 + i));
    }
    return out;
}

// Captions come from the [kolon] section of stolb.ini, with "Абон плата", "Доп плата" and "Пеня"
// when a key is absent; empty base or extra leaves a gap after its caption.
QString storedLine(const QString& clientName, const Period& period, const QString& monthName,
                   const std::optional<Money>& base, const std::optional<Money>& extra, Money penalty,
                   const QString& programFolder)
{
    const IniFile stolb(programFolder + QStringLiteral("stolb.ini"));
    const QString section = QStringLiteral("kolon");
    return QStringLiteral(" Внесена оплата клиента ") + clientName + QStringLiteral(" за ") + monthName + u' '
           + QString::number(period.year) + u' ' + stolb.readString(section, QStringLiteral("abon"), QStringLiteral("Абон плата"))
           + u' ' + amountText(base) + u' ' + stolb.readString(section, QStringLiteral("dop"), QStringLiteral("Доп плата"))
           + u' ' + amountText(extra) + u' ' + stolb.readString(section, QStringLiteral("peni"), QStringLiteral("Пеня"))
           + u' ' + penalty.toDisplay();
}

QString changedLine(DatabaseSession& session, const PaymentRow& row, const QString& clientName)
{
    return QStringLiteral(" Изменена оплата ") + correctionFields(correctionCaptions(session), row, clientName);
}

// Unlike changedLine, this line has no leading space and ends with the operator caption and the
// row's operator.
QString deletedLine(DatabaseSession& session, const PaymentRow& row, const QString& clientName)
{
    const Captions c = correctionCaptions(session);
    return QStringLiteral("Удалена оплата ") + correctionFields(c, row, clientName) + u' ' + c.operatorCaption + u' '
           + row.operatorName;
}

// The same text as the refusal Rights::require gives for Denial::EnterPayment.
QString noRightToEnterMessage() { return Rights::denialMessage(Denial::EnterPayment); }

QString notStoredMessage(const QString& reason)
{
    return QStringLiteral("Оплата не внесена в базу.\n") + reason;
}

QString missingDateMessage()
{
    return QStringLiteral("Запись об оплате должна содержать дату оплаты, месяц и год, в противном случае, необходимо "
                          "удалить эту запись!");
}

QString badPeriodMessage() { return QStringLiteral("Значения года или месяца определены неверно."); }

QString balanceFailedMessage()
{
    return QStringLiteral("Оплата данного клиента редактировалась другим пользователем и не была обновлена. Вследствие "
                          "чего оплата внесена в базу, но балланс клиента необходимо пересчитать после обновления "
                          "записей другим пользователем.");
}

QString goneMessage()
{
    return QStringLiteral("Оплата не найдена в базе: возможно, её удалили на другом рабочем месте. Ничего не изменено.");
}

QString negativeMessage() { return QStringLiteral("Сумма оплаты не может быть отрицательной."); }

QString clientGoneMessage(int client)
{
    return QStringLiteral("Клиента с номером %1 нет в базе: возможно, его удалили на другом рабочем месте. Оплата не "
                          "сохранена.")
        .arg(client);
}

QString deleteQuestion(const QString& surname, const QString& monthName, int year)
{
    return QStringLiteral("Вы точно хотите удалить оплату клиента ") + surname + QStringLiteral(" за ") + monthName + u' '
           + QString::number(year) + QStringLiteral(" года");
}

QString changeUndoHint(const QString& monthName, int year, const QString& surname)
{
    return QStringLiteral("Изменение оплаты за ") + monthName + u' ' + QString::number(year) + QStringLiteral(" клиента ")
           + surname;
}

QString deleteUndoHint(const QString& monthName, int year, const QString& surname)
{
    return QStringLiteral("Удаление оплаты за ") + monthName + u' ' + QString::number(year) + QStringLiteral(" клиентом ")
           + surname;
}

} // namespace Payments
