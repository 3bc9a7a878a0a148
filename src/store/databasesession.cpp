/*
 * Builds the working session on one database file. open() checks that the schema looks like this
 * program's, reads every main table in full and joins the folder's lock registry. If it cannot
 * join, it falls back to a read-only connection, then leaves WAL, chooses a login number, creates
 * the login table and brings the connected flag up to date. A companion session is a second
 * connection seeded from the first. It does no registration, schema work or login-table work, and
 * its flags are merged back into the first session through adoptCompanionFlags. StartupOpening
 * decides at launch which folder to open, may create the home database on a first start, and falls
 * back to the backup copy for viewing when the database cannot be opened.
 */
#include "store/databasesession.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/database.h"
#include "store/lockregistry.h"
#include "store/schema.h"
#include "store/writescope.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Until someone logs in, the lock file names the system's user, as the engine's "Admin" did.
QString registeredUser(const QString& user) { return user.isEmpty() ? qEnvironmentVariable("USER") : user; }
} // namespace

// The order matters. Database::open writes nothing, looksLikeOurs and readMainTables only read,
// and only after those checks does useSharedJournal change the file's header. Every Refusal thrown
// before that point leaves the file untouched.
std::unique_ptr<DatabaseSession> DatabaseSession::open(const QString& path, const SessionOptions& options)
{
    OperationScope op(QStringLiteral("Otkritbazu"), path);
    Database::Options dbOptions;
    dbOptions.readOnly = options.viewOnly;
    std::unique_ptr<DatabaseSession> s(new DatabaseSession);
    s->m_options = options;
    s->m_db = Database::open(path, dbOptions);
    // The journal size limit comes from the Tarvena.ini in the program folder, not from the one
    // beside the database.
    s->m_flags.journalFileLimitKb = SettingsFile(options.programFolder + QStringLiteral("Tarvena.ini")).get(Keys::JournalFileLimitKb);
    if (!Schema::looksLikeOurs(*s->m_db))
        throw Refusal(QStringLiteral("Не удалось открыть базу, если это база сделана старой версией программы, "
                                     "попробуйет конвертировать ее применив команду меню \"Восстановление\"-"
                                     "\"Конвертировать базу под новую версию!"));
    readMainTables(*s->m_db);

    // A copy the others cannot see must not write: their exclusive-access checks would miss it.
    QString unseen;
    // join gives a null registration on failure and puts the reason into `unseen`. A read-only
    // session keeps its read-only connection either way.
    s->m_registration = LockRegistry::join(s->folder(), registeredUser(options.user), options.program, &unseen);
    if (!s->m_registration && !s->isReadOnly()) {
        // The writable connection is closed before the read-only one opens on the same file. The
        // reason text starts with `unseen` in lower case so that it reads as part of one sentence.
        s->m_db.reset();
        dbOptions.readOnly = true;
        s->m_db = Database::open(path, dbOptions);
        s->m_db->setReadOnlyReason(QStringLiteral("База ") + QDir::toNativeSeparators(path)
                                   + QStringLiteral(" открыта только для просмотра: ") + unseen.left(1).toLower() + unseen.mid(1)
                                   + QStringLiteral(", и другие рабочие места не увидят эту копию программы."));
    }
    // On the read-only fallback this returns at once, so WAL is left alone.
    s->m_db->useSharedJournal();

    // The login number: the number of other copies connected now is the candidate.
    const int others = std::max(0, LockRegistry::count(s->folder()) - (s->m_registration ? 1 : 0));
    ParamStore params(s->m_db.get());
    try {
        s->m_loginNumber = LoginNumber::choose(others, params.readInt(QStringLiteral("logincount")));
        // A read-only session still gets a login number and a login table, but it never stores
        // logincount back.
        if (!s->isReadOnly())
            params.writeInt(QStringLiteral("logincount"), s->m_loginNumber);
        Schema::createLoginTable(*s->m_db, s->m_loginNumber);
        if (!s->isReadOnly())
            synchroniseConnectedFlag(*s->m_db, options.clock->today());
    } catch (const DbError& e) {
        throw Refusal(QStringLiteral("Не удалось открыть базу ") + QDir::toNativeSeparators(path)
                      + QStringLiteral(": ") + e.driverText());
    }
    return s;
}

// Carries everything a second connection needs to act as the same user with the same rights,
// number and backup status.
DatabaseSession::CompanionSeed DatabaseSession::companionSeed() const
{
    return {path(), m_options, m_loginNumber, m_backupCopy, isReadOnly(), m_rights, m_flags};
}

// The companion is read-only whenever the first session was, including after the fallback.
// m_companion keeps its destructor from dropping the login table the first session still uses.
std::unique_ptr<DatabaseSession> DatabaseSession::openCompanion(const CompanionSeed& seed)
{
    OperationScope op(QStringLiteral("Otkritbazu.companion"), seed.path);
    Database::Options dbOptions;
    dbOptions.readOnly = seed.options.viewOnly || seed.readOnly;
    std::unique_ptr<DatabaseSession> s(new DatabaseSession);
    s->m_options = seed.options;
    s->m_db = Database::open(seed.path, dbOptions);
    s->m_loginNumber = seed.loginNumber;
    s->m_backupCopy = seed.backupCopy;
    s->m_rights = seed.rights;
    s->m_flags = seed.flags;
    s->m_companion = true;
    return s;
}

