/*
 * Rewrites one VevoR column for every client that holds a given value. Each public change checks
 * the right and the read-only state, then its own input, and hands one UPDATE with bound values to
 * store(). store() takes the undo snapshot, then opens the write transaction, runs the optional
 * check, the statement and the journal line, and commits. The three rename commands all go through
 * renameText with a fixed column and caption. A Refusal from an input check comes before store(),
 * so no snapshot is taken; one from store's check callback comes after the snapshot but before the
 * statement runs.
 */
#include "connection/masschanges.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "register/clients.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"

#include <QRegularExpression>

#include <functional>

namespace {

QString quoted(const QString& value) { return u'"' + value + u'"'; }

// The right first, then whether this copy may change the database at all.
void requireAllowed(DatabaseSession& session)
{
    // The right is checked before the read-only state, so a user without the right gets that
    // message even on a read-only copy.
    Rights::require(session, Denial::ChangeClients);
    if (session.isReadOnly())
        throw Refusal(session.db().readOnlyReason());
}

// `what` names the date in the message: "Начальная дата" gives "Начальная дата не указана или
// неверна.".
void requireDay(const QDate& day, const QString& what)
{
    if (!day.isValid())
        throw Refusal(what + QStringLiteral(" не указана или неверна."));
}

int parseVariant(const QString& text)
{
    // One to nine digits only: nine digits keep toInt() within int, since 999999999 is below
    // 2147483647. Signs, spaces and empty text are refused.
    static const QRegularExpression digits(QStringLiteral("^\\d{1,9}$"));
    if (!digits.match(text).hasMatch())
        throw Refusal(QStringLiteral("Вариант оплаты может состоять только из цифр: ") + quoted(text) + u'.');
    return text.toInt();
}

// True when at least one tarif row has this Num; two rows count the same as one.
bool tariffExists(Database& db, int variant)
{
    return db.scalar(QStringLiteral("SELECT count(*) FROM tarif WHERE Num = ?"), {variant}).toInt() > 0;
}

QString missingTariff(int variant)
{
    return QStringLiteral("Варианта оплаты ") + QString::number(variant)
           + QStringLiteral(" нет в таблице тарифов: сначала добавьте тариф. Ничего не изменено.");
}

// The one statement of a change, with the snapshot before it and the journal line after it.
int store(DatabaseSession& session, Progress& progress, const QString& operation, const QString& sql,
          const QVariantList& binds, const QString& journalText, const std::function<void(Database&)>& check = {})
{
    // The snapshot is taken before the transaction opens, so it is taken even when `check` then
    // refuses or the statement fails.
    Undo::snapshot(session, MassChanges::undoHint(), progress);
    Database& db = session.db();
    Transaction tx(db, operation);
    if (check)
        check(db);
    db.exec(sql, binds);
    // Read straight after exec, before the journal line, so the count is this UPDATE's rows.
    const int count = int(db.changes());
    // The count goes into the journal even when it is zero, as in "..., клиентов: 0".
    Journal::write(session, journalText + QStringLiteral(", клиентов: ") + QString::number(count));
    tx.commit();
    // Set only after commit and only when rows changed, so a change that matched nobody leaves the
    // mark as it was.
    if (count > 0)
        session.flags().dataChanged = true;
    return count;
}

} // namespace

QString MassChanges::emptyFieldsMessage() { return QStringLiteral("На всякий случай, заполните поля, что на что менять?"); }

QString MassChanges::undoHint() { return QStringLiteral("Массовое изменение данных клиентов"); }

