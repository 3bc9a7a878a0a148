/*
 * Writes error records as text appended to a file in the program folder and, on Unix, from a
 * fatal-signal handler as well. gather collects machine, user and operation facts into a Context.
 * setDatabaseFolder and readDatabase add the database folder, the backup time and a block of
 * statements, counts and client lines. format turns the Context into lines, and write passes them
 * to append, which trims the file to about FileLimit bytes first. installFatalHandler copies the
 * fixed parts into static buffers and installs the handler, while noteTrail and noteDatabaseFolder
 * keep the changing parts current, so the handler only writes bytes prepared beforehand.
 */
#include "safety/errorrecord.h"

#include "common/errors.h"
#include "common/money.h"
#include "common/operationscope.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/lockregistry.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>

#ifdef Q_OS_UNIX
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The form of the record's time and of the backup copy time; putTime writes the same form by hand.
const QString DateTimeShown = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Turns every line break into a space so a message or client line takes one record line. The CRLF
// pair is replaced first, so "a\r\nb" gives "a b", not "a  b".
QString oneLine(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// The text up to the first CR or LF; a text without breaks comes back whole.
QString firstLine(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n' || text.at(i) == u'\r')
            return text.left(i);
    return text;
}

// On Linux, the value after the colon of the first "model name" line of /proc/cpuinfo. Elsewhere,
// or when the file can't be opened or has no such line, it is the CPU architecture name.
QString processorName() {
#ifdef Q_OS_LINUX
    QFile f(QStringLiteral("/proc/cpuinfo"));
    // /proc files report a size of 0 and are at their end before the first read: read them whole.
    if (f.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (const QByteArray& line : lines) {
            if (line.startsWith("model name")) {
                const qsizetype colon = line.indexOf(':');
                if (colon >= 0)
                    return QString::fromUtf8(line.mid(colon + 1)).trimmed();
            }
        }
    }
#endif
    return QSysInfo::currentCpuArchitecture();
}

// The folder of the system's own libraries: what the record calls the system folder.
QString systemFolder() {
#if defined(Q_OS_WIN)
    // Falls back to a fixed folder when SystemRoot is unset.
    const QString root = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    return root + QStringLiteral("\\System32");
#elif defined(Q_OS_MACOS)
    return QStringLiteral("/System/Library");
#else
    return QStringLiteral("/usr/lib");
#endif
}

QString osVersion() {
    // Product name and a comma, then kernel type and kernel version separated by a space.
    return QSysInfo::prettyProductName() + QStringLiteral(", ") + QSysInfo::kernelType() + u' ' +
           QSysInfo::kernelVersion();
}

// The first non-empty of USER, USERNAME and LOGNAME. On Unix, when all three are empty, it is the
// account name of the effective user, or an empty string when that lookup fails.
QString osUser() {
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("USERNAME");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
#ifdef Q_OS_UNIX
    if (user.isEmpty()) {
        // Services and some terminals start programs without the variables.
        passwd entry{};
        passwd* found = nullptr;
        char buffer[1024];
        // getpwuid_r returns 0 with found still null when there is no entry, and an error when the
        // entry doesn't fit the 1024-byte buffer; both leave the name empty.
        if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
            user = QString::fromLocal8Bit(found->pw_name);
    }
#endif
    return user;
}

// Processor, system folder and OS lines are always written. The locale name, currency symbol and
// short date form are written only when non-empty, so a gather cut short by an exception drops
// them.
QString machinePart(const ErrorRecord::Context& c) {
    QString s;
    s += QStringLiteral("Count Processors= ") + QString::number(c.processorCount) +
         QStringLiteral(", Name Processor= ") + c.processorName + u'\n';
    s += QStringLiteral("System folder= ") + c.systemFolder + u'\n';
    s += QStringLiteral("Версия ОС=") + c.osVersion + u'\n';
    if (!c.localeName.isEmpty())
        s += QStringLiteral("LocaleName= ") + c.localeName + u'\n';
    if (!c.currency.isEmpty())
        s += QStringLiteral("sCurrency= ") + c.currency + u'\n';
    if (!c.shortDate.isEmpty())
        s += QStringLiteral("sShortDate= ") + c.shortDate + u'\n';
    return s;
}

// Opens every record: a rule of RuleWidth 'x' characters, then computer name, OS user and program
// user on one line. The signal handler writes the same text, prepared by installFatalHandler.
QString headerPart(const ErrorRecord::Context& c) {
    return QString(ErrorRecord::RuleWidth, u'x') + u'\n' + QStringLiteral("Comp name= ") +
           c.computerName + QStringLiteral(", OS user name= ") + c.osUser +
           QStringLiteral(", Prog user name= ") + c.programUser + u'\n';
}

QString trailText(const QString& current, const QString& previous) {
    return current + QStringLiteral(", предыдущее - ") + previous;
}

// The address as 16 upper-case hex digits padded with zeros, e.g. 0x1a2b gives 0000000000001A2B;
// putNumber in the handler writes the same form.
QString addressText(quint64 address) {
    return QStringLiteral("%1").arg(address, 16, 16, QLatin1Char('0')).toUpper();
}

} // namespace

