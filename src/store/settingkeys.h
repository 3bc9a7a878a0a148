#pragma once

#include <QString>

// Typed names of ini settings: each key knows its section, its name and its default.
// Read and write them through SettingsFile (settings.h).
struct StringKey {
    QString section;
    QString key;
    QString def;
};
struct IntKey {
    QString section;
    QString key;
    int def;
};
struct BoolKey {
    QString section;
    QString key;
    bool def;
};

namespace Keys {
// Program folder's Tarvena.ini
inline const BoolKey OpenHomeAtStart{QStringLiteral("Nastr"), QStringLiteral("CheckBox1"), true};
inline const StringKey LastDatabaseFolder{QStringLiteral("Put"), QStringLiteral("Nastr"), {}}; // default: program folder
inline const StringKey CursorLocation{QStringLiteral("cursor"), QStringLiteral("Location"), QStringLiteral("clUseClient")};
inline const BoolKey SecondCopyMayEdit{QStringLiteral("Nastr"), QStringLiteral("CheckBox19"), true};
inline const StringKey Currency{QStringLiteral("Nastr"), QStringLiteral("valuta"), QStringLiteral("111")};
inline const IntKey GridFontSize{QStringLiteral("Nastr"), QStringLiteral("SpinEdit1"), 11};
inline const IntKey YearsAhead{QStringLiteral("Nastr"), QStringLiteral("form1.SpinEdit1"), 2};
inline const StringKey BalanceState{QStringLiteral("Nastr"), QStringLiteral("Dolg"),
                                    QStringLiteral("В базе посчитан истинный балланс")};
inline const StringKey Skin{QStringLiteral("Nastr"), QStringLiteral("skinComboBox1"), QStringLiteral("Desert")};
inline const StringKey CaptionWord{QStringLiteral("Nastr"), QStringLiteral("Edit33"), QStringLiteral("Tarvena")};
inline const IntKey ClientRowHeight{QStringLiteral("Nastr"), QStringLiteral("RowHeight1"), 40};
inline const BoolKey MainWindowMaximized{QStringLiteral("Nastr"), QStringLiteral("Maximized"), false};
// The database password of older versions; kept as a setting, SQLite does not use it.
inline const StringKey DatabasePassword{QStringLiteral("Nastr"), QStringLiteral("DbPassword"), QStringLiteral("2810443")};
inline const IntKey JournalFileLimitKb{QStringLiteral("Nastr"), QStringLiteral("SpinEdit3"), 300};
inline const BoolKey RemindOfBackupCopy{QStringLiteral("Nastr"), QStringLiteral("CheckBox2"), true};
// The medium archives are written to (its folder Arhi/ holds them); empty: the program folder.
inline const StringKey ArchiveFolder{QStringLiteral("Nastr"), QStringLiteral("ArchiveFolder"), {}};
inline const BoolKey JournalToFile{QStringLiteral("Nastr"), QStringLiteral("CheckBox9"), true};
inline const BoolKey UndoEnabled{QStringLiteral("Nastr"), QStringLiteral("CheckBox7"), false};
inline const BoolKey ErrorTrap{QStringLiteral("Nastr"), QStringLiteral("CheckBox18"), true};
inline const BoolKey ProportionalFee{QStringLiteral("Nastr"), QStringLiteral("CheckBox8"), true};
inline const BoolKey ReconnectionFeeOn{QStringLiteral("Nastr"), QStringLiteral("CheckBox17"), false};
inline const StringKey ReconnectionFee{QStringLiteral("Nastr"), QStringLiteral("CurrencyEdit1"), QStringLiteral("0")};
inline const BoolKey CheckDuplicates{QStringLiteral("Nastr"), QStringLiteral("CheckBox12"), false};
// Payment and charge sheets name clients by contract number instead of surname.
inline const BoolKey ImportByContract{QStringLiteral("Nastr"), QStringLiteral("CheckBox14"), false};
inline const BoolKey CompareWithTariff{QStringLiteral("Nastr"), QStringLiteral("CheckBox16"), false};
inline const BoolKey ChargeReminder{QStringLiteral("Nastr"), QStringLiteral("CheckBox20"), false};
inline const StringKey ChargeReminderKind{QStringLiteral("Nastr"), QStringLiteral("ComboBox2"), QStringLiteral("Прошедший")};
inline const IntKey ChargeReminderDay{QStringLiteral("Nastr"), QStringLiteral("SpinEdit5"), 1};
// Payments and penalties.
inline const IntKey PenaltyDueDay{QStringLiteral("Nastr"), QStringLiteral("SpinEdit4"), 11};
inline const StringKey PenaltyRate{QStringLiteral("Nastr"), QStringLiteral("SpinEdit2"), QStringLiteral("0,05")};
inline const BoolKey WarnOfMismatch{QStringLiteral("Nastr"), QStringLiteral("CheckBox11"), false};
inline const BoolKey AutoAcceptLumpSum{QStringLiteral("Nastr"), QStringLiteral("CheckBox15"), false};
inline const BoolKey WarnOfOldDebt{QStringLiteral("Nastr"), QStringLiteral("CheckBox21"), false};
// "Печатать приходный кассовый ордер": the payment form and the receipt commands set it.
inline const BoolKey PrintCashOrder{QStringLiteral("Nastr"), QStringLiteral("CheckBox4"), false};
inline const IntKey ApplicationPrintChoice{QStringLiteral("Zaiyv"), QStringLiteral("RadioButton"), 1};
// The look of the grids.
inline const StringKey FontName{QStringLiteral("Nastr"), QStringLiteral("fontComboBox1"), QStringLiteral("arial")};
inline const IntKey GridColour{QStringLiteral("Nastr"), QStringLiteral("ColorComboBox2"), 15};
inline const IntKey GridTextColour{QStringLiteral("Nastr"), QStringLiteral("ColorComboBox3"), 0};
inline const BoolKey ShowSums{QStringLiteral("Nastr"), QStringLiteral("CheckBox3"), false};
inline const BoolKey ShowClientCount{QStringLiteral("Nastr"), QStringLiteral("CheckBox13"), true};
inline const BoolKey ColourDebtors{QStringLiteral("Nastr"), QStringLiteral("CheckBox5"), true};
inline const StringKey DebtorThreshold{QStringLiteral("Nastr"), QStringLiteral("CurrencyEdit41"), QStringLiteral("0")};
inline const IntKey DebtorColour{QStringLiteral("Nastr"), QStringLiteral("ColorComboBox1"), 9};
inline const BoolKey SmartSearch{QStringLiteral("Nastr"), QStringLiteral("CheckBox10"), true};
inline const BoolKey UseSkin{QStringLiteral("Nastr"), QStringLiteral("CheckBox6"), false};
// Column widths: section Setka1/2/3, key = column position, default 100.
constexpr int DefaultColumnWidth = 100;
inline const QString ClientGridWidths = QStringLiteral("Setka1");
inline const QString PaymentGridWidths = QStringLiteral("Setka2");
inline const QString ChargeGridWidths = QStringLiteral("Setka3");
// Filter fields at the last shutdown: section filtr, keys "1".."9", checkbox1, checkbox2, scheckbox1;
// plus the order of the client list (sort, sortdesc).
inline const QString FilterSection = QStringLiteral("filtr");

// Database folder's Tarvena.ini
inline const IntKey SelectedClient{QStringLiteral("Put"), QStringLiteral("Polzov"), 1};
inline const BoolKey UndoAvailable{QStringLiteral("Otkat"), QStringLiteral("but"), false};
inline const StringKey UndoHint{QStringLiteral("Otkat"), QStringLiteral("hint"), QStringLiteral("Отменить последнее действие")};
inline const StringKey AbonCaption{QStringLiteral("kolon"), QStringLiteral("abon"), QStringLiteral("Абонентская плата")};
inline const StringKey DopCaption{QStringLiteral("kolon"), QStringLiteral("dop"), QStringLiteral("Дополнительная плата")};
inline const StringKey PeniCaption{QStringLiteral("kolon"), QStringLiteral("peni"), QStringLiteral("Пеня")};
inline const StringKey OperCaption{QStringLiteral("kolon"), QStringLiteral("oper"), QStringLiteral("Оператор")};
} // namespace Keys
