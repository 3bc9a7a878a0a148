/*
 * Converts an Access/Jet file read by JetReader into a new database file of the program's own
 * format, which is SQLite here. importFile first checks the source and the target. It then fills a
 * hidden temporary file beside the target, creating each non-work table from prepare(): the
 * schema's columns in the program's order, then unknown columns with their Jet types. Rows are
 * streamed through convert() inside one transaction. The file is then upgraded, completed with any
 * missing permanent tables, checked, and given its final name. Per-column tallies kept by
 * convert() become the notes that describe() lists.
 */
#include "maintenance/jetimport.h"

#include "common/errors.h"
#include "common/money.h"
#include "common/operationscope.h"
#include "common/progress.h"
#include "maintenance/jetreader.h"
#include "maintenance/schemaupgrade.h"
#include "store/database.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <optional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace JetImport {
namespace {

using JetType = JetReader::Type;

// What a column becomes in the new file.
enum class Into { Integer, Money, Text, Date, DateTime, Logical, Float, Blob, Decimal };

// One output column: its name, SQL type and constraint, the kind convert() aims at, and the Jet
// type and row index it is read from. It also holds the tallies convert() fills and columnNotes()
// reports. width matters only for text, where 0 means no limit.
struct Target {
    QString name;
    QString sqlType;
    Into into = Into::Text;
    int width = 0;
    JetType from = JetType::Unknown;
    int source = 0;              // index of the column in the Jet row
    QString constraint;          // NOT NULL / DEFAULT …
    // What happened to the values of this column.
    qint64 converted = 0;
    QString convertedHow;
    qint64 kept = 0;
    QString keptWhy;
    QString keptExample;
};

// Doubles each embedded double quote and wraps the name in quotes, so a"b becomes "a""b". This
// lets any Jet table or column name appear in CREATE and INSERT statements.
QString quoted(const QString& identifier)
{
    QString q = identifier;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

// Tables matched here, by whole name and in any letter case, are skipped by importFile, left out
// of the progress total, and only noted with their row count. temp12 matches, temporary does not.
bool isWorkTable(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(temp\\d*|oplatad|nachd|pechat|kassa)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(name).hasMatch();
}

// Gives the report's wording for a Jet type; all integer widths share one word, as do both float
// types and both text types.
QString jetTypeName(JetType t)
{
    switch (t) {
    case JetType::Boolean: return QStringLiteral("логический");
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
    case JetType::Complex: return QStringLiteral("целое");
    case JetType::Money: return QStringLiteral("денежный");
    case JetType::Single:
    case JetType::Double: return QStringLiteral("дробное");
    case JetType::DateTime: return QStringLiteral("дата");
    case JetType::Text:
    case JetType::Memo: return QStringLiteral("текст");
    case JetType::ReplicationId: return QStringLiteral("код репликации");
    case JetType::Numeric: return QStringLiteral("десятичное");
    case JetType::Binary:
    case JetType::Ole: return QStringLiteral("двоичный");
    case JetType::Unknown: break;
    }
    return QStringLiteral("неизвестный");
}

QString intoName(Into into)
{
    switch (into) {
    case Into::Integer: return QStringLiteral("целое");
    case Into::Money: return QStringLiteral("денежный");
    case Into::Text: return QStringLiteral("текст");
    case Into::Date: return QStringLiteral("дата");
    case Into::DateTime: return QStringLiteral("дата и время");
    case Into::Logical: return QStringLiteral("логический");
    case Into::Float: return QStringLiteral("дробное");
    case Into::Blob: return QStringLiteral("двоичный");
    case Into::Decimal: return QStringLiteral("десятичное");
    }
    return {};
}

// Maps a schema kind to its conversion target; an AutoKey column receives integers like any
// integer column.
Into intoOf(Schema::Kind kind)
{
    switch (kind) {
    case Schema::Kind::AutoKey:
    case Schema::Kind::Integer: return Into::Integer;
    case Schema::Kind::Money: return Into::Money;
    case Schema::Kind::Text:
    case Schema::Kind::Memo: return Into::Text;
    case Schema::Kind::Date: return Into::Date;
    case Schema::Kind::DateTime: return Into::DateTime;
    case Schema::Kind::Logical: return Into::Logical;
    case Schema::Kind::Float: return Into::Float;
    }
    return Into::Text;
}

// A column the program does not know keeps its Jet type.
void fromJetType(const JetReader::Column& c, Target& t)
{
    switch (c.type) {
    case JetType::Boolean: t.into = Into::Logical; t.sqlType = QStringLiteral("BOOLEAN"); break;
    case JetType::Byte:
    case JetType::Integer:
    case JetType::Long:
    case JetType::Complex: t.into = Into::Integer; t.sqlType = QStringLiteral("INTEGER"); break;
    case JetType::Money: t.into = Into::Money; t.sqlType = QStringLiteral("CURRENCY"); break;
    case JetType::Single:
    case JetType::Double: t.into = Into::Float; t.sqlType = QStringLiteral("FLOAT"); break;
    case JetType::DateTime: t.into = Into::DateTime; t.sqlType = QStringLiteral("DATETIME"); break;
    case JetType::Text:
        t.into = Into::Text;
        t.width = c.width;
        // A declared width becomes TEXT(n) and is kept in t.width so that convert() can report
        // longer values; width 0 gives plain TEXT.
        t.sqlType = c.width > 0 ? QStringLiteral("TEXT(%1)").arg(c.width) : QStringLiteral("TEXT");
        break;
    case JetType::Memo:
    case JetType::ReplicationId:
    case JetType::Unknown: t.into = Into::Text; t.sqlType = QStringLiteral("TEXT"); break;
    case JetType::Numeric: t.into = Into::Decimal; t.sqlType = QStringLiteral("NUMERIC"); break;
    case JetType::Binary:
    case JetType::Ole: t.into = Into::Blob; t.sqlType = QStringLiteral("BLOB"); break;
    }
    // Only a plain number is taken over as a default; expressions such as =Date() mean nothing here.
    const QString d = c.defaultValue.trimmed();
    if (!d.isEmpty() && (t.into == Into::Integer || t.into == Into::Money || t.into == Into::Float || t.into == Into::Logical)) {
        bool ok = false;
        // The parsed number is only a test. The default is copied as the trimmed original text,
        // such as 0 or -1, only when that text reads as a number.
        d.toDouble(&ok);
        if (ok)
            t.constraint = QStringLiteral(" DEFAULT ") + d;
    }
}

// Uses the schema's date or date-time format; the date-only form drops the time entirely.
QString dateText(const QDateTime& dt, bool withTime)
{
    return withTime ? dt.toString(Schema::DateTimeFormat) : dt.date().toString(Schema::DateFormat);
}

// Tries each format in order on the trimmed text and returns the first valid result, or nullopt
// when none fits.
std::optional<QDateTime> parseDateText(const QString& text)
{
    static const QStringList formats{
        QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"), QStringLiteral("yyyy-MM-dd"),
        QStringLiteral("dd.MM.yyyy H:mm:ss"), QStringLiteral("dd.MM.yyyy H:mm"), QStringLiteral("yyyy-MM-dd HH:mm:ss"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"), QStringLiteral("dd/MM/yyyy"),
        QStringLiteral("dd.MM.yy")};
    const QString t = text.trimmed();
    for (const QString& f : formats) {
        QDateTime dt = QDateTime::fromString(t, f);
        if (dt.isValid()) {
            // Qt reads a two-digit year into the 1900s. Years below 1930 are moved a century on,
            // so 01.02.29 becomes 2029 while 01.02.30 stays 1930.
            if (f.endsWith(QLatin1String(".yy")) && dt.date().year() < 1930)
                dt = dt.addYears(100);
            return dt;
        }
    }
    return std::nullopt;
}

// Gives the shortest decimal text that reads back to the same double, for example 0.1 rather than
// 0.10000000000000001.
QString shortest(double d) { return QString::number(d, 'g', QLocale::FloatingPointShortest); }

// One value into the column's kind. Counts what was converted and what stayed as it was.
QVariant convert(const QVariant& v, Target& t)
{
    // An invalid or null input becomes a null string variant, which binds as SQL NULL and is
    // counted neither as converted nor as kept.
    if (!v.isValid() || v.isNull())
        return QVariant(QMetaType(QMetaType::QString)); // NULL
    // Every changed value passes through here. Only the first sets the description, since a column
    // has one source type and one target.
    auto converted = [&t](const QVariant& out) {
        ++t.converted;
        if (t.convertedHow.isEmpty())
            t.convertedHow = jetTypeName(t.from) + QStringLiteral(" → ") + intoName(t.into);
        return out;
    };
    // A value that cannot take the target kind is stored unchanged, except that a date-time is
    // stored as its text. The reason and an example, cut to 40 characters, come from the first
    // such value only.
    auto kept = [&t, &v](const QString& why) {
        ++t.kept;
        if (t.keptWhy.isEmpty()) {
            t.keptWhy = why;
            t.keptExample = v.typeId() == QMetaType::QDateTime ? dateText(v.toDateTime(), true) : v.toString().left(40);
        }
        return v.typeId() == QMetaType::QDateTime ? QVariant(dateText(v.toDateTime(), true)) : v;
    };
    const bool isText = t.from == JetType::Text || t.from == JetType::Memo;
    const bool isWhole = t.from == JetType::Byte || t.from == JetType::Integer || t.from == JetType::Long
                         || t.from == JetType::Complex;
    const bool isFloat = t.from == JetType::Single || t.from == JetType::Double;

    switch (t.into) {
    case Into::Integer:
        // A value whose Jet type already matches the target is returned without counting, so a
        // fully matching column produces no note.
        if (isWhole)
            return v;
        if (t.from == JetType::Boolean)
            return converted(qint64(v.toBool() ? 1 : 0));
        if (t.from == JetType::Money) {
            const auto m = Money::parse(v.toString());
            // Only an amount with no fraction becomes whole units. Any remainder modulo
            // Money::Scale, or text that does not parse, keeps the value as it is.
            if (m && m->units() % Money::Scale == 0)
                return converted(qint64(m->units() / Money::Scale));
            return kept(QStringLiteral("дробная сумма в целом столбце"));
        }
        if (isFloat) {
            const double d = v.toDouble();
            // The 9.0e15 bound is below 2^53, where every whole double is exact, so the cast loses
            // nothing. NaN, infinities and fractional values are kept.
            if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
                return converted(qint64(d));
            return kept(QStringLiteral("дробное число в целом столбце"));
        }
        if (isText) {
            const QString s = v.toString().trimmed();
            // Blank text becomes NULL and is counted as a conversion.
            if (s.isEmpty())
                return converted(QVariant(QMetaType(QMetaType::QString)));
            bool ok = false;
            const qint64 n = s.toLongLong(&ok);
            if (ok)
                return converted(n);
            return kept(QStringLiteral("текст, не являющийся числом"));
        }
        return kept(QStringLiteral("значение другого типа"));
    case Into::Money:
        if (t.from == JetType::Money || t.from == JetType::Numeric) {
            // libmdb gives the stored amount as exact decimal text: parsed, never through a double.
            if (const auto m = Money::parse(v.toString())) {
                // Money into a money column is returned without counting; Numeric goes through the
                // same exact parse but is counted.
                if (t.from == JetType::Money)
                    return m->toDb();
                return converted(m->toDb());
            }
            return kept(QStringLiteral("сумма не разобрана"));
        }
        if (isWhole)
            return converted(Money::fromUnits(v.toLongLong() * Money::Scale).toDb());
        if (isFloat)
            return converted(Money::fromDouble(v.toDouble()).toDb());
        if (isText) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return converted(QVariant(QMetaType(QMetaType::QString)));
            if (const auto m = Money::parse(s))
                return converted(m->toDb());
            return kept(QStringLiteral("текст, не являющийся суммой"));
        }
        return kept(QStringLiteral("значение другого типа"));
    case Into::Text:
        if (isText || t.from == JetType::ReplicationId || t.from == JetType::Unknown) {
            const QString s = v.toString();
            // Over-long text is not cut. It is stored whole and counted as kept, so the report
            // shows how many values exceed the declared width.
            if (t.width > 0 && s.size() > t.width)
                return kept(QStringLiteral("длиннее %1 символов, сохранено целиком").arg(t.width));
            return v;
        }
        if (isWhole)
            return converted(QString::number(v.toLongLong()));
        if (t.from == JetType::Money || t.from == JetType::Numeric) {
            const auto m = Money::parse(v.toString());
            return converted(m ? m->toSqlText() : v.toString());
        }
        if (isFloat)
            return converted(shortest(v.toDouble()));
        if (t.from == JetType::Boolean)
            return converted(v.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
        if (t.from == JetType::DateTime && v.typeId() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            // The time part is written only when it is not exactly midnight.
            return converted(dateText(dt, dt.time().msecsSinceStartOfDay() != 0));
        }
        return kept(QStringLiteral("значение другого типа"));
    case Into::Date:
    case Into::DateTime: {
        const bool withTime = t.into == Into::DateTime;
        if (t.from == JetType::DateTime) {
            // A value from a DateTime column that the reader did not deliver as a QDateTime is
            // stored as it came.
            if (v.typeId() != QMetaType::QDateTime)
                return kept(QStringLiteral("дата вне допустимого диапазона, оставлено число дней"));
            const QDateTime dt = v.toDateTime();
            // Dropping a non-midnight time in a date-only column is counted under its own
            // description, which is set only if no other has been set.
            if (!withTime && dt.time().msecsSinceStartOfDay() != 0) {
                ++t.converted;
                if (t.convertedHow.isEmpty())
                    t.convertedHow = QStringLiteral("дата и время → дата (время отброшено)");
                return dateText(dt, false);
            }
            return dateText(dt, withTime);
        }
        if (isWhole || isFloat) {
            // A number is read as a Jet day count; an invalid result is kept as the number.
            const QDateTime dt = JetReader::dateFromDays(v.toDouble());
            if (dt.isValid())
                return converted(dateText(dt, withTime));
            return kept(QStringLiteral("число вне диапазона дат"));
        }
        if (isText) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return converted(QVariant(QMetaType(QMetaType::QString)));
            if (const auto dt = parseDateText(s))
                return converted(dateText(*dt, withTime));
            return kept(QStringLiteral("текст, не являющийся датой"));
        }
        return kept(QStringLiteral("значение другого типа"));
    }
    case Into::Logical:
        if (t.from == JetType::Boolean)
            return qint64(v.toBool() ? 1 : 0);
        if (isWhole || isFloat)
            return converted(qint64(v.toDouble() != 0 ? 1 : 0));
        if (isText) {
            const QString s = v.toString().trimmed().toLower();
            static const QStringList yes{QStringLiteral("1"), QStringLiteral("-1"), QStringLiteral("true"),
                                         QStringLiteral("да"), QStringLiteral("yes")};
            static const QStringList no{QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("нет"),
                                        QStringLiteral("no"), QString()};
            if (yes.contains(s))
                return converted(qint64(1));
            if (no.contains(s))
                return converted(qint64(0));
            return kept(QStringLiteral("текст, не являющийся да/нет"));
        }
        return kept(QStringLiteral("значение другого типа"));
    case Into::Float:
        if (isFloat)
            return v;
        if (isWhole)
            return converted(double(v.toLongLong()));
        if (t.from == JetType::Money || t.from == JetType::Numeric || isText) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return converted(QVariant(QMetaType(QMetaType::QString)));
            bool ok = false;
            // A comma decimal separator is turned into a point first, so 12,5 gives 12.5.
            const double d = QString(s).replace(u',', u'.').toDouble(&ok);
            if (ok)
                return converted(d);
            return kept(QStringLiteral("текст, не являющийся числом"));
        }
        return kept(QStringLiteral("значение другого типа"));
    // Blob and decimal values are bound unchanged and never counted.
    case Into::Blob:
        return v;
    case Into::Decimal:
        return v;
    }
    return v;
}

// The temporary file the import fills: beside the target, named after it and this process, so
// that a run killed half-way is recognised and cleared by the next one.
QString temporaryName(const QString& target, qint64 pid)
{
    const QFileInfo info(target);
    // Target /data/new.db with pid 4242 gives /data/.new.db.import-4242.tmp; the leading dot makes
    // it a hidden file on Unix.
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".import-%1.tmp").arg(pid);
}

