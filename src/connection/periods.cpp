/*
 * Keeps the disconnection periods of clients in table Otkluch, one row per period: the client
 * NumerO, the day of disconnection Date_otk and the day of reconnection Date_pod, with 9999-12-31
 * meaning not yet reconnected. The single-client operations (disconnect, reconnect, add, change,
 * remove) check the right and the dates, read the client and his periods, and change rows inside a
 * WriteScope. Each then writes a journal line and ends in commitClientChange, which sets the
 * connected flag as of today before committing. Bulk works inside a caller's transaction with
 * statements prepared once in State. It disconnects in chunks of distinct clients and reconnects
 * each client under its own savepoint.
 */
#include "connection/periods.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "connection/connectedflag.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <functional>
#include <optional>

namespace {

const QString DisplayFormat = QStringLiteral("dd.MM.yyyy");

// Given when a row read earlier is gone by the time the change is made, as happens when another
// workstation deletes it.
QString clientGone()
{
    return QStringLiteral("Клиент не найден в базе: возможно, его удалили на другом рабочем месте. Ничего не изменено.");
}
QString periodGone()
{
    return QStringLiteral("Этой записи об отключении клиента уже нет: возможно, её удалили на другом рабочем месте. "
                          "Ничего не изменено.");
}
QString overlapMessage() { return QStringLiteral("Клиент не может быть отключен дважды в один и тот же промежуток времени!"); }
QString reversedMessage()
{
    return QStringLiteral("Обидеть программиста может каждый. Не нужно подключать клиента раньше, чем Вы его отключили!");
}
QString doubleMessage()
{
    return QStringLiteral("Клиент отключен дважды, это недопустимо, разберитесь, удалите дублирующую запись, после этого "
                          "повторите процесс подключения!");
}

struct ClientNames {
    QString surname;
    QString name;
    QString patronymic;
    // The parts are joined with single spaces, so an empty patronymic leaves a trailing space.
    QString full() const { return surname + u' ' + name + u' ' + patronymic; }
};

// Every change to a client's periods ends alike: the connected flag follows the periods as of
// today, then the change is committed and the session's data marked changed.
void commitClientChange(DatabaseSession& session, WriteScope& write, int client, const QDate& today)
{
    // The flag is updated before the commit, so it lands in the same transaction as the period
    // change.
    ConnectedFlag::update(session.db(), client, today);
    write.commit();
    session.flags().dataChanged = true;
}

// A period added or changed in the periods window.
void commitPeriodEdit(DatabaseSession& session, WriteScope& write, int client, const ClientNames& names)
{
    Journal::write(session, QStringLiteral("Отключен/подключен клиент ") + names.full());
    commitClientChange(session, write, client, session.clock().today());
}

ClientNames readClient(Database& db, int client)
{
    QSqlQuery q = db.query(QStringLiteral("SELECT Familie, Ime, Otchestvo FROM VevoR WHERE Numba = ?"), {client});
    // A number with no row in VevoR is refused before anything is written.
    if (!q.next())
        throw Refusal(clientGone());
    return {q.value(0).toString(), q.value(1).toString(), q.value(2).toString()};
}

QDate storedDate(const QVariant& value)
{
    if (value.isNull())
        return {};
    // Only the first ten characters are read as an ISO date, so "2024-03-05" and "2024-03-05
    // 00:00:00" both give 5 March 2024. NULL gives an invalid date.
    return QDate::fromString(value.toString().left(10), Qt::ISODate);
}

QString stored(const QDate& day) { return Schema::dateText(day); }

// Two periods clash when there is a day on which both are in force.
bool overlap(const DisconnectionPeriod& a, const DisconnectionPeriod& b)
{
    // A period counts only with both dates valid and from strictly before to, so a period with
    // from equal to to never clashes. Ends are exclusive: 1 Mar–10 Mar and 10 Mar–open do not
    // clash, since 10 Mar < 10 Mar is false.
    const bool aReal = a.from.isValid() && a.to.isValid() && a.from < a.to;
    const bool bReal = b.from.isValid() && b.to.isValid() && b.from < b.to;
    return aReal && bReal && a.from < b.to && b.from < a.to;
}

void requireNoOverlap(const std::vector<DisconnectionPeriod>& others, const DisconnectionPeriod& candidate)
{
    // The candidate's own key is skipped, so a changed period is not compared with its stored
    // self. New periods use key 0.
    for (const DisconnectionPeriod& p : others)
        if (p.key != candidate.key && overlap(p, candidate))
            throw Refusal(overlapMessage());
}

void requireDisconnectionDay(const QDate& day)
{
    if (!day.isValid())
        throw Refusal(QStringLiteral("Дата отключения не указана или неверна."));
    // Days are kept within firstDay and lastDay. For a day of reconnection, openEnd can also be
    // let through, as requireReconnectionDay below shows.
    if (day < Periods::firstDay() || day > Periods::lastDay())
        throw Refusal(QStringLiteral("Дата отключения должна лежать в пределах с ") + Periods::displayDate(Periods::firstDay())
                      + QStringLiteral(" по ") + Periods::displayDate(Periods::lastDay()) + u'.');
}

void requireReconnectionDay(const QDate& day, bool openEndAllowed)
{
    if (!day.isValid())
        throw Refusal(QStringLiteral("Дата подключения не указана или неверна."));
    // The open end is accepted only where a typed period may stay open. A day of reconnection
    // given to reconnect never accepts it.
    if (openEndAllowed && day == Periods::openEnd())
        return;
    if (day < Periods::firstDay() || day > Periods::lastDay())
        throw Refusal(QStringLiteral("Дата подключения должна лежать в пределах с ") + Periods::displayDate(Periods::firstDay())
                      + QStringLiteral(" по ") + Periods::displayDate(Periods::lastDay())
                      + (openEndAllowed ? QStringLiteral(" или быть ") + Periods::displayDate(Periods::openEnd())
                                              + QStringLiteral(" (дата подключения не назначена).")
                                        : QStringLiteral(".")));
}

void requireRange(const QDate& from, const QDate& to)
{
    requireDisconnectionDay(from);
    requireReconnectionDay(to, true);
    // Equal dates pass, giving a period that is never in force.
    if (to < from)
        throw Refusal(reversedMessage());
}

// A period typed in the periods window: the user needs the right to disconnect, and the dates
// must make a period.
void requirePeriodEdit(DatabaseSession& session, const QDate& from, const QDate& to)
{
    Rights::require(session, Denial::DisconnectClients);
    requireRange(from, to);
}

qint64 insertPeriod(Database& db, int client, const QDate& from, const QDate& to)
{
    db.exec(QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) VALUES (?, ?, ?)"),
            {client, stored(from), stored(to)});
    // The key of the row just inserted, returned to callers as the new period's key.
    return db.lastInsertKey();
}