// Both bounds are exclusive: with after 01.01 and before 31.01, clients connected on 01.01 or on
// 31.01 keep their dates. The statement compares Schema::DateFormat text; the journal shows
// dd.MM.yyyy.
int MassChanges::setConnectionDate(DatabaseSession& session, Progress& progress, const QDate& after, const QDate& before,
                                   const QDate& day)
{
    OperationScope op(QStringLiteral("MassDatPod"), after.toString(Schema::DateFormat) + u' '
                                                         + before.toString(Schema::DateFormat) + u' '
                                                         + day.toString(Schema::DateFormat));
    requireAllowed(session);
    requireDay(after, QStringLiteral("Начальная дата"));
    requireDay(before, QStringLiteral("Конечная дата"));
    requireDay(day, QStringLiteral("Дата подключения"));
    return store(session, progress, QStringLiteral("MassDatPod"),
                 QStringLiteral("UPDATE VevoR SET DatPod = ? WHERE DatPod > ? AND DatPod < ?"),
                 {day.toString(Schema::DateFormat), after.toString(Schema::DateFormat), before.toString(Schema::DateFormat)},
                 QStringLiteral("Массовое изменение даты подключения: с ") + after.toString(u"dd.MM.yyyy")
                     + QStringLiteral(" по ") + before.toString(u"dd.MM.yyyy") + QStringLiteral(" на ")
                     + day.toString(u"dd.MM.yyyy"));
}

int MassChanges::renameText(DatabaseSession& session, Progress& progress, const QString& column, const QString& caption,
                            const QString& from, const QString& to)
{
    OperationScope op(QStringLiteral("Mass") + column, from + QStringLiteral(" -> ") + to);
    requireAllowed(session);
    // Both must be filled: an empty `from` would otherwise rewrite every client whose value is
    // empty.
    if (from.isEmpty() || to.isEmpty())
        throw Refusal(emptyFieldsMessage());
    // A width of 0 or less skips the check; with a width of 30, a 31-letter `to` is refused.
    const int width = Clients::widthOf(column);
    if (width > 0 && to.size() > width)
        throw Refusal(QStringLiteral("Поле \"%1\" не может быть длиннее %2 знаков, введено %3.")
                          .arg(caption)
                          .arg(width)
                          .arg(to.size()));
    // The column name is built into the statement text; the three wrappers pass fixed names. The
    // two values are bound.
    return store(session, progress, QStringLiteral("Mass") + column,
                 QStringLiteral("UPDATE VevoR SET %1 = ? WHERE %1 = ?").arg(column), {to, from},
                 QStringLiteral("Массовое изменение поля \"") + caption + QStringLiteral("\": ") + quoted(from)
                     + QStringLiteral(" на ") + quoted(to));
}

int MassChanges::renameStreet(DatabaseSession& session, Progress& progress, const QString& from, const QString& to)
{
    return renameText(session, progress, QStringLiteral("Ulitca"), QStringLiteral("Улица"), from, to);
}

int MassChanges::renameBranch(DatabaseSession& session, Progress& progress, const QString& from, const QString& to)
{
    return renameText(session, progress, QStringLiteral("Gorod"), QStringLiteral("Филиал"), from, to);
}

int MassChanges::renameBlock(DatabaseSession& session, Progress& progress, const QString& from, const QString& to)
{
    return renameText(session, progress, QStringLiteral("kvartal"), QStringLiteral("Корпус"), from, to);
}

int MassChanges::replaceTariff(DatabaseSession& session, Progress& progress, const QString& from, const QString& to)
{
    OperationScope op(QStringLiteral("MassVaropl"), from + QStringLiteral(" -> ") + to);
    requireAllowed(session);
    if (from.isEmpty() || to.isEmpty())
        throw Refusal(emptyFieldsMessage());
    // Both texts are parsed before the tariff lookup, so an old variant that is not digits is
    // refused even when the new one is missing too.
    const int oldVariant = parseVariant(from);
    const int newVariant = parseVariant(to);
    // Checked before the snapshot too, so that a refusal leaves the previous snapshot alone.
    if (!tariffExists(session.db(), newVariant))
        throw Refusal(missingTariff(newVariant));
    return store(session, progress, QStringLiteral("MassVaropl"),
                 QStringLiteral("UPDATE VevoR SET Varopl = ? WHERE Varopl = ?"), {newVariant, oldVariant},
                 QStringLiteral("Массовая замена варианта оплаты ") + QString::number(oldVariant)
                     + QStringLiteral(" на ") + QString::number(newVariant),
                 [newVariant](Database& db) {
                     // The same lookup runs again inside the transaction, so a tariff removed
                     // between the two checks still refuses the change before any client is
                     // rewritten.
                     if (!tariffExists(db, newVariant))
                         throw Refusal(missingTariff(newVariant));
                 });
}
