#include "store/inifile.h"

#include "common/operationscope.h"
#include "store/atomicfile.h"
#include "store/legacytext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

namespace {


bool same(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// One line of the file as it was read. Lines that are neither a section header nor a key=value
// pair (comments, anything a person typed) keep only their text and are written back as they were.
struct Line {
    enum Kind { Other, Section, Pair };
    Kind kind = Other;
    QString text; // the line exactly as read, without its line ending
    QString name; // section name or key, trimmed
    QString value;
};

struct Document {
    QList<Line> lines;
    QString eol = QStringLiteral("\n");
    // The file is there but could not be read; rewriting it would lose what it holds.
    bool unreadable = false;

    static Document load(const QString& path);
    bool save(const QString& path) const;

    // Index of the first key=value line of the key inside any section of that name, or -1.
    qsizetype findPair(const QString& section, const QString& key) const;
    qsizetype findSection(const QString& section) const;
    // The index after the last non-blank line of the section whose header is at `header`.
    qsizetype sectionEnd(qsizetype header) const;
    // Index of the next section header after i, or lines.size().
    qsizetype nextSection(qsizetype i) const;
};

Line parseLine(const QString& text)
{
    Line line;
    line.text = text;
    const QString t = text.trimmed();
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close > 0) {
            line.kind = Line::Section;
            line.name = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    if (t.startsWith(u';') || t.startsWith(u'#'))
        return line;
    const qsizetype eq = t.indexOf(u'=');
    if (eq > 0) {
        const QString key = t.left(eq).trimmed();
        if (!key.isEmpty()) {
            line.kind = Line::Pair;
            line.name = key;
            line.value = t.mid(eq + 1).trimmed();
        }
    }
    return line;
}

Document Document::load(const QString& path)
{
    Document doc;
    if (!IniFile::problem(path).isEmpty()) {
        // Never read: a FIFO would block, a huge file would be read and rewritten whole.
        doc.unreadable = true;
        return doc;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        doc.unreadable = f.exists();
        return doc;
    }
    const QByteArray bytes = f.readAll();
    const QString text = decodeLegacyText(bytes);
    if (text.isEmpty())
        return doc;
    // A file that came from Windows keeps its line endings when it is rewritten.
    const qsizetype firstLf = text.indexOf(u'\n');
    if (firstLf > 0 && text.at(firstLf - 1) == u'\r')
        doc.eol = QStringLiteral("\r\n");
    QStringList rows = text.split(u'\n');
    if (rows.last().isEmpty())
        rows.removeLast(); // the ending of the last line, not an empty line
    for (QString& row : rows) {
        if (row.endsWith(u'\r'))
            row.chop(1);
        doc.lines.append(parseLine(row));
    }
    return doc;
}

bool Document::save(const QString& path) const
{
    if (unreadable)
        return false;
    QString text;
    for (const Line& line : lines)
        text += line.text + eol;
    return AtomicFile::write(path, text.toUtf8());
}

qsizetype Document::nextSection(qsizetype i) const
{
    for (++i; i < lines.size(); ++i)
        if (lines.at(i).kind == Line::Section)
            return i;
    return lines.size();
}

qsizetype Document::findSection(const QString& section) const
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).kind == Line::Section && same(lines.at(i).name, section))
            return i;
    return -1;
}

qsizetype Document::findPair(const QString& section, const QString& key) const
{
    bool inside = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& line = lines.at(i);
        if (line.kind == Line::Section)
            inside = same(line.name, section);
        else if (inside && line.kind == Line::Pair && same(line.name, key))
            return i;
    }
    return -1;
}

qsizetype Document::sectionEnd(qsizetype header) const
{
    qsizetype end = nextSection(header);
    while (end > header + 1 && lines.at(end - 1).text.trimmed().isEmpty())
        --end;
    return end;
}

QString pairText(const QString& key, const QString& value)
{
    // A line break would end the value and turn the rest into a line of its own.
    QString v = value;
    v.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return key + u'=' + v;
}

// Serialises read-modify-write cycles of copies of the program that share the file, so that
// two of them writing different keys at once do not lose one of the writes. A writer that
// cannot get the lock (a read-only folder, a lock held far too long) still tries its write:
// the replace itself is atomic.
class WriteLock {
public:
    explicit WriteLock(const QString& path)
        : m_lock(path + QStringLiteral(".lck"))
    {
        m_lock.setStaleLockTime(30000);
        m_lock.tryLock(5000);
    }

private:
    QLockFile m_lock;
};

} // namespace

