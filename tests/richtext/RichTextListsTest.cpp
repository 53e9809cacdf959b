/*
 * Checks the rules for lists whose markers are typed characters, and for bullets typed inside a
 * real QTextList. Tables of cases ask RichTextLists how lines change when a list kind is chosen,
 * what pressing Return in an item should do, and where a selection goes when characters are
 * removed. The answers are texts, ranges or a described edit, and the tests compare them without
 * applying them to a document.
 */
#include "richtext/RichTextLists.h"
#include "support/QtPrinters.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

namespace {

struct RewriteCase
{
    const char *name;
    VeskRichTextListKind kind;
    QString lines;
    QString expected;
};

class ListRewrite : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(ListRewrite, RewritesTheLines)
{
    EXPECT_EQ(RichTextLists::rewrittenLines(GetParam().lines, GetParam().kind), GetParam().expected);
}

using K = VeskRichTextListKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRewrite,
    ::testing::Values(
        RewriteCase{"BulletsSkipEmptyLines", K::bulleted, QStringLiteral("a\n\nb"), QStringLiteral("\u2022 a\n\n\u2022 b")},
        RewriteCase{"NumbersSkipEmptyLines", K::numbered, QStringLiteral("a\n\nb"), QStringLiteral("1. a\n\n2. b")},
        RewriteCase{"NumbersReplaceOtherMarkers", K::numbered, QStringLiteral("3. x\n- y"), QStringLiteral("1. x\n2. y")},
        RewriteCase{"BulletsRewrittenWithoutIndent", K::bulleted, QStringLiteral("  \u2022 a\n\u2022 b"), QStringLiteral("\u2022 a\n\u2022 b")},
        RewriteCase{"ChecklistOfItsOwnKindBecomesPlain", K::checklist, QStringLiteral("\u2610 a\n\u2611 b"), QStringLiteral("a\nb")},
        RewriteCase{"MixedLinesBecomeUntickedItems", K::checklist, QStringLiteral("\u2611 a\nplain"), QStringLiteral("\u2610 a\n\u2610 plain")},
        RewriteCase{"RadioReplacesBoxes", K::radio, QStringLiteral("\u2610 a\n\u2611 b"), QStringLiteral("\u25CB a\n\u25CB b")},
        RewriteCase{"RadioOfItsOwnKindBecomesPlain", K::radio, QStringLiteral("\u25CB a\n\u25CF b"), QStringLiteral("a\nb")},
        RewriteCase{"SpacesOnlyLineGetsAMarkerButDoesNotCount", K::bulleted, QStringLiteral("a\n   "), QStringLiteral("\u2022 a\n\u2022    ")},
        RewriteCase{"SpacesOnlyLineIgnoredInAllCheckboxTest", K::checklist, QStringLiteral("\u2610 a\n   "), QStringLiteral("a\n   ")},
        RewriteCase{"BoxBeforeLetterStaysButCounts", K::checklist, QStringLiteral("\u2610x\n\u2610 y"), QStringLiteral("\u2610x\ny")},
        RewriteCase{"TrailingLineFeedKept", K::bulleted, QStringLiteral("a\n"), QStringLiteral("\u2022 a\n")}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReturnCase
{
    const char *name;
    QString text;
    int location;
    int length;
    // An absent replacement is a case of its own, apart from any text, and yields no edit.
    std::optional<QString> replacement;
    // Absent means the typed change may go ahead as it is. Otherwise the insertion replaces the
    // characters from start up to, but not including, end.
    std::optional<RichTextLists::ReturnEdit> expected;
};

class ReturnRule : public ::testing::TestWithParam<ReturnCase> {};

TEST_P(ReturnRule, AnswersTheEdit)
{
    QTextDocument text;
    // Line feeds become blocks, and each block separator takes one position, so the locations in
    // the cases are also indexes into the string.
    QTextCursor(&text).insertText(GetParam().text);
    const auto edit = RichTextLists::returnEdit(text, GetParam().location, GetParam().length, GetParam().replacement);
    // ASSERT, because the comparisons below read both optionals: past this line they are both set
    // or both empty.
    ASSERT_EQ(edit.has_value(), GetParam().expected.has_value());
    if (edit) {
        EXPECT_EQ(edit->start, GetParam().expected->start);
        EXPECT_EQ(edit->end, GetParam().expected->end);
        EXPECT_EQ(edit->insertion, GetParam().expected->insertion);
    }
}

using E = RichTextLists::ReturnEdit;
const QString kReturnLineFeed = QStringLiteral("\n");
INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnRule,
    ::testing::Values(
        ReturnCase{"EndOfCheckboxItem", QStringLiteral("\u2610 buy"), 5, 0, kReturnLineFeed, E{5, 5, QStringLiteral("\n\u2610 ")}},
        ReturnCase{"TickedItemContinuesUnticked", QStringLiteral("\u2611 done"), 6, 0, kReturnLineFeed, E{6, 6, QStringLiteral("\n\u2610 ")}},
        ReturnCase{"ChosenRadioContinuesEmpty", QStringLiteral("\u25CF pick"), 6, 0, kReturnLineFeed, E{6, 6, QStringLiteral("\n\u25CB ")}},
        ReturnCase{"MiddleOfItemSplitsIt", QStringLiteral("\u2610 buy"), 4, 0, kReturnLineFeed, E{4, 4, QStringLiteral("\n\u2610 ")}},
        ReturnCase{"SelectionIsReplaced", QStringLiteral("\u2610 abcd"), 2, 2, kReturnLineFeed, E{2, 4, QStringLiteral("\n\u2610 ")}},
        ReturnCase{"BulletedLineIsPlain", QStringLiteral("\u2022 a"), 3, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"NumberedLineIsPlain", QStringLiteral("1. a"), 4, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"PlainLine", QStringLiteral("plain"), 5, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"EmptyItemEndsTheList", QStringLiteral("\u2610 "), 2, 0, kReturnLineFeed, E{0, 2, kReturnLineFeed}},
        ReturnCase{"EmptyItemBelowAnItem", QStringLiteral("\u2610 a\n\u2610 "), 6, 0, kReturnLineFeed, E{4, 6, kReturnLineFeed}},
        ReturnCase{"EmptyFirstItemTakesItsLineBreak", QStringLiteral("\u2610 \nrest"), 2, 0, kReturnLineFeed, E{0, 3, kReturnLineFeed}},
        // The caret at the very start of an item examines that item, not the line above.
        ReturnCase{"CaretAtStartOfItemIsPlain", QStringLiteral("\u2610 a\n\u2610 b"), 4, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"CaretInIndentBeforeMarkerIsPlain", QStringLiteral("  \u2610 b"), 1, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"CaretRightBeforeMarkerIsPlain", QStringLiteral("  \u2610 b"), 2, 0, kReturnLineFeed, std::nullopt},
        ReturnCase{"CaretAtEndOfLineAboveAnItem", QStringLiteral("\u2610 a\n\u2610 b"), 3, 0, kReturnLineFeed, E{3, 3, QStringLiteral("\n\u2610 ")}},
        ReturnCase{"OtherReplacementIsAllowed", QStringLiteral("\u2610 a"), 3, 0, QStringLiteral("x"), std::nullopt},
        ReturnCase{"TwoLineFeedsAreAllowed", QStringLiteral("\u2610 a"), 3, 0, QStringLiteral("\n\n"), std::nullopt},
        ReturnCase{"AbsentReplacementIsAllowed", QStringLiteral("\u2610 a"), 3, 0, std::nullopt, std::nullopt},
        ReturnCase{"EmptyText", QString(), 0, 0, kReturnLineFeed, std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SystemListBullets, OnlyParagraphsInATextListLoseTheirBullets)
{
    QTextDocument text;
    QTextCursor cursor(&text);
    // Tab, bullet, tab opens both paragraphs, but the second alone is put into a QTextList. There
    // the typed bullet would stand beside the one Qt draws, while in the first it is ordinary
    // text.
    cursor.insertText(QStringLiteral("\t\u2022\tplain paragraph"));
    cursor.insertBlock();
    cursor.createList(QTextListFormat::ListDisc);
    cursor.insertText(QStringLiteral("\t\u2022\tlisted"));
    const auto ranges = RichTextLists::systemListBulletRanges(text);
    ASSERT_EQ(ranges.size(), 1u);
    // The first paragraph has 18 characters and a separator, so the second starts at 19 and the
    // expected range is 19 to 22, end left out.
    const int listed = text.findBlockByNumber(1).position();
    EXPECT_EQ(ranges[0], std::make_pair(listed, listed + 3));
}

struct SelectionCase
{
    const char *name;
    int location;
    int length;
    // Location and length, like the two fields above, not start and end.
    std::pair<int, int> expected;
};

class SelectionAfterRemoval : public ::testing::TestWithParam<SelectionCase> {};

// The removed range is given in positions of the old text, while the last argument is the length
// of the new one, 20 - 3 = 17.
TEST_P(SelectionAfterRemoval, StaysOnTheSameCharacters)
{
    // Three characters removed at 2..5 from a text of 20, which becomes 17.
    EXPECT_EQ(RichTextLists::selectionAfterRemoving({{2, 5}}, GetParam().location, GetParam().length, 17),
              GetParam().expected);
}

// Positions behind the gap move back by 3, so a caret at 10 goes to 7, and one inside it, at 4,
// goes to 2 where the gap closed. The selection from 3 to 9 loses characters 3 and 4, which leaves
// 4 characters starting at 2.
INSTANTIATE_TEST_SUITE_P(Cases, SelectionAfterRemoval,
                         ::testing::Values(SelectionCase{"CaretAfterMovesBack", 10, 0, {7, 0}},
                                           SelectionCase{"CaretBeforeStays", 1, 0, {1, 0}},
                                           SelectionCase{"CaretInsideMovesToStart", 4, 0, {2, 0}},
                                           SelectionCase{"SelectionOverPartShrinks", 3, 6, {2, 4}},
                                           SelectionCase{"SelectionAfterKeepsLength", 8, 4, {5, 4}}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