// Scans the target's folder for temporaries left by earlier runs and deletes those whose process
// no longer exists.
void removeStaleTemporaries(const QString& target)
{
    const QFileInfo info(target);
    const QDir dir(info.absolutePath());
    const QString prefix = u'.' + info.fileName() + QStringLiteral(".import-");
    const QStringList found =
        dir.entryList({prefix + QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : found) {
        bool ok = false;
        // The pid is the text between the prefix and the four-character .tmp suffix, so
        // .new.db.import-4242.tmp yields 4242. Names that do not parse, non-positive pids and this
        // process's own pid are skipped.
        const qint64 pid = name.mid(prefix.size()).chopped(4).toLongLong(&ok);
        if (!ok || pid <= 0 || pid == QCoreApplication::applicationPid())
            continue;
        // The run that made it is gone (killed, crashed): its file can never be finished.
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(name));
    }
}

// Owns one import's temporary path. Construction removes any file, and its -journal companion,
// already at that path. Destruction removes them again unless release() was called, so every throw
// out of importFile leaves nothing behind.
class TemporaryFile {
public:
    explicit TemporaryFile(QString path) : m_path(std::move(path)) { discard(); }
    ~TemporaryFile()
    {
        if (!m_released)
            discard();
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const QString& path() const { return m_path; }
    void release() { m_released = true; }
    void discard()
    {
        QFile::remove(m_path);
        QFile::remove(m_path + QStringLiteral("-journal"));
    }

private:
    QString m_path;
    bool m_released = false;
};

// Flushes a file or a directory to disk through a read-only descriptor; if it cannot be opened,
// nothing happens.
void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the finished file its name without ever replacing a file that appeared there meanwhile.
void moveIntoPlace(const QString& from, const QString& to)
{
    // The data is flushed before the name is given, so the final name never points at a file that
    // is not yet on disk.
    syncFile(from);
    const QByteArray src = QFile::encodeName(from);
    const QByteArray dst = QFile::encodeName(to);
    // link() fails with EEXIST rather than overwrite, so a file created at the target since the
    // earlier check is left in place. On success the temporary name is removed.
    if (::link(src.constData(), dst.constData()) == 0) {
        ::unlink(src.constData());
    } else if (errno == EEXIST) {
        throw Refusal(QStringLiteral("Файл ") + QDir::toNativeSeparators(to)
                      + QStringLiteral(" появился во время импорта; импортированная база не записана."));
    } else if (QFileInfo::exists(to) || !QFile::rename(from, to)) {
        // Some file systems have no hard links: a plain rename, which QFile refuses over an existing file.
        throw TarvenaError(QStringLiteral("Не удалось дать импортированной базе имя ") + QDir::toNativeSeparators(to)
                           + QStringLiteral("."));
    }
    // Syncing the folder makes the new directory entry durable.
    syncFile(QFileInfo(to).absolutePath());
}

struct PreparedTable {
    QString name;
    QList<Target> columns;
    QStringList primaryKey; // table-level key, when not an autoincrement column
};

// Decides the output name, columns, column order and key for one Jet table. Columns the schema
// knows take the schema's type, constraints and spelling; the others keep their Jet types.
PreparedTable prepare(const JetReader::Table& jet)
{
    PreparedTable p;
    const Schema::Table* known = Schema::table(jet.name);
    p.name = known ? known->name : jet.name;
    // SQLite reserves names starting with sqlite_, so such a Jet table is created as jet_sqlite_….
    if (p.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        p.name.prepend(QStringLiteral("jet_"));

    QList<Target> ours;
    QList<Target> others;
    bool autoKey = false;
    for (int i = 0; i < jet.columns.size(); ++i) {
        const JetReader::Column& c = jet.columns.at(i);
        Target t;
        t.from = c.type;
        t.source = i;
        const Schema::Column* sc = nullptr;
        // Names are matched in any letter case; if several schema columns matched, the last one
        // found would be used.
        if (known)
            for (const Schema::Column& k : known->columns)
                if (k.name.compare(c.name, Qt::CaseInsensitive) == 0)
                    sc = &k;
        if (sc) {
            t.name = sc->name;
            t.into = intoOf(sc->kind);
            t.width = sc->kind == Schema::Kind::Text ? sc->width : 0;
            t.sqlType = Schema::sqlType(*sc);
            if (sc->notNull)
                t.constraint += QStringLiteral(" NOT NULL");
            if (!sc->defaultSql.isEmpty())
                t.constraint += QStringLiteral(" DEFAULT ") + sc->defaultSql;
            // Records whether any matched column is an AutoKey, which decides below whether a Jet
            // key is added.
            autoKey = autoKey || sc->kind == Schema::Kind::AutoKey;
            ours.append(t);
        } else {
            t.name = c.name;
            fromJetType(c, t);
            others.append(t);
        }
    }
    if (known) {
        // The program's columns in its own order, the office's own columns after them.
        std::sort(ours.begin(), ours.end(), [known](const Target& a, const Target& b) {
            auto at = [known](const QString& n) {
                for (qsizetype i = 0; i < known->columns.size(); ++i)
                    if (known->columns.at(i).name == n)
                        return i;
                // Returning 0 for a missing name does not occur here, since every column in ours
                // was matched against known.
                return qsizetype(0);
            };
            return at(a.name) < at(b.name);
        });
    }
    p.columns = ours + others;

    // Jet's primary key is used only when no AutoKey column already gives the table its key.
    if (!autoKey && !jet.primaryKey.isEmpty()) {
        // A lone autonumber key of a table we do not know stays an autonumber.
        if (jet.primaryKey.size() == 1) {
            for (Target& t : p.columns)
                if (t.name.compare(jet.primaryKey.first(), Qt::CaseInsensitive) == 0 && !known
                    && jet.columns.at(t.source).autoNumber && t.into == Into::Integer) {
                    t.sqlType = QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
                    autoKey = true;
                }
        }
        // Otherwise each Jet key column present in the prepared table is listed, in the Jet key's
        // order, for a table-level PRIMARY KEY clause.
        if (!autoKey)
            for (const QString& k : jet.primaryKey)
                for (const Target& t : std::as_const(p.columns))
                    if (t.name.compare(k, Qt::CaseInsensitive) == 0)
                        p.primaryKey << t.name;
    }
    return p;
}

// Builds one definition per column, such as "Id" INTEGER NOT NULL, followed by the table-level key
// clause when there is one.
QString createStatement(const PreparedTable& p)
{
    QStringList defs;
    for (const Target& t : p.columns)
        defs << quoted(t.name) + u' ' + t.sqlType + t.constraint;
    if (!p.primaryKey.isEmpty()) {
        QStringList keys;
        for (const QString& k : p.primaryKey)
            keys << quoted(k);
        defs << QStringLiteral("PRIMARY KEY (") + keys.join(QStringLiteral(", ")) + u')';
    }
    return QStringLiteral("CREATE TABLE ") + quoted(p.name) + QStringLiteral(" (") + defs.join(QStringLiteral(", ")) + u')';
}

// Gives one note per column for converted values and one for kept values, each with the first
// description and example convert() recorded.
QStringList columnNotes(const PreparedTable& p)
{
    QStringList notes;
    for (const Target& t : p.columns) {
        if (t.converted > 0)
            notes << QStringLiteral("%1: преобразовано значений: %2 (%3)").arg(t.name).arg(t.converted).arg(t.convertedHow);
        if (t.kept > 0)
            notes << QStringLiteral("%1: оставлено как есть значений: %2 (%3), например «%4»")
                         .arg(t.name)
                         .arg(t.kept)
                         .arg(t.keptWhy, t.keptExample);
    }
    return notes;
}

// Returns only for a Jet file; every other kind ends the import with a Refusal that names the
// path.
void refuseBadSource(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    switch (Database::inspect(path)) {
    case Database::FileKind::Jet: return;
    case Database::FileKind::Missing: throw Refusal(QStringLiteral("Файл ") + native + QStringLiteral(" не найден."));
    case Database::FileKind::NotRegular:
        throw Refusal(native + QStringLiteral(" - не файл (папка, канал или устройство); импортируются только обычные файлы."));
    case Database::FileKind::Unreadable: throw Refusal(QStringLiteral("Нет доступа к файлу ") + native + u'.');
    case Database::FileKind::Empty: throw Refusal(QStringLiteral("Файл ") + native + QStringLiteral(" пуст."));
    case Database::FileKind::Sqlite:
        throw Refusal(QStringLiteral("Файл ") + native
                      + QStringLiteral(" - уже база программы нового формата; импортировать её не нужно, откройте её."));
    case Database::FileKind::Other:
        throw Refusal(QStringLiteral("Файл ") + native + QStringLiteral(" не является базой старого формата (Access/Jet)."));
    }
}

} // namespace

bool isJetFile(const QString& path) { return Database::inspect(path) == Database::FileKind::Jet; }

Report importFile(const QString& mdbPath, const QString& targetPath, Progress& progress)
{
    OperationScope op(QStringLiteral("JetImport"), mdbPath + QStringLiteral(" -> ") + targetPath);
    refuseBadSource(mdbPath);
    const QString target = QFileInfo(targetPath).absoluteFilePath();
    const QString nativeTarget = QDir::toNativeSeparators(target);
    // Import never overwrites: an existing target is refused, and so is a symlink at that name
    // even if it points nowhere.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw Refusal(QStringLiteral("Файл ") + nativeTarget
                      + QStringLiteral(" уже существует. Импорт создаёт только новую базу: укажите другое имя."));
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir())
        throw Refusal(QStringLiteral("Папки ") + QDir::toNativeSeparators(QFileInfo(target).absolutePath())
                      + QStringLiteral(" нет."));
    // Comparing absolute paths catches a target that names the source file itself.
    if (QFileInfo(mdbPath).absoluteFilePath() == target)
        throw Refusal(QStringLiteral("Импортированная база не может заменить исходный файл."));

    progress.setBarVisible(true);
    progress.setCancelVisible(true);
    progress.setText(QStringLiteral("Читаю базу старого формата."));
    JetReader reader(mdbPath);
    // All three tables must be present, in any letter case, or the file is refused before anything
    // is written.
    for (const char* needed : {"VevoR", "Oplata", "Nach"})
        if (std::none_of(reader.tables().begin(), reader.tables().end(), [needed](const JetReader::Table& t) {
                return t.name.compare(QLatin1String(needed), Qt::CaseInsensitive) == 0;
            }))
            throw Refusal(QStringLiteral("В файле ") + QDir::toNativeSeparators(mdbPath)
                          + QStringLiteral(" нет таблиц VevoR, Oplata и Nach: это не база программы. Импорт не выполнен."));

    // Leftovers from dead runs are cleared before this run's file is made; the TemporaryFile
    // constructor also empties its own name.
    removeStaleTemporaries(target);
    TemporaryFile temporary(temporaryName(target, QCoreApplication::applicationPid()));

    Report report;
    report.lines << QStringLiteral("Исходная база: ") + QDir::toNativeSeparators(QFileInfo(mdbPath).absoluteFilePath())
                        + QStringLiteral(" (") + reader.formatName() + u')';

    // The progress total counts only the tables that will be copied.
    qint64 total = 0;
    for (const JetReader::Table& t : reader.tables())
        if (!isWorkTable(t.name))
            total += t.rowCount;
    qint64 done = 0;
    qint64 allRead = 0;
    qint64 allWritten = 0;
    auto cancelled = [&progress] { return progress.cancelRequested(); };

    {
        Database::Options options;
        options.create = true;
        std::unique_ptr<Database> db = Database::open(temporary.path(), options);
        // The file has no name yet and is thrown away on any failure: its journal may live in memory.
        db->exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
        // Sync is off during the bulk load. That is acceptable because a failure discards the file
        // rather than repairing it.
        db->exec(QStringLiteral("PRAGMA synchronous=OFF"));
        {
            // All tables go in one transaction; a throw leaves it uncommitted, and the temporary
            // file is removed in any case.
            Transaction tx(*db, QStringLiteral("JetImport"));
            for (const JetReader::Table& jet : reader.tables()) {
                TableReport tr;
                tr.name = jet.name;
                if (isWorkTable(jet.name)) {
                    tr.notes << QStringLiteral("рабочая таблица, не переносится (строк: %1)").arg(jet.rowCount);
                    report.tables << tr;
                    continue;
                }
                progress.setText(QStringLiteral("Импорт таблицы ") + jet.name);
                PreparedTable p = prepare(jet);
                // A rename is noted only when the names differ beyond letter case, as with the
                // jet_ prefix.
                if (p.name != jet.name && p.name.compare(jet.name, Qt::CaseInsensitive) != 0)
                    tr.notes << QStringLiteral("переименована в ") + p.name;
                db->exec(createStatement(p));

                QStringList names;
                QStringList marks;
                for (const Target& t : std::as_const(p.columns)) {
                    names << quoted(t.name);
                    marks << QStringLiteral("?");
                }
                QSqlQuery insert(db->qt());
                const QString sql = QStringLiteral("INSERT INTO ") + quoted(p.name) + QStringLiteral(" (")
                                    + names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (")
                                    + marks.join(QStringLiteral(", ")) + u')';
                if (!insert.prepare(sql))
                    throw DbError(insert.lastError().text(), sql);
                // Keeps the database text of the first three failed inserts. Later failures add
                // empty entries, which are skipped when reasons are listed but still show that
                // more rows failed.
                QStringList failures;
                reader.readRows(
                    jet,
                    [&](const QVariantList& values) {
                        ++tr.read;
                        for (int i = 0; i < p.columns.size(); ++i) {
                            Target& t = p.columns[i];
                            // Values are bound by position in p.columns but read by source index,
                            // so the reordering done by prepare() does not misalign them.
                            insert.bindValue(i, convert(values.at(t.source), t));
                        }
                        // A row the new layout cannot take (a key twice, a missing required value)
                        // is named in the report; the rest still comes over.
                        if (insert.exec())
                            ++tr.written;
                        else if (failures.size() < 3)
                            failures << insert.lastError().databaseText();
                        else
                            failures << QString();
                        // The bar moves every 512 rows: with 4096 rows in all, the 1024th row sets
                        // 25.
                        if (++done % 512 == 0 && total > 0)
                            progress.setPosition(int(done * 100 / total));
                    },
                    cancelled);
                // Cancellation ends the import with a Refusal; unwinding drops the transaction,
                // and the TemporaryFile removes the file.
                if (progress.cancelRequested())
                    throw Refusal(QStringLiteral("Импорт отменён; новая база не создана."));
                tr.notes << columnNotes(p);
                // Rows not written are counted, and their distinct recorded reasons are joined
                // into one note.
                if (tr.written < tr.read) {
                    QStringList reasons;
                    for (const QString& f : std::as_const(failures))
                        if (!f.isEmpty() && !reasons.contains(f))
                            reasons << f;
                    tr.notes << QStringLiteral("не записано строк: %1 (%2)")
                                    .arg(tr.read - tr.written)
                                    .arg(reasons.join(QStringLiteral("; ")));
                }
                allRead += tr.read;
                allWritten += tr.written;
                report.tables << tr;
            }
            tx.commit();
        }

        progress.setText(QStringLiteral("Преобразую базу под новую версию."));
        // The imported tables are brought to the current schema version; a version line is
        // reported only when the version changed.
        const SchemaUpgrade::Report upgraded = SchemaUpgrade::upgrade(*db, progress);
        if (upgraded.from != upgraded.to)
            report.lines << QStringLiteral("Версия базы: %1 → %2").arg(upgraded.from).arg(upgraded.to);
        report.lines << upgraded.lines;
        // What every opening expects of a finished file.
        for (const Schema::Table& t : Schema::permanentTables())
            if (!db->tableExists(t.name))
                db->exec(Schema::createStatement(t));
        // quick_check yields the single text ok for a sound file; any other result fails the
        // import and reports what was found.
        const QString check = db->scalar(QStringLiteral("PRAGMA quick_check")).toString();
        if (check != QLatin1String("ok"))
            throw TarvenaError(QStringLiteral("Импортированная база не прошла проверку: ") + check);
        // The normal journal mode and full sync are restored before closing, so the finished file
        // is left with those settings.
        db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        db->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    }

    progress.setText(QStringLiteral("Записываю базу."));
    // release() is called only after a successful move; if moveIntoPlace throws, the temporary
    // file is still deleted.
    moveIntoPlace(temporary.path(), target);
    temporary.release();
    progress.setPosition(100);

    report.lines << QStringLiteral("Новая база: ") + nativeTarget;
    report.lines << QStringLiteral("Всего прочитано строк: %1, записано: %2").arg(allRead).arg(allWritten);
    return report;
}

// Lists a tab-separated line per table with rows read and written, then that table's notes
// indented, then the report's general lines.
QStringList describe(const Report& report)
{
    QStringList out;
    for (const TableReport& t : report.tables) {
        out << QStringLiteral("%1\tпрочитано %2\tзаписано %3").arg(t.name).arg(t.read).arg(t.written);
        for (const QString& n : t.notes)
            out << QStringLiteral("  ") + n;
    }
    out << report.lines;
    return out;
}

} // namespace JetImport