// Journal lines written through the companion are added to this session's set, and a change made
// there marks this session as changed too.
void DatabaseSession::adoptCompanionFlags(const SessionFlags& companion)
{
    m_flags.ownJournalLines.unite(companion.ownJournalLines);
    m_flags.dataChanged = m_flags.dataChanged || companion.dataChanged;
}

// Tables that do not exist are skipped. A "locked" error is reported as a busy database rather
// than damage, so a file held by another workstation is not called broken.
void DatabaseSession::readMainTables(Database& db)
{
    OperationScope op(QStringLiteral("readMainTables"), db.path());
    // Counting walks every page of a table (NOT INDEXED keeps it off the smaller indexes), so a
    // damaged page of a main table shows here, before anything is written, and not later as
    // empty grids over a file that is still being written to.
    for (const char* table : {"VevoR", "Oplata", "Nach", "Polnom", "tarif", "Otkluch"}) {
        const QString name = QString::fromLatin1(table);
        try {
            if (db.tableExists(name))
                db.scalar(QStringLiteral("SELECT count(*) FROM \"%1\" NOT INDEXED").arg(name));
        } catch (const DbError& e) {
            const QString native = QDir::toNativeSeparators(db.path());
            if (e.driverText().contains(QLatin1String("locked")))
                throw Refusal(QStringLiteral("База ") + native
                              + QStringLiteral(" занята другим пользователем, повторите операцию позже."));
            throw Refusal(QStringLiteral("Файл базы ") + native + QStringLiteral(" повреждён: не читается таблица ") + name
                          + QStringLiteral(". Работать с ним нельзя; восстановите базу из резервной копии."));
        }
    }
}