void setPeriod(Database& db, qint64 key, const QDate& from, const QDate& to)
{
    db.exec(QStringLiteral("UPDATE Otkluch SET Date_otk = ?, Date_pod = ? WHERE kluch = ?"), {stored(from), stored(to), key});
}

// The pointer points into `periods` and is valid only while that vector lives.
const DisconnectionPeriod* findPeriod(const std::vector<DisconnectionPeriod>& periods, qint64 key)
{
    for (const DisconnectionPeriod& p : periods)
        if (p.key == key)
            return &p;
    return nullptr;
}

// What disconnecting on `day` changes. Checked once before the undo snapshot, so that a
// refusal does not replace the snapshot of the previous operation, and again inside the
// transaction, since another workstation may have changed the periods in between.
struct DisconnectPlan {
    ClientNames names;
    std::optional<DisconnectionPeriod> toEnd;
};

// `endInForce`: a period in force on the day that has not ended before today is ended on the
// day. A bulk run ends no period: a client it would cut off twice is refused (and skipped).
DisconnectPlan planDisconnect(ClientNames names, std::vector<DisconnectionPeriod> periods, int client, const QDate& day,
                              const QDate& today, bool endInForce)
{
    DisconnectPlan plan{std::move(names), std::nullopt};
    // A period that already ends on or before the day stays as it is: moving its end to the
    // day would cut the client off over days nobody asked for.
    for (DisconnectionPeriod& p : periods) {
        // Without endInForce the loop does nothing, and a period in force on the day is left to
        // the overlap check below.
        if (!endInForce)
            break;
        // Example: period 1 Mar–open, day 10 Mar, today 5 Mar; it started by the day, has not
        // ended before today and ends after the day, so it is ended on 10 Mar. A period 1 Mar–8
        // Mar is left alone, since its end is not after the day. Only the first match in start
        // order is taken.
        if (p.from.isValid() && p.from <= day && p.to >= today && p.to > day) {
            plan.toEnd = p;
            // Shortened in the local copy only, so that the overlap check below sees the period as
            // it will be.
            p.to = day;
            break;
        }
    }
    // The new period runs from the day to the open end. An ended period [from, day) does not clash
    // with it because ends are exclusive. Unended (bulk), a period still in force after the day
    // clashes, and the client is refused with overlapMessage.
    requireNoOverlap(periods, DisconnectionPeriod{0, client, day, Periods::openEnd()});
    return plan;
}