// Every field is filled inside one try, so when a call throws, the fields after it keep their
// defaults and the record is still returned. programPath stays empty when no QCoreApplication
// exists yet. The program user, message, class name, address, database folder and database block
// are left for the caller.
ErrorRecord::Context ErrorRecord::gather() {
    Context c;
    try {
        c.computerName = LockRegistry::computerName();
        c.osUser = osUser();
        c.when = QDateTime::currentDateTime();
        c.currentOperation = OperationScope::current();
        c.previousOperation = OperationScope::previous();
        if (QCoreApplication::instance())
            c.programPath = QCoreApplication::applicationFilePath();
        c.version = Schema::Version;
        c.processorCount = QThread::idealThreadCount();
        c.processorName = processorName();
        c.systemFolder = systemFolder();
        c.osVersion = osVersion();
        const QLocale locale = QLocale::system();
        c.localeName = locale.name();
        c.currency = locale.currencySymbol(QLocale::CurrencySymbol);
        c.shortDate = locale.dateFormat(QLocale::ShortFormat);
    } catch (...) {
        // A record with gaps is still worth writing.
    }
    return c;
}

void ErrorRecord::setDatabaseFolder(Context& context, const QString& folder) {
    // Names are appended directly, so folder must end with a separator. The backup time is cleared
    // first, so an empty folder, or one without Rezerv/VevoR.mdb, leaves no Reserv_copy line in
    // format.
    context.databaseFolder = folder;
    context.backupCopyTime.reset();
    if (folder.isEmpty())
        return;
    const QFileInfo backup(folder + QStringLiteral("Rezerv/VevoR.mdb"));
    if (backup.isFile())
        context.backupCopyTime = backup.lastModified();
}

