/*
 * Pins down how ReceiptAmounts turns typed text into whole cents and cents back into text. The
 * first table sends raw strings through parse and checks the outcome and, for accepted text, the
 * cents. The later tests go the other way, and amounts of zero or more are sent through both
 * directions. Many values sit at the edges of qint64 or just past what a double can hold, where a
 * floating-point detour would change a digit.
 */
#include "receipts/ReceiptAmounts.h"

#include <gtest/gtest.h>
#include <limits>

using ReceiptAmounts::Entry;

namespace {

struct TypedAmount
{
    const char *typed;
    Entry::Outcome outcome;
    qint64 cents;
};

constexpr qint64 largestCents = std::numeric_limits<qint64>::max();

} // namespace

TEST(ReceiptAmountsTest, TypedAmountsBecomeWholeCentsOrAreRefused)
{
    // Commas and dollar signs are dropped wherever they stand, so "12,50" is 1250 dollars, or
    // 125000 cents. Half a cent rounds up (12.345 gives 1235), judged on the exact digits, so
    // 0.0049999 stays 0. The range check follows the rounding: 92233720368547758.065 lands on the
    // largest value and is accepted, while .075 lands one cent past it. A negative is refused even
    // if it would round to zero, but -0 is plain zero.
    const TypedAmount cases[] = {
        {"$1,234.50", Entry::Outcome::amount, 123450},
        {"12,50", Entry::Outcome::amount, 125000},
        {"12.345", Entry::Outcome::amount, 1235},
        {"0.005", Entry::Outcome::amount, 1},
        {"0.004", Entry::Outcome::amount, 0},
        {"0.0049999", Entry::Outcome::amount, 0},
        {"0", Entry::Outcome::amount, 0},
        {"-0", Entry::Outcome::amount, 0},
        {"1000000", Entry::Outcome::amount, 100000000},
        {"  7.1\n", Entry::Outcome::amount, 710},
        {".5", Entry::Outcome::amount, 50},
        {"5.", Entry::Outcome::amount, 500},
        {"$,12$.3,4", Entry::Outcome::amount, 1234},
        {"92233720368547758.07", Entry::Outcome::amount, largestCents},
        {"92233720368547758.065", Entry::Outcome::amount, largestCents},
        {"", Entry::Outcome::empty, 0},
        {" \t\n ", Entry::Outcome::empty, 0},
        {"-5", Entry::Outcome::notAnAmount, 0},
        {"-0.001", Entry::Outcome::notAnAmount, 0},
        {"abc", Entry::Outcome::notAnAmount, 0},
        {"$", Entry::Outcome::notAnAmount, 0},
        {".", Entry::Outcome::notAnAmount, 0},
        {"1 000", Entry::Outcome::notAnAmount, 0},
        {"12.3abc", Entry::Outcome::notAnAmount, 0},
        {"1.2.3", Entry::Outcome::notAnAmount, 0},
        {"-99999999999999999999999", Entry::Outcome::notAnAmount, 0},
        {"92233720368547758.08", Entry::Outcome::tooLarge, 0},
        {"92233720368547758.075", Entry::Outcome::tooLarge, 0},
        {"123456789012345678901234567890", Entry::Outcome::tooLarge, 0},
    };
    for (const TypedAmount &amount : cases) {
        SCOPED_TRACE(amount.typed);
        const Entry entry = ReceiptAmounts::parse(QString::fromUtf8(amount.typed));
        EXPECT_EQ(entry.outcome, amount.outcome);
        // The zeros in the refused rows are fillers; nothing is fixed here about the cents after a
        // refusal.
        if (amount.outcome == Entry::Outcome::amount)
            EXPECT_EQ(entry.cents, amount.cents);
    }
}

TEST(ReceiptAmountsTest, EditTextIsExactForEveryAmountAndReadsBackUnchanged)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. The smallest qint64 has no
    // positive counterpart, so formatting it by negating in 64 bits would overflow.
    const std::pair<qint64, const char *> cases[] = {
        {1234, "12.34"},
        {5, "0.05"},
        {0, "0.00"},
        {-500, "-5.00"},
        {-1, "-0.01"},
        {9007199254740993, "90071992547409.93"},
        {largestCents, "92233720368547758.07"},
        {std::numeric_limits<qint64>::min(), "-92233720368547758.08"},
    };
    for (const auto &[cents, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReceiptAmounts::editText(cents), QString::fromLatin1(text));
        // Negative texts such as "-5.00" stay out of the round trip because parse refuses amounts
        // below zero.
        if (cents >= 0) {
            const Entry entry = ReceiptAmounts::parse(ReceiptAmounts::editText(cents));
            EXPECT_EQ(entry.outcome, Entry::Outcome::amount);
            EXPECT_EQ(entry.cents, cents);
        }
    }
}

TEST(ReceiptAmountsTest, EditTextMatchesTwoDecimalFormattingWhereThatIsExact)
{
    for (const qint64 cents : {qint64(0), qint64(7), qint64(99), qint64(100), qint64(123456), qint64(-42)})
        EXPECT_EQ(ReceiptAmounts::editText(cents), QString::asprintf("%.2f", double(cents) / 100.0)) << cents;
}

TEST(ReceiptAmountsTest, MoneyFollowsTheLocaleInUsDollarsExactly)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(ReceiptAmounts::moneyText(1034, us), QStringLiteral("$10.34"));
    EXPECT_EQ(ReceiptAmounts::moneyText(0, us), QStringLiteral("$0.00"));
    EXPECT_EQ(ReceiptAmounts::moneyText(123456789, us), QStringLiteral("$1,234,567.89"));
    EXPECT_EQ(ReceiptAmounts::moneyText(-300, us), us.toCurrencyString(-3.0, QStringLiteral("$"), 2));
    // Beyond what a double or a 64-bit integer can hold exactly.
    const ReceiptAmounts::WideCents twiceLargest = ReceiptAmounts::WideCents(largestCents) * 2;
    // The amount is widened before it is doubled, since the product, 18446744073709551614 cents,
    // does not fit in a qint64.
    EXPECT_EQ(ReceiptAmounts::moneyText(twiceLargest, us), QStringLiteral("$184,467,440,737,095,516.14"));
    EXPECT_EQ(ReceiptAmounts::moneyText(9007199254740993, us), QStringLiteral("$90,071,992,547,409.93"));

    const QLocale german(QLocale::German, QLocale::Germany);
    // The locale decides separators and where the symbol goes, but not the currency. The kind of
    // space before the symbol is left open.
    const QString euroStyle = ReceiptAmounts::moneyText(123450, german);
    EXPECT_TRUE(euroStyle.startsWith(QStringLiteral("1.234,50"))) << euroStyle.toStdString();
    EXPECT_TRUE(euroStyle.contains(QLatin1Char('$'))) << euroStyle.toStdString();
    EXPECT_FALSE(euroStyle.contains(QChar(0x20AC))) << euroStyle.toStdString();
}

TEST(ReceiptAmountsTest, TheCLocaleReadsAsUsEnglish)
{
    EXPECT_EQ(ReceiptAmounts::moneyText(123450, QLocale::c()), QStringLiteral("$1,234.50"));
}