struct ReconnectPlan {
    ClientNames names;
    std::optional<DisconnectionPeriod> period; // none: skipped as a double disconnection
};

// `skipDouble`: a client with two open periods is skipped (a bulk run), not refused.
ReconnectPlan planReconnect(ClientNames names, const std::vector<DisconnectionPeriod>& periods, const QDate& day,
                            const QDate& today, bool skipDouble)
{
    ReconnectPlan plan{std::move(names), std::nullopt};
    std::vector<DisconnectionPeriod> open;
    // A period is open here when it started on or before the day and has not ended before today. A
    // period starting after the day does not count.
    for (const DisconnectionPeriod& p : periods)
        if (p.from.isValid() && p.from <= day && p.to >= today)
            open.push_back(p);
    if (open.empty())
        throw Refusal(QStringLiteral("Клиент ") + plan.names.surname + QStringLiteral(" на данный момент не отключен!"));
    if (open.size() > 1) {
        // In a bulk run the plan comes back without a period, and the caller treats the client as
        // skipped.
        if (skipDouble)
            return plan;
        throw Refusal(doubleMessage());
    }
    DisconnectionPeriod ended = open.front();
    // The period is ended on the day, and the overlap check skips it by its key.
    ended.to = day;
    requireNoOverlap(periods, ended);
    plan.period = ended;
    return plan;
}

QString disconnectedLine(const ClientNames& names) { return QStringLiteral("Отключен клиент") + names.full(); }
QString endedLine(const ClientNames& names) { return QStringLiteral("Изменена дата отключения клиента") + names.full(); }
// This line names the surname only, unlike the lines of disconnection.
QString reconnectedLine(const ClientNames& names) { return QStringLiteral("Подключен клиент ") + names.surname; }

} // namespace

bool DisconnectionPeriod::isOpen() const { return to == Periods::openEnd(); }