ErrorRecord::DatabaseBlock ErrorRecord::readDatabase(DatabaseSession& session,
                                                     const Statements& statements,
                                                     int currentClient, const QString& currency) {
    // Each part is read in its own try, so a failing query leaves only that part empty. A count is
    // nullopt when its query throws or returns no value, and format then drops its line.
    DatabaseBlock b;
    b.statements = statements;
    b.loginNumber = session.loginNumber();
    Database& db = session.db();
    auto count = [&db](const char* sql) -> std::optional<qint64> {
        try {
            const QVariant v = db.scalar(QString::fromLatin1(sql));
            if (v.isValid())
                return v.toLongLong();
        } catch (...) {
        }
        return std::nullopt;
    };
    // A failing session.version() leaves version empty, but format still writes the "Версия базы="
    // line.
    try {
        b.version = QString::number(session.version());
    } catch (...) {
    }
    // Only a positive client number is looked up; zero or less leaves clientLine and tariffLine
    // unset.
    if (currentClient > 0) {
        try {
            QSqlQuery q = db.query(
                QStringLiteral(
                    "SELECT Familie, Ime, Otchestvo, Numdog, Dolg, Varopl, DatPod FROM VevoR "
                    "WHERE Numba = ?"),
                {currentClient});
            if (q.next()) {
                // The three name columns, Numdog, Dolg as money (blank when NULL), Varopl, and the
                // first 10 characters of DatPod read as a Schema::DateFormat date, all joined by
                // single spaces. An unreadable date leaves its place blank.
                const QString fio = q.value(0).toString() + u' ' + q.value(1).toString() + u' ' +
                                    q.value(2).toString();
                const QDate connectedOn =
                    QDate::fromString(q.value(6).toString().left(10), Schema::DateFormat);
                const QVariant variant = q.value(5);
                b.clientLine =
                    fio + u' ' + q.value(3).toString() + u' ' +
                    (q.value(4).isNull() ? QString() : Money::fromDb(q.value(4)).toDisplay()) +
                    u' ' + variant.toString() + u' ' +
                    (connectedOn.isValid() ? connectedOn.toString(QStringLiteral("dd.MM.yyyy"))
                                           : QString());
                // Varopl is the key looked up in tarif.num. The tariff line is built only when
                // Varopl is not NULL and a matching row exists.
                if (!variant.isNull()) {
                    QSqlQuery t = db.query(
                        QStringLiteral(
                            "SELECT num, abplata, shi, mes, god, plaa FROM tarif WHERE num = ?"),
                        {variant});
                    if (t.next())
                        b.tariffLine =
                            QStringLiteral("номер тарифа ") + t.value(0).toString() +
                            QStringLiteral(", аб.плата") + Money::fromDb(t.value(1)).toDisplay() +
                            u' ' + currency + QStringLiteral(", название ") +
                            t.value(2).toString() + QStringLiteral(", мес ") +
                            t.value(3).toString() + QStringLiteral(", год ") +
                            t.value(4).toString() + QStringLiteral(", раз.после ") +
                            (t.value(5).isNull() ? QString()
                                                 : Money::fromDb(t.value(5)).toDisplay());
                }
            }
        } catch (...) {
        }
    }
    b.clients = count("select count(numba) from vevor");
    b.payments = count("select count(num) from oplata");
    b.charges = count("select count(numer) from nach");
    b.bankRows = count("select count(numpp) from plateg");
    try {
        // Line breaks are removed so the list fits on the conn.count line; a failing read leaves
        // connected empty.
        QString list = LockRegistry::listText(session.folder());
        list.remove(u'\r');
        list.remove(u'\n');
        b.connected = list;
    } catch (...) {
    }
    return b;
}

// The signal handler repeats this line order for its own record. Without a database block the text
// ends after the machine and backup lines, with no closing rules. With one, the statements,
// database version, client and tariff lines, counts, the connected list and two closing rules
// follow.
QString ErrorRecord::format(const Context& c) {
    QString s = headerPart(c);
    s += (c.when.isValid() ? c.when.toString(DateTimeShown) : QString()) + QStringLiteral("  ") +
         trailText(c.currentOperation, c.previousOperation) + u'\n';
    s += QStringLiteral("ExeModule= ") + c.programPath + u'\n';
    s += QStringLiteral("BaseModule= ") + c.databaseFolder + u'\n';
    s += oneLine(c.message) + u'\n';
    s += c.className + QStringLiteral("  v") + QString::number(c.version) + u'\n';
    // A given networkTest result is used as is. Only without one is the database folder probed by
    // creating and removing test.txt in it.
    const bool lan = c.networkTest ? *c.networkTest : probeFolder(c.databaseFolder);
    s += lan ? QStringLiteral("test lan = good\n") : QStringLiteral("test lan = failure\n");
    s += QStringLiteral("Activ form= ") + c.activeForm + u'\n';
    s += QStringLiteral("ExceptAddr= ") + addressText(c.address) + u'\n';
    s += machinePart(c);
    if (c.backupCopyTime)
        s += QStringLiteral("Reserv_copy=") + c.backupCopyTime->toString(DateTimeShown) + u'\n';
    if (!c.database)
        return s;

    const DatabaseBlock& d = *c.database;
    const Statements& q = d.statements;
    // The sql members refer into d.statements, which outlives this table. The first three entries
    // are written even when empty, the others only when they hold text. Each statement contributes
    // only its first line.
    const struct {
        QString label;
        const QString& sql;
        bool always;
    } statements[] = {
        {QStringLiteral("Запрос к таблице клиентов: "), q.clients, true},
        {QStringLiteral("Запрос к таблице оплат: "), q.payments, true},
        {QStringLiteral("Запрос к таблице начислений: "), q.charges, true},
        {QStringLiteral("Запрос к таблице отключенных: "), q.disconnections, false},
        {QStringLiteral("Запрос к таблице заявок: "), q.requests, false},
        {QStringLiteral("Запрос к таблице оборудования: "), q.equipment, false},
        {QStringLiteral("Query4.sql: "), q.query4, false},
        {QStringLiteral("Query6.sql: "), q.query6, false},
        {QStringLiteral("Query8.sql: "), q.query8, false},
        {QStringLiteral("Запрос к таблице temp") + QString::number(d.loginNumber) +
             QStringLiteral(": "),
         q.loginTable, false},
        {QStringLiteral("Запрос к таблице тарифов: "), q.tariffs, false},
        {QStringLiteral("Запрос к таблице wint: "), q.journal, false},
    };
    for (const auto& st : statements)
        if (st.always || !st.sql.isEmpty())
            s += st.label + firstLine(st.sql) + u'\n';
    s += QStringLiteral("Версия базы= ") + d.version + u'\n';
    if (d.clientLine) {
        s += oneLine(*d.clientLine) + u'\n';
        if (d.tariffLine)
            s += oneLine(*d.tariffLine) + u'\n';
    }
    const struct {
        const char* label;
        const std::optional<qint64>& value;
    } counts[] = {{"vevor.count= ", d.clients},
                  {"oplata.count= ", d.payments},
                  {"nach.count= ", d.charges},
                  {"plateg.count= ", d.bankRows}};
    // A failed count (nullopt) drops its whole line, unlike the statement lines.
    for (const auto& n : counts)
        if (n.value)
            s += QString::fromLatin1(n.label) + QString::number(*n.value) + u'\n';
    s += QStringLiteral("conn.count= ") + oneLine(d.connected) + u'\n';
    // Two closing lines, both RuleWidth wide: a rule of '+' and a line of spaces.
    s += QString(RuleWidth, u'+') + u'\n';
    s += QString(RuleWidth, u' ') + u'\n';
    return s;
}

