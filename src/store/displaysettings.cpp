#include "store/displaysettings.h"

#include "store/inifile.h"

DisplaySettings DisplaySettings::load(const IniFile& ini)
{
    const QString s = QStringLiteral("Nastr");
    DisplaySettings d;
    d.gridFontSize = std::clamp(ini.readInt(s, QStringLiteral("SpinEdit1"), 11), 6, 18);
    d.fontName = ini.readString(s, QStringLiteral("fontComboBox1"), QStringLiteral("arial"));
    d.gridColourIndex = ini.readInt(s, QStringLiteral("ColorComboBox2"), 15);
    d.fontColourIndex = ini.readInt(s, QStringLiteral("ColorComboBox3"), 0);
    d.showSums = ini.readBool(s, QStringLiteral("CheckBox3"), false);
    d.showClientCount = ini.readBool(s, QStringLiteral("CheckBox13"), true);
    d.colourDebtors = ini.readBool(s, QStringLiteral("CheckBox5"), true);
    d.debtorThreshold = Money::parse(ini.readString(s, QStringLiteral("CurrencyEdit41"), QStringLiteral("0"))).value_or(Money());
    d.debtorColourIndex = ini.readInt(s, QStringLiteral("ColorComboBox1"), 9);
    d.smartSearch = ini.readBool(s, QStringLiteral("CheckBox10"), true);
    d.useSkin = ini.readBool(s, QStringLiteral("CheckBox6"), false);
    d.skin = ini.readString(s, QStringLiteral("skinComboBox1"), QStringLiteral("Desert"));
    return d;
}

const QList<unsigned>& DisplaySettings::colours()
{
    static const QList<unsigned> list{0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                      0x808080, 0xC0C0C0, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF,
                                      0x00FFFF, 0xFFFFFF, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4};
    return list;
}

const QStringList& DisplaySettings::colourNames()
{
    static const QStringList names{
        QStringLiteral("Чёрный"), QStringLiteral("Бордовый"), QStringLiteral("Зелёный"), QStringLiteral("Оливковый"),
        QStringLiteral("Тёмно-синий"), QStringLiteral("Фиолетовый"), QStringLiteral("Сине-зелёный"),
        QStringLiteral("Серый"), QStringLiteral("Серебристый"), QStringLiteral("Красный"), QStringLiteral("Салатовый"),
        QStringLiteral("Жёлтый"), QStringLiteral("Синий"), QStringLiteral("Малиновый"), QStringLiteral("Голубой"),
        QStringLiteral("Белый"), QStringLiteral("Мятный"), QStringLiteral("Небесный"), QStringLiteral("Кремовый"),
        QStringLiteral("Средне-серый")};
    return names;
}

unsigned DisplaySettings::colour(int index, unsigned fallback)
{
    return index >= 0 && index < colours().size() ? colours().at(index) : fallback;
}

const QStringList& DisplaySettings::skins()
{
    static const QStringList names{QStringLiteral("Desert"), QStringLiteral("Ocean"), QStringLiteral("Forest"),
                                   QStringLiteral("Graphite")};
    return names;
}

namespace FieldCaptions {

const QList<FieldCaption>& all()
{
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
    for (const FieldCaption& c : all())
        if (c.key == key)
            return stolbIni.readString(QStringLiteral("kolon"), key, c.defaultText);
    return {};
}

} // namespace FieldCaptions
