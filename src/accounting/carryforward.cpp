#include "accounting/carryforward.h"

#include "accounting/ledger.h"
#include "accounting/months.h"
#include "accounting/payments.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/inifile.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>

namespace {

// How a carried row's journal line begins: the runs have always written it with and without a
// leading blank, depending on the case, and the journal is searched by these texts.
const QString WithBlank = QStringLiteral(" Внесена оплата клиента ");
const QString WithoutBlank = QStringLiteral("Внесена оплата клиента ");

// How long the run holds the database for writing before it lets the other desks in.
constexpr qint64 MaxWriteMs = 250;

struct Captions {
    QString base, extra, penalty;
};

Captions captions(const DatabaseSession& session)
{
    const IniFile stolb(session.programFolder() + QStringLiteral("stolb.ini"));
    const QString section = QStringLiteral("kolon");
    return {stolb.readString(section, QStringLiteral("abon"), QStringLiteral("Абонентская плата")),
            stolb.readString(section, QStringLiteral("dop"), QStringLiteral("Дополнительная плата")),
            stolb.readString(section, QStringLiteral("peni"), QStringLiteral("Пеня"))};
}

class ClientRun {
public:
    ClientRun(DatabaseSession& session, const Captions& captions, int client, const Period& month,
              CarryForward::Result& result)
        : m_session(session), m_captions(captions), m_client(client), m_month(month), m_next(Ledger::next(month)),
          m_result(result)
    {
    }

    // Carries the client's overpayment of the month; false when there was nothing to carry.
    bool run()
    {
        Database& db = m_session.db();
        const std::vector<PaymentRow> payments = Ledger::payments(db, m_client, m_month); // entered last first
        if (payments.empty())
            return false;
        const std::vector<ChargeRow> charges = Ledger::charges(db, m_client, m_month);
        if (charges.empty()) {
            for (const PaymentRow& p : payments)
                moveWhole(p, WithoutBlank);
            return true;
        }
        Money charged;
        for (const ChargeRow& c : charges)
            charged += c.base;
        if (payments.size() == 1) {
            const PaymentRow& p = payments.front();
            if (p.base <= charged)
                return false;
            cut(p, p.base - charged, WithBlank);
            return true;
        }
        Money paid;
        for (const PaymentRow& p : payments)
            paid += p.base;
        Money surplus = paid - charged;
        if (surplus <= Money())
            return false;
        for (const PaymentRow& p : payments) {
            if (surplus <= Money())
                break;
            // A payment without base money has nothing to give to the surplus.
            if (p.base <= Money())
                continue;
            if (p.base <= surplus) {
                moveWhole(p, WithBlank);
                surplus -= p.base;
            } else {
                cut(p, surplus, WithoutBlank);
                surplus = Money();
            }
        }
        return true;
    }

private:
    PaymentEntry entryOf(const PaymentRow& p)
    {
        PaymentEntry e;
        e.client = m_client;
        e.period = p.period;
        // A row without a date cannot be stored again: the carried one is dated today.
        e.date = p.date.isValid() ? p.date : m_session.clock().today();
        e.base = p.base;
        e.extra = p.extra;
        e.penalty = p.penalty;
        e.document = p.document;
        e.way = p.way;
        e.purpose = p.purpose;
        e.custom = Payments::customTexts(m_session.db(), p.key);
        return e;
    }

    Payments::Options options(bool journal) const
    {
        Payments::Options o;
        o.journal = journal;
        o.checkRight = false; // the run checked its own right up front
        o.undo = false;       // the run's snapshot covers every row
        return o;
    }

    // Deletes the payment and enters it again for the next month with everything it held.
    void moveWhole(const PaymentRow& p, const QString& lineStart)
    {
        PaymentEntry e = entryOf(p);
        e.period = m_next;
        Payments::remove(m_session, p.key, options(true));
        const qint64 key = Payments::store(m_session, e, options(false));
        m_session.db().exec(QStringLiteral("UPDATE Oplata SET Polpl = ? WHERE cluch = ?"), {p.operatorName, key});
        journal(lineStart, e);
        ++m_result.moved;
        ++m_result.entered;
        m_result.carried += p.base;
    }

    // Lowers the payment's base by `amount` and enters `amount` as a base payment of the next month.
    void cut(const PaymentRow& p, Money amount, const QString& lineStart)
    {
        PaymentEntry kept = entryOf(p);
        kept.base = p.base - amount;
        Payments::change(m_session, p.key, kept, options(true));
        PaymentEntry carried;
        carried.client = m_client;
        carried.period = m_next;
        carried.date = kept.date;
        carried.base = amount;
        carried.extra = Money();
        carried.document = p.document;
        carried.way = p.way;
        Payments::store(m_session, carried, options(false));
        journal(lineStart, carried);
        ++m_result.cut;
        ++m_result.entered;
        m_result.carried += amount;
    }

