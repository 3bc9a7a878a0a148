#pragma once

#include "common/money.h"

#include <QString>

// Texts derived from an amount: the kopecks of an amount text, a whole number in Russian words,
// the display text of an amount and an amount in words for printed documents.
namespace AmountText {
// The kopecks of an amount text as two digits: at most the two characters after the first comma,
// one digit padded with "0" ("123,5" gives "50", "123,456" gives "45"); "00" without a comma or
// with nothing after it. No rounding: the text is expected to come from curtost.
QString kop(const QString& amountText);

// A non-negative whole number written in digits, in Russian words: "2000" gives "две тысячи",
// "11000000" gives "одиннадцать миллионов". Empty text and zero give "ноль"; 22 digits and more
// give "Value is too large". Leading zeros are allowed; a text holding anything but digits gives
// an empty text.
QString intToWords(const QString& digits);
// The words of one group of three digits, n = 0 … 999, each word with a leading blank, followed by
// the group's word in the form the number asks for: group 0 units, 1 thousands (feminine: одна,
// две тысячи), 2 millions, … 6 quintillions. A group of zeros gives an empty text.
QString shortNum(int n, int group);

// The display text of an amount: rounded half away from zero to kopecks, always two decimals,
// a comma, a minus sign when negative, nothing else ("150,00", "-3,05"). Money::parse reads it
// back as the same kopecks, kop() takes its kopecks and callers may split it at the comma.
QString curtost(Money amount);
// The same for an amount given as text with any number of decimals, a comma or a point, and
// possibly an exponent ("149.99999999", "149,9999", "1.5E-3"). The rounding is done on the digits
// of the text, so nothing is lost on the way; any length of the whole part is kept. A text that is
// not a number gives an empty text.
QString curtost(const QString& amountText);

// The amount for a document: roubles in words and kopecks as two digits, both nouns agreeing
// with their numbers: "сто пятьдесят рублей 50 копеек", "двадцать один рубль 01 копейка".
// Rounded to kopecks like curtost; a negative amount starts with "минус".
QString amountInWords(Money amount);
// The noun that agrees with a count: form1 for 1, 21, 31 …, form2 for 2–4, 22–24 …, form5 for
// 0, 5–20, 25–30 …; the count is a text of digits so that any length works.
QString agreeing(const QString& count, const QString& form1, const QString& form2, const QString& form5);
} // namespace AmountText