namespace Periods {

// firstDay and lastDay bound every typed day; openEnd lies outside them and is let through only
// where requireReconnectionDay allows it.
QDate openEnd() { return QDate(9999, 12, 31); }
QDate firstDay() { return QDate(1940, 1, 1); }
QDate lastDay() { return QDate(2089, 12, 31); }

QDate parseDate(const QString& text)
{
    // Accepts "2024-03-05" or "5.3.2024" / "05.03.2024" after trimming. A match with impossible
    // parts, such as "31.02.2024", gives an invalid QDate, which the require checks refuse.
    // Anything else gives an invalid date too.
    static const QRegularExpression iso(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})$"));
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})$"));
    const QString t = text.trimmed();
    if (const QRegularExpressionMatch m = iso.match(t); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (const QRegularExpressionMatch m = dotted.match(t); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    return {};
}

QString displayDate(const QDate& day) { return day.toString(DisplayFormat); }

std::vector<DisconnectionPeriod> list(Database& db, int client)
{
    OperationScope op(QStringLiteral("Periods::list"), QString::number(client));
    std::vector<DisconnectionPeriod> periods;
    // Ordered by start, then key, so the plans and reconnectable meet the earliest period first.
    QSqlQuery q = db.query(QStringLiteral("SELECT kluch, NumerO, Date_otk, Date_pod FROM Otkluch WHERE NumerO = ? "
                                          "ORDER BY Date_otk, kluch"),
                           {client});
    while (q.next())
        periods.push_back({q.value(0).toLongLong(), q.value(1).toInt(), storedDate(q.value(2)), storedDate(q.value(3))});
    return periods;
}

// Returns true only when it created the table, after telling the user. An existing table changes
// nothing.
bool ensureTable(DatabaseSession& session, Prompter& prompter)
{
    OperationScope op(QStringLiteral("Periods::ensureTable"));
    Database& db = session.db();
    if (db.tableExists(QStringLiteral("Otkluch")))
        return false;
    prompter.inform(QStringLiteral("Сейчас структура базы будет изменена для использования в этой версии программы "
                                   "\"Tarvena\"!"));
    Transaction tx(db, QStringLiteral("Periods::ensureTable"));
    db.exec(Schema::createStatement(*Schema::table(QStringLiteral("Otkluch"))));
    for (const QString& index : Schema::indexStatements())
        if (index.contains(QLatin1String(" ON Otkluch "), Qt::CaseInsensitive))
            db.exec(index);
    tx.commit();
    return true;
}

Outcome disconnect(DatabaseSession& session, Progress& progress, int client, const QDate& day)
{
    OperationScope op(QStringLiteral("Otkl"), displayDate(day) + u' ' + QString::number(client));
    Rights::require(session, Denial::DisconnectClients);
    requireDisconnectionDay(day);
    Database& db = session.db();
    const QDate today = session.clock().today();
    // Each call re-reads the client and his periods, so the check inside the transaction sees rows
    // changed since the first one.
    auto plan = [&] { return planDisconnect(readClient(db, client), list(db, client), client, day, today, true); };

    Outcome outcome;
    // Taken before any row changes, so that undo brings back the period this ends as well.
    // Inside the caller's transaction the checks below are the only ones needed.
    if (!WriteScope::nested(db))
        outcome.snapshotTaken =
            Undo::snapshot(session, QStringLiteral("Отключение клиента ") + plan().names.full(), progress);

    WriteScope write(db, QStringLiteral("Otkl"));
    const DisconnectPlan checked = plan();
    if (checked.toEnd) {
        // The ended period keeps its start; only its end moves to the day.
        setPeriod(db, checked.toEnd->key, checked.toEnd->from, day);
        Journal::write(session, endedLine(checked.names));
        outcome.closedKey = checked.toEnd->key;
    }
    // The new period runs from the day to the open end, and its key is returned in the outcome.
    outcome.key = insertPeriod(db, client, day, openEnd());
    Journal::write(session, disconnectedLine(checked.names));
    commitClientChange(session, write, client, today);
    outcome.done = true;
    return outcome;
}

Outcome reconnect(DatabaseSession& session, Prompter& /*prompter*/, Progress& progress, int client, const QDate& day)
{
    OperationScope op(QStringLiteral("POtkl"), displayDate(day) + u' ' + QString::number(client));
    Rights::require(session, Denial::DisconnectClients);
    // A day of reconnection may not be the open end.
    requireReconnectionDay(day, false);
    Database& db = session.db();
    const QDate today = session.clock().today();
    auto plan = [&] { return planReconnect(readClient(db, client), list(db, client), day, today, false); };
    Outcome outcome;
    if (!WriteScope::nested(db))
        outcome.snapshotTaken =
            Undo::snapshot(session, QStringLiteral("Подключение клиента ") + plan().names.surname, progress);

    WriteScope write(db, QStringLiteral("POtkl"));
    const ReconnectPlan checked = plan();
    // With skipDouble false, planReconnect either gives a period or throws, so `period` is set
    // here.
    setPeriod(db, checked.period->key, checked.period->from, day);
    Journal::write(session, reconnectedLine(checked.names));
    commitClientChange(session, write, client, today);
    outcome.done = true;
    outcome.key = checked.period->key;
    return outcome;
}

// Holds statements prepared once for the whole Bulk and re-bound for each client or chunk, with
// today fixed when the Bulk is made.
struct Bulk::State {
    DatabaseSession& session;
    QDate today;
    Statement names;
    Statement periods;
    Statement setPeriod;
    // Each step releases its savepoint before it returns, so one fixed name is enough and
    // savepoints never pile up.
    Statement savepoint;
    Statement release;
    Statement rollback;
    // The same for a chunk of clients, named by a JSON list of their numbers.
    Statement namesOfMany;
    Statement periodsOfMany;
    Statement insertMany;
    Statement disconnectMany;
    ConnectedFlag::Updater flag;
    Journal::Burst journal;

    explicit State(DatabaseSession& s)
        : session(s)
        , today(s.clock().today())
        , names(s.db(), QStringLiteral("SELECT Familie, Ime, Otchestvo FROM VevoR WHERE Numba = ?"))
        , periods(s.db(), QStringLiteral("SELECT kluch, NumerO, Date_otk, Date_pod FROM Otkluch WHERE NumerO = ? "
                                         "ORDER BY Date_otk, kluch"))
        , setPeriod(s.db(), QStringLiteral("UPDATE Otkluch SET Date_otk = ?, Date_pod = ? WHERE kluch = ?"))
        , savepoint(s.db(), QStringLiteral("SAVEPOINT bulk_client"))
        , release(s.db(), QStringLiteral("RELEASE bulk_client"))
        , rollback(s.db(), QStringLiteral("ROLLBACK TO bulk_client"))
        , namesOfMany(s.db(), QStringLiteral("SELECT Numba, Familie, Ime, Otchestvo FROM VevoR "
                                             "WHERE Numba IN (SELECT value FROM json_each(?))"))
        , periodsOfMany(s.db(), QStringLiteral("SELECT kluch, NumerO, Date_otk, Date_pod FROM Otkluch "
                                               "WHERE NumerO IN (SELECT value FROM json_each(?)) "
                                               "ORDER BY NumerO, Date_otk, kluch"))
        , insertMany(s.db(), QStringLiteral("INSERT INTO Otkluch (NumerO, Date_otk, Date_pod) "
                                            "SELECT value, ?, ? FROM json_each(?)"))
        , disconnectMany(s.db(), QStringLiteral("UPDATE VevoR SET pod = 0 "
                                                "WHERE Numba IN (SELECT value FROM json_each(?)) AND pod IS NOT 0"))
        , flag(s.db())
        , journal(s)
    {
    }

    ClientNames client(int number)
    {
        // After reading, the statement is reset so it can be re-bound for the next client.
        names.rebind({number});
        if (!names.next())
            throw Refusal(clientGone());
        ClientNames n{names.toString(0), names.toString(1), names.toString(2)};
        names.reset();
        return n;
    }

    std::vector<DisconnectionPeriod> periodsOf(int number)
    {
        std::vector<DisconnectionPeriod> result;
        periods.rebind({number});
        while (periods.next())
            result.push_back({periods.toInt64(0), periods.toInt(1), periods.toDate(2), periods.toDate(3)});
        return result;
    }

    // For {3, 7} the list is "[3,7]"; with no numbers it is "[]", which matches no row in
    // json_each.
    static QString jsonList(const std::vector<int>& numbers)
    {
        QString list = QStringLiteral("[");
        for (const int n : numbers)
            list += QString::number(n) + u',';
        if (list.size() > 1)
            list.chop(1);
        return list + u']';
    }

    // Disconnects clients[from, to), each named once, with the statements of the whole chunk.
    void disconnectChunk(const std::vector<Bulk::Named>& clients, std::size_t from, std::size_t to, const QDate& day,
                         std::vector<Bulk::Step>& steps)
    {
        std::vector<int> numbers;
        for (std::size_t k = from; k < to; ++k)
            numbers.push_back(clients[k].number);
        QHash<int, std::vector<DisconnectionPeriod>> periods;
        // One query reads the periods of the whole chunk, grouped by client number. A client with
        // no periods gets an empty vector from value().
        periodsOfMany.rebind({jsonList(numbers)});
        while (periodsOfMany.next())
            periods[periodsOfMany.toInt(1)].push_back({periodsOfMany.toInt64(0), periodsOfMany.toInt(1),
                                                       periodsOfMany.toDate(2), periodsOfMany.toDate(3)});
        std::vector<int> done;
        QStringList lines;
        for (std::size_t k = from; k < to; ++k) {
            const Bulk::Named& c = clients[k];
            const ClientNames names{c.surname, c.firstName, c.patronymic};
            try {
                // endInForce is false, so a client with a period still in force after the day is
                // refused with overlapMessage. His step keeps that reason, and the chunk goes on.
                planDisconnect(names, periods.value(c.number), c.number, day, today, false);
            } catch (const Refusal& e) {
                steps[k].refusal = e.message();
                continue;
            }
            done.push_back(c.number);
            lines << disconnectedLine(names);
        }
        // When every client of the chunk was refused, nothing is written.
        if (done.empty())
            return;
        const QString doneList = jsonList(done);
        // The insert, the journal lines and the flag changes of the whole chunk share one
        // savepoint. If any of them fails, the chunk leaves nothing and the error goes to the
        // caller.
        step([&] {
            // Inserts one row per number in doneList, each from the day to the open end.
            insertMany.rebind({stored(day), stored(openEnd()), doneList});
            insertMany.run();
            journal.write(lines);
            // A period from today or earlier is in force today, whatever else the client has.
            if (day <= today) {
                disconnectMany.rebind({doneList});
                disconnectMany.run();
            } else {
                for (const int client : done)
                    flag.update(client, today);
            }
            return Outcome{};
        });
        // Reached only after the savepoint succeeded. Refused clients keep done false.
        for (std::size_t k = from; k < to; ++k)
            steps[k].done = steps[k].refusal.isEmpty();
        session.flags().dataChanged = true;
    }

    // Runs one change as a savepoint of its own: a change that fails leaves nothing.
    Outcome step(const std::function<Outcome()>& change)
    {
        // Binding nothing resets the statement, so the same prepared savepoint runs again.
        savepoint.rebind({});
        savepoint.run();
        try {
            Outcome outcome = change();
            release.rebind({});
            release.run();
            return outcome;
        } catch (...) {
            // In SQLite, ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE
            // follows to remove it before the error is rethrown.
            rollback.rebind({});
            rollback.run();
            release.rebind({});
            release.run();
            throw;
        }
    }
};

Bulk::Bulk(DatabaseSession& session)
    : m(new State(session))
{
    // A Bulk needs the caller's transaction; without one, nothing is run.
    if (!WriteScope::nested(session.db()))
        throw DbError(QStringLiteral("a bulk run of disconnections needs its transaction"), QString());
}

Bulk::~Bulk() = default;

// Reads the names of all given numbers in one query. A number with no client row gets clientGone
// as its reason; the rest are passed on in order and their results put back in place. Example: {5,
// 9, 5} with 9 missing gives named [5, 5], places [0, 2], and step 1 refused.
std::vector<Bulk::Step> Bulk::disconnect(const std::vector<int>& clients, const QDate& day)
{
    requireDisconnectionDay(day);
    QHash<int, Named> known;
    m->namesOfMany.rebind({State::jsonList(clients)});
    while (m->namesOfMany.next())
        known.insert(m->namesOfMany.toInt(0), {m->namesOfMany.toInt(0), m->namesOfMany.toString(1),
                                               m->namesOfMany.toString(2), m->namesOfMany.toString(3)});
    std::vector<Step> steps(clients.size());
    std::vector<Named> named;
    std::vector<std::size_t> places;
    for (std::size_t k = 0; k < clients.size(); ++k) {
        if (const auto c = known.constFind(clients[k]); c != known.cend()) {
            named.push_back(*c);
            places.push_back(k);
        } else {
            steps[k].refusal = clientGone();
        }
    }
    const std::vector<Step> done = disconnect(named, day);
    for (std::size_t i = 0; i < places.size(); ++i)
        steps[places[i]] = done[i];
    return steps;
}

std::vector<Bulk::Step> Bulk::disconnect(const std::vector<Named>& clients, const QDate& day)
{
    requireDisconnectionDay(day);
    std::vector<Step> steps(clients.size());
    // A chunk ends before the first repeated number. For 4, 7, 4, 8 the chunks are [4, 7] and [4,
    // 8]; the second 4 sees the period inserted for the first and is refused, since two
    // day-to-open periods overlap.
    for (std::size_t from = 0; from < clients.size();) {
        // A chunk names each client once: a client named again sees the period of his first turn.
        QSet<int> chunk;
        std::size_t to = from;
        while (to < clients.size() && !chunk.contains(clients[to].number))
            chunk.insert(clients[to++].number);
        m->disconnectChunk(clients, from, to, day, steps);
        from = to;
    }
    return steps;
}

Outcome Bulk::disconnect(int client, const QDate& day)
{
    // The single-client form throws the reason instead of returning it. Its outcome carries no
    // key.
    const Step step = disconnect(std::vector<int>{client}, day).front();
    if (!step.refusal.isEmpty())
        throw Refusal(step.refusal);
    Outcome outcome;
    outcome.done = step.done;
    return outcome;
}

// One client under its own savepoint. With skipDouble true, two open periods give an outcome with
// done false. No open period throws the Refusal from planReconnect, after the savepoint is rolled
// back.
Outcome Bulk::reconnect(int client, const QDate& day)
{
    requireReconnectionDay(day, false);
    return m->step([&] {
        const ReconnectPlan plan = planReconnect(m->client(client), m->periodsOf(client), day, m->today, true);
        Outcome outcome;
        if (!plan.period)
            return outcome;
        m->setPeriod.rebind({stored(plan.period->from), stored(day), plan.period->key});
        m->setPeriod.run();
        m->journal.write(reconnectedLine(plan.names));
        m->flag.update(client, m->today);
        m->session.flags().dataChanged = true;
        outcome.done = true;
        outcome.key = plan.period->key;
        return outcome;
    });
}

// The day of reconnection is today by the session's clock.
Outcome reconnectToday(DatabaseSession& session, Prompter& prompter, Progress& progress, int client)
{
    OperationScope op(QStringLiteral("PodkluchitSegodnia"), QString::number(client));
    return reconnect(session, prompter, progress, client, session.clock().today());
}

// The right and the dates are checked before the WriteScope opens. The client and his periods are
// read inside it, and the new period is checked against all of them under key 0.
qint64 add(DatabaseSession& session, int client, const QDate& from, const QDate& to)
{
    OperationScope op(QStringLiteral("Otkluch.add"),
                      QString::number(client) + u' ' + displayDate(from) + u' ' + displayDate(to));
    requirePeriodEdit(session, from, to);
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("Otkluch.add"));
    const ClientNames names = readClient(db, client);
    requireNoOverlap(list(db, client), DisconnectionPeriod{0, client, from, to});
    const qint64 key = insertPeriod(db, client, from, to);
    commitPeriodEdit(session, write, client, names);
    return key;
}

