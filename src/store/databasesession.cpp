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

std::unique_ptr<DatabaseSession> DatabaseSession::open(const QString& path, const SessionOptions& options)
{
    OperationScope op(QStringLiteral("Otkritbazu"), path);
    Database::Options dbOptions;
    dbOptions.readOnly = options.viewOnly;
    std::unique_ptr<DatabaseSession> s(new DatabaseSession);
    s->m_options = options;
    s->m_db = Database::open(path, dbOptions);
    s->m_flags.journalFileLimitKb = SettingsFile(options.programFolder + QStringLiteral("Tarvena.ini")).get(Keys::JournalFileLimitKb);
    if (!Schema::looksLikeOurs(*s->m_db))
        throw Refusal(QStringLiteral("Не удалось открыть базу, если это база сделана старой версией программы, "
                                     "попробуйет конвертировать ее применив команду меню \"Восстановление\"-"
                                     "\"Конвертировать базу под новую версию!"));
    s->m_registration = LockRegistry::join(s->folder(), registeredUser(options.user), options.program);

    // The login number: the number of other copies connected now is the candidate.
    const int others = std::max(0, LockRegistry::count(s->folder()) - (s->m_registration ? 1 : 0));
    ParamStore params(s->m_db.get());
    try {
        s->m_loginNumber = LoginNumber::choose(others, params.readInt(QStringLiteral("logincount")));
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

DatabaseSession::~DatabaseSession()
{
    if (m_db && m_loginNumber > 0) {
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

QString DatabaseSession::disconnectedCondition()
{
    return QStringLiteral("(EXISTS (SELECT 1 FROM Otkluch o WHERE o.NumerO = v.Numba AND o.Date_otk <= ? AND o.Date_pod > ?)"
                          " OR (v.datakondog IS NOT NULL AND v.datakondog < ?))");
}

QString StartupOpening::chosenFolder(const SettingsFile& programIni, const QString& programFolder)
{
    if (programIni.get(Keys::OpenHomeAtStart))
        return programFolder;
    QString folder = programIni.get(Keys::LastDatabaseFolder);
    if (folder.isEmpty())
        return programFolder;
    folder = QDir::fromNativeSeparators(folder);
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString StartupOpening::failureMessage()
{
    return QStringLiteral("К сожалению, открыть базу не удалось, попробуйте после запуска программы открыть другую базу "
                          "через меню \"Открыть\". Если база - сетевая, проверьте работу сети.");
}

StartupOpening StartupOpening::run(const SettingsFile& programIni, const SessionOptions& options, bool createHome)
{
    OperationScope op(QStringLiteral("StartupOpening"));
    StartupOpening result;
    const QString folder = chosenFolder(programIni, options.programFolder);
    const QString path = folder + DatabaseSession::fileName();
    QString failure;
    try {
        if (createHome && folder == options.programFolder && !QFileInfo::exists(path))
            DatabaseSession::createDatabase(path);
        result.session = DatabaseSession::open(path, options);
        if (result.session->isReadOnly() && !options.viewOnly)
            result.message = QStringLiteral("База ") + QDir::toNativeSeparators(path)
                             + QStringLiteral(" открыта только для просмотра: нет права записи в файл базы или в её папку.");
        return result;
    } catch (const TarvenaError& e) {
        failure = e.message();
    }
    // The backup copy, for viewing only, when the database itself cannot be read.
    const QString backup = folder + QStringLiteral("Rezerv/") + DatabaseSession::fileName();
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
