#include "connection/maintenancejob.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "connection/connectedflag.h"
#include "store/database.h"
#include "store/inifile.h"
#include "store/paramstore.h"
#include "store/schema.h"

#include <cstdlib>

namespace {

const QString MarkName = QStringLiteral("otkl");
const QString TechnicalDaysName = QStringLiteral("tehno");
const QString MarkFormat = QStringLiteral("dd.MM.yyyy");

// Claims the day: true when this run owns it. Inside one write transaction, so of two
// workstations that read the old mark at once only the first writes; the second then reads
// the new one.
bool claimDay(Database& db, const QDate& today, MaintenanceJob::Mode mode, QString* previous)
{
    Transaction tx(db, QStringLiteral("TOtkluchThread.claim"));
    ParamStore params(&db);
    *previous = params.readString(MarkName);
    if (mode == MaintenanceJob::Mode::OncePerDay && MaintenanceJob::markDay(*previous) == today)
        return false;
    params.writeString(MarkName, MaintenanceJob::markText(today));
    tx.commit();
    return true;
}

// After a failed run: the day is free again, unless another run has claimed it since.
void giveBackDay(Database& db, const QDate& today, const QString& previous)
{
    try {
        Transaction tx(db, QStringLiteral("TOtkluchThread.giveBack"));
        ParamStore params(&db);
        if (params.readString(MarkName) == MaintenanceJob::markText(today))
            params.writeString(MarkName, previous);
        tx.commit();
    } catch (const TarvenaError&) {
        // The run has failed already; that failure is what gets reported.
    }
}

void trimJournals(Database& db, const QDate& today, MaintenanceJob::Report& report)
{
    Transaction tx(db, QStringLiteral("TOtkluchThread.trim"));
    report.journalLines = db.scalar(QStringLiteral("SELECT count(*) FROM wint")).toInt();
    if (report.journalLines > MaintenanceJob::JournalLimit) {
        const QString cutoff = today.addDays(-MaintenanceJob::KeepDays).toString(Schema::DateFormat);
        db.exec(QStringLiteral("DELETE FROM wint WHERE dat < ?"), {cutoff});
        report.journalDeleted = db.changes();
        // Days to keep, whichever sign the setting was given with; 0 means the default.
        const int setting = ParamStore(&db).readInt(TechnicalDaysName);
        const int keep = setting == 0 ? MaintenanceJob::KeepDays : std::abs(setting);
        db.exec(QStringLiteral("DELETE FROM tehno WHERE DatU < ?"), {today.addDays(-keep).toString(Schema::DateFormat)});
        report.technicalDeleted = db.changes();
    }
    tx.commit();
}

} // namespace

MaintenanceJob::MaintenanceJob(const QString& databasePath, const QDate& today, QObject* parent)
    : QThread(parent)
    , m_path(databasePath)
    , m_today(today)
{
}

MaintenanceJob::~MaintenanceJob() { wait(); }

MaintenanceJob* MaintenanceJob::start(const QString& databasePath, const QDate& today, QObject* parent)
{
    OperationScope op(QStringLiteral("TOtkluchThread.start"), databasePath);
    auto* job = new MaintenanceJob(databasePath, today, parent);
    connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->QThread::start(QThread::LowestPriority);
    return job;
}

QString MaintenanceJob::markText(const QDate& day) { return day.toString(MarkFormat); }

QDate MaintenanceJob::markDay(const QString& text)
{
    const QString t = text.trimmed();
    QDate day = QDate::fromString(t, MarkFormat);
    if (!day.isValid())
        day = QDate::fromString(t, Qt::ISODate);
    return day;
}

MaintenanceJob::Report MaintenanceJob::runNow(Database& db, const QDate& today, Mode mode)
{
    OperationScope op(QStringLiteral("TOtkluchThread.Execute;"), today.toString(Schema::DateFormat));
    Report report;
    report.day = today;
    if (!claimDay(db, today, mode, &report.previousMark))
        return report;
    try {
        ConnectedFlag::updateAll(db, today);
        trimJournals(db, today, report);
        QSqlQuery q = db.query(QStringLiteral("SELECT count(*), COALESCE(sum(pod <> 0), 0) FROM VevoR"));
        if (q.next()) {
            report.connected = q.value(1).toInt();
            report.disconnected = q.value(0).toInt() - report.connected;
        }
    } catch (...) {
        giveBackDay(db, today, report.previousMark);
        throw;
    }
    // The counter of savings-bank files starts again every day. It lives beside the database.
    IniFile(db.folder() + QStringLiteral("Tarvena.ini")).writeInt(QStringLiteral("sberbank"), QStringLiteral("fail"), 1);
    report.ran = true;
    return report;
}

void MaintenanceJob::run()
{
    OperationScope op(QStringLiteral("TOtkluchThread.Execute;"));
    // The outcome is announced from the thread the job object belongs to, once its event loop
    // runs again: a caller that connects right after start() cannot miss it, however fast the
    // job was.
    try {
        // A connection of this thread only: no statement of the user-interface thread is touched.
        const std::unique_ptr<Database> db = Database::open(m_path);
        const Report report = runNow(*db, m_today);
        QMetaObject::invokeMethod(this, [this, report] { emit completed(report); }, Qt::QueuedConnection);
    } catch (const TarvenaError& e) {
        const QString message = e.message();
        QMetaObject::invokeMethod(this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
    } catch (const std::exception& e) {
        const QString message = QString::fromLocal8Bit(e.what());
        QMetaObject::invokeMethod(this, [this, message] { emit failed(message); }, Qt::QueuedConnection);
    }
}