IniFile::IniFile(QString path)
    : m_path(std::move(path))
{
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const
{
    OperationScope op(QStringLiteral("IniFile::readString"), section + u' ' + key);
    const Document doc = Document::load(m_path);
    const qsizetype i = doc.findPair(section, key);
    return i < 0 ? def : doc.lines.at(i).value;
}

int IniFile::readInt(const QString& section, const QString& key, int def) const
{
    OperationScope op(QStringLiteral("IniFile::readInt"), section + u' ' + key);
    bool ok = false;
    const int v = readString(section, key).toInt(&ok);
    return ok ? v : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const
{
    OperationScope op(QStringLiteral("IniFile::readBool"), section + u' ' + key);
    const QString v = readString(section, key);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (ok)
        return n != 0;
    if (same(v, QStringLiteral("true")) || same(v, QStringLiteral("yes")))
        return true;
    if (same(v, QStringLiteral("false")) || same(v, QStringLiteral("no")))
        return false;
    return def;
}

bool IniFile::contains(const QString& section, const QString& key) const
{
    OperationScope op(QStringLiteral("IniFile::contains"), section + u' ' + key);
    return Document::load(m_path).findPair(section, key) >= 0;
}

QStringList IniFile::sections() const
{
    OperationScope op(QStringLiteral("IniFile::sections"), m_path);
    QStringList names;
    for (const Line& line : Document::load(m_path).lines) {
        if (line.kind != Line::Section)
            continue;
        if (!names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    }
    return names;
}

QStringList IniFile::keys(const QString& section) const
{
    OperationScope op(QStringLiteral("IniFile::keys"), section);
    QStringList names;
    bool inside = false;
    for (const Line& line : Document::load(m_path).lines) {
        if (line.kind == Line::Section)
            inside = same(line.name, section);
        else if (inside && line.kind == Line::Pair &&
                 !names.contains(line.name, Qt::CaseInsensitive))
            names << line.name;
    }
    return names;
}

QString IniFile::problem(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QString native = QDir::toNativeSeparators(path);
    if (!info.isFile())
        return QStringLiteral("Файл настроек ") + native
               + QStringLiteral(" не является обычным файлом: настройки взяты по умолчанию и не будут сохранены.");
    if (info.size() > MaxSize)
        return QStringLiteral("Файл настроек ") + native + QStringLiteral(" слишком велик (%1 КБ, допускается не более %2 КБ) "
                                                                          "и, видимо, испорчен: настройки взяты по умолчанию, "
                                                                          "файл не изменяется.")
                                                          .arg(info.size() / 1024)
                                                          .arg(MaxSize / 1024);
    return {};
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    OperationScope op(QStringLiteral("IniFile::writeString"), section + u' ' + key + u' ' + value);
    WriteLock lock(m_path);
    Document doc = Document::load(m_path);
    const qsizetype i = doc.findPair(section, key);
    if (i >= 0) {
        Line& line = doc.lines[i];
        if (line.value == value)
            return true;
        // The key keeps the spelling it has in the file.
        line.text = pairText(line.name, value);
        line.value = value;
        return doc.save(m_path);
    }
    const Line pair = parseLine(pairText(key, value));
    const qsizetype header = doc.findSection(section);
    if (header >= 0) {
        doc.lines.insert(doc.sectionEnd(header), pair);
    } else {
        doc.lines.append(parseLine(u'[' + section + u']'));
        doc.lines.append(pair);
    }
    return doc.save(m_path);
}

bool IniFile::writeInt(const QString& section, const QString& key, int value)
{
    OperationScope op(QStringLiteral("IniFile::writeInt"), section + u' ' + key);
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value)
{
    OperationScope op(QStringLiteral("IniFile::writeBool"), section + u' ' + key);
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::eraseSection(const QString& section)
{
    OperationScope op(QStringLiteral("IniFile::eraseSection"), section);
    WriteLock lock(m_path);
    Document doc = Document::load(m_path);
    bool changed = false;
    qsizetype i = 0;
    while (i < doc.lines.size()) {
        const Line& line = doc.lines.at(i);
        if (line.kind == Line::Section && same(line.name, section)) {
            doc.lines.remove(i, doc.nextSection(i) - i);
            changed = true;
        } else {
            ++i;
        }
    }
    return changed ? doc.save(m_path) : !doc.unreadable;
}

bool IniFile::eraseKey(const QString& section, const QString& key)
{
    OperationScope op(QStringLiteral("IniFile::eraseKey"), section + u' ' + key);
    WriteLock lock(m_path);
    Document doc = Document::load(m_path);
    // Every copy of the key goes, or an older duplicate would come back on the next read.
    bool changed = false;
    for (qsizetype i = doc.findPair(section, key); i >= 0; i = doc.findPair(section, key)) {
        doc.lines.removeAt(i);
        changed = true;
    }
    return changed ? doc.save(m_path) : !doc.unreadable;
}