// Refuses an existing file so nothing is overwritten. Any failure, including one from the schema
// step, removes the file. `db` has already gone out of scope by the catch, so the connection is
// closed before the removal.
void DatabaseSession::createDatabase(const QString& path)
{
    OperationScope op(QStringLiteral("createDatabase"), path);
    if (QFileInfo::exists(path))
        throw Refusal(QStringLiteral("Файл базы уже существует: ") + QDir::toNativeSeparators(path));
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw Refusal(QStringLiteral("Не удалось создать папку базы ") + QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
    try {
        Database::Options o;
        o.create = true;
        auto db = Database::open(path, o);
        if (db->isReadOnly())
            throw Refusal(QStringLiteral("Нет права записи в папку ") + QDir::toNativeSeparators(db->folder()));
        Schema::create(*db);
    } catch (const TarvenaError& e) {
        // Never leave a half-made file behind for the next start to trip over.
        QFile::remove(path);
        throw Refusal(QStringLiteral("Не удалось создать базу ") + QDir::toNativeSeparators(path)
                      + QStringLiteral(": ") + e.message());
    }
}

// Only the main session with a login number drops its login table. The connection is closed before
// the lock registration is released, so the entry stays visible for as long as the file is open.
DatabaseSession::~DatabaseSession()
{
    if (m_db && m_loginNumber > 0 && !m_companion) {
        try {
            Schema::dropLoginTable(*m_db, m_loginNumber);
        } catch (const DbError&) {
            // The table is a TEMP table and goes with the connection anyway.
        }
    }
    m_db.reset();
    m_registration.reset();
}

QString DatabaseSession::path() const { return m_db->path(); }
QString DatabaseSession::folder() const { return m_db->folder(); }
bool DatabaseSession::isReadOnly() const { return m_db->isReadOnly(); }

// Empty when view-only was asked for, because the user already knows; otherwise the reason the
// connection ended up read-only.
QString DatabaseSession::readOnlyNotice() const { return m_options.viewOnly ? QString() : m_db->readOnlyReason(); }

// Trailing separators are stripped before the last name is taken, so "D:\base\Rezerv\" becomes
// "D:/base/Rezerv" and matches; "rezerv" matches too.
bool DatabaseSession::isBackupFolder(const QString& folder)
{
    QString f = QDir::fromNativeSeparators(folder);
    while (f.endsWith(u'/'))
        f.chop(1);
    return QFileInfo(f).fileName().compare(QLatin1String("Rezerv"), Qt::CaseInsensitive) == 0;
}

// An empty user gets every right, whatever `rights` holds. The registration then shows the system
// user instead of an empty name.
void DatabaseSession::setLogin(const QString& user, const UserRights& rights)
{
    m_options.user = user;
    m_rights = user.isEmpty() ? UserRights::all() : rights;
    if (m_registration)
        m_registration->setUser(registeredUser(user));
}

SettingsFile DatabaseSession::databaseIni() const { return SettingsFile(folder() + QStringLiteral("Tarvena.ini")); }

int DatabaseSession::version() { return ParamStore(m_db.get()).readInt(QStringLiteral("ver")); }

int DatabaseSession::clientCount() { return m_db->scalar(QStringLiteral("SELECT count(*) FROM VevoR")).toInt(); }

QString DatabaseSession::exclusiveRefusal(ExclusiveAccess::Wording wording) const
{
    return ExclusiveAccess::refusal(folder(), wording);
}

// The three bound values fill, in order, the three "?" of disconnectedCondition(). "IS NOT" also
// treats a NULL pod as different, so such a row is set to its flag.
void DatabaseSession::synchroniseConnectedFlag(Database& db, const QDate& day)
{
    OperationScope op(QStringLiteral("synchroniseConnectedFlag"), day.toString(Schema::DateFormat));
    const QString d = day.toString(Schema::DateFormat);
    WriteScope write(db, QStringLiteral("synchroniseConnectedFlag"));
    // Written as one statement so that a row changes only when its flag really changes.
    db.exec(QStringLiteral("UPDATE VevoR SET pod = f.flag FROM (SELECT v.Numba AS num, CASE WHEN ") + disconnectedCondition()
                + QStringLiteral(" THEN 0 ELSE 1 END AS flag FROM VevoR v) AS f"
                                 " WHERE VevoR.Numba = f.num AND VevoR.pod IS NOT f.flag"),
            {d, d, d});
    write.commit();
}

// A client counts as disconnected on day D when an Otkluch row has Date_otk ≤ D < Date_pod, or
// when datakondog is set and earlier than D. For example, a row with Date_pod equal to D leaves
// the client connected on D.
QString DatabaseSession::disconnectedCondition()
{
    return QStringLiteral("(EXISTS (SELECT 1 FROM Otkluch o WHERE o.NumerO = v.Numba AND o.Date_otk <= ? AND o.Date_pod > ?)"
                          " OR (v.datakondog IS NOT NULL AND v.datakondog < ?))");
}

// The program folder is returned unchanged when OpenHomeAtStart is set or no folder is remembered.
// Otherwise trailing slashes are stripped, keeping a lone "/", a backup folder is replaced by its
// parent, and one slash is added back. For example, "C:/base/Rezerv/" becomes "C:/base/".
QString StartupOpening::chosenFolder(const SettingsFile& programIni, const QString& programFolder)
{
    if (programIni.get(Keys::OpenHomeAtStart))
        return programFolder;
    QString folder = programIni.get(Keys::LastDatabaseFolder);
    if (folder.isEmpty())
        return programFolder;
    folder = QDir::fromNativeSeparators(folder);
    while (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
    // An older version remembered the backup folder after a fallback; editing the backup copy
    // would then go on unnoticed.
    if (DatabaseSession::isBackupFolder(folder))
        folder = QFileInfo(folder).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

// A backup copy or backup folder is never remembered. Returning true reports that as success, so
// callers do not treat it as a failed save.
bool StartupOpening::remember(SettingsFile& programIni, const DatabaseSession& session)
{
    if (session.isBackupCopy() || DatabaseSession::isBackupFolder(session.folder()))
        return true;
    return programIni.set(Keys::LastDatabaseFolder, QDir::toNativeSeparators(session.folder()));
}

QString StartupOpening::failureMessage()
{
    return QStringLiteral("К сожалению, открыть базу не удалось, попробуйте после запуска программы открыть другую базу "
                          "через меню \"Открыть\". Если база - сетевая, проверьте работу сети.");
}

// The home database is created only when the chosen folder is exactly options.programFolder, which
// chosenFolder returns unchanged on its two default paths, and neither the database nor its backup
// exists. If the database cannot be opened, the backup opens view-only and is marked m_backupCopy
// so remember() skips it. If both fail, result.session stays null and the message holds both
// texts.
StartupOpening StartupOpening::run(const SettingsFile& programIni, const SessionOptions& options, bool createHome)
{
    OperationScope op(QStringLiteral("StartupOpening"));
    StartupOpening result;
    const QString folder = chosenFolder(programIni, options.programFolder);
    const QString path = folder + DatabaseSession::fileName();
    const QString backup = folder + QStringLiteral("Rezerv/") + DatabaseSession::fileName();
    QString failure;
    try {
        // Only a true first start makes a new database: with the backup copy present, the home
        // database is missing by accident, and an empty one would soon be copied over the backup.
        if (createHome && folder == options.programFolder && Database::inspect(path) == Database::FileKind::Missing
            && Database::inspect(backup) == Database::FileKind::Missing)
            DatabaseSession::createDatabase(path);
        result.session = DatabaseSession::open(path, options);
        result.message = result.session->readOnlyNotice();
        return result;
    } catch (const TarvenaError& e) {
        failure = e.message();
    }
    // The backup copy, for viewing only, when the database itself cannot be read.
    if (QFileInfo::exists(backup)) {
        try {
            SessionOptions viewOnly = options;
            viewOnly.viewOnly = true;
            result.session = DatabaseSession::open(backup, viewOnly);
            result.session->m_backupCopy = true;
            result.backupCopy = true;
            result.message = failure + QStringLiteral("\nОткрыта резервная копия базы (только просмотр): ")
                             + QDir::toNativeSeparators(backup);
            return result;
        } catch (const TarvenaError&) {
        }
    }
    result.message = failureMessage() + u'\n' + failure;
    return result;
}