// True only when the file can be created, is then seen to exist and is removed. An empty folder
// gives false without touching the disk. The file is closed at the end of the inner block, before
// the existence check and the removal.
bool ErrorRecord::probeFolder(const QString& folder) {
    if (folder.isEmpty())
        return false;
    try {
        const QString path = folder + QStringLiteral("test.txt");
        {
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return false;
        }
        if (!QFileInfo::exists(path))
            return false;
        return QFile::remove(path);
    } catch (...) {
        return false;
    }
}

// The dynamic type's name from typeid, demangled through the C++ ABI; when demangling fails
// (status not 0), the raw name is used. free of a null result does nothing, so the buffer is
// always released.
QString ErrorRecord::className(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    return name;
}

std::pair<QString, QString> ErrorRecord::trailOf(const std::exception& e) {
    // Unwinding ended every scope the error passed through; the error itself kept the trail as
    // it stood when it was raised.
    const auto* t = dynamic_cast<const TarvenaError*>(&e);
    // Only a TarvenaError with a non-empty operation carries its own trail. Any other exception
    // takes the scope state as it stands now, after unwinding.
    if (!t || t->operation().isEmpty())
        return {OperationScope::current(), OperationScope::previous()};
    return {t->operation(), t->previousOperation()};
}

// A path that exists but isn't a regular file gives false. A file over FileLimit bytes is
// rewritten from its kept tail plus the new text; a smaller or missing file gets the text
// appended. The result is true only when every byte was written.
bool ErrorRecord::append(const QString& path, const QString& text) {
    try {
        const QFileInfo info(path);
        if (info.exists() && !info.isFile())
            return false;
        QByteArray kept;
        bool rewrite = false;
        if (info.exists() && info.size() > FileLimit) {
            // Dropping whole lines from the beginning until at most FileLimit bytes are left keeps
            // what follows the first line break among the last FileLimit + 1 bytes.
            QFile old(path);
            if (!old.open(QIODevice::ReadOnly))
                return false;
            const qint64 size = old.size();
            // size exceeds FileLimit here, so the offset is never negative. When the last
            // FileLimit + 1 bytes start with a line break, all FileLimit bytes after it are kept.
            // When they hold no break at all, nothing is kept and the file restarts with the new
            // text.
            if (!old.seek(size - (FileLimit + 1)))
                return false;
            const QByteArray tail = old.read(FileLimit + 1);
            const qsizetype lineBreak = tail.indexOf('\n');
            kept = lineBreak < 0 ? QByteArray() : tail.mid(lineBreak + 1);
            rewrite = true;
        }
        QFile f(path);
        if (!f.open(rewrite ? QIODevice::WriteOnly | QIODevice::Truncate
                            : QIODevice::WriteOnly | QIODevice::Append))
            return false;
        // The kept tail is at most FileLimit bytes, so after writing the file holds at most
        // FileLimit bytes plus the new text.
        const QByteArray bytes = kept + text.toUtf8();
        return f.write(bytes) == bytes.size();
    } catch (...) {
        return false;
    }
}

