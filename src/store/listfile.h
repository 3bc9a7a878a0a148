#pragma once

#include <QString>
#include <QStringList>

// Plain list files: one entry per line (".xxl" drop-down lists, the menu files ".cfg").
// Read as UTF-8, or CP1251 when the file is not valid UTF-8; written as UTF-8.
namespace ListFile {
QStringList read(const QString& path);            // missing file: empty list; blank lines dropped
bool write(const QString& path, const QStringList& lines); // false when it cannot be written
} // namespace ListFile

// A most-recent-first list of limited length kept in a menu file ("Menu.cfg" recent databases,
// 4 entries; "Menu1.cfg" recent surnames, 10 entries). The file holds the entries from the
// last to the first, as older versions wrote them.
class RecentList {
public:
    RecentList(QString path, int limit);
    void load();
    bool save() const;
    // Puts the entry first, removing an equal entry first (exact text), and keeps at most limit.
    void add(const QString& entry);
    QStringList entries() const { return m_entries; }

private:
    QString m_path;
    int m_limit;
    QStringList m_entries;
};
