/*
 * Covers the rules behind the form for editing a purchase, without any window. A record is turned
 * into start values, the user's text and date come back through save, and the result is either a
 * changed copy of the record or a message with no record. The category helpers decide which names
 * are offered and which typed name has to be stored as new. The current time is passed in as an
 * argument, so the tests need no clock.
 */
#include "receipts/PurchaseEditing.h"

#include "library/DatabaseTestSupport.h"

#include <gtest/gtest.h>
#include <limits>

using DatabaseTesting::utc;

namespace {

VeskReceipt editedReceipt()
{
    VeskReceipt receipt;
    receipt.id = QUuid::createUuid();
    receipt.merchant = QStringLiteral("Hardware Store");
    receipt.purchaseDate = utc(2026, 1, 5);
    receipt.totalCents = 777;
    receipt.needsReview = true;
    receipt.modifiedAt = utc(2026, 1, 6);
    return receipt;
}

} // namespace

TEST(PurchaseEditingTest, CategoryOptionsShowEachNameOnceAsFirstWritten)
{
    // "office" differs from a built-in name only in case and is dropped, and "PHOTOGRAPHY" gives
    // way to the spelling that came first. The record's own category, "Boats", goes last.
    const QStringList options = PurchaseEditing::categoryOptions(
        {QStringLiteral("office"), QStringLiteral("Photography"), QStringLiteral("PHOTOGRAPHY")}, QStringLiteral("Boats"));
    QStringList expected = PurchaseEditing::builtInCategories();
    expected << QStringLiteral("Photography") << QStringLiteral("Boats");
    EXPECT_EQ(options, expected);
    EXPECT_EQ(PurchaseEditing::builtInCategories().size(), 10);
    EXPECT_EQ(PurchaseEditing::builtInCategories().first(), QStringLiteral("Computer & Technology"));
}

TEST(PurchaseEditingTest, OnlyAnUnknownCategoryIsHandedOnAsNew)
{
    const QStringList custom = {QStringLiteral("Photography")};
    struct Case
    {
        std::optional<QString> category;
        std::optional<QString> expected;
    };
    // A name counts as known when it matches a built-in or custom one after trimming and
    // regardless of case, so "  Travel " and "photography" give nothing to store.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  Travel "), std::nullopt},
        {QStringLiteral("office"), std::nullopt},
        {QStringLiteral("photography"), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("Boats"), QStringLiteral("Boats")},
        // Only a name the picker offers counts; the picker offers the category as written, spaces and all.
        {QStringLiteral(" Boats  "), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PurchaseEditing::newCustomCategory(c.category, custom), c.expected) << c.category.value_or("<none>").toStdString();
    EXPECT_EQ(PurchaseEditing::typedCategory(QStringLiteral("  \n")), std::nullopt);
    EXPECT_EQ(PurchaseEditing::typedCategory(QStringLiteral(" Travel ")), QStringLiteral("Travel"));
}

TEST(PurchaseEditingTest, StartValuesComeFromTheRecord)
{
    VeskReceipt receipt = editedReceipt();
    // This is 2^53 + 1, the first whole number a double cannot hold. Going through floating point
    // would turn the final 93 cents into 92.
    receipt.totalCents = 9007199254740993;
    // The category is present but empty, which must leave the details closed just as a missing one
    // would.
    receipt.category = QString();
    PurchaseEditing::Start start = PurchaseEditing::start(receipt, utc(2026, 3, 1));
    EXPECT_EQ(start.amountText, QStringLiteral("90071992547409.93"));
    EXPECT_TRUE(start.hasDate);
    EXPECT_EQ(start.dateValue, utc(2026, 1, 5));
    EXPECT_FALSE(start.showingCategoryDetails);

    receipt.totalCents = 5;
    receipt.purchaseDate.reset();
    receipt.category = QStringLiteral("Meals");
    start = PurchaseEditing::start(receipt, utc(2026, 3, 1));
    EXPECT_EQ(start.amountText, QStringLiteral("0.05"));
    EXPECT_FALSE(start.hasDate);
    // Without a purchase date the picker starts at the time passed in, while hasDate stays false
    // so that the date is not taken for a recorded one.
    EXPECT_EQ(start.dateValue, utc(2026, 3, 1));
    EXPECT_TRUE(start.showingCategoryDetails);

    receipt.totalCents.reset();
    EXPECT_EQ(PurchaseEditing::start(receipt, utc(2026, 3, 1)).amountText, QString());
}

