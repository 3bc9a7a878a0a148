#pragma once

#include <QList>
#include <QString>
#include <memory>

// Which copies of the program are connected to a database. The lock file VevoR.ldb beside the
// database holds one 64-byte slot per connected copy: computer name, user, program, process id.
// A copy holds an open-file-description lock on its slot for as long as it is connected, so a
// copy that ended or crashed frees its slot at once and is no longer counted.
struct ConnectedCopy {
    int slot = -1;
    QString computer;
    QString user;
    QString program;
    qint64 pid = 0;
};

class LockRegistry {
public:
    static constexpr int SlotSize = 64;
    static QString lockFileName() { return QStringLiteral("VevoR.ldb"); }

    // Takes a free slot in the lock file of the database folder and writes this copy's entry.
    // Returns nullptr when the lock file cannot be created, locked or written (a read-only
    // folder, a lock file of another user or a folder in its place, a full disk); `failure`
    // then gets the reason for the user. Such a copy is invisible to the others and must not
    // write.
    static std::unique_ptr<LockRegistry> join(const QString& databaseFolder, const QString& user,
                                              const QString& program, QString* failure = nullptr);
    ~LockRegistry(); // clears and releases the slot
    LockRegistry(const LockRegistry&) = delete;
    LockRegistry& operator=(const LockRegistry&) = delete;

    int slot() const { return m_slot; }
    // Rewrites this copy's entry with another user name (after a log-in).
    void setUser(const QString& user);

    // Copies whose slot is held right now, this one included, in slot order.
    static QList<ConnectedCopy> connected(const QString& databaseFolder);
    static int count(const QString& databaseFolder) { return int(connected(databaseFolder).size()); }
    // The computer names, each followed by "," and a line break.
    static QString listText(const QString& databaseFolder);

    static QString computerName();

private:
    LockRegistry() = default;
    QString m_path;
    int m_fd = -1;
    int m_slot = -1;
    QString m_program;
};
