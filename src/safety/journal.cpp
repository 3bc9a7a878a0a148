#include "safety/journal.h"

#include "common/errors.h"
#include "common/operationscope.h"
#include "store/atomicfile.h"
#include "store/database.h"
#include "store/databasesession.h"
#include "store/schema.h"
#include "store/statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtGlobal>

#include <map>
#include <optional>

namespace {

const QString FileTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// A clash on the key means another line holds this very millisecond. The next free moment is
// looked up rather than stepped towards, so a burst of lines costs one extra read, not one per
// line; a few rounds cover another workstation taking the moment in between. The look-up spans
// a day: a bulk run writes lines faster than one a millisecond, and its moments run seconds
// ahead of the clock.
constexpr int KeyAttempts = 5;

QDateTime nextFreeMoment(Database& db, const QDateTime& taken)
{
    const QVariant newest = db.scalar(QStringLiteral("SELECT max(dat) FROM wint WHERE dat >= ? AND dat < ?"),
                                      {taken.toString(Schema::DateTimeFormat),
                                       taken.addDays(1).toString(Schema::DateTimeFormat)});
    QDateTime at = newest.isNull() ? QDateTime() : QDateTime::fromString(newest.toString(), Schema::DateTimeFormat);
    if (!at.isValid() || at < taken)
        at = taken;
    return at.addMSecs(1);
}

const QString InsertLine = QStringLiteral("INSERT OR IGNORE INTO wint (dat, user, comp, sob) VALUES (?, ?, ?, ?)");

// Stores the line under `key` unless another line holds that moment.
bool storeUnder(DatabaseSession& session, Statement& insert, const QString& key, const QString& event)
{
    // OR IGNORE: wint has no other constraint, so "nothing stored" can only mean the key.
    insert.rebind({key, session.user().left(Journal::UserWidth), Journal::journalComputerName(),
                   event.left(Journal::EventWidth)});
    insert.run();
    if (session.db().changes() == 0)
        return false;
    session.flags().ownJournalLines.insert(key);
    return true;
}

// Stores the line under the first free moment from `at` on and returns that moment (`at` itself
// when no moment was free and nothing was stored).
QDateTime storeLine(DatabaseSession& session, Statement& insert, const QDateTime& at, const QString& event)
{
    QDateTime moment = at;
    for (int attempt = 0; attempt < KeyAttempts; ++attempt) {
        if (storeUnder(session, insert, Schema::dateTimeText(moment), event))
            return moment;
        moment = nextFreeMoment(session.db(), moment);
    }
    qWarning("Journal line not stored, its moment stayed taken: %s", qUtf8Printable(event));
    return at;
}

// Moments of a burst as milliseconds of the wall clock: stepping a QDateTime of local time, or
// comparing two, asks the time zone each time, several times the cost of storing the line.
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;
const QDate WallEpoch(1970, 1, 1);
qint64 wallMs(const QDateTime& t) { return WallEpoch.daysTo(t.date()) * DayMs + t.time().msecsSinceStartOfDay(); }
QDate wallDay(qint64 ms) { return WallEpoch.addDays(ms / DayMs); }
QTime wallTime(qint64 ms) { return QTime::fromMSecsSinceStartOfDay(int(ms % DayMs)); }

// The line for the journal file: kept for later while the session defers the file.
void fileLine(DatabaseSession& session, const QDateTime& now, const QString& event)
{
    if (!session.flags().journalToFile || session.programFolder().isEmpty())
        return;
    // FileTimeFormat, rearranged from the stored form, which is far cheaper to write.
    const QString at = Schema::dateTimeText(now);
    const QString line = at.mid(8, 2) + u'.' + at.mid(5, 2) + u'.' + at.left(4) + at.mid(10, 9) + u' ' + session.user()
                         + u' ' + event;
    if (session.flags().deferJournalFile)
        session.flags().deferredFileLines << line;
    else if (!Journal::appendToFile(Journal::filePath(session.programFolder()), line, session.flags().journalFileLimitKb))
        qWarning("Journal file %s could not be written", qUtf8Printable(Journal::filePath(session.programFolder())));
}

QString orderColumn(Journal::Order order)
{
    switch (order) {
    case Journal::Order::Date: return QStringLiteral("dat");
    case Journal::Order::User: return QStringLiteral("user COLLATE UNOCASE");
    case Journal::Order::Computer: return QStringLiteral("comp COLLATE UNOCASE");
    case Journal::Order::Event: return QStringLiteral("sob COLLATE UNOCASE");
    }
    return QStringLiteral("dat");
}

QString orderColumn(Journal::TechnicalOrder order)
{
    switch (order) {
    case Journal::TechnicalOrder::Date: return QStringLiteral("DatU");
    case Journal::TechnicalOrder::User: return QStringLiteral("user COLLATE UNOCASE");
    case Journal::TechnicalOrder::Path: return QStringLiteral("putt COLLATE UNOCASE");
    case Journal::TechnicalOrder::Size: return QStringLiteral("razmer");
    }
    return QStringLiteral("DatU");
}

std::vector<JournalLine> readLines(Database& db, const QString& sql, const QVariantList& binds = {})
{
    std::vector<JournalLine> result;
    Statement st(db, sql, binds);
    while (st.next())
        result.push_back({st.toString(0), st.toString(1), st.toString(2), st.toString(3)});
    return result;
}

} // namespace

