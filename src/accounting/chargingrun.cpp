/*
 * Charges the base fee of one month to all clients, and deletes a month's charges for all clients.
 * run checks rights, the disconnection mark, other copies and read-only access, then takes an undo
 * snapshot and opens a write scope. Inside it, chargeMonth copies the clients without a charge
 * into Nach and records every charge key of the month in temp.charging_month. It then runs the
 * tariff, connection-month and disconnection passes, drops the charges that hold nothing and
 * counts the rest. run writes the error list, recomputes all balances and commits, while
 * deleteMonth zeroes Os or Dop, or deletes the rows, after the same checks.
 */
#include "accounting/chargingrun.h"

#include "accounting/balances.h"
#include "accounting/clientfee.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "accounting/tariffs.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/atomicfile.h"
#include "store/bulkcache.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <map>

namespace {

// Formats a date in the schema's stored text form, which is the form the date conditions below are
// bound with.
QString dateText(const QDate& d) { return d.toString(Schema::DateFormat); }

// Reports "… P % …" only when the whole percent changes.
class Percent {
public:
    Percent(Progress& progress, QString before, QString after, qint64 total)
        : m_progress(progress), m_before(std::move(before)), m_after(std::move(after)), m_total(total)
    {
    }
    void done(qint64 count)
    {
        // Whole percent done, for example 3 of 7 gives 300 / 7 = 42. An empty total reports 100 at
        // once and never divides by zero.
        const int p = m_total > 0 ? int(count * 100 / m_total) : 100;
        // Same whole percent as the last call, so nothing is pushed to progress and the per-row
        // calls stay cheap.
        if (p == m_last)
            return;
        m_last = p;
        m_progress.setPosition(p);
        m_progress.setText(m_before + QString::number(p) + m_after);
    }

private:
    Progress& m_progress;
    QString m_before, m_after;
    qint64 m_total;
    // Starts at -1, so the first done call, even with 0, reports.
    int m_last = -1;
};

// One Nach row of a client's month: its key, whether Os is NULL, and Os as money.
struct MonthCharge {
    qint64 key = 0;
    // Kept apart from base because the disconnection pass treats a NULL Os differently from a
    // stored value.
    bool baseEmpty = false;
    Money base;
};

// The client's charges of the month (normally at most one).
std::vector<MonthCharge> monthCharges(Database& db, int client, const Period& period)
{
    // The month is matched by its name from Months::name, together with the year.
    Statement q(db, QStringLiteral("SELECT kluch, Os FROM Nach WHERE Numer = ? AND god = ? AND mes = ?"),
                {client, period.year, Months::name(period.month)});
    std::vector<MonthCharge> out;
    while (q.next())
        out.push_back({q.toInt64(0), q.isNull(1), q.toMoney(1)});
    return out;
}

std::optional<QDate> dateOf(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    // Only the first ten characters are parsed, so a stored value with a time part still gives its
    // date. Null or unparseable text gives no date.
    const QDate d = QDate::fromString(v.toString().left(10), Schema::DateFormat);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

// One line of the error list: a fixed prefix, the client's full name from Ledger and a trailing
// space.
QString errorLine(Database& db, int client) { return QStringLiteral("Клиент ") + Ledger::fullName(db, client) + u' '; }

// The tariff fees of the month, looked up once per tariff.
class Fees {
public:
    Fees(Database& db, const Period& period) : m_db(db), m_period(period) {}
    // Each tariff's fee is cached in m_fees, so the tariff pass and both per-client passes ask
    // Tariffs::fee at most once per tariff number.
    Money of(int tariff)
    {
        const auto it = m_fees.find(tariff);
        if (it != m_fees.end())
            return it->second;
        const Money fee = Tariffs::fee(m_db, tariff, m_period);
        m_fees.emplace(tariff, fee);
        return fee;
    }

private:
    Database& m_db;
    Period m_period;
    std::map<int, Money> m_fees;
};

// The user-defined Nach columns of money type. The zero fill and the empty-charge test below are
// built from them.
QList<CustomField> moneyFields(Database& db)
{
    QList<CustomField> out;
    for (const CustomField& f : CustomFields::bound(db, QStringLiteral("Nach")).fields)
        if (f.type == CustomField::Type::Money)
            out << f;
    return out;
}

void requireWritable(const DatabaseSession& session)
{
    // Refuses before any change when the session is read-only.
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, начисления не изменены."));
}

void requireAlone(const DatabaseSession& session)
{
    // An empty text means nothing blocks exclusive work. Any other text is thrown as the refusal.
    const QString refusal = session.exclusiveRefusal();
    if (!refusal.isEmpty())
        throw Refusal(refusal);
}

QString periodWords(const Period& period) { return Months::name(period.month) + u' ' + QString::number(period.year); }

void checkPeriod(const Period& period)
{
    // Rejects an invalid period and years outside 1900..2999 before any date or SQL is built from
    // it.
    if (!period.isValid() || period.year < 1900 || period.year > 2999)
        throw Refusal(QStringLiteral("Значения года или месяца определены неверно."));
}

} // namespace

namespace ChargingRun {

// Plain concatenation, so the program folder text must end with a separator.
QString errorFilePath(const DatabaseSession& session) { return session.programFolder() + QStringLiteral("error.txt"); }

QString errorFileHeader()
{
    return QStringLiteral("При начислении следующим клиентам произошли ошибки. Пожалуйста внесите начисления указанных "
                          "клиентов в ручном режиме.");
}

QString markMessage()
{
    return QStringLiteral("Операция не может быть проведена. Уберите галочки в форме отключений\\подключений клиентов и "
                          "повторите операцию");
}

QString startedText(const Period& period)
{
    return QStringLiteral("Началось начисление основной платы за ") + periodWords(period);
}

QString finishedText(const Period& period)
{
    return QStringLiteral("Закончилось начисление основной платы за ") + periodWords(period);
}

Result chargeMonth(Database& db, const Period& period, bool proportional, const QString& workTable, Progress& progress)
{
    OperationScope op(QStringLiteral("NachislitVsem"), periodWords(period));
    checkPeriod(period);
    const QString month = Months::name(period.month);
    // d1 is the month's first day, d2 the first of the next month, and last the month's final day.
    // For February 2024 they are 1 Feb, 1 Mar and 29 Feb.
    const QDate d1 = Ledger::firstDay(period);
    const QDate d2 = Ledger::firstDay(Ledger::next(period));
    const QDate last = d2.addDays(-1);
    // The work table is named after the caller's login and lives in the temp schema. The name is
    // quoted before it goes into SQL.
    const QString work = QStringLiteral("temp.") + CustomFields::quoted(workTable);
    Result result;

    // Everything below stays inside this scope until commit at the end.
    WriteScope write(db, QStringLiteral("NachislitVsem"));
    progress.setBarVisible(false);
    progress.setText(QStringLiteral("Производится очистка временной таблицы"));
    // Cleared first, so only this run's clients are in it.
    db.exec(QStringLiteral("DELETE FROM ") + work);
    progress.setText(QStringLiteral("Во временную таблицу добавляются клиенты подключенные раньше ") + dateText(d1));
    // Only clients connected strictly before the month's first day. Clients connected during the
    // month get their charge in the connection-month pass.
    db.exec(QStringLiteral("INSERT INTO %1 (Numert) SELECT Numba FROM VevoR WHERE DatPod < ?").arg(work), {dateText(d1)});
    progress.setText(QStringLiteral("Происходит удаление из временной таблицы клиентов, имеющих начисление"));
    // Drops clients who already have any Nach row for the month, so an existing charge is kept and
    // never duplicated.
    db.exec(QStringLiteral("DELETE FROM %1 WHERE EXISTS (SELECT 1 FROM Nach WHERE Nach.Numer = %1.Numert AND Nach.mes = ? "
                           "AND Nach.god = ?)")
                .arg(work),
            {month, period.year});
    progress.setText(QStringLiteral("Копирую записи из временной таблицы в таблицу начислений"));
    // Stamps the month and year into every work row, so the insert below copies them straight into
    // Nach.
    db.exec(QStringLiteral("UPDATE %1 SET mest = ?, godt = ?").arg(work), {month, period.year});
    // New charges start with Os, Dop and Peni at 0, and the tariff pass fills Os.
    db.exec(QStringLiteral("INSERT INTO Nach (Numer, mes, god, Os, Dop, Peni) SELECT Numert, mest, godt, 0, 0, 0 FROM %1 "
                           "ORDER BY Numert")
                .arg(work));
    // Read right after the insert, before another statement changes the count.
    result.added = int(db.changes());
    // Emptied again, so the work table holds no rows once the run is done.
    db.exec(QStringLiteral("DELETE FROM ") + work);

    // The month's charges, found once: every later step reaches them by key.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS charging_month (kluch INTEGER PRIMARY KEY, numer INTEGER)"));
    // The temp table outlives this call on the connection, so keys of an earlier call are removed
    // first.
    db.exec(QStringLiteral("DELETE FROM temp.charging_month"));
    // Holds both the charges just inserted and those that existed before the run.
    db.exec(QStringLiteral("INSERT INTO temp.charging_month (kluch, numer) SELECT kluch, Numer FROM Nach WHERE god = ? "
                           "AND mes = ?"),
            {period.year, month});

    // Tariff pass: the fee of every tariff for the month, then one statement fills the base fee of
    // every charge still at 0 whose client was connected before the next month.
    db.exec(QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS charging_fees (num INTEGER PRIMARY KEY, fee NUMERIC)"));
    // Emptied like charging_month, so fees of another period never join in.
    db.exec(QStringLiteral("DELETE FROM temp.charging_fees"));
    Fees fees(db, period);
    {
        std::vector<int> numbers;
        {
            // Collected into a vector, so this select is finished before the inserts run on the
            // same connection.
            Statement q(db, QStringLiteral("SELECT DISTINCT Num FROM tarif WHERE Num IS NOT NULL ORDER BY Num"));
            while (q.next())
                numbers.push_back(q.toInt(0));
        }
        Statement insert(db, QStringLiteral("INSERT INTO temp.charging_fees (num, fee) VALUES (?, ?)"));
        for (int number : numbers) {
            progress.setText(QStringLiteral("Обрабатывается вариант      оплаты '%1'").arg(number));
            // One prepared insert is rebound for each tariff. fees.of also caches the fee for the
            // later passes.
            insert.rebind({number, fees.of(number).toDb()});
            insert.run();
        }
    }
    {
        OperationScope nachis(QStringLiteral("NACHIS"), periodWords(period));
        // Only charges whose Os is still 0 get their tariff's fee, so a fee set by hand stays.
        // Clients connected during the month qualify too, and the connection-month pass then
        // reduces their full fee. A client whose Varopl matches no tariff keeps 0.
        db.exec(QStringLiteral("UPDATE Nach SET Os = f.fee FROM temp.charging_month m JOIN VevoR v ON v.Numba = m.numer "
                               "JOIN temp.charging_fees f ON f.num = v.Varopl "
                               "WHERE Nach.kluch = m.kluch AND Nach.Os = 0 AND v.DatPod < ?"),
                {dateText(d2)});
    }

    // Connection-month pass.
    progress.setBarVisible(true);
    // A client connected during the month: his parsed DatPod and his Varopl as the tariff.
    struct Joined {
        int client;
        std::optional<QDate> connected;
        int tariff;
    };
    std::vector<Joined> joined;
    {
        // DatPod from d1 up to but not including d2, exactly the connection days of this month.
        Statement q(db, QStringLiteral("SELECT Numba, DatPod, Varopl FROM VevoR WHERE DatPod >= ? AND DatPod < ? ORDER BY Numba"),
                    {dateText(d1), dateText(d2)});
        while (q.next())
            joined.push_back({q.toInt(0), dateOf(q.value(1)), q.toInt(2)});
    }
    {
        Percent percent(progress, QStringLiteral("Обработано "), QStringLiteral(" % записей клиентов, подключенных в этом месяце."),
                        qint64(joined.size()));
        percent.done(0);
        qint64 done = 0;
        for (const Joined& j : joined) {
            try {
                // All statements for one client share one savepoint, which is released only when
                // every one of them succeeds.
                Savepoint row(db);
                const std::vector<MonthCharge> existing = monthCharges(db, j.client, period);
                const Money tariffFee = fees.of(j.tariff);
                // The fee counts from the connection day, with no disconnection periods. For
                // example, a 300.00 fee with connection on 11 April and the setting on charges 20
                // of 30 days: 300 × 20 / 30 = 200.00.
                const Money fee = ClientFee::compute(tariffFee, period, j.connected, {}, proportional).fee;
                // No charge yet, since the first step only covered clients connected before the
                // month. One is inserted, and its key goes into charging_month so the later steps
                // see it.
                if (existing.empty()) {
                    db.exec(QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, ?, 0, 0)"),
                            {j.client, period.year, month, fee.toDb()});
                    // Taken at once, before another insert replaces it.
                    const qint64 key = db.lastInsertKey();
                    db.exec(QStringLiteral("INSERT INTO temp.charging_month (kluch, numer) VALUES (?, ?)"), {key, j.client});
                    ++result.added;
                } else if (existing.size() == 1 && !existing.front().baseEmpty && existing.front().base == tariffFee
                           && fee != tariffFee) {
                    // Only a charge that still holds the full fee of his own tariff is his month's
                    // fee to reduce; a fee set by hand stays.
                    db.exec(QStringLiteral("UPDATE Nach SET Os = ? WHERE kluch = ?"), {fee.toDb(), existing.front().key});
                }
                // Skipped when any statement above throws.
                row.release();
            } catch (const DbError&) {
                // Failures here are listed but leave showErrors false; only the disconnection pass
                // sets it.
                result.errors << errorLine(db, j.client);
            }
            // Counted whether the client succeeded or failed, so the percent reaches 100.
            percent.done(++done);
        }
    }

    // Disconnection pass.
    std::vector<int> disconnected;
    {
        // Clients with a disconnection period that begins before the month's last day and ends
        // after its first day. IN yields each client once, even with several periods.
        Statement q(db, QStringLiteral("SELECT Numba FROM VevoR WHERE Numba IN (SELECT NumerO FROM Otkluch WHERE Date_otk < ? "
                                       "AND Date_pod > ?) ORDER BY Numba"),
                    {dateText(last), dateText(d1)});
        while (q.next())
            disconnected.push_back(q.toInt(0));
    }
    {
        Percent percent(progress, QStringLiteral("Обработано "), QStringLiteral(" % записей клиентов, отключенных в этом месяце."),
                        qint64(disconnected.size()));
        percent.done(0);
        qint64 done = 0;
        for (int client : disconnected) {
            try {
                Savepoint row(db);
                const std::vector<MonthCharge> existing = monthCharges(db, client, period);
                // Only a client with exactly one charge of the month is recomputed. With none or
                // several, his charges stay as they are.
                if (existing.size() == 1) {
                    std::optional<QDate> connected;
                    int tariff = 0;
                    {
                        // His connection date and tariff. Without a VevoR row the tariff stays 0
                        // and there is no connection date.
                        Statement c(db, QStringLiteral("SELECT DatPod, Varopl FROM VevoR WHERE Numba = ?"), {client});
                        if (c.next()) {
                            connected = dateOf(c.value(0));
                            tariff = c.toInt(1);
                        }
                    }
                    QList<ClientFee::Disconnection> periods;
                    {
                        // These bounds are inclusive, unlike the client query. A period that ends
                        // on the first day or starts on the last day is read, but ClientFee takes
                        // no day off for it.
                        Statement p(db, QStringLiteral("SELECT Date_otk, Date_pod FROM Otkluch WHERE NumerO = ? AND Date_otk <= ? "
                                                       "AND Date_pod >= ?"),
                                    {client, dateText(last), dateText(d1)});
                        while (p.next()) {
                            const std::optional<QDate> off = dateOf(p.value(0));
                            const std::optional<QDate> on = dateOf(p.value(1));
                            // A period lacking either date is dropped and takes no day off.
                            if (off && on)
                                periods.append({*off, *on});
                        }
                    }
                    const MonthCharge& charge = existing.front();
                    // A NULL base is not recomputed but overwritten with a default Money value.
                    const Money fee = charge.baseEmpty
                                          ? Money()
                                          : ClientFee::compute(fees.of(tariff), period, connected, periods, proportional).fee;
                    // Written only when the base was NULL or the fee differs. Because the fee
                    // comes from the tariff and not from the stored base, a second run writes
                    // nothing.
                    if (charge.baseEmpty || fee != charge.base)
                        db.exec(QStringLiteral("UPDATE Nach SET Os = ? WHERE kluch = ?"), {fee.toDb(), charge.key});
                }
                row.release();
            } catch (const DbError&) {
                result.errors << errorLine(db, client);
                // Only failures in this pass ask for the error list to be shown.
                result.showErrors = true;
            }
            percent.done(++done);
        }
    }
    progress.setBarVisible(false);

    // User-defined money columns: a new charge gets 0 there, a value already stored stays.
    const QList<CustomField> custom = moneyFields(db);
    // Each column name is quoted because it is user-defined.
    for (const CustomField& f : custom)
        db.exec(QStringLiteral("UPDATE Nach SET %1 = 0 WHERE %1 IS NULL AND kluch IN (SELECT kluch FROM temp.charging_month)")
                    .arg(CustomFields::quoted(f.name)));

    // Charges of the month that hold nothing go, also ones typed by hand.
    QString empty = QStringLiteral("Os = 0 AND Dop = 0 AND Peni = 0");
    // Each custom money column joins the test through COALESCE, so NULL counts as empty. With one
    // column X, a charge goes when Os, Dop, Peni and X are all 0 or NULL.
    for (const CustomField& f : custom)
        empty += QStringLiteral(" AND COALESCE(%1, 0) = 0").arg(CustomFields::quoted(f.name));
    // Deleted keys stay in charging_month, but the join below skips them because their Nach row is
    // gone.
    db.exec(QStringLiteral("DELETE FROM Nach WHERE kluch IN (SELECT kluch FROM temp.charging_month) AND ") + empty);
    result.deleted = int(db.changes());

    {
        // Ordered by client, so consecutive rows of one client count as one client.
        Statement q(db, QStringLiteral("SELECT n.Numer, n.Os FROM temp.charging_month m JOIN Nach n ON n.kluch = m.kluch "
                                       "ORDER BY n.Numer"));
        int previous = 0;
        while (q.next()) {
            ++result.charges;
            // The clients == 0 test counts the first row even when its client number equals the
            // starting 0.
            if (q.toInt(0) != previous || result.clients == 0)
                ++result.clients;
            previous = q.toInt(0);
            result.total += q.toMoney(1);
        }
    }
    // Committed last, so the returned counts match what is stored.
    write.commit();
    return result;
}

void checkRun(DatabaseSession& session, bool disconnectedMark)
{
    // Refusals come in this order: rights, mark, other copies, read-only. The first failing check
    // is the one reported.
    Rights::require(session, Denial::ChangeCharges);
    if (disconnectedMark)
        throw Refusal(markMessage());
    requireAlone(session);
    requireWritable(session);
}

Result run(DatabaseSession& session, const Period& period, Progress& progress, bool disconnectedMark)
{
    OperationScope op(QStringLiteral("NachislitOsnovnuyu"), periodWords(period));
    checkRun(session, disconnectedMark);
    checkPeriod(period);
    Database& db = session.db();
    // The snapshot is taken before the write scope opens and before any change.
    Undo::snapshot(session, QStringLiteral("Начисление за ") + periodWords(period), progress);
    progress.setCancelVisible(false);
    progress.setText(startedText(period));

    BulkCache cache(db);
    WriteScope write(db, QStringLiteral("NachislitOsnovnuyu"));
    // Checked again under the write lock, which keeps every other copy from writing meanwhile.
    requireAlone(session);
    Journal::write(session, startedText(period));
    // The proportional setting comes from the program folder's settings file, and the work table
    // from the session's login number.
    Result r = chargeMonth(db, period, ClientFee::proportional(session), Schema::loginTableName(session.loginNumber()),
                           progress);
    // The header is written even when no client failed, so each run's file replaces the earlier
    // list.
    QByteArray list = errorFileHeader().toUtf8() + "\n";
    for (const QString& line : r.errors)
        list += line.toUtf8() + "\n";
    QString problem;
    // A failed write only warns, and the charges are still committed.
    if (!AtomicFile::write(errorFilePath(session), list, &problem))
        qWarning("The error list could not be written: %s", qUtf8Printable(problem));
    // Balances are recomputed inside the same write scope, so they are stored together with the
    // charges.
    Balances::all(session, Balances::Variant::True, progress);
    Journal::write(session, finishedText(period));
    write.commit();
    // Set only after the commit succeeded.
    session.flags().dataChanged = true;
    progress.setText(finishedText(period));
    return r;
}

QString deletionNotice(Part part)
{
    switch (part) {
    case Part::Base:
        return QStringLiteral("Вы удаляете начисление основной платы. Если операция начата ошибочно, откажитесь от ее "
                              "выполнения на следующей стадии диалога.");
    case Part::Extra:
        return QStringLiteral("Вы удаляете начисление дополнительной платы. Если операция начата ошибочно, откажитесь от ее "
                              "выполнения на следующей стадии диалога.");
    case Part::All:
        // Part::All leaves the switch and gets the general notice below.
        break;
    }
    return QStringLiteral("Вы удаляете начисление платы. Если операция начата ошибочно, откажитесь от ее выполнения на "
                          "следующей стадии диалога.");
}

void checkDeletion(DatabaseSession& session, Part part, bool disconnectedMark)
{
    Rights::require(session, Denial::ChangeCharges);
    // The mark blocks only the base and extra deletions. Deleting everything is allowed with it
    // set.
    if (disconnectedMark && part != Part::All)
        throw Refusal(markMessage());
    requireAlone(session);
    requireWritable(session);
}

int deleteMonth(DatabaseSession& session, Part part, const std::optional<Period>& chosen, Progress& progress,
                bool disconnectedMark)
{
    // With the chooser cancelled, the scope gets an empty period label.
    OperationScope op(QStringLiteral("UdalitNachislenieMesyaca"), chosen ? periodWords(*chosen) : QString());
    checkDeletion(session, part, disconnectedMark);
    // Nothing was deleted when the month chooser was cancelled, so the journal says nothing either.
    if (!chosen)
        return 0;
    const Period period = *chosen;
    checkPeriod(period);
    const QString words = periodWords(period);
    QString hint, line, sql;
    switch (part) {
    case Part::Base:
        hint = QStringLiteral("Удаление начисления основной платы за ") + words;
        line = QStringLiteral("Удалено начисление основной платы за ") + words;
        // Base and extra keep the rows and zero one column, so Dop and Peni survive a base
        // deletion. Only Part::All removes rows.
        sql = QStringLiteral("UPDATE Nach SET Os = 0 WHERE god = ? AND mes = ?");
        break;
    case Part::Extra:
        hint = QStringLiteral("Удаление начисления дополнительной платы за ") + words;
        line = QStringLiteral("Удалено начисление дополнительной платы за ") + words;
        sql = QStringLiteral("UPDATE Nach SET Dop = 0 WHERE god = ? AND mes = ?");
        break;
    case Part::All:
        hint = QStringLiteral("Удаление начисления платы за ") + words;
        line = QStringLiteral("Удалено начисление всей платы за ") + words;
        sql = QStringLiteral("DELETE FROM Nach WHERE god = ? AND mes = ?");
        break;
    }
    Database& db = session.db();
    Undo::snapshot(session, hint, progress);
    BulkCache cache(db);
    WriteScope write(db, QStringLiteral("UdalitNachislenieMesyaca"));
    // Checked again under the write lock, as in run.
    requireAlone(session);
    db.exec(sql, {period.year, Months::name(period.month)});
    // For base and extra, every row of the month counts, even one already at 0.
    const int changed = int(db.changes());
    Journal::write(session, line);
    Balances::all(session, Balances::Variant::True, progress);
    write.commit();
    session.flags().dataChanged = true;
    return changed;
}

} // namespace ChargingRun
