/*
 * Runs a toolbar, its controller and a text view over one document and checks both directions:
 * formats in the document reach the button states and the size menu, and clicks and menu actions
 * change the document. The tests share a fixture that starts each of them with an empty document,
 * and they set the selection on the view before asking the toolbar anything.
 */
#include "RichTextViewsTestSupport.h"
#include "richtext/views/VeskRichTextController.h"
#include "richtext/views/VeskRichTextToolbar.h"

#include <gtest/gtest.h>

using namespace RichTextViewsTest;

namespace {

class Toolbar : public ::testing::Test
{
protected:
    Toolbar()
    {
        textView.setDocument(&text);
        controller.setTextView(&textView);
    }
    // Puts one character of this size into the document and selects it; `refreshState` makes the
    // controller read the new selection before the toolbar is asked.
    void showSize(qreal size)
    {
        QTextCharFormat format;
        format.setFontPointSize(size);
        QTextCursor(&text).insertText(QStringLiteral("x"), format);
        select(&textView, 0, 1);
        controller.refreshState();
    }
    QStringList checked() const
    {
        QStringList result;
        for (const auto &entry : toolbar.sizeMenuEntries())
            if (entry.checked)
                result << entry.title;
        return result;
    }

    // Declared from the document up: destruction runs in reverse, so the toolbar goes before the
    // controller it points to.
    QTextDocument text;
    QTextEdit textView;
    VeskRichTextController controller;
    // This initialiser runs before the constructor body, so the toolbar is built while the
    // controller has no text view yet.
    VeskRichTextToolbar toolbar{&controller, {12, 14, 15, 18, 22, 28, 32}};
};

struct SizeCase
{
    const char *name;
    qreal size;
    QString title;
    QStringList checked;
};

class SizeMenu : public Toolbar, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeMenu, ShowsTheRoundedSizeAndTicksSizesWithinAHalfPointAndABit)
{
    showSize(GetParam().size);
    EXPECT_EQ(toolbar.sizeMenuTitle(), GetParam().title);
    EXPECT_EQ(toolbar.sizeMenuButton()->text(), GetParam().title);
    EXPECT_EQ(checked(), GetParam().checked);
}

// 14.5 lies half a point from both 14 and 15, so both are ticked while the title rounds up to 15.
// 21.2 is 0.8 away from 22, so nothing is ticked and the title shows a size the menu does not
// offer.
INSTANTIATE_TEST_SUITE_P(
    Cases, SizeMenu,
    ::testing::Values(SizeCase{"Body", 15, QStringLiteral("15 pt"), {QStringLiteral("15 pt")}},
                      SizeCase{"BetweenTwoSizes", 14.5, QStringLiteral("15 pt"), {QStringLiteral("14 pt"), QStringLiteral("15 pt")}},
                      SizeCase{"NoneNear", 21.2, QStringLiteral("21 pt"), {}}),
    [](const auto &info) { return std::string(info.param.name); });

// The order matters beyond this test: the next one picks its buttons by position, such as 8 for
// the checkbox list.
TEST_F(Toolbar, ControlsInOrderWithTheirHelpTexts)
{
    QStringList help;
    for (const FormatButton *button : toolbar.buttons())
        help << button->toolTip();
    // Keys named as the rest of the program names them.
    EXPECT_EQ(help, (QStringList{"Bold \u2014 Ctrl + B", "Italic \u2014 Ctrl + I", "Underline \u2014 Ctrl + U", "Heading",
                                 "Body text", "Text size", "Bulleted list", "Numbered list", "Checkbox list",
                                 "Radio list", "Align left", "Align center", "Align right",
                                 "Add link to selected text"}));
}

TEST_F(Toolbar, ButtonsFollowTheControllerAndRunItsCommands)
{
    QTextCursor(&text).insertText(QStringLiteral("word"));
    select(&textView, 0, 4);
    FormatButton *bold = toolbar.buttons().at(0);
    EXPECT_FALSE(bold->active());
    bold->click();
    EXPECT_EQ(charAt(text, 1).fontWeight(), QFont::Bold);
    EXPECT_TRUE(bold->active());
    toolbar.buttons().at(8)->click(); // checkbox list
    // The box and its space are characters of the document, so the word now starts two positions
    // later.
    EXPECT_EQ(text.toPlainText(), QStringLiteral("\u2610 word"));
    EXPECT_TRUE(toolbar.buttons().at(8)->active());
    EXPECT_TRUE(toolbar.buttons().at(10)->active()) << "left alignment";
    EXPECT_TRUE(toolbar.buttons().at(4)->active()) << "body";
}

TEST_F(Toolbar, ChoosingASizeSetsIt)
{
    QTextCursor(&text).insertText(QStringLiteral("word"));
    select(&textView, 0, 4);
    toolbar.sizeMenuButton()->click();
    QAction *size28 = nullptr;
    for (QAction *action : toolbar.sizeMenu()->actions())
        if (action->text() == QStringLiteral("28 pt"))
            size28 = action;
    // Closed before the assertion, which leaves the test when it fails and would otherwise leave
    // the popup open.
    toolbar.sizeMenu()->close();
    ASSERT_NE(size28, nullptr);
    size28->trigger();
    EXPECT_EQ(charAt(text, 1).fontPointSize(), 28);
    EXPECT_EQ(toolbar.sizeMenuTitle(), QStringLiteral("28 pt"));
}

} // namespace
