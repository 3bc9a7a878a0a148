/*
 * Turns amounts into texts for printed documents. For an amount given as text, splitDecimal reads
 * the sign, digits and exponent into whole and fraction digit strings. roundedKopecks then rounds
 * those digits to kopecks, and displayOfKopecks adds the comma and minus sign. A Money amount goes
 * through kopecksOf instead and reaches the same formatter. Whole numbers are spelled in groups of
 * three digits by shortNum, which intToWords drives; amountInWords joins that with agreeing for
 * both nouns.
 */
#include "accounting/amounttext.h"

#include "common/operationscope.h"

#include <array>

namespace {

// Indexed by the hundreds digit of a group; index 0 is empty so a group below 100 starts with its
// tens.
const std::array<const char*, 10> Hundreds{"", " сто", " двести", " триста", " четыреста",
                                           " пятьсот", " шестьсот", " семьсот", " восемьсот", " девятьсот"};
// Indexed by the tens digit; 0 and 1 stay empty because shortNum takes 10–19 whole from Units.
const std::array<const char*, 10> Tens{"", "", " двадцать", " тридцать", " сорок",
                                       " пятьдесят", " шестьдесят", " семьдесят", " восемьдесят", " девяносто"};
// Index 1 and 2 are chosen by the group (один/одна, два/две), so they stay empty here.
const std::array<const char*, 20> Units{"", "", "", " три", " четыре", " пять", " шесть", " семь", " восемь",
                                        " девять", " десять", " одиннадцать", " двенадцать", " тринадцать",
                                        " четырнадцать", " пятнадцать", " шестнадцать", " семнадцать",
                                        " восемнадцать", " девятнадцать"};
// Indexed by group number; the thousands and million-and-up words get their endings added in
// shortNum.
const std::array<const char*, 7> GroupWords{"", " тысяч", " миллион", " миллиард", " триллион",
                                            " квадриллион", " квинтиллион"};

QString word(const char* utf8) { return QString::fromUtf8(utf8); }

// An empty text counts as all digits, so "5." or ",5" pass with one side empty.
bool allDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Adds one to a text of decimal digits, growing it when the carry runs off the front.
QString incremented(QString digits)
{
    // Walks from the last digit: each 9 becomes 0 and the carry moves left, so "199" gives "200";
    // an all-9 text like "99" falls through and gets a leading "1", giving "100".
    for (qsizetype i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != u'9') {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return digits;
        }
        digits[i] = u'0';
    }
    return u'1' + digits;
}

// An amount text split into its sign and its digits around the decimal point, the exponent
// already applied. nullopt when the text is not a number.
struct DecimalText {
    bool negative = false;
    QString whole;
    QString fraction;
};

// Exponents beyond this are not amounts; below its negative the value is zero to the kopeck.
constexpr int ExponentLimit = 1000;

