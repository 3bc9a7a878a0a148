/*
 * Adds, changes, deletes and lists the expense orders of table rashod, and words their journal
 * lines and user messages. A draft is checked by check() and turned into the stored order before
 * any write. Each write takes the rights check, then a WriteScope, then the journal line before
 * commit. After a commit the session's dataChanged flag is set and, for additions and changes,
 * this computer's Tarvena.ini proposal is updated. Deleting asks first, and may take an undo
 * snapshot.
 */
#include "documents/expenses.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "documents/documentkeys.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <QRegularExpression>

namespace {

// readRow depends on this column order.
const QString SelectColumns =
    QStringLiteral("SELECT Kluchob, Numbaras, statiy, summa, komu, datrAS, polzovatel, datr, prim FROM rashod");

ExpenseOrder readRow(const Statement& q)
{
    ExpenseOrder o;
    o.key = q.toInt64(0);
    o.number = q.toInt64(1);
    o.account = q.toString(2);
    o.amount = q.toMoney(3);
    o.recipient = q.toString(4);
    o.date = q.toDate(5);
    o.user = q.toString(6);
    o.changedAt = q.toString(7);
    o.note = q.toString(8);
    return o;
}

QList<ExpenseOrder> readAll(Database& db, const QString& sql, const QVariantList& binds = {})
{
    QList<ExpenseOrder> out;
    Statement q(db, sql, binds);
    while (q.next())
        out.append(readRow(q));
    return out;
}

void checkWidth(const QString& text, int width, const QString& caption)
{
    // The width is counted in UTF-16 code units, as QString::size() returns it.
    if (text.size() > width)
        throw Refusal(QStringLiteral("Поле \"%1\" может содержать не более %2 символов.").arg(caption).arg(width));
}

QString fields(const ExpenseOrder& o)
{
    // The journal text of an order: number, account, amount as displayed, recipient, date as
    // dd.MM.yyyy and note, separated by spaces.
    return QString::number(o.number) + u' ' + o.account + u' ' + o.amount.toDisplay() + u' ' + o.recipient + u' '
           + o.date.toString(QStringLiteral("dd.MM.yyyy")) + u' ' + o.note;
}

// The order as it will be stored, from a checked draft.
ExpenseOrder fromDraft(const ExpenseDraft& d, const Expenses::Checked& c)
{
    ExpenseOrder o;
    o.number = c.number;
    o.account = d.account;
    o.amount = c.amount;
    o.recipient = d.recipient;
    o.date = d.date;
    o.note = d.note;
    return o;
}

QVariantList values(DatabaseSession& session, const ExpenseOrder& o)
{
    // The order matches the column lists of both the INSERT and the UPDATE. The change time comes
    // from the session's clock, and the user name is cut to UserWidth.
    return {o.number,
            o.account,
            o.amount.toDb(),
            o.recipient,
            o.date.toString(Schema::DateFormat),
            session.clock().now().toString(Schema::DateTimeFormat),
            session.user().left(Expenses::UserWidth),
            o.note};
}

// The proposal for the next order lives with this computer's program, not in the database.
void remember(DatabaseSession& session, const ExpenseOrder& o, bool added)
{
    SettingsFile ini(session.programFolder() + QStringLiteral("Tarvena.ini"));
    bool ok = true;
    if (added)
        ok = ini.set(DocKeys::NextExpenseNumber, int(o.number + 1)) && ok;
    ok = ini.set(DocKeys::LastExpenseAccount, o.account) && ok;
    ok = ini.set(DocKeys::LastExpenseRecipient, o.recipient) && ok;
    if (!ok) // the order is stored; only the next proposal is lost
        qWarning("Tarvena.ini of %s could not be written", qUtf8Printable(session.programFolder()));
}

} // namespace

