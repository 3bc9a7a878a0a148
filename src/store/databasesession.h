#pragma once

#include "common/clock.h"
#include "common/userrights.h"
#include "store/exclusiveaccess.h"
#include "store/paramstore.h"
#include "store/settings.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <memory>

class Database;
class LockRegistry;

struct SessionOptions {
    QString programFolder;  // with a trailing "/"
    QString user;           // empty until someone logs in
    QString program = QStringLiteral("tarvena"); // name in the lock file
    bool viewOnly = false;  // open the file read-only
    const Clock* clock = &Clock::system();
};

// Switches that hold for one opening of a database, whatever the settings file says: every
// opening turns the journal file on and undo snapshots off.
struct SessionFlags {
    bool journalToFile = true;   // also write journal lines to Reestr.log
    int journalFileLimitKb = 300;
    bool undoEnabled = false;    // take undo snapshots
    bool redoAvailable = false;  // an undo was done in this run
    bool dataChanged = false;    // something was stored since the opening
    // Marks this opening apart from every other, this computer's earlier runs included (the
    // login number repeats): the undo snapshot records it.
    QString runId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Keys (wint.dat) of the journal lines this opening stored since its last undo snapshot.
    QSet<QString> ownJournalLines;
    // While set, the lines meant for the journal file wait in deferredFileLines until
    // Journal::flushFile appends them at once: a bulk run writes thousands.
    bool deferJournalFile = false;
    QStringList deferredFileLines;
};

// One open database as this running copy sees it: the connection, this copy's entry in the
// lock file, its login number and login work table, the logged-in user and the rights in force.
class DatabaseSession {
public:
    static QString fileName() { return QStringLiteral("VevoR.mdb"); }

    // Opens the database file, checks that it is ours and that its main tables can be read,
    // registers this copy among the connected ones, gives it its login number and login work
    // table and, unless read-only, brings the connected flag of every client up to date for today.
    // Nothing is written to a file that fails a check. A copy that cannot register works
    // read-only (see readOnlyNotice). Throws Refusal with a message for the user.
    static std::unique_ptr<DatabaseSession> open(const QString& path, const SessionOptions& options);

    // What a worker thread of this copy needs to open its own connection: taken on the
    // session's thread, handed to the worker.
    struct CompanionSeed {
        QString path;
        SessionOptions options;
        int loginNumber = 0;
        bool backupCopy = false;
        bool readOnly = false;
        UserRights rights;
        SessionFlags flags;
    };
    CompanionSeed companionSeed() const;
    // Another connection of this running copy, opened on (and used only by) the calling thread:
    // the same file, user, rights, clock and switches. It is not a connected copy of its own (the
    // lock file does not list it) and has no login work table. Throws Refusal.
    static std::unique_ptr<DatabaseSession> openCompanion(const CompanionSeed& seed);
    // Takes over what a companion recorded (its journal lines, the data-changed mark).
    void adoptCompanionFlags(const SessionFlags& companion);
    // Creates a new database file with the current layout. Throws Refusal when the file exists.
    static void createDatabase(const QString& path);
    ~DatabaseSession();
    DatabaseSession(const DatabaseSession&) = delete;
    DatabaseSession& operator=(const DatabaseSession&) = delete;

    Database& db() { return *m_db; }
    QString path() const;
    QString folder() const;           // with a trailing "/"
    int loginNumber() const { return m_loginNumber; }
    bool isReadOnly() const;
    // Why the file is open read-only although the caller did not ask for it (no right to write,
    // a lock file this copy cannot take a slot in); empty otherwise.
    QString readOnlyNotice() const;
    bool isBackupCopy() const { return m_backupCopy; }
    // Whether a folder is the backup folder "Rezerv" of a database folder.
    static bool isBackupFolder(const QString& folder);
    QString user() const { return m_options.user; }
    // The logged-in user and the rights in force. With an empty user every right is granted.
    const UserRights& rights() const { return m_rights; }
    void setLogin(const QString& user, const UserRights& rights);
    QString programFolder() const { return m_options.programFolder; }
    SessionFlags& flags() { return m_flags; }
    const SessionFlags& flags() const { return m_flags; }
    const Clock& clock() const { return *m_options.clock; }

    ParamStore params() { return ParamStore(m_db.get()); }
    // The database folder's Tarvena.ini.
    SettingsFile databaseIni() const;
    int version();
    int clientCount();

    // Empty when this copy may work alone on the database, else the refusal message.
    QString exclusiveRefusal(ExclusiveAccess::Wording wording = ExclusiveAccess::Wording::Operation) const;

    // The connected flag of every client as of the day: connected unless a disconnection
    // period is in force that day or the contract ended before it. Joins a transaction the
    // caller holds (as a savepoint).
    static void synchroniseConnectedFlag(Database& db, const QDate& day);
    // That rule as an SQL condition on a client row aliased "v", true when the client is
    // disconnected; it takes the day three times as bound values.
    static QString disconnectedCondition();

    // Reads each main table through (clients, payments, charges, users, tariffs, periods) without
    // changing anything. Throws Refusal naming the table that cannot be read.
    static void readMainTables(Database& db);

private:
    friend struct StartupOpening;
    DatabaseSession() = default;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<LockRegistry> m_registration;
    SessionOptions m_options;
    int m_loginNumber = 0;
    bool m_backupCopy = false;
    bool m_companion = false;
    UserRights m_rights = UserRights::all();
    SessionFlags m_flags;
};

// Opening the database when the program starts: the home database, or the one opened last when
// the settings say so; when that fails, the backup copy Rezerv/VevoR.mdb for viewing only.
struct StartupOpening {
    std::unique_ptr<DatabaseSession> session;
    QString message;        // for the user; empty when all went well
    bool backupCopy = false;

    // createHome: create the home database on a first start, when neither it nor its backup copy
    // exists. A missing database whose backup copy is there is never replaced by an empty one.
    static StartupOpening run(const SettingsFile& programIni, const SessionOptions& options, bool createHome);
    // The database folder chosen by the settings. A remembered backup folder stands for the
    // database folder it belongs to.
    static QString chosenFolder(const SettingsFile& programIni, const QString& programFolder);
    static QString failureMessage();
    // Remembers the session's folder as the one to open next time (Put/Nastr), unless it is a
    // backup copy: the next start must not edit the backup. False when the file cannot be written.
    static bool remember(SettingsFile& programIni, const DatabaseSession& session);
};