TEST(PurchaseEditingTest, AnUnchangedLargeAmountSavesUnchanged)
{
    VeskReceipt receipt = editedReceipt();
    receipt.totalCents = 9007199254740993;
    const PurchaseEditing::Start start = PurchaseEditing::start(receipt, utc(2026, 3, 1));
    // Feeds the start values straight back, as when the user opens the form and saves without
    // typing; the text must parse back to the same cents.
    const PurchaseEditing::Saved saved =
        PurchaseEditing::save(receipt, start.amountText, start.hasDate, start.dateValue, {}, utc(2026, 3, 1));
    ASSERT_TRUE(saved.receipt);
    EXPECT_EQ(saved.receipt->totalCents, 9007199254740993);
}

TEST(PurchaseEditingTest, SavingAppliesAmountDateAndTime)
{
    const VeskReceipt receipt = editedReceipt();
    // A typed zero is an amount and is kept as 0 cents; the blank text further down means no
    // amount at all. With the date switched off, the date value passed along is ignored and the
    // recorded one is cleared.
    PurchaseEditing::Saved saved =
        PurchaseEditing::save(receipt, QStringLiteral(" 0 "), false, utc(2026, 2, 2), {}, utc(2026, 3, 1));
    ASSERT_TRUE(saved.receipt);
    EXPECT_EQ(saved.receipt->totalCents, 0);
    EXPECT_FALSE(saved.receipt->purchaseDate);
    EXPECT_EQ(saved.receipt->modifiedAt, utc(2026, 3, 1));
    // Saving an edit does not by itself settle the review; the flag set in the record survives.
    EXPECT_TRUE(saved.receipt->needsReview);
    EXPECT_FALSE(saved.newCategory);

    saved = PurchaseEditing::save(receipt, QStringLiteral("  "), true, utc(2026, 2, 2), {}, utc(2026, 3, 1));
    ASSERT_TRUE(saved.receipt);
    EXPECT_FALSE(saved.receipt->totalCents);
    EXPECT_EQ(saved.receipt->purchaseDate, utc(2026, 2, 2));
}

TEST(PurchaseEditingTest, ARefusedSaveChangesNothing)
{
    // The last amount is 9223372036854775808 cents, one more than a qint64 can hold, so it must be
    // refused with its own message instead of wrapping to a negative total.
    const std::pair<const char *, QString> cases[] = {
        {"-5", QStringLiteral("Enter a valid, non-negative dollar amount.")},
        {"abc", QStringLiteral("Enter a valid, non-negative dollar amount.")},
        {"$", QStringLiteral("Enter a valid, non-negative dollar amount.")},
        {"92233720368547758.08", QStringLiteral("This amount is too large.")},
    };
    for (const auto &[typed, message] : cases) {
        const PurchaseEditing::Saved saved =
            PurchaseEditing::save(editedReceipt(), QString::fromLatin1(typed), false, utc(2026, 2, 2), {}, utc(2026, 3, 1));
        EXPECT_FALSE(saved.receipt) << typed;
        EXPECT_EQ(saved.validationMessage, message) << typed;
    }
}

TEST(PurchaseEditingTest, TheAmountLabelFollowsTheType)
{
    using T = VeskReceipt::ReceiptType;
    EXPECT_EQ(PurchaseEditing::amountLabel(T::purchase), QStringLiteral("Total paid ($)"));
    EXPECT_FALSE(PurchaseEditing::amountNote(T::purchase));
    EXPECT_EQ(PurchaseEditing::amountLabel(T::refund), QStringLiteral("Amount refunded ($)"));
    EXPECT_TRUE(PurchaseEditing::amountNote(T::refund)->startsWith(QStringLiteral("Refunds reduce")));
    for (const T type : {T::returnReceipt, T::shippingDropoff, T::service, T::other}) {
        EXPECT_EQ(PurchaseEditing::amountLabel(type), QStringLiteral("Amount (optional, $)"));
        EXPECT_EQ(PurchaseEditing::amountNote(type),
                  QStringLiteral("This receipt is retained as documentation and does not change spending totals."));
    }
}