namespace Journal {

void write(DatabaseSession& session, const QString& event)
{
    OperationScope op(QStringLiteral("Zapis"), event);
    // A journal line is a record, never a reason for the operation that writes it to fail.
    try {
        const QDateTime now = session.clock().now();
        fileLine(session, now, event);
        if (!session.isReadOnly()) { // a copy opened for viewing cannot store anything
            Statement insert(session.db(), InsertLine);
            storeLine(session, insert, now, event);
        }
    } catch (const TarvenaError& e) {
        qWarning("Journal line not stored (%s): %s", qUtf8Printable(e.message()), qUtf8Printable(event));
    } catch (const std::exception& e) {
        qWarning("Journal line not stored (%s): %s", e.what(), qUtf8Printable(event));
    }
}

struct Burst::State {
    DatabaseSession& session;
    std::optional<Statement> insert;
    std::optional<Statement> taken;      // whether a line holds a moment of a range
    std::map<qsizetype, std::unique_ptr<Statement>> insertMany; // by the number of lines
    std::optional<qint64> last; // the wall-clock moment of the burst's previous line

    // One insert of n lines: ?1 the user, ?2 the computer, then moment and event of each line.
    Statement& insertOf(qsizetype n)
    {
        std::unique_ptr<Statement>& st = insertMany[n];
        if (!st) {
            QString sql = QStringLiteral("INSERT OR IGNORE INTO wint (dat, user, comp, sob) VALUES ");
            for (qsizetype i = 0; i < n; ++i)
                sql += QStringLiteral("(?%1, ?1, ?2, ?%2)").arg(2 * i + 3).arg(2 * i + 4)
                       + (i + 1 < n ? QStringLiteral(", ") : QString());
            st = std::make_unique<Statement>(session.db(), sql);
        }
        return *st;
    }
};

Burst::Burst(DatabaseSession& session)
    : m(new State{session, std::nullopt, std::nullopt, {}, std::nullopt})
{
}

Burst::~Burst() = default;

// Stores one line of the burst in the database (the file has it already).
void Burst::store(const QDateTime& now, const QString& event)
{
    DatabaseSession& session = m->session;
    if (!m->insert)
        m->insert.emplace(session.db(), InsertLine);
    // The moment after the previous line of the burst is free unless a line of another run
    // holds it; then one look-up finds the next free one.
    const qint64 nowMs = wallMs(now);
    const qint64 wanted = m->last && *m->last >= nowMs ? *m->last + 1 : nowMs;
    const QDate day = wallDay(wanted);
    const QTime time = wallTime(wanted);
    if (storeUnder(session, *m->insert, Schema::dateTimeText(day, time), event)) {
        m->last = wanted;
        return;
    }
    m->last = wallMs(storeLine(session, *m->insert, QDateTime(day, time), event));
}

void Burst::write(const QString& event)
{
    try {
        const QDateTime now = m->session.clock().now();
        fileLine(m->session, now, event);
        if (!m->session.isReadOnly())
            store(now, event);
    } catch (const TarvenaError& e) {
        qWarning("Journal line not stored (%s): %s", qUtf8Printable(e.message()), qUtf8Printable(event));
    } catch (const std::exception& e) {
        qWarning("Journal line not stored (%s): %s", e.what(), qUtf8Printable(event));
    }
}

void Burst::write(const QStringList& events)
{
    // An insert binds two values a line; the engine takes some thousands of values at most.
    constexpr qsizetype Slice = 256;
    if (events.size() > Slice) {
        for (qsizetype at = 0; at < events.size(); at += Slice)
            write(events.mid(at, Slice));
        return;
    }
    if (events.size() <= 1) {
        for (const QString& e : events)
            write(e);
        return;
    }
    DatabaseSession& session = m->session;
    try {
        const QDateTime now = session.clock().now();
        for (const QString& e : events)
            fileLine(session, now, e);
        if (session.isReadOnly())
            return;
        Database& db = session.db();
        const qint64 nowMs = wallMs(now);
        const qint64 first = m->last && *m->last >= nowMs ? *m->last + 1 : nowMs;
        auto key = [](qint64 ms) { return Schema::dateTimeText(wallDay(ms), wallTime(ms)); };
        // The run holds the write lock: moments no line holds now stay free until it has written.
        if (!m->taken)
            m->taken.emplace(db, QStringLiteral("SELECT 1 FROM wint WHERE dat >= ? AND dat <= ? LIMIT 1"));
        m->taken->rebind({key(first), key(first + events.size() - 1)});
        const bool clash = m->taken->next();
        m->taken->reset();
        if (clash) {
            // Another run's lines lie in the way: one by one, each finding its free moment.
            for (const QString& e : events)
                store(now, e);
            return;
        }
        QVariantList binds{session.user().left(UserWidth), journalComputerName()};
        QStringList keys;
        for (qsizetype i = 0; i < events.size(); ++i) {
            keys << key(first + i);
            binds << keys.last() << events.at(i).left(EventWidth);
        }
        Statement& insert = m->insertOf(events.size());
        insert.rebind(binds);
        insert.run();
        if (db.changes() != events.size())
            qWarning("Journal lines of a burst: %lld of %lld stored", qlonglong(db.changes()), qlonglong(events.size()));
        for (const QString& k : keys)
            session.flags().ownJournalLines.insert(k);
        m->last = first + events.size() - 1;
    } catch (const TarvenaError& e) {
        qWarning("Journal lines not stored (%s)", qUtf8Printable(e.message()));
    } catch (const std::exception& e) {
        qWarning("Journal lines not stored (%s)", e.what());
    }
}

void writeTechnical(DatabaseSession& session, int code, const QString& path)
{
    OperationScope op(QStringLiteral("adminap"), QString::number(code) + u' ' + path);
    const QFileInfo file(session.folder() + DatabaseSession::fileName());
    const qint64 size = file.exists() ? file.size() : 0;
    session.db().exec(QStringLiteral("INSERT INTO tehno (deistvie, DatU, user, putt, razmer) VALUES (?, ?, ?, ?, ?)"),
                      {code, session.clock().now().toString(Schema::DateTimeFormat), session.user(), path, size});
    session.flags().dataChanged = true;
}

QString computerName()
{
    // Asked of the system once: a bulk run writes thousands of lines.
    static const QString name = [] {
        const QString host = QSysInfo::machineHostName();
        return host.isEmpty() ? QStringLiteral("localhost") : host;
    }();
    return name;
}

QString journalComputerName() { return computerName().left(ComputerWidth); }

QString filePath(const QString& programFolder) { return programFolder + QStringLiteral("Reestr.log"); }

bool appendToFile(const QString& path, const QString& line, int limitKb)
{
    OperationScope op(QStringLiteral("Zapis1"), path);
    const qint64 limit = qint64(limitKb) * 1000;
    if (QFileInfo(path).size() > limit) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray all = in.readAll();
        in.close();
        qsizetype cut = 0;
        while (all.size() - cut > limit) {
            const qsizetype end = all.indexOf('\n', cut);
            cut = end < 0 ? all.size() : end + 1;
        }
        if (!AtomicFile::write(path, all.mid(cut)))
            return false;
    }
    // One journal line is one text line, whatever the event text holds.
    QString text = line;
    text.replace(u'\r', u' ').replace(u'\n', u' ');
    const QByteArray bytes = text.toUtf8() + '\n';
    QFile out(path);
    return out.open(QIODevice::WriteOnly | QIODevice::Append) && out.write(bytes) == bytes.size();
}

