#pragma once

#include "common/money.h"

#include <QList>
#include <QString>
#include <QStringList>

class IniFile;

// How the windows look, as the settings window stores it: fonts, colours, what is shown.
struct DisplaySettings {
    int gridFontSize = 11;            // Nastr/SpinEdit1, 6 … 18
    QString fontName = QStringLiteral("arial"); // Nastr/fontComboBox1
    int gridColourIndex = 15;         // Nastr/ColorComboBox2
    int fontColourIndex = 0;          // Nastr/ColorComboBox3
    bool showSums = false;            // Nastr/CheckBox3: the footers of payments and charges
    bool showClientCount = true;      // Nastr/CheckBox13
    bool colourDebtors = true;        // Nastr/CheckBox5
    Money debtorThreshold;            // Nastr/CurrencyEdit41
    int debtorColourIndex = 9;        // Nastr/ColorComboBox1
    bool smartSearch = true;          // Nastr/CheckBox10: search by beginnings
    bool useSkin = false;             // Nastr/CheckBox6
    QString skin = QStringLiteral("Desert"); // Nastr/skinComboBox1

    static DisplaySettings load(const IniFile& programIni);

    // The standard colour list the indexes point into: black, maroon, green, olive, navy,
    // purple, teal, grey, silver, red, lime, yellow, blue, fuchsia, aqua, white, then the
    // money green, sky blue, cream and medium grey. Each as 0xRRGGBB.
    static const QList<unsigned>& colours();
    static const QStringList& colourNames();
    static unsigned colour(int index, unsigned fallback);
    // The looks that stand in for skins.
    static const QStringList& skins();
};

// The captions of fields kept in stolb.ini, section kolon: one key per field with its default.
struct FieldCaption {
    QString key;
    QString defaultText;
};

namespace FieldCaptions {
const QList<FieldCaption>& all();
QString read(const IniFile& stolbIni, const QString& key);
} // namespace FieldCaptions
