/*
 * Keeps an unfinished client card in the section "old" of the user's ini file, so it can be shown
 * again later. start() erases the section, then writes the mode and the client number. write(),
 * writeCustom() and writeAll() store each field under its fixed key, or a custom column under
 * "pole_" plus its name, with line breaks escaped so each value stays on one line. isPending()
 * reports a draft while the stored mode is above zero, load() reads everything back, and clear()
 * erases the section. Each call opens the file anew.
 */
#include "register/clientdraft.h"

#include "common/operationscope.h"
#include "store/inifile.h"
#include "store/programfolder.h"

namespace {

const QString Section = QStringLiteral("old");
const QString ModeKey = QStringLiteral("change");
const QString ClientKey = QStringLiteral("tarvena");
const QString KeepOpenKey = QStringLiteral("checkbox1");
const QString CustomPrefix = QStringLiteral("pole_");

// Ties each card field to its ini key and to the ClientRecord member holding its text. key(),
// writeAll() and load() all walk this one table.
struct Slot {
    ClientDraft::Field field;
    const char* key;
    QString ClientRecord::*member;
};

const Slot fieldSlots[] = {
    {ClientDraft::Field::Surname, "edit1", &ClientRecord::surname},
    {ClientDraft::Field::FirstName, "combobox1", &ClientRecord::firstName},
    {ClientDraft::Field::Patronymic, "combobox2", &ClientRecord::patronymic},
    {ClientDraft::Field::Town, "combobox3", &ClientRecord::town},
    {ClientDraft::Field::Street, "combobox4", &ClientRecord::street},
    {ClientDraft::Field::House, "combobox5", &ClientRecord::house},
    {ClientDraft::Field::Block, "combobox6", &ClientRecord::block},
    {ClientDraft::Field::Flat, "combobox7", &ClientRecord::flat},
    {ClientDraft::Field::Variant, "combobox8", &ClientRecord::variant},
    {ClientDraft::Field::Phone, "edit2", &ClientRecord::phone},
    {ClientDraft::Field::Contract, "edit3", &ClientRecord::contract},
    {ClientDraft::Field::Notes, "memo1", &ClientRecord::notes},
    {ClientDraft::Field::ContractDate, "dateedit1", &ClientRecord::contractDate},
    {ClientDraft::Field::ConnectedOn, "dateedit2", &ClientRecord::connectedOn},
    {ClientDraft::Field::Mobile, "telemob", &ClientRecord::mobile},
    {ClientDraft::Field::Card, "datfdog", &ClientRecord::card},
    {ClientDraft::Field::ContractEnd, "dateedit3", &ClientRecord::contractEnd},
};

// An ini value is one line: the notes keep their line breaks as "\n".
QString encode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    // Backslashes are doubled so decode can tell an escaped line break from typed text. For
    // example, a line break is stored as \n, and a typed a\n as a\\n.
    for (QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString decode(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash in the last position has nothing after it and is kept as it is.
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        // Only n and r stand for line-break characters. Any other escaped character is kept as it
        // is, so a doubled backslash gives one backslash.
        out += next == u'n' ? QChar(u'\n') : next == u'r' ? QChar(u'\r') : next;
    }
    return out;
}

} // namespace

ClientDraft::ClientDraft(const QString& programFolder, const QString& user)
    : m_path(ProgramFolder::userIniPath(programFolder, user))
{
}

QString ClientDraft::key(Field field)
{
    // A field with no slot gives an empty key.
    for (const Slot& s : fieldSlots)
        if (s.field == field)
            return QString::fromLatin1(s.key);
    return {};
}

bool ClientDraft::start(Mode mode, int client)
{
    OperationScope op(QStringLiteral("ClientDraft::start"), QString::number(int(mode)));
    IniFile ini(m_path);
    const bool erased = ini.eraseSection(Section);
    // && stops at the first failure, so false may leave the section erased or only partly written.
    return erased && ini.writeInt(Section, ModeKey, int(mode)) && ini.writeInt(Section, ClientKey, client);
}

bool ClientDraft::write(Field field, const QString& text)
{
    OperationScope op(QStringLiteral("ClientDraft::write"), key(field));
    return IniFile(m_path).writeString(Section, key(field), encode(text));
}

bool ClientDraft::writeCustom(const QString& column, const QString& text)
{
    OperationScope op(QStringLiteral("ClientDraft::writeCustom"), column);
    return IniFile(m_path).writeString(Section, CustomPrefix + column, encode(text));
}

bool ClientDraft::writeKeepOpen(bool on)
{
    OperationScope op(QStringLiteral("ClientDraft::writeKeepOpen"));
    return IniFile(m_path).writeBool(Section, KeepOpenKey, on);
}

bool ClientDraft::writeAll(const ClientRecord& record)
{
    OperationScope op(QStringLiteral("ClientDraft::writeAll"), QString::number(record.number));
    bool ok = true;
    // Every field is written even after one fails; the result is false if any write failed.
    for (const Slot& s : fieldSlots)
        ok &= write(s.field, record.*s.member);
    for (auto it = record.custom.cbegin(); it != record.custom.cend(); ++it)
        ok &= writeCustom(it.key(), it.value());
    return ok;
}

bool ClientDraft::clear()
{
    OperationScope op(QStringLiteral("ClientDraft::clear"));
    return IniFile(m_path).eraseSection(Section);
}

bool ClientDraft::isPending() const
{
    OperationScope op(QStringLiteral("ClientDraft::isPending"), m_path);
    // No stored mode reads as 0, which means no draft.
    return IniFile(m_path).readInt(Section, ModeKey, 0) > 0;
}

bool ClientDraft::pending(const QString& programFolder, const QString& user)
{
    return ClientDraft(programFolder, user).isPending();
}

ClientDraft::Contents ClientDraft::load() const
{
    OperationScope op(QStringLiteral("ClientDraft::load"));
    const IniFile ini(m_path);
    Contents c;
    const int mode = ini.readInt(Section, ModeKey, 0);
    // Any value other than 1 or 2 is read as no draft.
    c.mode = mode == 1 ? Mode::Adding : mode == 2 ? Mode::Changing : Mode::None;
    c.client = ini.readInt(Section, ClientKey, 0);
    // The keep-open flag counts only while adding.
    c.keepOpen = c.mode == Mode::Adding && ini.readBool(Section, KeepOpenKey, false);
    if (c.mode == Mode::Changing)
        c.record.number = c.client;
    for (const Slot& s : fieldSlots)
        c.record.*s.member = decode(ini.readString(Section, QString::fromLatin1(s.key)));
    for (const QString& k : ini.keys(Section))
        if (k.startsWith(CustomPrefix, Qt::CaseInsensitive))
            c.record.custom.insert(k.mid(CustomPrefix.size()), decode(ini.readString(Section, k)));
    return c;
}