bool appendLinesToFile(const QString& path, const QStringList& lines, int limitKb)
{
    if (lines.size() <= 1)
        return lines.isEmpty() || appendToFile(path, lines.first(), limitKb);
    OperationScope op(QStringLiteral("Zapis1"), path);
    const qint64 limit = qint64(limitKb) * 1000;
    QByteArray all;
    if (QFileInfo::exists(path)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        all = in.readAll();
    }
    auto bytesOf = [](QString text) {
        text.replace(u'\r', u' ').replace(u'\n', u' ');
        QByteArray bytes = text.toUtf8();
        bytes.append('\n');
        return bytes;
    };
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        all += bytesOf(lines.at(i));
    qsizetype cut = 0;
    while (all.size() - cut > limit) {
        const qsizetype end = all.indexOf('\n', cut);
        cut = end < 0 ? all.size() : end + 1;
    }
    QByteArray kept = all.mid(cut);
    kept.append(bytesOf(lines.last()));
    return AtomicFile::write(path, kept);
}

void flushFile(DatabaseSession& session)
{
    QStringList lines;
    lines.swap(session.flags().deferredFileLines);
    if (lines.isEmpty() || session.programFolder().isEmpty())
        return;
    if (!appendLinesToFile(filePath(session.programFolder()), lines, session.flags().journalFileLimitKb))
        qWarning("Journal file %s could not be written", qUtf8Printable(filePath(session.programFolder())));
}

