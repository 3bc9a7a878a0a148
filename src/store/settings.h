/*
 * Binds IniFile to the typed keys of settingkeys.h. Each get or set takes the section, name and
 * default from one key, and the key's type picks the string, integer or boolean call.
 */
#pragma once

#include "store/inifile.h"
#include "store/settingkeys.h"

// An ini file read and written through typed keys.
class SettingsFile {
public:
    explicit SettingsFile(QString path) : m_ini(std::move(path)) {}
    // Gives the raw file, for values that have no typed key, such as column widths stored by
    // position.
    IniFile& ini() { return m_ini; }
    const IniFile& ini() const { return m_ini; }

    QString get(const StringKey& k) const { return m_ini.readString(k.section, k.key, k.def); }
    int get(const IntKey& k) const { return m_ini.readInt(k.section, k.key, k.def); }
    bool get(const BoolKey& k) const { return m_ini.readBool(k.section, k.key, k.def); }
    bool set(const StringKey& k, const QString& v) { return m_ini.writeString(k.section, k.key, v); }
    bool set(const IntKey& k, int v) { return m_ini.writeInt(k.section, k.key, v); }
    bool set(const BoolKey& k, bool v) { return m_ini.writeBool(k.section, k.key, v); }

private:
    IniFile m_ini;
};