bool ErrorRecord::write(const QString& programFolder, const Context& context) {
    try {
        // fileName() is joined to programFolder without a separator, as in setDatabaseFolder.
        return append(programFolder + fileName(), format(context));
    } catch (...) {
        return false;
    }
}

// ---- fatal signals ---------------------------------------------------------------------------
//
// Everything below the handler touches is static storage filled beforehand; the handler itself
// uses only open, write, close, unlink, access, time and raise.

#ifdef Q_OS_UNIX
namespace {

// Size of each static buffer; fill keeps at most PartSize - 1 bytes so that a terminating NUL
// always fits.
constexpr std::size_t PartSize = 4096;

struct Text {
    char bytes[PartSize];
    // Bytes in use, without the NUL; open and access need the NUL when the buffer holds a path.
    std::size_t length;
};

void fill(Text& t, const QByteArray& bytes) {
    const std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), PartSize - 1);
    std::memcpy(t.bytes, bytes.constData(), n);
    t.bytes[n] = '\0';
    t.length = n;
}

// A part that changes while the program runs: written into the slot not in use, then published.
struct Flipping {
    Text parts[2];
    std::atomic<int> active{0};

    // The slot not active is filled first, and its index is then stored with release order, so a
    // handler loading with acquire in current sees a fully filled slot.
    void publish(const QByteArray& bytes) {
        const int next = 1 - active.load(std::memory_order_relaxed);
        fill(parts[next], bytes);
        active.store(next, std::memory_order_release);
    }
    const Text& current() const { return parts[active.load(std::memory_order_acquire)]; }
};

Text g_path;          // error1.txt
Text g_head;          // rule, computer and users
Text g_program;       // ExeModule line
Text g_version;       // "  v3320\n"
Text g_machine;       // processors … regional settings
Flipping g_trail;     // "  current, предыдущее - previous\n"
Flipping g_base;      // BaseModule line
Flipping g_probe;     // test.txt in the database folder, or empty
long g_utcOffset = 0; // seconds, taken when installed
// Set by the first installFatalHandler call, whose exchange lets only that call install the
// handler; noteTrail does nothing until it is set.
std::atomic<bool> g_installed{false};
// The trail last published, so noteTrail skips a refill when nothing changed.
QString g_lastCurrent, g_lastPrevious;

// A 64 KiB stack the handler runs on (SA_ONSTACK), so it can still run when the fault is an
// overflow of the normal stack.
alignas(16) char g_altStack[1 << 16];

// Keeps writing after partial writes; an error or a zero-byte write ends it silently, as the
// handler has nowhere to report it.
void put(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n <= 0)
            return;
        bytes += n;
        length -= std::size_t(n);
    }
}

void put(int fd, const char* text) {
    put(fd, text, std::strlen(text));
}
void put(int fd, const Text& t) {
    put(fd, t.bytes, t.length);
}

// Writes a number with at least `width` digits.
void putNumber(int fd, unsigned long long value, int width, int base = 10) {
    // Digits are collected lowest first and then reversed. The do loop writes "0" for zero,
    // padding adds leading zeros, and both stop at 32 characters. For example, 7 with width 2
    // gives "07", and 255 in base 16 with width 4 gives "00FF".
    char digits[32];
    int n = 0;
    do {
        const int d = int(value % unsigned(base));
        digits[n++] = char(d < 10 ? '0' + d : 'A' + d - 10);
        value /= unsigned(base);
    } while (value > 0 && n < 32);
    while (n < width && n < 32)
        digits[n++] = '0';
    char out[32];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    put(fd, out, std::size_t(n));
}

