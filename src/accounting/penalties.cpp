/*
 * Charges late-payment penalties for one month to every client, and builds the single-client
 * estimate the charge dialog shows. run validates the session and period, checks that the due day
 * exists, takes an undo snapshot, then inside one WriteScope journals the start, calls
 * chargeMonth, writes the error list file, journals the end and recalculates all balances before
 * committing. chargeMonth finds each client's first charge of the month and the last-keyed payment
 * for the month before, and works out a penalty through Lateness for payments made on or after the
 * due date. It then rewrites or inserts the charge. estimate applies the same judgment to one
 * client through Ledger and returns text and a suggestion without writing anything.
 */
#include "accounting/penalties.h"

#include "accounting/amounttext.h"
#include "accounting/balances.h"
#include "accounting/ledger.h"
#include "accounting/months.h"
#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "common/prompter.h"
#include "safety/journal.h"
#include "safety/rights.h"
#include "safety/undo.h"
#include "store/atomicfile.h"
#include "store/bulkcache.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/settingkeys.h"
#include "store/settings.h"
#include "store/statement.h"
#include "store/writescope.h"

#include <unordered_map>

namespace {

// Month name and year. It is used for operation scopes, journal lines and the error file header.
QString periodWords(const Period& p) { return Months::name(p.month) + u' ' + QString::number(p.year); }

QString markMessage()
{
    return QStringLiteral("Операция не может быть проведена. Уберите галочки в форме отключений\\подключений клиентов и "
                          "повторите операцию");
}

// Turns an impossible due date into a Refusal carrying the date error message, so callers always
// get either a usable date or an exception.
QDate dueDate(const Period& period, int dueDay)
{
    const std::optional<QDate> due = Lateness::dueDateIn(period, dueDay);
    if (!due)
        throw Refusal(Penalties::dateErrorMessage());
    return *due;
}

} // namespace

