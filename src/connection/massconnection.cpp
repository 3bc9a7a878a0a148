/*
 * Disconnects or reconnects many clients at once, chosen either by balance against a threshold
 * through the list filter or as a list of client numbers. prepare() checks the right and the date,
 * asks the user about a threshold run, offers a backup before a mass disconnection and takes the
 * undo snapshot; it returns false when the user declines. run() reads the candidates and changes
 * them in growing chunks inside one write transaction, keeping for each client whether it was done
 * or why not. askEach() instead asks about each threshold candidate and stores each answer through
 * its own Periods call.
 */
#include "connection/massconnection.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/periods.h"
#include "maintenance/backupcopy.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/bulkcache.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/statement.h"

namespace {

// The order is the index order readClient reads by: Numba is 0, Dolg 16, datfdog 17. A column
// added here must be read at its position.
const QString Columns = QStringLiteral("Numba, pod, Familie, Ime, Otchestvo, Gorod, Ulitca, kvartal, Dom, kvartira, Telef, "
                                       "DatPod, Numdog, DatDog, Varopl, Prim, Dolg, datfdog");

MassClient readClient(const Statement& q)
{
    MassClient c;
    c.number = q.toInt(0);
    // A null pod counts as connected, the same as any non-zero value; only 0 means disconnected.
    // candidates() uses the same rule in its SQL.
    c.connected = q.isNull(1) || q.toInt(1) != 0;
    c.surname = q.toString(2);
    c.firstName = q.toString(3);
    c.patronymic = q.toString(4);
    c.branch = q.toString(5);
    c.street = q.toString(6);
    c.block = q.toString(7);
    c.house = q.toString(8);
    c.flat = q.toString(9);
    c.phone = q.toString(10);
    c.connectedOn = q.toDate(11);
    c.contract = q.toString(12);
    c.contractDate = q.toDate(13);
    // A null Varopl leaves variant as MassClient initialises it.
    if (!q.isNull(14))
        c.variant = q.toInt(14);
    c.notes = q.toString(15);
    c.balance = q.toMoney(16);
    c.card = q.toString(17);
    return c;
}

// A card of only spaces counts as none.
bool hasCard(const MassClient& c) { return !c.card.trimmed().isEmpty(); }

// Both comparisons are strict. With a threshold of -0,01, a disconnection takes connected clients
// at -0,02 and leaves one at exactly -0,01; a reconnection takes disconnected clients above the
// threshold.
bool wanted(const MassConnection::Request& r, const MassClient& c)
{
    if (r.action == MassConnection::Action::Disconnect)
        return c.connected && c.balance < r.threshold && (!r.dvCryptOnly || hasCard(c));
    return !c.connected && c.balance > r.threshold && (!r.dvCryptOnly || hasCard(c));
}

// The clients a run goes through, read inside its transaction.
std::vector<MassConnection::Row> candidates(Database& db, const MassConnection::Request& r, const QDate& today)
{
    std::vector<MassConnection::Row> rows;
    if (r.scope == MassConnection::Scope::Threshold) {
        ClientFilter::Sql sel = r.list.selection(today);
        // The flag and the balance narrow the rows read; wanted() then decides exactly. The
        // margin keeps every balance that rounds to the wrong side of the threshold, and a
        // balance the engine cannot compare as a number is read anyway.
        const bool disconnect = r.action == MassConnection::Action::Disconnect;
        // Appended to the list filter's WHERE, or starting one when the filter has none. The
        // balance part opens a parenthesis that the following text closes.
        sel.where += (sel.where.isEmpty() ? QStringLiteral(" WHERE ") : QStringLiteral(" AND "))
                     + (disconnect ? QStringLiteral("(pod IS NULL OR pod <> 0) AND (Dolg < ?")
                                   : QStringLiteral("pod = 0 AND (Dolg > ?"))
                     + QStringLiteral(" OR Dolg IS NULL OR typeof(Dolg) NOT IN ('integer', 'real'))");
        // Example: a disconnection below 100 binds 100.001, so a stored 99.9999 or 100.0000001 is
        // read and wanted() then compares the Money value exactly; a reconnection binds the
        // threshold minus 0.001.
        sel.binds << r.threshold.toDouble() + (disconnect ? 0.001 : -0.001);
        // Rows come in the list's own order, so the report lists clients in that order.
        Statement q(db, QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM VevoR") + sel.where + r.list.orderClause(),
                    sel.binds);
        while (q.next()) {
            MassClient c = readClient(q);
            if (wanted(r, c))
                rows.push_back({std::move(c), false, {}});
        }
        return rows;
    }
    // List scope: one statement rebound per number, so the rows keep the order of r.clients and a
    // number given twice is read twice.
    Statement q(db, QStringLiteral("SELECT ") + Columns + QStringLiteral(" FROM VevoR WHERE Numba = ?"));
    for (int number : r.clients) {
        q.rebind({number});
        if (q.next()) {
            rows.push_back({readClient(q), false, {}});
        } else {
            // A number missing from VevoR still gets a row, with its reason already set, so
            // skipReason keeps it from the work and the report shows it.
            MassClient gone;
            gone.number = number;
            rows.push_back({gone, false, QStringLiteral("Клиента с номером ") + QString::number(number)
                                             + QStringLiteral(" нет в базе")});
        }
    }
    return rows;
}

// Why a selected client is left as he is; empty when he is to be changed.
QString skipReason(const MassConnection::Request& r, const MassConnection::Row& row)
{
    // A reason set while reading wins over the checks below.
    if (!row.reason.isEmpty())
        return row.reason;
    const bool disconnect = r.action == MassConnection::Action::Disconnect;
    // List scope ignores the balance: a listed client is changed whatever he owes. In threshold
    // scope wanted() has passed each row on these same fields, so these checks return empty there.
    if (disconnect && !row.client.connected)
        return QStringLiteral("Клиент уже отключен");
    if (!disconnect && row.client.connected)
        return QStringLiteral("Клиент уже подключен");
    if (r.dvCryptOnly && !hasCard(row.client))
        return QStringLiteral("У клиента нет идентификатора DV-Crypt");
    return {};
}

// Used when Periods::Bulk::reconnect reports a client as not done without throwing a refusal.
QString doubleReason()
{
    return QStringLiteral("Клиент отключен дважды, это недопустимо, разберитесь, удалите дублирующую запись, после этого "
                          "повторите процесс подключения!");
}

void requireAllowed(DatabaseSession& session)
{
    // The right is checked before the read-only state, as in the other change commands.
    Rights::require(session, Denial::DisconnectClients);
    if (session.isReadOnly())
        throw Refusal(session.db().readOnlyReason());
}

void requireDay(const QDate& day)
{
    if (!day.isValid())
        throw Refusal(QStringLiteral("Дата отключения/подключения не указана или неверна."));
    // Both ends are included: a day equal to Periods::firstDay() or lastDay() is accepted.
    if (day < Periods::firstDay() || day > Periods::lastDay())
        throw Refusal(QStringLiteral("Дата отключения/подключения должна лежать в пределах с ")
                      + Periods::displayDate(Periods::firstDay()) + QStringLiteral(" по ")
                      + Periods::displayDate(Periods::lastDay()) + u'.');
}

// `shown` carries the last percent between calls, so the text and bar change only when the whole
// percent changes. With 8 rows and 7 done, 700 / 8 gives 87. An empty list shows 100.
void showPercent(Progress& progress, std::size_t done, std::size_t total, int& shown)
{
    const int percent = total == 0 ? 100 : int(done * 100 / total);
    if (percent == shown)
        return;
    shown = percent;
    progress.setText(QStringLiteral("Обработано ") + QString::number(percent) + QStringLiteral(" % записей."));
    progress.setPosition(percent);
}

} // namespace

