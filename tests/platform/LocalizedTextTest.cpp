/*
 * Checks text search, ordering and date formatting as a user would see them. Search ignores case
 * and accents, ordering compares runs of digits as numbers, and dates follow the locale passed in.
 */
#include "platform/LocalizedText.h"

#include <gtest/gtest.h>

TEST(LocalizedTextTest, ContainmentIgnoresCaseAndDiacritics)
{
    struct Case
    {
        const char *text;
        const char *needle;
        bool found;
    };
    // Accents are ignored on both sides, so "naive" finds "Naïve" and "plän" finds "plain". An
    // empty needle is found in any text here. The last needle is split into two literals because a
    // hex escape takes in every hex digit that follows, and "ab" would otherwise join \xa9.
    const Case cases[] = {
        {"Cafe Roma", "caf\xc3\xa9", true},
        {"Caf\xc3\xa9 Roma", "CAFE", true},
        {"Cafe\xcc\x81 Roma", "caf\xc3\xa9", true}, // decomposed accent in the text
        {"\xc3\x85ngstr\xc3\xb6m Labs", "angstrom", true},
        {"Shipping / Drop-off", "drop", true},
        {"Corner Market", "", true},
        {"Corner Market", "markets", false},
        {"Na\xc3\xafve", "naive", true},
        {"plain", "pl\xc3\xa4in", true},
        {"Tea", "t\xc3\xa9" "ab", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(LocalizedText::standardContains(QString::fromUtf8(c.text), QString::fromUtf8(c.needle)), c.found)
            << c.text << " / " << c.needle;
    }
}

// The first difference decides: "Page 2 of 10" comes before "Page 10 of 2" because 2 is less than
// 10. Leading zeros add nothing, so v007 counts as 7 and precedes v70, and 100 follows 99 even
// with a letter after it.
TEST(LocalizedTextTest, OrderingComparesNumbersByValueAndIgnoresCase)
{
    EXPECT_LT(LocalizedText::standardCompare(QStringLiteral("Scan 9"), QStringLiteral("Scan 10")), 0);
    EXPECT_GT(LocalizedText::standardCompare(QStringLiteral("scan 10"), QStringLiteral("Scan 9")), 0);
    EXPECT_EQ(LocalizedText::standardCompare(QStringLiteral("Receipt"), QStringLiteral("receipt")), 0);
    EXPECT_LT(LocalizedText::standardCompare(QStringLiteral("apple"), QStringLiteral("Banana")), 0);
    EXPECT_LT(LocalizedText::standardCompare(QStringLiteral("Page 2 of 10"), QStringLiteral("Page 10 of 2")), 0);
    EXPECT_LT(LocalizedText::standardCompare(QStringLiteral("v007"), QStringLiteral("v70")), 0);
    EXPECT_GT(LocalizedText::standardCompare(QStringLiteral("Scan 100"), QStringLiteral("Scan 99b")), 0);
}

TEST(LocalizedTextTest, AbbreviatedDatesLeaveOutTheWeekdayAndShortenTheMonth)
{
    const QDateTime noon(QDate(2026, 1, 5), QTime(12, 0));
    EXPECT_EQ(LocalizedText::abbreviatedDate(noon, QLocale(QLocale::English, QLocale::UnitedStates)),
              QStringLiteral("Jan 5, 2026"));
    const QString german = LocalizedText::abbreviatedDate(noon, QLocale(QLocale::German, QLocale::Germany));
    // Only the two ends are compared, so the month may be written with or without a full stop.
    EXPECT_TRUE(german.startsWith(QStringLiteral("5. Jan"))) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QStringLiteral("2026"))) << german.toStdString();
}
