/*
 * Converts whole cents to plain edit text and to currency text in a locale's format, and reads
 * typed text back into cents. Amounts are handled as unsigned 128-bit magnitudes with the sign
 * held apart, so the most negative value needs no special case. Both output paths share the digit
 * helper, and moneyText adds the locale's digits, grouping and symbol. What editText writes for
 * zero or more, parse reads back as the same cents.
 */
#include "receipts/ReceiptAmounts.h"

#include <algorithm>
#include <limits>

namespace ReceiptAmounts {

namespace {

using WideUnsigned = unsigned __int128;

// Takes digits off the low end and puts each in front: 305 builds "5", "05", "305". The loop body
// runs once even for zero, which gives "0" and not an empty string.
QString asciiDigits(WideUnsigned value)
{
    QString digits;
    do {
        digits.prepend(QLatin1Char(char('0' + int(value % 10))));
        value /= 10;
    } while (value != 0);
    return digits;
}

// ASCII digits in the locale's own digits.
QString localDigits(const QString &ascii, const QLocale &locale)
{
    const QString zero = locale.zeroDigit();
    // The shift below works on single UTF-16 units, so a zero digit that takes two of them leaves
    // the text in ASCII.
    if (zero == QLatin1String("0") || zero.size() != 1)
        return ascii;
    QString result = ascii;
    for (QChar &c : result)
        c = QChar(char16_t(zero.at(0).unicode() + (c.unicode() - u'0')));
    return result;
}

QString wholeDollars(WideUnsigned dollars, const QLocale &locale)
{
    if (dollars <= WideUnsigned(std::numeric_limits<qlonglong>::max()))
        return locale.toString(qlonglong(dollars));
    // Beyond 64 bits: groups of three, as the locale groups thousands.
    const QString separator = locale.groupSeparator();
    const bool grouped = locale.toString(qlonglong(1000)).contains(separator);
    const QString digits = localDigits(asciiDigits(dollars), locale);
    if (!grouped)
        return digits;
    QString result;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // Counts from the right: 20 digits get a separator before index 2, 5, 8 and so on. Without
        // the test of i, a length divisible by three would start with a separator.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            result += separator;
        result += digits.at(i);
    }
    return result;
}

QString dollarSymbol(const QLocale &locale)
{
    if (locale.currencySymbol(QLocale::CurrencyIsoCode) == QLatin1String("USD")) {
        const QString own = locale.currencySymbol(QLocale::CurrencySymbol);
        return own.isEmpty() ? QStringLiteral("$") : own;
    }
    return QStringLiteral("US$");
}

} // namespace

QString editText(qint64 cents)
{
    const bool negative = cents < 0;
    // Widened before the minus, because the smallest qint64 has no positive counterpart in 64
    // bits.
    const WideUnsigned magnitude = negative ? WideUnsigned(-WideCents(cents)) : WideUnsigned(cents);
    const int rest = int(magnitude % 100);
    QString text = asciiDigits(magnitude / 100) + QLatin1Char('.') + QLatin1Char(char('0' + rest / 10))
                   + QLatin1Char(char('0' + rest % 10));
    return negative ? QLatin1Char('-') + text : text;
}

Entry parse(const QString &text)
{
    QString rest = text.trimmed();
    if (rest.isEmpty())
        return {Entry::Outcome::empty, 0};
    rest.remove(QLatin1Char(','));
    rest.remove(QLatin1Char('$'));

    const Entry refused{Entry::Outcome::notAnAmount, 0};
    qsizetype at = 0;
    bool negative = false;
    if (at < rest.size() && (rest.at(at) == QLatin1Char('-') || rest.at(at) == QLatin1Char('+')))
        negative = rest.at(at++) == QLatin1Char('-');
    QString whole;
    QString fraction;
    bool point = false;
    for (; at < rest.size(); ++at) {
        const QChar c = rest.at(at);
        if (c == QLatin1Char('.') && !point) {
            point = true;
        } else if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (point ? fraction : whole) += c;
        } else {
            return refused;
        }
    }
    if (whole.isEmpty() && fraction.isEmpty())
        return refused;

    // Leading zeros go first so that the length check below counts significant digits only.
    while (whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // A minus is accepted only on an exact zero: "-0.00" gives 0 cents, but "-0.001" is refused
    // although it would round to zero.
    const bool zero = whole.isEmpty()
                      && std::all_of(fraction.cbegin(), fraction.cend(), [](QChar c) { return c == QLatin1Char('0'); });
    if (negative && !zero)
        return refused;
    // More whole dollars than any signed 64-bit number of cents can hold.
    if (whole.size() > 18)
        return {Entry::Outcome::tooLarge, 0};

    WideUnsigned cents = 0;
    for (const QChar c : std::as_const(whole))
        cents = cents * 10 + WideUnsigned(c.unicode() - u'0');
    // Padding guarantees three digits, two for the cents and one to round by. "12.5" becomes "500"
    // and 1250 cents; "1.995" gives 199, then 200. Digits after the third can't change the result.
    const QString padded = (fraction + QStringLiteral("000")).left(3);
    cents = cents * 100 + WideUnsigned((padded.at(0).unicode() - u'0') * 10 + (padded.at(1).unicode() - u'0'));
    if (padded.at(2) >= QLatin1Char('5'))
        ++cents;
    if (cents > WideUnsigned(std::numeric_limits<qint64>::max()))
        return {Entry::Outcome::tooLarge, 0};
    return {Entry::Outcome::amount, qint64(cents)};
}

QString moneyText(WideCents cents, const QLocale &userLocale)
{
    // The C locale reads as US English.
    const QLocale locale = userLocale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates)
                                                                : userLocale;
    const bool negative = cents < 0;
    // Unsigned subtraction wraps modulo 2^128, which gives the right magnitude even for the
    // smallest WideCents.
    const WideUnsigned magnitude = negative ? WideUnsigned(0) - WideUnsigned(cents) : WideUnsigned(cents);
    const int rest = int(magnitude % 100);
    const QString number = wholeDollars(magnitude / 100, locale) + locale.decimalPoint()
                           + localDigits(QString(QLatin1Char(char('0' + rest / 10))) + QLatin1Char(char('0' + rest % 10)),
                                         locale);
    // The locale's pattern for one dollar, with the exact number put in place of the one.
    const QString symbol = dollarSymbol(locale);
    // Only plus or minus one passes through floating point. For 1234567 cents in US English the
    // pattern is "$1.00", and "12,345.67" replaces its "1.00"; a negative form around the number
    // stays as the locale has it.
    const QString pattern = locale.toCurrencyString(negative ? -1.0 : 1.0, symbol, 2);
    const QString one = locale.toString(1.0, 'f', 2);
    const qsizetype place = pattern.indexOf(one);
    if (place < 0)
        return (negative ? locale.negativeSign() : QString()) + symbol + number;
    return pattern.left(place) + number + pattern.mid(place + one.size());
}

} // namespace ReceiptAmounts
