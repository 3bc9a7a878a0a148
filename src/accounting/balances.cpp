#include "accounting/balances.h"

#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "queries/customfields.h"
#include "safety/journal.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/settings.h"
#include "store/sqlitefunctions.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

const char* const UnitsFunction = "money_units";
const char* const TalliedUnitsFunction = "money_units_tallied";

// The columns one side of the balance counts, and where its client, year and month are.
struct Side {
    QString table;
    QString client;
    QString year;
    QString month;
    QStringList standard; // the three amounts whose empty values the true run rewrites
    QStringList custom;   // summed custom money columns, quoted
};

struct Sides {
    Side paid{QStringLiteral("Oplata"),
              QStringLiteral("Num"),
              QStringLiteral("God"),
              QStringLiteral("Mes"),
              {QStringLiteral("OsPl"), QStringLiteral("DopPl"), QStringLiteral("Ostatok")},
              {}};
    Side charged{QStringLiteral("Nach"),
                 QStringLiteral("Numer"),
                 QStringLiteral("god"),
                 QStringLiteral("mes"),
                 {QStringLiteral("Os"), QStringLiteral("Dop"), QStringLiteral("Peni")},
                 {}};
};

// The summed custom money columns that are there, as CustomFields::bound gives them. Read with
// plain statements, and the tables' columns only when some field is summed: one client's
// balance is recomputed after every change of a payment or a charge.
Sides sides(Database& db) {
    Sides s;
    Statement registry(
        db,
        QStringLiteral(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'Pola' COLLATE NOCASE"));
    if (!registry.next())
        return s;
    Statement q(
        db, QStringLiteral(
                "SELECT tabl, name, tip, sum FROM Pola WHERE sum IS NOT NULL ORDER BY tabl, name"));
    while (q.next()) {
        CustomField f;
        f.table = q.toString(0);
        f.name = q.toString(1);
        f.type = CustomFields::typeOf(q.toString(2)).value_or(CustomField::Type::String);
        f.sum = q.value(3).toInt() != 0;
        if (!f.isSummed())
            continue;
        Side& side = f.table.compare(s.paid.table, Qt::CaseInsensitive) == 0 ? s.paid : s.charged;
        if (db.columns(side.table).contains(f.name, Qt::CaseInsensitive))
            side.custom << CustomFields::quoted(f.name);
    }
    return s;
}

// The units of one row; with `tally` the standard amounts go through the tallying function.
QString rowUnits(const Side& s, bool tally) {
    const QString all = (s.standard + s.custom).join(QStringLiteral(", "));
    if (!tally)
        return QLatin1String(UnitsFunction) + u'(' + all + u')';
    QString e =
        QLatin1String(TalliedUnitsFunction) + u'(' + s.standard.join(QStringLiteral(", ")) + u')';
    if (!s.custom.isEmpty())
        e += QStringLiteral(" + ") + QLatin1String(UnitsFunction) + u'(' +
             s.custom.join(QStringLiteral(", ")) + u')';
    return e;
}

// Both sums of the client numbered ?1, his stored balance and its type, from one statement.
QString clientSumsSql(const Sides& s)
{
    return QStringLiteral("SELECT (SELECT SUM(%1) FROM Oplata WHERE Num = ?1), (SELECT SUM(%2) FROM Nach WHERE Numer = ?1), "
                          "(SELECT Dolg FROM VevoR WHERE Numba = ?1), (SELECT typeof(Dolg) FROM VevoR WHERE Numba = ?1)")
        .arg(rowUnits(s.paid, false), rowUnits(s.charged, false));
}

// A stored balance that is empty or text is stored anew whatever amount it spells.
bool storedAsNumber(const QString& type) { return type == QLatin1String("integer") || type == QLatin1String("real"); }

struct Totals {
    qint64 all = 0;
    qint64 currentMonth = 0;
};

// Totals by client number, added to once for every row of a table. Client numbers run from 1
// with few gaps, so the numbers up to a little past the highest client's (at most some eight
// million, 128 MB) live in a vector; any other number a row names goes to a map.
class ClientTotals {
public:
    ClientTotals(qint64 highestClient, qint64 clients)
        : m_dense(std::size_t(std::clamp<qint64>(std::min(highestClient + 1, 8 * clients + 1024), 0, 8 << 20)))
    {
    }
    Totals& at(qint64 number)
    {
        if (number >= 0 && number < qint64(m_dense.size()))
            return m_dense[std::size_t(number)];
        return m_sparse[number];
    }
    Totals get(qint64 number) const
    {
        if (number >= 0 && number < qint64(m_dense.size()))
            return m_dense[std::size_t(number)];
        const auto it = m_sparse.find(number);
        return it == m_sparse.end() ? Totals{} : it->second;
    }

private:
    std::vector<Totals> m_dense;
    std::unordered_map<qint64, Totals> m_sparse;
};

// Reports "Обработано P %" only when the whole percent changes.
class Reporter {
public:
    explicit Reporter(Progress& progress)
        : m_progress(progress) {}
    void at(int percent) {
        percent = std::clamp(percent, 0, 100);
        if (percent == m_last)
            return;
        m_last = percent;
        m_progress.setPosition(percent);
        m_progress.setText(Balances::progressText(percent));
    }

private:
    Progress& m_progress;
    int m_last = -1;
};

// Every client's total of one side (and of the current month when asked), from one grouped
// statement. Reports progress from `from` to `to` percent as the groups come.
// One pass over the table in its stored order, summed here: grouping in the engine walks the
// table in client order through the index, a look-up per row, and takes about twice as long.
void addTotals(Database& db, const Side& s, bool tally, const std::optional<Period>& current,
               ClientTotals& totals, Reporter& reporter, int from, int to) {
    const qint64 lastRow = db.scalar(QStringLiteral("SELECT max(rowid) FROM %1").arg(s.table)).toLongLong();
    QString sql = QStringLiteral("SELECT rowid, %1, %2").arg(s.client, rowUnits(s, tally));
    QVariantList binds;
    if (current) {
        sql += QStringLiteral(", %1 = ? AND %2 = ?").arg(s.year, s.month);
        binds << current->year << Months::name(current->month);
    }
    sql += QStringLiteral(" FROM %1").arg(s.table);
    Statement q(db, sql, binds);
    qint64 rows = 0;
    while (q.next()) {
        if (++rows % 512 == 0)
            reporter.at(from + int((to - from) * q.toInt64(0) / std::max<qint64>(lastRow, 1)));
        if (q.isNull(1))
            continue; // rows that name no client
        Totals& t = totals.at(q.toInt64(1));
        const qint64 units = q.toInt64(2);
        t.all += units;
        if (current && q.toInt(3) != 0)
            t.currentMonth += units;
    }
    reporter.at(to);
}

} // namespace

QString Balances::stateText(Variant variant) {
    switch (variant) {
    case Variant::True:
        return QStringLiteral("В базе посчитан истинный балланс");
    case Variant::WithoutLastMonthCharges:
        return QStringLiteral("Балланс без начисления за последний месяц");
    case Variant::WithoutLastMonth:
        return QStringLiteral("Балланс без начисления и оплаты последнего месяца");
    }
    return {};
}

QString Balances::progressText(int percent) {
    return QStringLiteral("Пересчет балланса. Обработано %1 % записей.").arg(percent);
}

QString Balances::journalText(Variant variant) {
    switch (variant) {
    case Variant::True:
        return QStringLiteral("Пересчитан балланс всех клиентов");
    case Variant::WithoutLastMonthCharges:
        return QStringLiteral("Пересчитан балланс всех клиентов без начисления за последний месяц");
    case Variant::WithoutLastMonth:
        return QStringLiteral(
            "Пересчитан балланс всех клиентов без начисления и оплаты последнего месяца");
    }
    return {};
}

Money Balances::client(DatabaseSession& session, int number) {
    OperationScope op(QStringLiteral("PereschetDolga"), QString::number(number));
    Database& db = session.db();
    const Sides s = sides(db);
    WriteScope write(db, QStringLiteral("PereschetDolga"));
    // One statement, so both sums and the stored value come from the same state of the rows.
    Money balance;
    bool exists = false;
    bool differs = false;
    {
        Statement q(db, clientSumsSql(s), {number});
        q.next();
        balance = Money::fromUnits(q.toInt64(0) - q.toInt64(1));
        exists = !q.isNull(3);
        const QString storedType = q.toString(3);
        differs = !storedAsNumber(storedType) || q.toMoney(2) != balance;
    }
    if (exists && differs) {
        db.exec(QStringLiteral("UPDATE VevoR SET Dolg = ? WHERE Numba = ?"),
                {balance.toDb(), number});
        session.flags().dataChanged = true;
    }
    write.commit();
    return balance;
}

void Balances::clients(DatabaseSession& session, const QList<int>& numbers) {
    OperationScope op(QStringLiteral("PereschetDolga"), QString::number(numbers.size()));
    Database& db = session.db();
    const Sides s = sides(db);
    WriteScope write(db, QStringLiteral("PereschetDolga"));
    Statement update(db, QStringLiteral("UPDATE VevoR SET Dolg = ? WHERE Numba = ?"));
    bool changed = false;
    // Written only when the stored balance is another amount or no number at all.
    auto keep = [&](int number, const Money& balance, const QString& storedType, const Money& stored) {
        if (storedAsNumber(storedType) && stored == balance)
            return;
        update.rebind({balance.toDb(), number});
        update.run();
        changed = true;
    };
    // For many clients one pass over each table is quicker than looking up every client's rows:
    // a row looked up costs about six times a row passed over, so the pass wins from about a
    // sixth of the clients on.
    const qint64 allClients = db.scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toLongLong();
    if (numbers.size() >= 500 && numbers.size() * 6 >= allClients) {
        const qint64 highest = db.scalar(QStringLiteral("SELECT max(Numba) FROM VevoR")).toLongLong();
        ClientTotals paid(highest, allClients), charged(highest, allClients);
        Reporter silent(Progress::none());
        addTotals(db, s.paid, false, std::nullopt, paid, silent, 0, 0);
        addTotals(db, s.charged, false, std::nullopt, charged, silent, 0, 0);
        Statement stored(db, QStringLiteral("SELECT Dolg, typeof(Dolg) FROM VevoR WHERE Numba = ?"));
        for (const int number : numbers) {
            stored.rebind({number});
            if (!stored.next())
                continue; // no client row
            keep(number, Money::fromUnits(paid.get(number).all) - Money::fromUnits(charged.get(number).all),
                 stored.toString(1), stored.toMoney(0));
        }
    } else {
        Statement sums(db, clientSumsSql(s));
        for (const int number : numbers) {
            sums.rebind({number});
            if (!sums.next() || sums.isNull(3))
                continue; // no client row
            keep(number, Money::fromUnits(sums.toInt64(0) - sums.toInt64(1)), sums.toString(3), sums.toMoney(2));
        }
    }
    write.commit();
    if (changed)
        session.flags().dataChanged = true;
}

QString Balances::all(DatabaseSession& session, Variant variant, Progress& progress) {
    OperationScope op(QStringLiteral("PereschetDolgaVseh"), stateText(variant));
    const QString refusal = session.exclusiveRefusal();
    if (!refusal.isEmpty())
        throw Refusal(refusal);
    Database& db = session.db();
    const QDate today = session.clock().today();
    const std::optional<Period> current =
        variant == Variant::True ? std::nullopt
                                 : std::optional<Period>(Period{today.year(), today.month()});
    const bool rewriteNulls = variant == Variant::True;

    progress.setCancelVisible(false);
    progress.setBarVisible(true);
    // The bar goes away however the run ends.
    struct BarHider {
        Progress& progress;
        ~BarHider() { progress.setBarVisible(false); }
    } const barHider{progress};
    Reporter reporter(progress);
    reporter.at(0);

    WriteScope write(db, QStringLiteral("PereschetDolgaVseh"));
    struct Client {
        qint64 number;
        bool rewrite; // empty or text: stored anew whatever its value
        Money stored;
    };
    std::vector<Client> clients;
    {
        Statement q(db, QStringLiteral("SELECT Numba, Dolg, typeof(Dolg) FROM VevoR"));
        while (q.next()) {
            const QString type = q.toString(2);
            clients.push_back({q.toInt64(0),
                               !storedAsNumber(type),
                               q.toMoney(1)});
        }
    }
    const qint64 clientCount = qint64(clients.size());

    qint64 highest = 0;
    for (const Client& c : clients)
        highest = std::max(highest, c.number);
    ClientTotals paid(highest, clientCount);
    ClientTotals charged(highest, clientCount);
    moneyNullsTallied() = 0;
    const Sides s = sides(db);
    addTotals(db, s.paid, rewriteNulls,
              variant == Variant::WithoutLastMonth ? current : std::nullopt, paid, reporter, 0, 45);
    const qint64 emptyPayments = moneyNullsTallied();
    moneyNullsTallied() = 0;
    addTotals(db, s.charged, rewriteNulls, current, charged, reporter, 45, 90);
    const qint64 emptyCharges = moneyNullsTallied();

    // Empty amounts count as 0 either way; the true run also writes the 0 in, once it knows there
    // is something to write.
    if (emptyPayments > 0)
        db.exec(QStringLiteral(
            "UPDATE Oplata SET OsPl = COALESCE(OsPl, 0), DopPl = COALESCE(DopPl, 0), "
            "Ostatok = COALESCE(Ostatok, 0) WHERE OsPl IS NULL OR DopPl IS NULL OR Ostatok IS "
            "NULL"));
    if (emptyCharges > 0)
        db.exec(QStringLiteral("UPDATE Nach SET Os = COALESCE(Os, 0), Dop = COALESCE(Dop, 0), Peni "
                               "= COALESCE(Peni, 0) "
                               "WHERE Os IS NULL OR Dop IS NULL OR Peni IS NULL"));

    // Only balances that change are written: a second run over unchanged data writes nothing.
    std::unordered_map<qint64, double> changed;
    changed.reserve(clients.size());
    qint64 done = 0;
    for (const Client& c : clients) {
        const Totals p = paid.get(c.number);
        const Totals ch = charged.get(c.number);
        const Money balance =
            Money::fromUnits(p.all - p.currentMonth) - Money::fromUnits(ch.all - ch.currentMonth);
        if (c.rewrite || c.stored != balance)
            changed.emplace(c.number, balance.toDouble()); // the nearest double, as toDb() gives it
        if (++done % 1024 == 0)
            reporter.at(90 + int(5 * done / clientCount));
    }
    if (!changed.empty()) {
        setRecomputedBalances(&changed);
        try {
            db.exec(QStringLiteral("UPDATE VevoR SET Dolg = recomputed_balance(Numba) WHERE "
                                   "recomputed_balance(Numba) IS NOT NULL"));
        } catch (...) {
            setRecomputedBalances(nullptr);
            throw;
        }
        setRecomputedBalances(nullptr);
    }
    write.commit();
    reporter.at(100);
    if (!changed.empty() || emptyPayments > 0 || emptyCharges > 0)
        session.flags().dataChanged = true;

    const QString state = stateText(variant);
    if (!session.programFolder().isEmpty()) {
        SettingsFile ini(session.programFolder() + QStringLiteral("Tarvena.ini"));
        if (!ini.set(Keys::BalanceState, state))
            qWarning("The balance mode could not be stored in %s",
                     qUtf8Printable(session.programFolder()));
    }
    Journal::write(session, journalText(variant));
    return state;
}