// "dd.MM.yyyy HH:mm:ss" from the clock, without the time zone functions (not safe here).
void putTime(int fd) {
    // Local time is the clock plus the offset taken at install. t = 90061 gives days 1 and secs
    // 3661, written as 01:01:01. For t = -1, division toward zero gives days 0 and secs -1, which
    // the adjustment below turns into days -1 and secs 86399.
    const long long t = static_cast<long long>(::time(nullptr)) + g_utcOffset;
    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long year = yoe + era * 400;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March (0) to February (11), and month turns it back into 1 to 12.
    // January and February belong to the next calendar year, hence the increment.
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    if (month <= 2)
        ++year;
    putNumber(fd, static_cast<unsigned long long>(day), 2);
    put(fd, ".");
    putNumber(fd, static_cast<unsigned long long>(month), 2);
    put(fd, ".");
    putNumber(fd, static_cast<unsigned long long>(year), 4);
    put(fd, " ");
    putNumber(fd, static_cast<unsigned long long>(secs / 3600), 2);
    put(fd, ":");
    putNumber(fd, static_cast<unsigned long long>(secs % 3600 / 60), 2);
    put(fd, ":");
    putNumber(fd, static_cast<unsigned long long>(secs % 60), 2);
}

// The fatal signals the handler is installed for: their names and what they mean. A plain
// table, so that the handler reads it without calling anything unsafe in a signal.
struct SignalText {
    int sig;
    const char* name;
    const char* meaning;
};

constexpr SignalText SignalTexts[] = {
    {SIGSEGV, "SIGSEGV", "обращение к недоступной памяти"},
    {SIGABRT, "SIGABRT", "аварийное завершение программы"},
    {SIGFPE, "SIGFPE", "арифметическая ошибка"},
    {SIGBUS, "SIGBUS", "ошибка шины"},
    {SIGILL, "SIGILL", "недопустимая команда процессора"},
};

// A signal not in the table gets the name "SIGNAL" and an empty meaning.
SignalText signalText(int sig) {
    for (const SignalText& t : SignalTexts)
        if (t.sig == sig)
            return t;
    return {sig, "SIGNAL", ""};
}

// probeFolder done with plain system calls. An empty path, as published for an empty database
// folder, gives false.
bool probe(const Text& path) {
    if (path.length == 0)
        return false;
    const int fd = ::open(path.bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    const bool found = ::access(path.bytes, F_OK) == 0;
    return ::unlink(path.bytes) == 0 && found;
}

// The end of the file that cutting keeps comes from its last FileLimit + 1 bytes.
char g_cut[ErrorRecord::FileLimit + 1];

// Cuts the file to at most FileLimit bytes by dropping whole lines from its beginning, as
// append() does, with only the calls a signal handler may make.
void cutFile(int fd) {
    // A file at or below FileLimit is left as is. The tail is read whole into g_cut before
    // anything is written at offset 0, so writing the kept bytes over the beginning can't
    // overwrite bytes still to be read; ftruncate then drops the rest.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size <= ErrorRecord::FileLimit)
        return;
    const off_t from = st.st_size - off_t(sizeof g_cut);
    if (::lseek(fd, from, SEEK_SET) != from)
        return;
    std::size_t got = 0;
    while (got < sizeof g_cut) {
        const ssize_t n = ::read(fd, g_cut + got, sizeof g_cut - got);
        if (n <= 0)
            return;
        got += std::size_t(n);
    }
    std::size_t lineBreak = 0;
    while (lineBreak < got && g_cut[lineBreak] != '\n')
        ++lineBreak;
    // A tail whose first byte is a line break keeps the other FileLimit bytes; a tail without one
    // keeps 0 bytes, and the file is emptied.
    const std::size_t keep = lineBreak < got ? got - lineBreak - 1 : 0;
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return;
    put(fd, g_cut + (got - keep), keep);
    if (::ftruncate(fd, off_t(keep)) != 0)
        return;
}

extern "C" void onFatalSignal(int sig, siginfo_t* info, void*) {
    // The file is opened without O_APPEND so that cutFile can read and rewrite it, and the
    // position then moves to the end. The lines follow format's order, down to the machine lines,
    // but the record has no backup line and no database block.
    const int fd = ::open(g_path.bytes, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        cutFile(fd);
        ::lseek(fd, 0, SEEK_END);
        put(fd, g_head);
        putTime(fd);
        put(fd, g_trail.current());
        put(fd, g_program);
        put(fd, g_base.current());
        put(fd, "Сигнал ");
        const SignalText text = signalText(sig);
        put(fd, text.name);
        put(fd, ": ");
        put(fd, text.meaning);
        put(fd, "\n");
        put(fd, text.name);
        put(fd, g_version);
        put(fd, probe(g_probe.current()) ? "test lan = good\n" : "test lan = failure\n");
        put(fd, "Activ form= \nExceptAddr= ");
        // si_addr is the address the kernel reports for the fault; without info, zeros are
        // written.
        putNumber(fd, info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0ULL, 16, 16);
        put(fd, "\n");
        put(fd, g_machine);
        ::close(fd);
    }
    // SA_RESETHAND restored the default action: the signal, delivered again when the handler
    // returns, ends the program as it would have without us.
    ::raise(sig);
}

} // namespace
#endif

