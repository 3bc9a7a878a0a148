#pragma once

#include <QString>
#include <QStringList>

// A settings file in the ini format as the program has always kept them: section and key names
// compare without regard to letter case, values are kept verbatim ("0,05" stays "0,05"), yes/no
// is written 1/0. Files are written in UTF-8; a file of an older version in CP1251 is read
// correctly. Lines that are not sections or key=value pairs are kept as they are.
//
// Every call reads the file afresh and every write rewrites it at once (atomically), so a value
// written is what the next read returns, also in another process.
class IniFile {
public:
    explicit IniFile(QString path);
    QString path() const { return m_path; }

    // A settings file is a few kilobytes; anything far larger is not one.
    static constexpr qint64 MaxSize = 1024 * 1024;
    // Why the file is neither read nor written (not a regular file, too large), for the user;
    // empty when it is usable or missing. Such a file reads as empty and every write fails,
    // leaving it as it is.
    static QString problem(const QString& path);
    QString problem() const { return problem(m_path); }

    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    int readInt(const QString& section, const QString& key, int def) const;     // non-numbers give def
    bool readBool(const QString& section, const QString& key, bool def) const;  // "1"/"0", also true/false
    bool contains(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Each returns false when the file cannot be written; the file is then unchanged.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInt(const QString& section, const QString& key, int value);
    bool writeBool(const QString& section, const QString& key, bool value);
    bool eraseSection(const QString& section);
    bool eraseKey(const QString& section, const QString& key);

private:
    QString m_path;
};
