/*
 * Reads and writes one-entry-per-line text files and keeps a bounded newest-first list on top of
 * them. RecentList::load reverses the file's oldest-to-newest order into memory, add changes
 * memory only, and save reverses it back, so nothing reaches the file until save is called.
 */
#include "store/listfile.h"

#include "common/operationscope.h"
#include "store/atomicfile.h"
#include "store/legacytext.h"

#include <QFile>

namespace ListFile {

QStringList read(const QString& path)
{
    OperationScope op(QStringLiteral("ListFile::read"), path);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList entries;
    const QStringList rows = decodeLegacyText(f.readAll()).split(u'\n');
    // Whitespace-only rows are dropped, but kept rows keep their own spacing; only a CRLF file's
    // trailing carriage return goes.
    for (QString row : rows) {
        if (row.endsWith(u'\r'))
            row.chop(1);
        if (!row.trimmed().isEmpty())
            entries << row;
    }
    return entries;
}

bool write(const QString& path, const QStringList& lines)
{
    OperationScope op(QStringLiteral("ListFile::write"), path);
    QString text;
    for (const QString& line : lines)
        text += line + u'\n';
    return AtomicFile::write(path, text.toUtf8());
}

} // namespace ListFile

RecentList::RecentList(QString path, int limit)
    : m_path(std::move(path))
    , m_limit(limit)
{
}

void RecentList::load()
{
    OperationScope op(QStringLiteral("RecentList::load"), m_path);
    m_entries.clear();
    const QStringList lines = ListFile::read(m_path);
    // The file runs from the oldest entry to the newest.
    for (auto it = lines.crbegin(); it != lines.crend() && m_entries.size() < m_limit; ++it)
        if (!m_entries.contains(*it))
            m_entries << *it;
}

bool RecentList::save() const
{
    OperationScope op(QStringLiteral("RecentList::save"), m_path);
    // Reversed again: in-memory B, A is written as A then B, the order load expects.
    QStringList lines(m_entries.crbegin(), m_entries.crend());
    return ListFile::write(m_path, lines);
}

void RecentList::add(const QString& entry)
{
    OperationScope op(QStringLiteral("RecentList::add"), entry);
    // Removing first keeps entries unique, so re-adding an entry only moves it to the front.
    m_entries.removeAll(entry);
    m_entries.prepend(entry);
    while (m_entries.size() > m_limit)
        m_entries.removeLast();
}
