/*
 * Checks the static text and decision helpers behind the people sheet on hand-made pool summaries,
 * with no store, database or widget involved. sheetPerson() gives each summary fresh random ids,
 * so two pools with the same name and counts still compare as different, and a test can tell which
 * of two equal pools was picked. The names vary in case and accents on purpose, because both the
 * merge offer and the rename clash match names without regard to either.
 */
#include "people/PeopleSheet.h"

#include <gtest/gtest.h>

namespace {

VeskPersonPoolSummary sheetPerson(const QString &name, int faces, int memories)
{
    return VeskPersonPoolSummary{QUuid::createUuid(), name, faces, memories, QUuid::createUuid()};
}

} // namespace

TEST(PeopleSheetTest, CountsLineTakesTheSingularOnlyForExactlyOne)
{
    const struct
    {
        int faces, memories;
        const char *expected;
    } cases[] = {
        {1, 1, "1 confirmed face across 1 memory"},
        {2, 1, "2 confirmed faces across 1 memory"},
        {0, 0, "0 confirmed faces across 0 memories"},
        {1, 2, "1 confirmed face across 2 memories"},
        {12345, 1001, "12345 confirmed faces across 1001 memories"},
    };
    for (const auto &tc : cases)
        EXPECT_EQ(PeopleSheet::countsLine(tc.faces, tc.memories), QString::fromUtf8(tc.expected));
}

TEST(PeopleSheetTest, SimilarityShowsThreeDecimals)
{
    // The value is rounded, not cut: 0.7 is padded with zeros, and 0.9996 carries up to 1.000.
    EXPECT_EQ(PeopleSheet::similarityText(0.72345), QStringLiteral("0.723"));
    EXPECT_EQ(PeopleSheet::similarityText(0.7), QStringLiteral("0.700"));
    EXPECT_EQ(PeopleSheet::similarityText(0.9996), QStringLiteral("1.000"));
}

TEST(PeopleSheetTest, MergeRunsFromTheSmallerPoolIntoTheLargestOfTheSameName)
{
    // 5 against 3: only the smaller offers, towards the larger.
    const auto five = sheetPerson(QStringLiteral("Anna"), 5, 2), three = sheetPerson(QStringLiteral("anna"), 3, 3);
    const QVector<VeskPersonPoolSummary> pair{five, three};
    EXPECT_EQ(PeopleSheet::mergeOffer(pair, three), (PeopleSheet::MergeOffer{true, five}));
    // The larger pool still gets a target here although it offers nothing, so `offered` has to be
    // read before `target` is used.
    EXPECT_EQ(PeopleSheet::mergeOffer(pair, five), (PeopleSheet::MergeOffer{false, three}));

    // 5 against 5: neither offers.
    const auto otherFive = sheetPerson(QStringLiteral("ÄNNA"), 5, 1);
    // Equal face counts rule out an offer even though `five` spans 2 memories and `otherFive` 1:
    // memories only settle which target a smaller pool gets.
    EXPECT_FALSE(PeopleSheet::mergeOffer({five, otherFive}, five).offered);
    EXPECT_FALSE(PeopleSheet::mergeOffer({five, otherFive}, otherFive).offered);

    // 5, 5 and 3: the target has more memories, or comes first when those are equal too.
    EXPECT_EQ(PeopleSheet::mergeOffer({otherFive, five, three}, three).target, five);
    const auto sameMemories = sheetPerson(QStringLiteral("Anna"), 5, 2);
    EXPECT_EQ(PeopleSheet::mergeOffer({sameMemories, five, three}, three).target, sameMemories);
    EXPECT_EQ(PeopleSheet::mergeOffer({five, sameMemories, three}, three).target, five);

    // Other names never count.
    const auto ben = sheetPerson(QStringLiteral("Ben"), 9, 9);
    EXPECT_EQ(PeopleSheet::mergeOffer({ben, three}, three), PeopleSheet::MergeOffer{});
}

TEST(PeopleSheetTest, RenameClashesOnlyWithAnotherListedPerson)
{
    const auto anna = sheetPerson(QStringLiteral("Anna"), 2, 1), ben = sheetPerson(QStringLiteral("Ben"), 1, 1);
    const QVector<VeskPersonPoolSummary> people{anna, ben};
    EXPECT_EQ(PeopleSheet::renameClash(people, ben.id, QStringLiteral("ANNA")), anna);
    EXPECT_EQ(PeopleSheet::renameClash(people, ben.id, QStringLiteral("Änna")), anna);
    // Anna's own id is left out of the search, so a change of only case or accents in her name is
    // no clash.
    EXPECT_EQ(PeopleSheet::renameClash(people, anna.id, QStringLiteral("ÄNNA")), std::nullopt);
    // Whole names are compared; a shared beginning is not a match.
    EXPECT_EQ(PeopleSheet::renameClash(people, anna.id, QStringLiteral("Annabel")), std::nullopt);
}
