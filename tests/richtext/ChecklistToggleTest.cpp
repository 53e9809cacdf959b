/*
 * Checks that a toggle found at a position in one text can be applied to another, where the marker
 * is matched by ordinal and current character.
 */
#include "richtext/ChecklistToggle.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

TEST(ChecklistToggleAt, NamesTheMarkerByItsOrdinal)
{
    const QString text = QStringLiteral("\u2610 a\n\u25CF b\n\u2611 c");
    // Each line takes four characters, line feed included, so the markers stand at 0, 4 and 8.
    EXPECT_EQ(ChecklistToggles::toggleAt(text, 0), (ChecklistToggle{0, 0x2610, 0x2611}));
    EXPECT_EQ(ChecklistToggles::toggleAt(text, 4), (ChecklistToggle{1, 0x25CF, 0x25CB}));
    EXPECT_EQ(ChecklistToggles::toggleAt(text, 8), (ChecklistToggle{2, 0x2611, 0x2610}));
    EXPECT_FALSE(ChecklistToggles::toggleAt(text, 2).has_value());
    EXPECT_FALSE(ChecklistToggles::toggleAt(text, 99).has_value());
}

TEST(ChecklistToggleApply, ChangesExactlyTheSameMarkerInAnotherText)
{
    // The stored plain text is trimmed, so its markers stand at other positions.
    QString text = QStringLiteral("\u2610 a\n\u2610 b\n\u2610 c");
    ASSERT_TRUE(ChecklistToggles::apply(text, ChecklistToggle{1, 0x2610, 0x2611}));
    EXPECT_EQ(text, QStringLiteral("\u2610 a\n\u2611 b\n\u2610 c"));
}

TEST(ChecklistToggleApply, LeavesATextWhoseMarkerDiffers)
{
    QString text = QStringLiteral("\u2610 a\n\u2611 b");
    // Marker 1 is already ticked and marker 5 does not exist, so both calls fail and leave the
    // text alone.
    EXPECT_FALSE(ChecklistToggles::apply(text, ChecklistToggle{1, 0x2610, 0x2611}));
    EXPECT_FALSE(ChecklistToggles::apply(text, ChecklistToggle{5, 0x2610, 0x2611}));
    EXPECT_EQ(text, QStringLiteral("\u2610 a\n\u2611 b"));
}

} // namespace