// The key must be among this client's periods. A key of another client or a deleted one is refused
// with periodGone.
void change(DatabaseSession& session, int client, qint64 key, const QDate& from, const QDate& to)
{
    OperationScope op(QStringLiteral("Otkluch.change"),
                      QString::number(key) + u' ' + displayDate(from) + u' ' + displayDate(to));
    requirePeriodEdit(session, from, to);
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("Otkluch.change"));
    const ClientNames names = readClient(db, client);
    const std::vector<DisconnectionPeriod> periods = list(db, client);
    if (!findPeriod(periods, key))
        throw Refusal(periodGone());
    requireNoOverlap(periods, DisconnectionPeriod{key, client, from, to});
    setPeriod(db, key, from, to);
    commitPeriodEdit(session, write, client, names);
}

// Needs the right only: no dates are checked and no undo snapshot is taken.
void remove(DatabaseSession& session, int client, qint64 key)
{
    OperationScope op(QStringLiteral("Otkluch.delete"), QString::number(key));
    Rights::require(session, Denial::DisconnectClients);
    Database& db = session.db();
    WriteScope write(db, QStringLiteral("Otkluch.delete"));
    const ClientNames names = readClient(db, client);
    const std::vector<DisconnectionPeriod> periods = list(db, client);
    const DisconnectionPeriod* period = findPeriod(periods, key);
    if (!period)
        throw Refusal(periodGone());
    db.exec(QStringLiteral("DELETE FROM Otkluch WHERE kluch = ?"), {key});
    // Deleting asks nothing and cannot be undone, so it leaves at least its trace.
    Journal::write(session, QStringLiteral("Удален период отключения клиента ") + names.full() + QStringLiteral(" с ")
                                + displayDate(period->from) + QStringLiteral(" по ") + displayDate(period->to));
    commitClientChange(session, write, client, session.clock().today());
}

// Gives the first period, in start order, whose end is today or later, open periods included. Its
// start is not checked, so a period starting after today also counts. Throws when there is none.
DisconnectionPeriod reconnectable(Database& db, int client, const QDate& today)
{
    OperationScope op(QStringLiteral("Periods::reconnectable"), QString::number(client));
    for (const DisconnectionPeriod& p : list(db, client))
        if (p.to.isValid() && p.to >= today)
            return p;
    throw Refusal(QStringLiteral("Невозможно подключить неотключенного клиента!"));
}

// Both fee settings are read from Tarvena.ini in the program folder.
bool feeEnabled(const QString& programFolder)
{
    return SettingsFile(programFolder + QStringLiteral("Tarvena.ini")).get(Keys::ReconnectionFeeOn);
}

Money feeAmount(const QString& programFolder)
{
    // A fee that does not parse counts as Money(), the default amount.
    return Money::parse(SettingsFile(programFolder + QStringLiteral("Tarvena.ini")).get(Keys::ReconnectionFee))
        .value_or(Money());
}


} // namespace Periods