namespace Expenses {

ExpenseProposal proposal(const QString& programFolder)
{
    const SettingsFile ini(programFolder + QStringLiteral("Tarvena.ini"));
    // The number is returned as text, ready for the form's field.
    return {QString::number(ini.get(DocKeys::NextExpenseNumber)), ini.get(DocKeys::LastExpenseAccount),
            ini.get(DocKeys::LastExpenseRecipient)};
}

Checked check(const ExpenseDraft& d)
{
    Checked c;
    // One to fifteen digits always fit in qint64. Leading zeros are accepted: "007" is stored as
    // 7.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,15}$"));
    const QString number = d.number.trimmed();
    if (!whole.match(number).hasMatch())
        throw Refusal(badNumberMessage(d.number));
    c.number = number.toLongLong();
    // An empty amount is not refused; c.amount keeps its default value.
    if (!d.amount.trimmed().isEmpty()) {
        const std::optional<Money> amount = Money::parse(d.amount);
        // Refuses text that does not parse and amounts finer than kopecks, e.g. "12,505".
        if (!amount || amount->roundedToKopecks() != *amount)
            throw Refusal(badAmountMessage(d.amount));
        // Zero passes; only a negative amount is refused.
        if (*amount < Money())
            throw Refusal(negativeAmountMessage());
        c.amount = *amount;
    }
    if (!d.date.isValid())
        throw Refusal(badDateMessage());
    checkWidth(d.account, AccountWidth, QStringLiteral("Расходный счет"));
    checkWidth(d.recipient, RecipientWidth, QStringLiteral("Кому выданы денежные средства"));
    checkWidth(d.note, NoteWidth, QStringLiteral("Примечание"));
    return c;
}

qint64 add(DatabaseSession& session, const ExpenseDraft& draft)
{
    OperationScope op(QStringLiteral("rashod.add"), draft.number);
    // Rights are checked before the draft, so a user without the right is refused whatever they
    // typed.
    Rights::require(session, Denial::ChangeExpenses);
    const ExpenseOrder order = fromDraft(draft, check(draft));
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("rashod.add"));
    db.exec(QStringLiteral("INSERT INTO rashod (Numbaras, statiy, summa, komu, datrAS, datr, polzovatel, prim) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            values(session, order));
    // The key is taken right after the INSERT, before any other statement runs.
    const qint64 key = db.lastInsertKey();
    // Written inside the transaction, so the journal line and the row are committed together.
    Journal::write(session, storedLine(order, session.user()));
    write.commit();
    session.flags().dataChanged = true;
    // After the commit a failure here only warns; the order stays stored.
    remember(session, order, true);
    return key;
}

void change(DatabaseSession& session, qint64 key, const ExpenseDraft& draft)
{
    OperationScope op(QStringLiteral("rashod.change"), QString::number(key));
    Rights::require(session, Denial::ChangeExpenses);
    const ExpenseOrder order = fromDraft(draft, check(draft));
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("rashod.change"));
    if (!find(db, key)) // deleted at another desk meanwhile
        throw Refusal(goneMessage());
    QVariantList binds = values(session, order);
    binds << key;
    db.exec(QStringLiteral("UPDATE rashod SET Numbaras = ?, statiy = ?, summa = ?, komu = ?, datrAS = ?, datr = ?, "
                           "polzovatel = ?, prim = ? WHERE Kluchob = ?"),
            binds);
    Journal::write(session, storedLine(order, session.user()));
    write.commit();
    session.flags().dataChanged = true;
    remember(session, order, false);
}

bool remove(DatabaseSession& session, Prompter& prompter, qint64 key)
{
    OperationScope op(QStringLiteral("rashod.delete"), QString::number(key));
    Rights::require(session, Denial::DeleteExpenses);
    Database& db = session.db();
    std::optional<ExpenseOrder> order = find(db, key);
    if (!order)
        throw Refusal(goneMessage());
    // Asked before any snapshot or lock, so answering No writes nothing.
    if (prompter.ask(deleteQuestion(), Prompter::Choices::YesNo) != Prompter::Answer::Yes)
        return false;
    // The snapshot is skipped inside an enclosing write scope.
    if (!WriteScope::nested(db))
        Undo::snapshot(session, deleteUndoHint(order->number), Progress::none());

    WriteScope write(db, QStringLiteral("rashod.delete"));
    order = find(db, key); // as it is now, under the write lock
    if (!order)
        throw Refusal(goneMessage());
    // The journal records the row's values as they are under the lock, just before it is removed.
    Journal::write(session, deletedLine(*order, session.user()));
    db.exec(QStringLiteral("DELETE FROM rashod WHERE Kluchob = ?"), {key});
    write.commit();
    session.flags().dataChanged = true;
    return true;
}

std::optional<ExpenseOrder> find(Database& db, qint64 key)
{
    // Kluchob is the key, so at most one row comes back.
    const QList<ExpenseOrder> rows = readAll(db, SelectColumns + QStringLiteral(" WHERE Kluchob = ?"), {key});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

QList<ExpenseOrder> list(Database& db, Column order, bool descending)
{
    QString column;
    // Only these fixed column names ever enter the SQL text.
    switch (order) {
    case Column::Number: column = QStringLiteral("Numbaras"); break;
    case Column::Account: column = QStringLiteral("statiy"); break;
    case Column::Amount: column = QStringLiteral("summa"); break;
    case Column::Recipient: column = QStringLiteral("komu"); break;
    case Column::Date: column = QStringLiteral("datrAS"); break;
    case Column::User: column = QStringLiteral("polzovatel"); break;
    case Column::ChangedAt: column = QStringLiteral("datr"); break;
    }
    const QString direction = descending ? QStringLiteral("DESC") : QStringLiteral("ASC");
    // Kluchob, sorted in the same direction, orders rows with equal values the same way every
    // time.
    return readAll(db, QStringLiteral("%1 ORDER BY %2 %3, Kluchob %3").arg(SelectColumns, column, direction));
}

QList<ExpenseOrder> ofDay(Database& db, const QDate& day)
{
    // The same order the cash book uses for its expense lines.
    return readAll(db, SelectColumns + QStringLiteral(" WHERE datrAS = ? ORDER BY Numbaras, Kluchob"),
                   {day.toString(Schema::DateFormat)});
}

QString storedLine(const ExpenseOrder& order, const QString& user)
{
    return QStringLiteral("Добавлен или изменен расходный ордер ") + fields(order) + QStringLiteral("  ") + user;
}

QString deletedLine(const ExpenseOrder& order, const QString& user)
{
    return QStringLiteral("Удален расходный ордер ") + fields(order) + QStringLiteral("  ") + user;
}

QString deleteUndoHint(qint64 number)
{
    return QStringLiteral("Удаление  заявки расходного ордера ") + QString::number(number);
}

// The messages take their wording from Rights, so they match the refusal Rights::require gives.
QString noRightToChangeMessage() { return Rights::denialMessage(Denial::ChangeExpenses); }
QString noRightToDeleteMessage() { return Rights::denialMessage(Denial::DeleteExpenses); }
QString deleteQuestion() { return QStringLiteral("Вы точно хотите удалить расходный ордер?"); }
QString emptyListPrintMessage()
{
    return QStringLiteral("Ну, наверное, необходимо ввести хотя бы одну запись, а уж потом печатать!!!");
}
QString goneMessage() { return QStringLiteral("Расходный ордер удалён с другого рабочего места."); }
QString badNumberMessage(const QString& typed)
{
    return QStringLiteral("Номер расходного ордера должен быть целым числом, а введено \"%1\".").arg(typed);
}
QString badAmountMessage(const QString& typed)
{
    return QStringLiteral("Сумма расходного ордера введена неверно: \"%1\". Введите рубли и копейки, например 12,50.")
        .arg(typed);
}
QString negativeAmountMessage() { return QStringLiteral("Сумма расходного ордера не может быть отрицательной."); }
QString badDateMessage() { return QStringLiteral("Дата расхода введена неверно."); }

} // namespace Expenses
