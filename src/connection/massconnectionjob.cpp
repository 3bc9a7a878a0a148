/*
 * Runs a bulk disconnection or reconnection on a worker thread. The constructor runs on the user's
 * thread and keeps a seed for a companion connection and a copy of the request. run() opens that
 * companion and drives MassConnection::run through a JobProgress, which emits progressed and reads
 * the shared atomic cancel flag. It then copies the session flags and emits completed, or emits
 * failed with the error's message. The destructor raises the same flag and waits, so the thread
 * ends before the members it reads are destroyed.
 */
#include "connection/massconnectionjob.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "common/progress.h"

namespace {

// Forwards the run's progress to the thread that owns the job and reads its cancel flag.
class JobProgress : public Progress {
public:
    JobProgress(MassConnectionJob* job, const std::atomic<bool>& cancel) : m_job(job), m_cancel(cancel) {}
    // Only a new text emits, carrying the last stored percent. A position set alone shows with the
    // next text.
    void setText(const QString& text) override
    {
        m_text = text;
        emit m_job->progressed(m_text, m_percent);
    }
    void setPosition(int percent) override { m_percent = percent; }
    void setBarVisible(bool) override {}
    void setCancelVisible(bool) override {}
    bool cancelRequested() const override { return m_cancel; }

private:
    MassConnectionJob* m_job;
    const std::atomic<bool>& m_cancel;
    QString m_text;
    int m_percent = 0;
};

} // namespace

MassConnectionJob::MassConnectionJob(const DatabaseSession& session, const MassConnection::Request& request,
                                     QObject* parent)
    : QThread(parent)
    , m_seed(session.companionSeed())
    , m_request(request)
{
    // Registered so that a Report can travel through the queued completed signal to the starting
    // thread.
    qRegisterMetaType<MassConnection::Report>();
}

MassConnectionJob::~MassConnectionJob()
{
    // Stops the run before its next client, then blocks until run() returns.
    m_cancel = true;
    wait();
}

void MassConnectionJob::run()
{
    OperationScope op(QStringLiteral("MassConnectionJob"));
    try {
        // A connection of this thread only: no statement of the user-interface thread is touched.
        std::unique_ptr<DatabaseSession> session = DatabaseSession::openCompanion(m_seed);
        JobProgress progress(this, m_cancel);
        const MassConnection::Report report = MassConnection::run(*session, m_request, progress);
        // Copied before the companion is closed and before completed is emitted, so companionFlags
        // is already filled when the slot runs.
        m_flags = session->flags();
        session.reset();
        emit completed(report);
    } catch (const TarvenaError& e) {
        emit failed(e.message());
    } catch (const std::exception& e) {
        emit failed(QString::fromLocal8Bit(e.what()));
    }
}