std::optional<DecimalText> splitDecimal(const QString& text)
{
    QString t = text.trimmed();
    t.remove(u' ');
    t.remove(QChar(0x00A0));
    DecimalText d;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        d.negative = t.startsWith(u'-');
        t.remove(0, 1);
    }
    int exponent = 0;
    const qsizetype e = t.indexOf(u'e', 0, Qt::CaseInsensitive);
    if (e >= 0) {
        QString exp = t.mid(e + 1);
        t.truncate(e);
        bool expNegative = false;
        if (exp.startsWith(u'-') || exp.startsWith(u'+')) {
            expNegative = exp.startsWith(u'-');
            exp.remove(0, 1);
        }
        if (exp.isEmpty() || !allDigits(exp))
            return std::nullopt;
        while (exp.startsWith(u'0'))
            exp.remove(0, 1);
        // More than six digits are clamped so toInt cannot overflow; a positive clamp is then
        // refused and a negative one zeroes the value.
        if (exp.size() > 6)
            exp = QStringLiteral("9999999");
        exponent = exp.isEmpty() ? 0 : exp.toInt();
        if (expNegative)
            exponent = -exponent;
        if (exponent > ExponentLimit)
            return std::nullopt;
    }
    // Only the first separator counts, a comma before a point; any second separator stays in the
    // fraction and fails the digit check.
    qsizetype point = t.indexOf(u',');
    if (point < 0)
        point = t.indexOf(u'.');
    QString whole = point < 0 ? t : t.left(point);
    QString fraction = point < 0 ? QString() : t.mid(point + 1);
    if ((whole.isEmpty() && fraction.isEmpty()) || !allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    if (exponent < -ExponentLimit) {
        whole.clear();
        fraction.clear();
    } else if (exponent > 0) {
        const QString moved = fraction.left(exponent);
        whole += moved + QString(exponent - moved.size(), u'0');
        fraction.remove(0, moved.size());
    } else if (exponent < 0) {
        const qsizetype n = -exponent;
        const QString padded = QString(std::max<qsizetype>(0, n - whole.size()), u'0') + whole;
        fraction.prepend(padded.right(n));
        whole = padded.left(padded.size() - n);
    }
    d.whole = whole;
    d.fraction = fraction;
    return d;
}

// Kopecks as a text of digits, the amount's digits rounded half away from zero at the kopeck.
QString roundedKopecks(const DecimalText& d)
{
    // The third decimal decides the rounding: "149.995" gives fraction "995", kopecks "14999", and
    // the 5 carries it to "15000".
    const QString fraction = QString(d.fraction + QStringLiteral("000")).left(3);
    QString kopecks = d.whole + fraction.left(2);
    if (fraction.at(2) >= u'5')
        kopecks = incremented(kopecks);
    // Leading zeros go, but at least three digits stay so a rouble digit always comes before the
    // two kopeck digits ("5" kopecks becomes "005" and shows as "0,05").
    while (kopecks.size() > 3 && kopecks.startsWith(u'0'))
        kopecks.remove(0, 1);
    return QString(std::max<qsizetype>(0, 3 - kopecks.size()), u'0') + kopecks;
}

QString displayOfKopecks(bool negative, const QString& kopecks)
{
    // An amount that rounds to zero, such as "-0.001", shows "0,00" without a minus.
    const bool zero = allDigits(kopecks) && kopecks.count(u'0') == kopecks.size();
    return (negative && !zero ? QStringLiteral("-") : QString()) + kopecks.left(kopecks.size() - 2) + u','
           + kopecks.right(2);
}

QString kopecksOf(Money amount)
{
    // The rounded amount without its sign, padded to three digits like roundedKopecks; callers
    // take the sign separately.
    const std::int64_t k = amount.roundedToKopecks().units() / 100;
    return QStringLiteral("%1").arg(k < 0 ? -k : k, 3, 10, QLatin1Char('0'));
}

} // namespace

QString AmountText::kop(const QString& amountText)
{
    OperationScope op(QStringLiteral("kop"), amountText);
    const qsizetype comma = amountText.indexOf(u',');
    if (comma < 0)
        return QStringLiteral("00");
    const QString kopecks = amountText.mid(comma + 1, 2);
    // "123," is read as no kopecks rather than as an empty text that a document would print.
    return QString(kopecks + QStringLiteral("00")).left(2);
}