    void journal(const QString& start, const PaymentEntry& e)
    {
        const QString line = start + Ledger::journalName(m_session.db(), m_client) + QStringLiteral(" за ")
                             + Months::name(e.period.month) + u' ' + QString::number(e.period.year) + u' '
                             + m_captions.base + u' ' + e.baseOr0().toDisplay() + u' ' + m_captions.extra + u' '
                             + e.extraOr0().toDisplay() + u' ' + m_captions.penalty + u' ' + e.penalty.toDisplay();
        Journal::write(m_session, line);
    }

    DatabaseSession& m_session;
    const Captions& m_captions;
    int m_client;
    Period m_month;
    Period m_next;
    CarryForward::Result& m_result;
};

// The clients with a payment in the month: the only ones the run has to look at closely.
QSet<int> clientsWithPayments(Database& db, const Period& month)
{
    QSet<int> out;
    Statement q(db, QStringLiteral("SELECT DISTINCT Num FROM Oplata WHERE God = ? AND Mes = ?"),
                {month.year, Months::name(month.month)});
    while (q.next())
        out.insert(q.toInt(0));
    return out;
}

} // namespace

namespace CarryForward {

QString introMessage()
{
    return QStringLiteral("Программа проверит платежи клиентов за месяц, который Вы сейчас укажите.Если платежи превышают "
                          "начисление, то она уменьшит платежи до начисления, а излишнюю сумму перенесет на следующий месяц.");
}

QString undoHint(const Period& month)
{
    return QStringLiteral("Начисление за ") + Months::name(month.month) + u' ' + QString::number(month.year);
}

Result run(DatabaseSession& session, Progress& progress, const QList<int>& clients, const Period& month)
{
    OperationScope op(QStringLiteral("PerenosPereplaty"), Months::periodText(month));
    Rights::require(session, Denial::ChangeOthersPayments);
    if (!month.isValid() || month.year < Payments::FirstYear || month.year >= Payments::LastYear)
        throw Refusal(Payments::badPeriodMessage());
    Undo::snapshot(session, undoHint(month), progress);

    Result out;
    const Captions names = captions(session);
    const QSet<int> paying = clientsWithPayments(session.db(), month);
    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    const int total = int(clients.size());
    // Clients are carried in short writes of their own kind: a commit per client would make the run
    // wait for the disk hundreds of times, one write for the whole run would keep the other desks
    // waiting for as long as it lasts. Each client is a savepoint inside the current write.
    std::optional<Transaction> batch;
    QElapsedTimer batchAge;
    const auto commitBatch = [&batch] {
        if (batch) {
            batch->commit();
            batch.reset();
        }
    };
    for (int i = 0; i < total; ++i) {
        const int client = clients.at(i);
        progress.setText(QStringLiteral("Обработано %1 % записей.").arg(total ? i * 100 / total : 100));
        progress.setPosition(total ? i * 100 / total : 100);
        ++out.clients;
        if (paying.contains(client)) {
            if (!batch && !WriteScope::nested(session.db())) {
                batch.emplace(session.db(), QStringLiteral("PerenosPereplaty"));
                batchAge.start();
            }
            const Result before = out;
            try {
                WriteScope write(session.db(), QStringLiteral("PerenosPereplaty"));
                if (ClientRun(session, names, client, month, out).run())
                    ++out.clientsChanged;
                write.commit();
            } catch (const Refusal& e) {
                const QStringList refused = out.refused;
                out = before;
                out.refused = refused;
                out.refused << QString::number(client) + QStringLiteral(": ") + e.message();
            }
        }
        if (batch && batchAge.elapsed() >= MaxWriteMs)
            commitBatch();
        if (progress.cancelRequested()) {
            out.cancelled = i + 1 < total;
            break;
        }
    }
    commitBatch();
    progress.setText(QStringLiteral("Обработано 100 % записей."));
    progress.setPosition(100);
    progress.setCancelVisible(false);
    progress.setBarVisible(false);
    return out;
}

std::optional<Result> interactive(DatabaseSession& session, Prompter& prompter, Progress& progress,
                                  const QList<int>& clients, const Period& proposed)
{
    const QString refusal = Rights::check(session, Denial::ChangeOthersPayments);
    if (!refusal.isEmpty()) {
        prompter.inform(refusal);
        return std::nullopt;
    }
    prompter.inform(introMessage());
    const std::optional<Period> month =
        prompter.chooseMonth(proposed, Payments::FirstYear, session.clock().today().year() + 10);
    if (!month)
        return std::nullopt;
    return run(session, progress, clients, *month);
}

} // namespace CarryForward