Money MassConnection::parseThreshold(const QString& text)
{
    // An unreadable text is refused with the text quoted; there is no default threshold.
    const std::optional<Money> m = Money::parse(text);
    if (!m)
        throw Refusal(QStringLiteral("Порог баланса должен быть суммой, например -0,01 или 100: \"") + text
                      + QStringLiteral("\" не сумма."));
    return *m;
}

QString MassConnection::question()
{
    return QStringLiteral("Изменения коснутся значительного числа пользователей, в дальнейшем процесс остановить будет "
                          "невозможно до его окончания. Продолжить?");
}

QString MassConnection::undoHint(Action action)
{
    return action == Action::Disconnect ? QStringLiteral("Массовое отключение клиентов")
                                        : QStringLiteral("Массовое подключение клиентов");
}

QString MassConnection::title(Action action, const QDateTime& started)
{
    // Seconds are included, so two runs within one minute get different titles.
    return (action == Action::Disconnect ? QStringLiteral("Клиенты отключенные массовым методом ")
                                         : QStringLiteral("Клиенты подключенные массовым методом "))
           + started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString MassConnection::footnote(Action action)
{
    return action == Action::Disconnect
               ? QStringLiteral("* Клиентов, выделенных красным цветом, отключить не удалось (возможно, они были "
                                "отключены ранее).")
               : QStringLiteral("* Клиентов, выделенных красным цветом, подключить не удалось (возможно, они были "
                                "подключены ранее).");
}

QString MassConnection::summary(Action action, int count)
{
    return (action == Action::Disconnect ? QStringLiteral("Отключено ") : QStringLiteral("Подключено "))
           + QString::number(count)
           + QStringLiteral(" пользователей, подробности можно глянуть в лог файле (если у Вас включено логирование базы)");
}

bool MassConnection::prepare(DatabaseSession& session, Prompter& prompter, Progress& progress, const Request& request)
{
    OperationScope op(QStringLiteral("MassOtklPrepare"));
    requireAllowed(session);
    requireDay(request.day);
    bool snapshot = true;
    // List scope asks nothing and always takes the snapshot. A threshold disconnection takes it
    // after the backup offer was accepted; a threshold reconnection takes it only when the user
    // says yes.
    if (request.scope == Scope::Threshold) {
        if (prompter.ask(question(), Prompter::Choices::YesNo) != Prompter::Answer::Yes)
            return false;
        if (request.action == Action::Disconnect) {
            if (!BackupCopy::offerUpdate(session, prompter, progress, BackupCopy::OfferWording::Operation))
                return false;
        } else {
            snapshot = prompter.ask(QStringLiteral("Создать копию для отката этого действия?"), Prompter::Choices::YesNo)
                       == Prompter::Answer::Yes;
        }
    }
    if (snapshot)
        Undo::snapshot(session, undoHint(request.action), progress);
    return true;
}

MassConnection::Report MassConnection::run(DatabaseSession& session, const Request& request, Progress& progress)
{
    const bool disconnect = request.action == Action::Disconnect;
    OperationScope op(disconnect ? QStringLiteral("MassOtkl") : QStringLiteral("MassPOtkl"),
                      request.day.toString(QStringLiteral("dd.MM.yyyy")));
    // Checked again here, so run() refuses on its own even without prepare().
    requireAllowed(session);
    requireDay(request.day);

    Report report;
    report.started = session.clock().now();
    Database& db = session.db();
    BulkCache cache(db);
    // The journal file gets the run's lines at once at its end, not one rewrite per client.
    struct DeferredFile {
        DatabaseSession& session;
        bool previous;
        // Saves the flag and sets it. The destructor restores it and flushes only when deferring
        // was off before, so an enclosing caller that deferred keeps the flush. Declared before
        // the transaction, it is destroyed after it, so the flush comes once the transaction has
        // ended, committed or not.
        explicit DeferredFile(DatabaseSession& s) : session(s), previous(s.flags().deferJournalFile)
        {
            s.flags().deferJournalFile = true;
        }
        ~DeferredFile()
        {
            session.flags().deferJournalFile = previous;
            if (!previous)
                Journal::flushFile(session);
        }
    } deferred(session);
    // Taken at once: another workstation writing meanwhile waits for the run, not the other way.
    Transaction tx(db, disconnect ? QStringLiteral("MassOtkl") : QStringLiteral("MassPOtkl"));
    // Read inside the transaction; the list filter gets the session clock's today, not
    // request.day.
    report.rows = candidates(db, request, session.clock().today());
    progress.setText(QStringLiteral("Обработано 0 записей."));
    progress.setPosition(0);
    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    Periods::Bulk bulk(session);
    int shown = 0;
    std::size_t processed = 0;
    // The clients go in chunks, written with a few statements each; "Отменить" is asked before
    // every client, and the clients before it are done. The first chunks are small so that the
    // progress shows at once.
    std::size_t chunk = 1;
    while (processed < report.rows.size()) {
        std::vector<std::size_t> todo;
        std::size_t next = processed;
        while (next < report.rows.size() && todo.size() < chunk) {
            if (progress.cancelRequested()) {
                report.cancelled = true;
                break;
            }
            Row& row = report.rows[next];
            // Every examined row gets its reason here, empty for those to change; the writing
            // below then replaces it with the outcome.
            row.reason = skipReason(request, row);
            if (row.reason.isEmpty())
                todo.push_back(next);
            ++next;
        }
        if (disconnect) {
            // The names were read with the clients, in this transaction.
            std::vector<Periods::Bulk::Named> clients;
            for (const std::size_t i : todo) {
                const MassClient& c = report.rows[i].client;
                clients.push_back({c.number, c.surname, c.firstName, c.patronymic});
            }
            const std::vector<Periods::Bulk::Step> steps = bulk.disconnect(clients, request.day);
            for (std::size_t k = 0; k < todo.size(); ++k) {
                Row& row = report.rows[todo[k]];
                row.done = steps[k].done;
                // Assigned even when done, so the row carries the refusal text or none.
                row.reason = steps[k].refusal;
            }
        } else {
            for (const std::size_t i : todo) {
                Row& row = report.rows[i];
                try {
                    // A Refusal for one client is kept as its reason and the chunk goes on; any
                    // other exception leaves run() inside the transaction.
                    row.done = bulk.reconnect(row.client.number, request.day).done;
                    if (!row.done)
                        row.reason = doubleReason();
                } catch (const Refusal& e) {
                    row.reason = e.message();
                }
            }
        }
        for (const std::size_t i : todo)
            report.done += report.rows[i].done ? 1 : 0;
        processed = next;
        showPercent(progress, processed, report.rows.size(), shown);
        if (report.cancelled)
            break;
        // Doubling up to 256 shows progress early while keeping large runs to few statements per
        // chunk.
        chunk = std::min<std::size_t>(chunk * 2, 256);
    }
    // A cancelled run lists only the clients it came to.
    report.rows.resize(processed);
    // Written only when someone was changed, inside the transaction before commit; a cancelled run
    // is marked "(прервано)".
    if (report.done > 0)
        Journal::write(session, (disconnect ? QStringLiteral("Массовое отключение клиентов: отключено ")
                                            : QStringLiteral("Массовое подключение клиентов: подключено "))
                                    + QString::number(report.done)
                                    + (report.cancelled ? QStringLiteral(" (прервано)") : QString()));
    tx.commit();
    // Set only after commit and only when someone was changed.
    if (report.done > 0)
        session.flags().dataChanged = true;
    return report;
}

int MassConnection::askEach(DatabaseSession& session, Prompter& prompter, Progress& progress, const Request& request,
                            const std::function<void(int client)>& reconnected)
{
    const bool disconnect = request.action == Action::Disconnect;
    OperationScope op(disconnect ? QStringLiteral("MassOtklAsk") : QStringLiteral("MassPOtklAsk"));
    requireAllowed(session);
    // Every client above or below the threshold is asked about: list scope and the DV-Crypt
    // condition are dropped, and no date is checked.
    Request asking = request;
    asking.scope = Scope::Threshold;
    asking.dvCryptOnly = false;
    const QDate today = session.clock().today();
    // Read without a transaction of this function; each Yes is stored by its own Periods call, so
    // answers before a Cancel stay stored.
    const std::vector<Row> rows = candidates(session.db(), asking, today);
    progress.setText(QStringLiteral("Обработано 0 записей."));
    progress.setBarVisible(true);
    int changed = 0;
    int shown = 0;
    std::size_t processed = 0;
    for (const Row& row : rows) {
        const MassClient& c = row.client;
        const QString names = c.surname + u' ' + c.firstName + u' ' + c.patronymic;
        const Prompter::Answer answer =
            prompter.ask((disconnect ? QStringLiteral("Отключить клиента ") : QStringLiteral("Подключить клиента ")) + names
                             + QStringLiteral(" ?"),
                         Prompter::Choices::YesNoCancel);
        if (answer == Prompter::Answer::Cancel)
            break;
        if (answer == Prompter::Answer::Yes) {
            try {
                // Both directions use today, not request.day.
                const Periods::Outcome outcome = disconnect ? Periods::disconnect(session, progress, c.number, today)
                                                            : Periods::reconnectToday(session, prompter, progress, c.number);
                changed += outcome.done ? 1 : 0;
                // Called only for reconnections that were done.
                if (outcome.done && !disconnect && reconnected)
                    reconnected(c.number);
            } catch (const Refusal& e) {
                // A refused client is shown to the user, and the questions go on with the next
                // one.
                prompter.error(e.message());
            }
        }
        // Progress moves after every answer, a No included.
        showPercent(progress, ++processed, rows.size(), shown);
    }
    return changed;
}
