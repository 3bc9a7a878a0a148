/*
 * Declares, as inline constants shared by every translation unit, each key of Tarvena.ini that the
 * document code reads or writes. Each key pairs a section, a key name and a default. The key names
 * are those the settings file already uses, so they follow form-control names rather than meaning.
 * The cash book reads FeeIncomeAccount, and Expenses reads and writes the rashod keys.
 */
#pragma once

#include "store/settingkeys.h"

// The settings of the printed documents, all in the program folder's Tarvena.ini: the payee's
// details and the options of receipt printing (section Report), the organisation details of the
// cash orders (Order), the warning letter (Predup), the contract (Dogovor), the application
// (Zaiyv) and the expense orders (rashod). The defaults are those the settings window shows; a
// document that has a default of its own for a missing key reads it with that default instead.
namespace DocKeys {
// Builds a QString from a UTF-16 literal, so the Cyrillic defaults below need no run-time decoding
// from another encoding.
inline QString s(const char16_t* text) { return QString::fromUtf16(text); }

// Receipt and cash check.
inline const StringKey Title{QStringLiteral("Report"), QStringLiteral("Edit1"), s(u"Счёт за услуги кабельного телевидения")};
// A placeholder of ten zeros until the office types its own value.
inline const StringKey PayeeInn{QStringLiteral("Report"), QStringLiteral("Edit4"), QStringLiteral("0000000000")};
inline const StringKey PayeeName{QStringLiteral("Report"), QStringLiteral("Edit5"),
                                 s(u"ООО \"Транснациональная корпорация любителей кабельного телевидения\"")};
// Twenty zeros as the placeholder account, the same width as the correspondent account below.
inline const StringKey PayeeAccount{QStringLiteral("Report"), QStringLiteral("Edit6"), QString(20, QLatin1Char('0'))};
inline const StringKey PayeeBank{QStringLiteral("Report"), QStringLiteral("Edit7"), s(u"Беттабанк")};
inline const StringKey CorrespondentAccount{QStringLiteral("Report"), QStringLiteral("Edit8"), QString(20, QLatin1Char('0'))};
// Ten zeros as the placeholder; the real value replaces it in the settings window.
inline const StringKey Bic{QStringLiteral("Report"), QStringLiteral("Edit9"), QString(10, QLatin1Char('0'))};
// "Edit2." with its trailing dot is a different key from "Edit2" (ChargeMonth) in the same
// section; the dot is what keeps the caption and the month apart.
inline const StringKey BaseCaption{QStringLiteral("Report"), QStringLiteral("Edit2."), s(u"Абонентская плата")};
inline const StringKey ExtraCaption{QStringLiteral("Report"), QStringLiteral("Edit3."), s(u"Дополнительные услуги")};
// Empty by default; whatever a document prints for an empty caption is up to that document.
inline const StringKey PenaltyCaption{QStringLiteral("Report"), QStringLiteral("Edit15"), {}};
inline const StringKey Message{QStringLiteral("Report"), QStringLiteral("Edit10"), {}};
// The month of a receipt from a charge, written by the printing commands.
inline const StringKey ChargeMonth{QStringLiteral("Report"), QStringLiteral("Edit2"), s(u"январь")};
inline const BoolKey PrintDates{QStringLiteral("Report"), QStringLiteral("CheckBox12"), false};
inline const BoolKey WriteTariff{QStringLiteral("Report"), QStringLiteral("CheckBox16"), true};
inline const BoolKey WriteLastPayment{QStringLiteral("Report"), QStringLiteral("CheckBox17"), true};
// Off by default, unlike the tariff and last-payment lines above, which are on.
inline const BoolKey WriteDebt{QStringLiteral("Report"), QStringLiteral("CheckBox1"), false};
inline const BoolKey PrintWithoutPreview{QStringLiteral("Report"), QStringLiteral("CheckBox3"), false};
inline const BoolKey ShowPrinterDialog{QStringLiteral("Report"), QStringLiteral("CheckBox11"), false};
inline const BoolKey PrintPd4{QStringLiteral("Report"), QStringLiteral("CheckBox18"), false};
// Off by default, so disconnected clients are printed unless this is set.
inline const BoolKey SkipDisconnected{QStringLiteral("Report"), QStringLiteral("CheckBox19"), false};
inline const BoolKey BranchInAddress{QStringLiteral("Report"), QStringLiteral("CheckBox20"), false};
inline const BoolKey AddressInAttachment{QStringLiteral("Report"), QStringLiteral("CheckBox15"), true};
// Captions no window edits; the user may add them to the file.
inline const StringKey TariffCaption{QStringLiteral("Report"), QStringLiteral("tarif"), s(u"Тариф тек. месяц")};
inline const StringKey DebtCaption{QStringLiteral("Report"), QStringLiteral("dolg"), s(u"Долг")};
inline const StringKey DeadlineCaption{QStringLiteral("Report"), QStringLiteral("opldo"), s(u"Оплатить до")};
// "Печатать приходный кассовый ордер".
inline const BoolKey& PrintCashOrder = Keys::PrintCashOrder;

// Cash receipt order and expense order.
inline const StringKey Organisation{QStringLiteral("Order"), QStringLiteral("Organizaci"), QStringLiteral("OOO Slon")};
// The organisation details below default to empty, so an order prints blanks until they are set.
inline const StringKey Subdivision{QStringLiteral("Order"), QStringLiteral("Strukturpod"), {}};
inline const StringKey Including{QStringLiteral("Order"), QStringLiteral("Vtomchisle"), {}};
inline const StringKey Debit{QStringLiteral("Order"), QStringLiteral("Debed"), {}};
inline const StringKey SubdivisionCode{QStringLiteral("Order"), QStringLiteral("Kodstrpod"), {}};
inline const StringKey CorrespondingAccount{QStringLiteral("Order"), QStringLiteral("Korschet"), {}};
inline const StringKey AnalyticsCode{QStringLiteral("Order"), QStringLiteral("Kodanaluch"), {}};
inline const StringKey PurposeCode{QStringLiteral("Order"), QStringLiteral("Kodcelev"), {}};
inline const StringKey OkpoCode{QStringLiteral("Order"), QStringLiteral("KodOKPO"), {}};
inline const StringKey Accountant{QStringLiteral("Order"), QStringLiteral("Buhgalter"), {}};
inline const StringKey Cashier{QStringLiteral("Order"), QStringLiteral("Kassir"), {}};
// The default ends in a space, so text appended to it stays separated.
inline const StringKey OrderBasis{QStringLiteral("Order"), QStringLiteral("Osn"), s(u"За ")};
// The cash book puts this value into the account column of every income line; "60.1" is used while
// the key is absent.
inline const StringKey FeeIncomeAccount{QStringLiteral("Order"), QStringLiteral("ST"), QStringLiteral("60.1")};
// The expense order's own details, in the same Order section as the cash receipt order.
inline const StringKey ExpenseBasis{QStringLiteral("Order"), QStringLiteral("osnovanie"), {}};
inline const StringKey ExpenseCredit{QStringLiteral("Order"), QStringLiteral("kredit"), {}};
inline const StringKey ExpenseHead{QStringLiteral("Order"), QStringLiteral("rukov"), {}};
inline const StringKey ExpenseAttachment{QStringLiteral("Order"), QStringLiteral("Prilog"), {}};

// Warning letter.
inline const StringKey WarningTitle{QStringLiteral("Predup"), QStringLiteral("Edit7"), s(u"Предупреждение о задолженности.")};
inline const StringKey WarningSalutation{QStringLiteral("Predup"), QStringLiteral("Edit1"), s(u"Уважаемый абонент!")};
inline const StringKey WarningDebtSentence{
    QStringLiteral("Predup"), QStringLiteral("Edit2"),
    s(u"Ваша задолженность за пользование услугами ООО \"Суперконтинентальные кабельные сети\" составляет")};
inline const StringKey WarningLine1{QStringLiteral("Predup"), QStringLiteral("Edit3"), s(u"в случае неуплаты к Вам будут")};
inline const StringKey WarningLine2{QStringLiteral("Predup"), QStringLiteral("Edit4"), s(u"применены меры физического воздействия")};
// The third line is empty by default, so the letter's warning has two lines until it is set.
inline const StringKey WarningLine3{QStringLiteral("Predup"), QStringLiteral("Edit5"), {}};
inline const StringKey WarningSignature{QStringLiteral("Predup"), QStringLiteral("Edit6"),
                                        s(u"Генеральный директор  ______________ А.А. Иванов")};
// Edit63 and Edit64 are separate keys from Edit6, the signature.
inline const StringKey WarningClosing1{QStringLiteral("Predup"), QStringLiteral("Edit63"), {}};
inline const StringKey WarningClosing2{QStringLiteral("Predup"), QStringLiteral("Edit64"), {}};
// Off by default.
inline const BoolKey WarningBreakdown{QStringLiteral("Predup"), QStringLiteral("CheckBox13"), false};
inline const BoolKey WarningWithoutPreview{QStringLiteral("Predup"), QStringLiteral("CheckBox1"), false};
// "Печатать при задолженности больше": an amount written as a decimal number ("150.5").
inline const StringKey WarningThreshold{QStringLiteral("Predup"), QStringLiteral("CheckBox2"), QStringLiteral("0")};

// Contract.
inline const StringKey ContractTitle{QStringLiteral("Dogovor"), QStringLiteral("Edit54"), s(u"Договор №")};
inline const StringKey ContractSubtitle{QStringLiteral("Dogovor"), QStringLiteral("Edit51"),
                                        s(u"об оказании услуг кабельного телевидения")};
inline const StringKey ContractPlace{QStringLiteral("Dogovor"), QStringLiteral("Edit52"), s(u"г.Москва")};
// Four spaces, the operator heading, 85 spaces and the client heading place the two headings over
// the two signature columns in plain text.
inline const StringKey ContractHeading{QStringLiteral("Dogovor"), QStringLiteral("Edit47"),
                                       QString(4, QLatin1Char(' ')) + s(u"Оператор") + QString(85, QLatin1Char(' '))
                                           + s(u"Абонент")};
// The operator's side of the signature block, lines 1 to 9.
inline const StringKey ContractOperatorLines[9] = {
    {QStringLiteral("Dogovor"), QStringLiteral("Edit48"), s(u"Директор ООО \"Супер-Телеком\"")},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit49"), s(u"_______________ А.А. Иванов")},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit50"), s(u"м.п.")},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit53"), s(u"Заявки на ремонт по телефонам: 00-00-00, 00-00-01")},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit55"), {}},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit78"), {}},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit79"), {}},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit80"), {}},
    {QStringLiteral("Dogovor"), QStringLiteral("Edit81"), {}},
};
// The font name and the point size below apply to the contract's text.
inline const StringKey ContractFont{QStringLiteral("Dogovor"), QStringLiteral("FontComboBox2"), QStringLiteral("Arial")};
inline const IntKey ContractFontSize{QStringLiteral("Dogovor"), QStringLiteral("rxspinedit1"), 10};
inline const BoolKey ContractWithoutPreview{QStringLiteral("Dogovor"), QStringLiteral("CheckBox6"), false};
// Off by default.
inline const BoolKey ContractPassportFromNote{QStringLiteral("Dogovor"), QStringLiteral("CheckBox10"), false};
// The three text blocks of the contract, files of the program folder.
inline const QString ContractTextFiles[3] = {QStringLiteral("Dogovor.txt"), QStringLiteral("Dogovor1.txt"),
                                            QStringLiteral("Dogovor2.txt")};