namespace Penalties {

QString question()
{
    return QStringLiteral("Программа начисляет предположительную пеню, поэтому не гарантируется правильность начисления.\n"
                          " При этом необходимо понимать, что процесс начисления может занять значительное время.\n"
                          " Начисление производится следующим образом. Программа проверяет, есть ли оплата у клиента за "
                          "предыдущий начислению месяц.\n"
                          "1. Если есть и просрочки платежа нет, пеня не начисляется\n"
                          "2. Если нет, пеня не начисляется\n"
                          "3. Если есть с просрочкой, пеня начисляется следующим образом. Разность даты платежа и даты "
                          "начала просрочки, указанная Вами в настройках программы, умножается на процент пени, указанный "
                          "Вами в настройках программы, умножается на абонентскую плату, указанную в этом платеже и все это "
                          "делится на 100. \n"
                          "По окончанию этой операции программа производит перерасчет балланса. \n"
                          "Вы точно хотите начислить пеню?");
}

bool ask(Prompter& prompter) { return prompter.ask(question(), Prompter::Choices::YesNo) == Prompter::Answer::Yes; }

QString dateErrorMessage()
{
    return QStringLiteral("Произошла ошибка при определении даты, возможно в записи неверно указан (или воще не указан) год "
                          "или месяц.");
}

QString errorFilePath(const DatabaseSession& session) { return session.programFolder() + QStringLiteral("error.txt"); }

QString errorFileHeader(const Period& period)
{
    return QStringLiteral("Ошибки при начислении пени за ") + periodWords(period)
           + QStringLiteral(". Пожалуйста внесите начисления указанных клиентов в ручном режиме.");
}

// The checks run in a fixed order: the disconnection mark, then the right to change charges, then
// any refusal text the session reports (empty means the run may go on), then read-only.
void check(DatabaseSession& session, bool disconnectedMark)
{
    if (disconnectedMark)
        throw Refusal(markMessage());
    Rights::require(session, Denial::ChangeCharges);
    const QString refusal = session.exclusiveRefusal();
    if (!refusal.isEmpty())
        throw Refusal(refusal);
    if (session.isReadOnly())
        throw Refusal(QStringLiteral("База открыта только для просмотра, пеня не начислена."));
}

Result chargeMonth(Database& db, const Period& period, int dueDay, const QString& ratePercent, Progress& progress)
{
    OperationScope op(QStringLiteral("NachislitPeni"), periodWords(period));
    if (!period.isValid())
        throw Refusal(QStringLiteral("Значения года или месяца определены неверно."));
    // Formed before the write scope opens, so an impossible due day throws before anything is
    // written.
    const QDate due = dueDate(period, dueDay);
    // The penalty charged with `period` is judged by the payment for this previous month.
    const Period before = Ledger::previous(period);
    const QString month = Months::name(period.month);
    Result result;

    // The only commit is at the end; an exception thrown before it leaves the scope uncommitted.
    WriteScope write(db, QStringLiteral("NachislitPeni"));
    // The first charge of the month of every client who has one.
    std::unordered_map<int, qint64> charged;
    {
        // Months are stored by name, so `mes` is compared with Months::name. MIN(kluch) keeps one
        // charge per client, so a client with two charges for the month has the penalty written
        // only into the lower-keyed one.
        Statement q(db, QStringLiteral("SELECT Numer, MIN(kluch) FROM Nach WHERE god = ? AND mes = ? GROUP BY Numer"),
                    {period.year, month});
        while (q.next())
            charged.emplace(q.toInt(0), q.toInt64(1));
    }
    // Penalties are collected first and written only after the payment query has been read to its
    // end.
    struct Late {
        int client;
        Money penalty;
    };
    std::vector<Late> late;
    {
        // Every client with the payment for the month before that was entered last.
        Statement q(db, QStringLiteral("SELECT v.Numba, v.Familie, v.Ime, v.Otchestvo, p.cluch, p.Dat, p.OsPl FROM VevoR v "
                                       "LEFT JOIN (SELECT Num, MAX(cluch) AS k FROM Oplata WHERE God = ? AND Mes = ? "
                                       "GROUP BY Num) l ON l.Num = v.Numba LEFT JOIN Oplata p ON p.cluch = l.k "
                                       "ORDER BY v.Numba"),
                    {before.year, Months::name(before.month)});
        // Total client count, used only to scale the progress bar.
        const qint64 clients = db.scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toLongLong();
        progress.setText(QStringLiteral("Обработано 0 записей."));
        progress.setBarVisible(true);
        // Starts at -1 so the first row always updates the progress text.
        int lastPercent = -1;
        while (q.next()) {
            ++result.clients;
            // A null payment key means the LEFT JOIN found no payment for the previous month. The
            // error line is numbered by the running client count.
            if (q.isNull(4)) {
                result.lines << QStringLiteral("%1. Клиент %2 %3 %4 Отсутствует оплата за предыдущий месяц")
                                    .arg(result.clients)
                                    .arg(q.toString(1), q.toString(2), q.toString(3));
            } else {
                const QDate paid = q.toDate(5);
                // A payment dated on the due day itself counts as late. A payment with an invalid
                // date gets no penalty and no error line.
                if (paid.isValid() && paid >= due)
                    late.push_back({q.toInt(0), Lateness::penalty(Lateness::daysLate(due, paid), ratePercent, q.toMoney(6))});
            }
            // Uses clients - 1 so the first row shows 0%. For example, with 200 clients the 101st
            // row gives 100 × 100 / 200 = 50. The guard keeps an empty table from dividing by
            // zero.
            const int percent = clients > 0 ? int(qint64(result.clients - 1) * 100 / clients) : 0;
            if (percent != lastPercent) {
                lastPercent = percent;
                progress.setPosition(percent);
                progress.setText(QStringLiteral("Обработано %1 % записей.").arg(percent));
            }
        }
    }
    {
        Statement current(db, QStringLiteral("SELECT Peni FROM Nach WHERE kluch = ?"));
        Statement update(db, QStringLiteral("UPDATE Nach SET Peni = ? WHERE kluch = ?"));
        Statement insert(db, QStringLiteral("INSERT INTO Nach (Numer, god, mes, Os, Dop, Peni) VALUES (?, ?, ?, 0, 0, ?)"));
        for (const Late& l : late) {
            const auto it = charged.find(l.client);
            if (it != charged.end()) {
                // Binds the key of the client's first charge of the month found above.
                current.rebind({it->second});
                // A second run for the month writes nothing where the penalty is already right.
                const bool same = current.next() && !current.isNull(0) && current.toMoney(0) == l.penalty;
                current.rebind({});
                if (!same) {
                    update.rebind({l.penalty.toDb(), it->second});
                    update.run();
                }
            } else if (!l.penalty.isZero()) {
                // A penalty of 0 (a late payment of no base fee) is no charge: a charge holding
                // nothing would only be deleted by the next charging run.
                insert.rebind({l.client, period.year, month, l.penalty.toDb()});
                insert.run();
                ++result.added;
            } else {
                // A zero penalty for a client without a charge is neither counted nor added to the
                // total.
                continue;
            }
            // Also reached when the stored penalty was already equal, so a second run counts those
            // charges again as penalised.
            ++result.penalised;
            result.total += l.penalty;
        }
    }
    progress.setBarVisible(false);
    write.commit();
    return result;
}

Result run(DatabaseSession& session, const Period& period, Progress& progress, bool disconnectedMark)
{
    OperationScope op(QStringLiteral("NachislitPeniVsem"), periodWords(period));
    check(session, disconnectedMark);
    // The year range is checked here more narrowly than chargeMonth's own validity check.
    if (!period.isValid() || period.year < 1900 || period.year > 2999)
        throw Refusal(QStringLiteral("Значения года или месяца определены неверно."));
    const int day = Lateness::dueDay(session);
    const QString rate = Lateness::rate(session);
    // Called only for its Refusal, so an impossible due day stops the run before the undo snapshot
    // is taken.
    dueDate(period, day);
    Database& db = session.db();
    // The snapshot is taken before the write scope opens. After it, the cancel button is hidden,
    // so the run cannot be cancelled once started.
    Undo::snapshot(session, QStringLiteral("Начисление пени за ") + periodWords(period), progress);
    progress.setCancelVisible(false);

    BulkCache cache(db);
    WriteScope write(db, QStringLiteral("NachislitPeniVsem"));
    // Checked again under the write lock, because the earlier check ran before the lock was taken.
    const QString refusal = session.exclusiveRefusal();
    if (!refusal.isEmpty())
        throw Refusal(refusal);
    Journal::write(session, QStringLiteral("Началось начисление пени за ") + periodWords(period));
    Result r = chargeMonth(db, period, day, rate, progress);
    // The file is UTF-8: the header line, then one line per client without a previous-month
    // payment.
    QByteArray list = errorFileHeader(period).toUtf8() + "\n";
    for (const QString& line : r.lines)
        list += line.toUtf8() + "\n";
    QString problem;
    // A failed file write is only logged; the charges and balances are still committed.
    if (!AtomicFile::write(errorFilePath(session), list, &problem))
        qWarning("The error list could not be written: %s", qUtf8Printable(problem));
    Journal::write(session, QStringLiteral("Закончилось начисление пени за ") + periodWords(period));
    // Balances are recalculated inside the same transaction, so they commit or roll back together
    // with the penalties.
    Balances::all(session, Balances::Variant::True, progress);
    write.commit();
    // Set only after the commit succeeded.
    session.flags().dataChanged = true;
    return r;
}

Estimate estimate(Database& db, int client, const Period& period, int dueDay, const QString& ratePercent,
                  const QDate& today, const QString& currency)
{
    OperationScope op(QStringLiteral("PredpolagaemayaPenya"), QString::number(client) + u' ' + periodWords(period));
    Estimate e;
    // An invalid period is reported as a date error too. dateError tells the dialog to keep its
    // current text and suggestion.
    const std::optional<QDate> due = period.isValid() ? Lateness::dueDateIn(period, dueDay) : std::nullopt;
    if (!due) {
        e.dateError = true;
        e.text = dateErrorMessage();
        return e;
    }
    const Period q = Ledger::previous(period);
    const QString qText = Months::name(q.month) + u' ' + QString::number(q.year) + QStringLiteral("г. ");
    // Charges of the previous month; only the first returned is used.
    const std::vector<ChargeRow> charges = Ledger::charges(db, client, q);
    if (charges.empty()) {
        e.text = QStringLiteral("Начисление за ") + qText + QStringLiteral(" отсутствует.")
                 + QStringLiteral(" Предположительную пеню нельзя подсчитать из-за отсутствия начисления за этот месяц!");
        return e;
    }
    const ChargeRow& c = charges.front();
    const QString chargedLine = QStringLiteral("Начислено за этот месяц аб.") + AmountText::curtost(c.base) + currency
                                + QStringLiteral(" доп.") + AmountText::curtost(c.extra) + u' ' + currency
                                + QStringLiteral(" пеня ") + AmountText::curtost(c.penalty) + u' ' + currency
                                + QStringLiteral(". ");
    const std::vector<PaymentRow> payments = Ledger::payments(db, client, q);
    if (!payments.empty()) {
        const PaymentRow& p = payments.front();
        // A payment dated before the due date means no lateness. The suggestion stays at its
        // default Money value.
        if (p.date.isValid() && p.date < *due) {
            e.text = QStringLiteral("Предположительно просрочки платежа за ") + qText + QStringLiteral("нет");
            return e;
        }
        // A payment without a valid date counts as 0 days late, but still gets a penalty computed.
        const int n = p.date.isValid() ? Lateness::daysLate(*due, p.date) : 0;
        const Money x = Lateness::penalty(n, ratePercent, c.base);
        // The suggestion is rounded to kopecks, while the text shows the unrounded amount through
        // curtost.
        e.suggestion = x.roundedToKopecks();
        e.text = QStringLiteral("Оплата за ") + Months::name(q.month) + u' ' + QString::number(q.year)
                 + QStringLiteral("г. поступила ") + p.date.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(". ")
                 + QStringLiteral("Предположительная просрочка платежа ") + QString::number(n + 1) + QStringLiteral(" дней.")
                 + u'\n' + chargedLine + u'\n' + QStringLiteral(" Предположительная пеня ") + AmountText::curtost(x) + u' '
                 + currency;
        return e;
    }
    // With no payment at all, lateness runs up to the session clock's today.
    const int n = Lateness::daysLate(*due, today);
    const Money x = Lateness::penalty(n, ratePercent, c.base);
    e.suggestion = x.roundedToKopecks();
    e.text = QStringLiteral("Платеж за ") + qText + QStringLiteral(" отсутствует.") + u'\n' + chargedLine + u'\n'
             + QStringLiteral("Предположительная просрочка платежа ") + QString::number(n + 1) + QStringLiteral(" дней")
             + u'\n' + QStringLiteral(" Предположительная пеня ") + AmountText::curtost(x) + u' ' + currency;
    return e;
}

Estimate estimate(DatabaseSession& session, int client, const Period& period)
{
    const SettingsFile ini(session.programFolder() + QStringLiteral("Tarvena.ini"));
    const QString valuta = ini.get(Keys::Currency);
    // The stored value "111" is shown as the rouble abbreviation; any other value is used as the
    // currency text as it stands.
    const QString currency = valuta == QLatin1String("111") ? QStringLiteral("руб.") : valuta;
    return estimate(session.db(), client, period, Lateness::dueDay(session), Lateness::rate(session),
                    session.clock().today(), currency);
}

} // namespace Penalties
