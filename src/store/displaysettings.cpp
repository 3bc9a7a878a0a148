/*
 * Reads the program's display settings and holds the fixed tables that the settings page and the
 * grids index into: the colour list and its names, the skin names and the default field captions.
 * load builds a SettingsFile on the given ini's path and copies each key. It bounds the font size
 * and falls back to a zero amount when the threshold cannot be parsed. colour turns a stored index
 * into a colour value, and FieldCaptions::read looks a caption up in stolb.ini with its table
 * default.
 */
#include "store/displaysettings.h"

#include "store/inifile.h"
#include "store/settings.h"

DisplaySettings DisplaySettings::load(const IniFile& ini)
{
    const SettingsFile s(ini.path());
    DisplaySettings d;
    // The size is forced into 6…18 whatever the file holds, the same range as the size spin box on
    // the settings page. A stored 4 gives 6 and a stored 25 gives 18.
    d.gridFontSize = std::clamp(s.get(Keys::GridFontSize), 6, 18);
    d.fontName = s.get(Keys::FontName);
    d.gridColourIndex = s.get(Keys::GridColour);
    d.fontColourIndex = s.get(Keys::GridTextColour);
    d.showSums = s.get(Keys::ShowSums);
    d.showClientCount = s.get(Keys::ShowClientCount);
    d.colourDebtors = s.get(Keys::ColourDebtors);
    // A threshold text that Money::parse rejects leaves a default Money, so a damaged entry never
    // fails the whole load.
    d.debtorThreshold = Money::parse(s.get(Keys::DebtorThreshold)).value_or(Money());
    d.debtorColourIndex = s.get(Keys::DebtorColour);
    d.smartSearch = s.get(Keys::SmartSearch);
    d.useSkin = s.get(Keys::UseSkin);
    d.skin = s.get(Keys::Skin);
    return d;
}

const QList<unsigned>& DisplaySettings::colours()
{
    // The settings file stores indexes into this list, so its order is part of the file format.
    // colourNames must keep the same order and count, because the settings page pairs each name
    // with a colour by position.
    static const QList<unsigned> list{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                      0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF,
                                      0x00FFFF, 0xFFFFFF, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4};
    return list;
}

const QStringList& DisplaySettings::colourNames()
{
    // One name for each entry of colours(), in the same order. colourBox on the settings page
    // reads both lists by the same index.
    static const QStringList names{
        QStringLiteral("Чёрный"), QStringLiteral("Бордовый"), QStringLiteral("Зелёный"), QStringLiteral("Оливковый"),
        QStringLiteral("Тёмно-синий"), QStringLiteral("Фиолетовый"), QStringLiteral("Сине-зелёный"),
        QStringLiteral("Серый"), QStringLiteral("Серебристый"), QStringLiteral("Красный"), QStringLiteral("Салатовый"),
        QStringLiteral("Жёлтый"), QStringLiteral("Синий"), QStringLiteral("Малиновый"), QStringLiteral("Голубой"),
        QStringLiteral("Белый"), QStringLiteral("Мятный"), QStringLiteral("Небесный"), QStringLiteral("Кремовый"),
        QStringLiteral("Средне-серый")};
    return names;
}

// Indexes come straight from the settings file, so any value outside the list gives the caller's
// fallback instead of a colour. With the 20 entries here, index 20 or -1 returns fallback and
// index 19 returns the last colour.
unsigned DisplaySettings::colour(int index, unsigned fallback)
{
    return index >= 0 && index < colours().size() ? colours().at(index) : fallback;
}

const QStringList& DisplaySettings::skins()
{
    // The names the skin box offers. The page stores the chosen text itself, and the default
    // "Desert" in DisplaySettings is the first entry.
    static const QStringList names{QStringLiteral("Desert"), QStringLiteral("Ocean"), QStringLiteral("Forest"),
                                   QStringLiteral("Graphite")};
    return names;
}

namespace FieldCaptions {

const QList<FieldCaption>& all()
{
    // Each pair is the key in section kolon and the caption used when the file holds none.
    // ColumnsPage makes one line edit per entry in this order and later reaches them by position,
    // so this order is shared by both files.
    static const QList<FieldCaption> list{
        {QStringLiteral("fio"), QStringLiteral("ФИО")},
        {QStringLiteral("familie"), QStringLiteral("фамилия")},
        {QStringLiteral("ime"), QStringLiteral("Имя")},
        {QStringLiteral("otchestvo"), QStringLiteral("Отчество")},
        {QStringLiteral("ulitca"), QStringLiteral("Улица")},
        {QStringLiteral("dom"), QStringLiteral("Дом")},
        {QStringLiteral("korpus"), QStringLiteral("Корпус")},
        {QStringLiteral("kvartira"), QStringLiteral("Квартира")},
        {QStringLiteral("numdog"), QStringLiteral("Номер договора")},
        {QStringLiteral("balans"), QStringLiteral("Баланс")},
        {QStringLiteral("telef"), QStringLiteral("Телефон")},
        {QStringLiteral("telemob"), QStringLiteral("Моб. телефон")},
        {QStringLiteral("varopl"), QStringLiteral("Вариант оплаты")},
        {QStringLiteral("filial"), QStringLiteral("Филиал")},
        {QStringLiteral("datpod"), QStringLiteral("Дата подключения")},
        {QStringLiteral("datdog"), QStringLiteral("Дата договора")},
        {QStringLiteral("prim"), QStringLiteral("Примечание")},
        {QStringLiteral("god"), QStringLiteral("Год")},
        {QStringLiteral("mes"), QStringLiteral("Месяц")},
        {QStringLiteral("datpl"), QStringLiteral("Дата платежа")},
        {QStringLiteral("abon"), QStringLiteral("Абонентская плата")},
        {QStringLiteral("dop"), QStringLiteral("Дополнительная плата")},
        {QStringLiteral("peni"), QStringLiteral("Пеня")},
        {QStringLiteral("numpl"), QStringLiteral("Номер платежки")},
        {QStringLiteral("porpl"), QStringLiteral("Порядок оплаты")},
        {QStringLiteral("oper"), QStringLiteral("Оператор")},
        {QStringLiteral("datoper"), QStringLiteral("Дата операции")},
        {QStringLiteral("nazn"), QStringLiteral("Назнач. доп платы")},
        {QStringLiteral("V_CRIP"), QStringLiteral("V_CRIP")},
        {QStringLiteral("datkondog"), QStringLiteral("Дата окон договора")},
    };
    return list;
}

QString read(const IniFile& stolbIni, const QString& key)
{
    // A linear search over the table. A key missing from it returns an empty string without
    // reading the file. A known key is read from stolb.ini with its default as the fallback.
    for (const FieldCaption& c : all())
        if (c.key == key)
            return stolbIni.readString(QStringLiteral("kolon"), key, c.defaultText);
    return {};
}

} // namespace FieldCaptions