std::vector<JournalLine> lines(Database& db, Order order, bool descending)
{
    OperationScope op(QStringLiteral("Journal::lines"));
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    QString sql = QStringLiteral("SELECT dat, user, comp, sob FROM wint ORDER BY ") + orderColumn(order) + direction;
    if (order != Order::Date)
        sql += QStringLiteral(", dat") + direction;
    return readLines(db, sql);
}

std::vector<JournalLine> lastLines(Database& db, int count)
{
    OperationScope op(QStringLiteral("Journal::lastLines"), QString::number(count));
    return readLines(db,
                     QStringLiteral("SELECT dat, user, comp, sob FROM"
                                    " (SELECT dat, user, comp, sob FROM wint ORDER BY dat DESC LIMIT ?) ORDER BY dat"),
                     {std::max(0, count)});
}

std::vector<TechnicalRow> technicalRows(Database& db, int code, TechnicalOrder order, bool descending)
{
    OperationScope op(QStringLiteral("Journal::technicalRows"), QString::number(code));
    const QString direction = descending ? QStringLiteral(" DESC") : QString();
    QString sql = QStringLiteral("SELECT DatU, user, putt, razmer FROM tehno WHERE deistvie = ? ORDER BY ")
                  + orderColumn(order) + direction;
    if (order != TechnicalOrder::Date)
        sql += QStringLiteral(", DatU") + direction;
    sql += QStringLiteral(", Kluchtehno") + direction;
    std::vector<TechnicalRow> result;
    Statement st(db, sql, {code});
    while (st.next())
        result.push_back({st.toString(0), st.toString(1), st.toString(2), st.toInt64(3)});
    return result;
}

const QList<TechnicalAction>& technicalActions()
{
    static const QList<TechnicalAction> actions{
        {2, QStringLiteral("Обновление резервной копии")},
        {3, QStringLiteral("Архивирование на внешний носитель")},
        {4, QStringLiteral("Копия базы по состоянию на сегодня")},
        {5, QStringLiteral("Сжатие и восстановление")},
        {6, QStringLiteral("Проверка базы")},
        {7, QStringLiteral("Реорганизация базы")},
    };
    return actions;
}

QString displayTime(const QString& stored)
{
    QDateTime at = QDateTime::fromString(stored, Schema::DateTimeFormat);
    if (!at.isValid())
        at = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return at.isValid() ? at.toString(FileTimeFormat) : stored;
}

QString groupDigits(qint64 value)
{
    const QString digits = QString::number(value < 0 ? -value : value);
    QString grouped;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += u' ';
        grouped += digits.at(i);
    }
    return value < 0 ? QStringLiteral("-") + grouped : grouped;
}

void exportText(const std::vector<JournalLine>& lines, const QString& path)
{
    OperationScope op(QStringLiteral("Journal::exportText"), path);
    QByteArray bytes;
    for (const JournalLine& l : lines) {
        for (const QString& field : {displayTime(l.at), l.user, l.computer, l.event})
            bytes += field.toUtf8() + ';';
        bytes += '\n';
    }
    QString error;
    if (!AtomicFile::write(path, bytes, &error))
        throw TarvenaError(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path) + QStringLiteral(": ")
                           + error);
}

} // namespace Journal