// Application for connection.
inline const StringKey ApplicationAddressee{QStringLiteral("Zaiyv"), QStringLiteral("Edit56"),
                                            s(u"Директору ООО \"Супер Телеком\" Иванову А.А.")};
// The 33 leading spaces indent the operator's name in the default text.
inline const StringKey ApplicationOperator{QStringLiteral("Zaiyv"), QStringLiteral("Edit57"),
                                           QString(33, QLatin1Char(' ')) + s(u"ООО \"Супер Телеком\"")};
// The address default is indented by five spaces.
inline const StringKey ApplicationOperatorAddress{QStringLiteral("Zaiyv"), QStringLiteral("Edit58"),
                                                  QString(5, QLatin1Char(' ')) + s(u"000000, г.Москва, ул. Примерная, д. 1")};
// Terms, services and decision default to empty.
inline const StringKey ApplicationTerms{QStringLiteral("Zaiyv"), QStringLiteral("Edit59"), {}};
inline const StringKey ApplicationServices{QStringLiteral("Zaiyv"), QStringLiteral("Edit60"), {}};
inline const StringKey ApplicationDecision{QStringLiteral("Zaiyv"), QStringLiteral("Edit61"), {}};
inline const BoolKey ApplicationNoOperatorMarks{QStringLiteral("Zaiyv"), QStringLiteral("CheckBox7"), false};
inline const BoolKey ApplicationWithoutPreview{QStringLiteral("Zaiyv"), QStringLiteral("CheckBox8"), false};
inline const BoolKey ApplicationNoBenefits{QStringLiteral("Zaiyv"), QStringLiteral("CheckBox9"), false};
// When set, the two file names below give the application's header and body.
inline const BoolKey ApplicationFromFiles{QStringLiteral("Zaiyv"), QStringLiteral("CheckBox14"), false};
inline const StringKey ApplicationHeaderFile{QStringLiteral("Zaiyv"), QStringLiteral("Edit74"), {}};
inline const StringKey ApplicationBodyFile{QStringLiteral("Zaiyv"), QStringLiteral("Edit75"), {}};

// Expense orders of this computer.
inline const IntKey NextExpenseNumber{QStringLiteral("rashod"), QStringLiteral("Edit1"), 1};
inline const StringKey LastExpenseAccount{QStringLiteral("rashod"), QStringLiteral("Edit2"), {}};
// The last account and recipient typed, offered again for the next order.
inline const StringKey LastExpenseRecipient{QStringLiteral("rashod"), QStringLiteral("Edit3"), {}};
} // namespace DocKeys