// Each call refills the fixed buffers and republishes the trail and the database folder. Only the
// first call sets the alternate stack and the actions for the signals in SignalTexts, after every
// buffer is filled. Off Unix it does nothing.
void ErrorRecord::installFatalHandler(const QString& programFolder, const Context& fixedPart) {
#ifdef Q_OS_UNIX
    fill(g_path, QFile::encodeName(programFolder + fileName()));
    fill(g_head, headerPart(fixedPart).toUtf8());
    fill(g_program, (QStringLiteral("ExeModule= ") + fixedPart.programPath + u'\n').toUtf8());
    fill(g_version, (QStringLiteral("  v") + QString::number(fixedPart.version) + u'\n').toUtf8());
    fill(g_machine, machinePart(fixedPart).toUtf8());
    g_utcOffset = QDateTime::currentDateTime().offsetFromUtc();
    g_lastCurrent.clear();
    g_lastPrevious.clear();
    // noteTrail below skips a pair of empty operations, since it equals the cleared last values;
    // the blank trail published here covers that case.
    g_trail.publish(QStringLiteral("  , предыдущее - \n").toUtf8());
    // Set before noteTrail, which does nothing until g_installed is true.
    const bool first = !g_installed.exchange(true);
    noteTrail(OperationScope::current(), OperationScope::previous());
    noteDatabaseFolder(fixedPart.databaseFolder);
    if (!first)
        return;

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &onFatalSignal;
    // SA_RESETHAND restores the default action on entry, so the raise at the end of the handler
    // ends the program. The mask is left empty.
    action.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const SignalText& t : SignalTexts)
        ::sigaction(t.sig, &action, nullptr);
#else
    Q_UNUSED(programFolder);
    Q_UNUSED(fixedPart);
#endif
}

void ErrorRecord::noteTrail(const QString& current, const QString& previous) {
#ifdef Q_OS_UNIX
    // Returns early before installation and when the pair is unchanged, so repeated notes don't
    // refill a slot.
    if (!g_installed.load(std::memory_order_relaxed))
        return;
    if (current == g_lastCurrent && previous == g_lastPrevious)
        return;
    g_lastCurrent = current;
    g_lastPrevious = previous;
    g_trail.publish((QStringLiteral("  ") + trailText(current, previous) + u'\n').toUtf8());
#else
    Q_UNUSED(current);
    Q_UNUSED(previous);
#endif
}

void ErrorRecord::noteDatabaseFolder(const QString& folder) {
#ifdef Q_OS_UNIX
    // Publishes even before installation, unlike noteTrail. An empty folder gives an empty probe
    // path, so the handler then writes "test lan = failure".
    g_base.publish((QStringLiteral("BaseModule= ") + folder + u'\n').toUtf8());
    g_probe.publish(folder.isEmpty() ? QByteArray()
                                     : QFile::encodeName(folder + QStringLiteral("test.txt")));
#else
    Q_UNUSED(folder);
#endif
}