QString AmountText::shortNum(int n, int group)
{
    OperationScope op(QStringLiteral("ShortNum"));
    // n = 0 also gives an empty text, which is how intToWords skips zero groups.
    if (n <= 0 || n > 999 || group < 0 || group >= int(GroupWords.size()))
        return {};
    QString result = word(Hundreds[std::size_t(n / 100)]);
    const int t = (n % 100) / 10;
    const int u = n % 10;
    const QString groupWord = word(GroupWords[std::size_t(group)]);
    // Teens take their word from Units and the plural group form: 11 in group 2 gives "
    // одиннадцать миллионов".
    if (t == 1) {
        result += word(Units[std::size_t(n % 100)]) + groupWord;
        if (group > 1)
            result += QStringLiteral("ов");
        return result;
    }
    result += word(Tens[std::size_t(t)]);
    if (u == 1)
        result += group == 1 ? QStringLiteral(" одна") : QStringLiteral(" один");
    else if (u == 2)
        result += group == 1 ? QStringLiteral(" две") : QStringLiteral(" два");
    else if (u >= 3)
        result += word(Units[std::size_t(u)]);
    result += groupWord;
    // Group 1 gives тысяча for 1, тысячи for 2–4 and bare тысяч otherwise; higher groups add "а"
    // for 2–4 and "ов" for everything but 1.
    if (group == 1) {
        if (u == 1)
            result += u'а';
        else if (u >= 2 && u <= 4)
            result += u'и';
    } else if (group > 1) {
        if (u >= 2 && u <= 4)
            result += u'а';
        else if (u != 1)
            result += QStringLiteral("ов");
    }
    return result;
}

QString AmountText::intToWords(const QString& digits)
{
    OperationScope op(QStringLiteral("IntToWords"), digits);
    if (digits.isEmpty() || digits == QLatin1String("0"))
        return QStringLiteral("ноль");
    if (!allDigits(digits))
        return {};
    // Rounds up to whole groups: 7 digits make 3 groups, and 22 digits make 8, which is refused.
    const qsizetype groups = (digits.size() + 2) / 3;
    if (groups >= 8)
        return QStringLiteral("Value is too large");
    // The two zeros give the leftmost partial group three characters: "2000" becomes "002000", and
    // group 1 reads "002".
    const QString padded = QStringLiteral("00") + digits;
    QString result;
    for (qsizetype i = 0; i < groups; ++i) {
        const int n = padded.mid(padded.size() - 3 * i - 3, 3).toInt();
        result.prepend(shortNum(n, int(i)));
    }
    // "000" has no group words at all; it is still a zero.
    return result.isEmpty() ? QStringLiteral("ноль") : result.mid(1);
}

QString AmountText::curtost(Money amount)
{
    OperationScope op(QStringLiteral("curtost"), amount.toSqlText());
    return displayOfKopecks(amount.units() < 0, kopecksOf(amount));
}

QString AmountText::curtost(const QString& amountText)
{
    OperationScope op(QStringLiteral("curtost"), amountText);
    const std::optional<DecimalText> d = splitDecimal(amountText);
    if (!d)
        return {};
    return displayOfKopecks(d->negative, roundedKopecks(*d));
}

QString AmountText::agreeing(const QString& count, const QString& form1, const QString& form2, const QString& form5)
{
    // Only the last two digits matter: "111" gives 11 and form5, and an empty count reads as 0 and
    // also gives form5.
    const int lastTwo = count.right(2).toInt();
    const int last = lastTwo % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return form5;
    if (last == 1)
        return form1;
    if (last >= 2 && last <= 4)
        return form2;
    return form5;
}

QString AmountText::amountInWords(Money amount)
{
    OperationScope op(QStringLiteral("AmountInWords"), amount.toSqlText());
    const QString kopecks = kopecksOf(amount);
    const QString roubles = kopecks.left(kopecks.size() - 2);
    const QString cents = kopecks.right(2);
    // The sign is taken after rounding, so an amount that rounds to zero gets no "минус".
    const bool negative = amount.roundedToKopecks().units() < 0;
    return (negative ? QStringLiteral("минус ") : QString()) + intToWords(roubles) + u' '
           + agreeing(roubles, QStringLiteral("рубль"), QStringLiteral("рубля"), QStringLiteral("рублей")) + u' ' + cents
           + u' ' + agreeing(cents, QStringLiteral("копейка"), QStringLiteral("копейки"), QStringLiteral("копеек"));
}
