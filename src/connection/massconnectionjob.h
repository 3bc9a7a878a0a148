#pragma once

#include "connection/massconnection.h"
#include "store/databasesession.h"

#include <QThread>
#include <atomic>

// A bulk disconnection or reconnection on a thread of its own, with its own connection to the
// database (a companion of the user's session): the user-interface thread stays free to draw
// the progress and take "Отменить". The job reports through queued signals in the thread that
// started it; it does not delete itself.
class MassConnectionJob : public QThread {
    Q_OBJECT
public:
    // Call on the thread of `session`, after MassConnection::prepare.
    MassConnectionJob(const DatabaseSession& session, const MassConnection::Request& request, QObject* parent = nullptr);
    ~MassConnectionJob() override;

    // Asks the run to stop before its next client; the clients done stay.
    void requestCancel() { m_cancel = true; }

    // After `completed`: what the companion connection recorded, for the user's session to adopt.
    const SessionFlags& companionFlags() const { return m_flags; }

signals:
    void progressed(const QString& text, int percent);
    void completed(const MassConnection::Report& report);
    void failed(const QString& message);

protected:
    void run() override;

private:
    DatabaseSession::CompanionSeed m_seed;
    MassConnection::Request m_request;
    std::atomic<bool> m_cancel{false};
    SessionFlags m_flags;
};

Q_DECLARE_METATYPE(MassConnection::Report)
