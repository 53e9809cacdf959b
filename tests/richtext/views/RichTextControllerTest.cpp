/*
 * Checks the controller that formats the text of a QTextEdit and reports the state of its
 * selection. The fixture joins one document, one view and one controller, and replaces the beep
 * and the link prompt with lambdas that record calls and hand back a preset answer. A test writes
 * formatted runs, places a caret or selection, runs a command, then reads character formats, plain
 * text or the controller's flags. Two parameterised suites reuse the same fixture for link input
 * and for state detection.
 */
#include "RichTextViewsTestSupport.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/VeskRichTextController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

using namespace RichTextViewsTest;

namespace {

class Controller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        textView.setDocument(&text);
        controller.setTextView(&textView);
        controller.setBeep([this] { ++beeps; });
        // Stands in for the link dialog: it notes the suggested text and returns at once, so
        // promptForLink() runs through without user input. A test sets answer before calling the
        // command.
        controller.setLinkPrompt([this](const QString &prefill) {
            prefills << prefill;
            return answer;
        });
    }

    // Writes runs of text: each with its weight, italic flag and size.
    struct Run
    {
        // Tests fill these fields by position, as in {"under", QFont::Normal, false, 15, true}, so
        // their order matters. Fields left out give regular 15 point text without underline.
        QString text;
        int weight = QFont::Normal;
        bool italic = false;
        qreal size = 15;
        bool underline = false;
    };
    // The cursor starts at position 0 and moves along with each insertion, so runs of one call
    // follow each other, while a second call would insert before the existing text. A "\n" inside
    // a run starts a new paragraph.
    void write(std::initializer_list<Run> runs)
    {
        QTextCursor cursor(&text);
        for (const Run &run : runs) {
            QTextCharFormat format;
            RichTextAttributes::setFontFamily(format, VeskRichTextSupport::systemFont(15).family());
            format.setFontWeight(run.weight);
            format.setFontItalic(run.italic);
            format.setFontPointSize(run.size);
            if (run.underline)
                format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
            cursor.insertText(run.text, format);
        }
    }

    // Declared before the view and the controller, so it is destroyed after both; the view only
    // displays this document and does not own it.
    QTextDocument text;
    QTextEdit textView;
    VeskRichTextController controller;
    int beeps = 0;
    QStringList prefills;
    // Empty means that the prompt was cancelled, which is also what a test gets if it sets
    // nothing.
    std::optional<QString> answer;
};

TEST_F(Controller, BoldWithACaretChangesOnlyWhatIsTypedNext)
{
    write({{"plain"}});
    caretAt(&textView, 5);
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    EXPECT_TRUE(controller.isBold());
    EXPECT_EQ(charAt(text, 0).fontWeight(), QFont::Normal);
    // The "X" lands at index 5, right behind the five letters of "plain", and has to pick up the
    // pending bold although no existing character is bold.
    textView.textCursor().insertText(QStringLiteral("X"));
    EXPECT_EQ(charAt(text, 5).fontWeight(), QFont::Bold);
}

TEST_F(Controller, BoldOnAHalfBoldSelectionMakesAllBoldThenAllRegular)
{
    write({{"regular"}, {"bold", QFont::Bold}});
    select(&textView, 0, 11);
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    // "regular" covers 0 to 6 and "bold" 7 to 10, so these are the two ends of each run. The mixed
    // selection must become uniform before a second toggle can clear it.
    for (int i : {0, 6, 7, 10})
        EXPECT_EQ(charAt(text, i).fontWeight(), QFont::Bold) << i;
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    for (int i : {0, 6, 7, 10})
        EXPECT_EQ(charAt(text, i).fontWeight(), QFont::Normal) << i;
}

TEST_F(Controller, UnderlineOnAHalfUnderlinedSelectionRemovesItThenAddsItLabelColoured)
{
    write({{"plain"}, {"under", QFont::Normal, false, 15, true}});
    select(&textView, 0, 10);
    controller.toggleUnderline();
    // "plain" covers 0 to 4 and "under" 5 to 9. A mixed selection goes the other way than with
    // bold: the first toggle clears the underline, and only the second sets it on everything.
    for (int i : {0, 5, 9})
        EXPECT_EQ(charAt(text, i).underlineStyle(), QTextCharFormat::NoUnderline) << i;
    controller.toggleUnderline();
    for (int i : {0, 5, 9}) {
        EXPECT_EQ(charAt(text, i).underlineStyle(), QTextCharFormat::SingleUnderline) << i;
        EXPECT_EQ(charAt(text, i).underlineColor(), VeskRichTextSupport::labelColor()) << i;
    }
}

TEST_F(Controller, UnderlineAnywhereRecoloursTheWholeText)
{
    write({{"one two"}});
    QTextCursor red(&text);
    red.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(QColor(Qt::red));
    red.mergeCharFormat(colour);
    // There is no selection and the caret is near the start, so the label colour found at index 6,
    // the last letter, shows that the change reaches beyond the caret.
    caretAt(&textView, 2);
    int notified = 0;
    QObject::connect(&textView, &QTextEdit::textChanged, [&] { ++notified; });
    controller.toggleUnderline();
    EXPECT_EQ(charAt(text, 6).foreground().color(), VeskRichTextSupport::labelColor());
    EXPECT_GE(notified, 1);
}

TEST_F(Controller, SizeKeepsBoldAndItalicAndTakesTheSystemFont)
{
    write({{"word", QFont::Bold, true, 15}});
    QTextCursor other(&text);
    other.select(QTextCursor::Document);
    QTextCharFormat family;
    // A foreign family is set first, so that the later check can tell a replaced family from one
    // that was right all along.
    RichTextAttributes::setFontFamily(family, QStringLiteral("Some Other Family"));
    other.mergeCharFormat(family);
    select(&textView, 0, 4);
    controller.setPointSize(28);
    const QTextCharFormat f = charAt(text, 1);
    EXPECT_EQ(f.fontPointSize(), 28);
    EXPECT_EQ(f.fontWeight(), QFont::Bold);
    EXPECT_TRUE(f.fontItalic());
    EXPECT_EQ(RichTextAttributes::fontFamily(f), VeskRichTextSupport::systemFont(28).family());
    EXPECT_EQ(controller.currentPointSize(), 28);
}

TEST_F(Controller, HeadingKeepsAnItalicWordAndBodyDropsBold)
{
    // "head " covers 0 to 4, "word" 5 to 8, the line break is 9 and "next" starts at 10. Index 6
    // therefore tests the italic word and 11 the following paragraph.
    write({{"head "}, {"word", QFont::Normal, true}, {"\nnext"}});
    caretAt(&textView, 2);
    controller.applyHeading();
    EXPECT_EQ(charAt(text, 0).fontPointSize(), 22);
    EXPECT_EQ(charAt(text, 0).fontWeight(), QFont::DemiBold);
    EXPECT_TRUE(charAt(text, 6).fontItalic());
    EXPECT_EQ(charAt(text, 6).fontPointSize(), 22);
    EXPECT_EQ(charAt(text, 11).fontPointSize(), 15) << "the next paragraph is not touched";
    EXPECT_TRUE(controller.isHeading());

    select(&textView, 0, 4);
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    caretAt(&textView, 2);
    // Body resets more than heading does: the italic at index 6, which survived the heading, is
    // cleared here together with weight and size.
    controller.applyBody();
    for (int i : {0, 6}) {
        EXPECT_EQ(charAt(text, i).fontPointSize(), 15) << i;
        EXPECT_EQ(charAt(text, i).fontWeight(), QFont::Normal) << i;
        EXPECT_FALSE(charAt(text, i).fontItalic()) << i;
    }
}

TEST_F(Controller, CaretOnTheEmptyLastLineActsOnTheLineAbove)
{
    write({{"first\nsecond\n"}});
    caretAt(&textView, 13);
    // "second" covers 6 to 11 and its line break is 12, so 13 is the empty last line. The range
    // moves back to the paragraph above and includes its line break, giving 6 to 13.
    EXPECT_EQ(VeskRichTextController::selectedParagraphRange(&textView), std::make_pair(6, 13));
    controller.setAlignment(Qt::AlignHCenter);
    EXPECT_EQ(text.findBlockByNumber(1).blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // The first paragraph must have no alignment property at all, which is stricter than being
    // left-aligned.
    EXPECT_FALSE(text.findBlockByNumber(0).blockFormat().hasProperty(QTextFormat::BlockAlignment));
    EXPECT_TRUE(controller.isCenterAligned());
}

TEST_F(Controller, ParagraphCommandsOnEmptyTextStillNotify)
{
    int notified = 0;
    QObject::connect(&textView, &QTextEdit::textChanged, [&] { ++notified; });
    controller.applyHeading();
    controller.applyBody();
    controller.setAlignment(Qt::AlignRight);
    // Three commands give three notifications in total, even though there is no character to
    // format and the text stays empty.
    EXPECT_EQ(notified, 3);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(Controller, WithoutATextViewCommandsDoNothing)
{
    // No setTextView() call is made, so each command has to cope with a missing view. The flags
    // keep their starting values: body on, bold off.
    VeskRichTextController alone;
    alone.toggleFontTrait(VeskRichTextController::boldTrait);
    alone.toggleList(VeskRichTextListKind::checklist);
    alone.refreshState();
    EXPECT_FALSE(alone.isBold());
    EXPECT_TRUE(alone.isBody());
}

// One answer to the link prompt and its outcome. An empty optional stands for cancelling, which
// differs from confirming a blank field: only the latter beeps.
struct LinkCase
{
    const char *name;
    std::optional<QString> typed;
    QString expectedLink; // empty: no link
    int expectedBeeps;
};

// Controller already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class LinkCommand : public Controller, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkCommand, LinksOnlyWebAddresses)
{
    write({{"see this"}});
    select(&textView, 4, 8);
    answer = GetParam().typed;
    controller.promptForLink();
    // The selection 4 to 8 is "this", so index 5 lies inside it. Index 0 lies outside and must
    // stay without a link in every case.
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 5)), GetParam().expectedLink);
    EXPECT_EQ(beeps, GetParam().expectedBeeps);
    EXPECT_TRUE(RichTextAttributes::linkTarget(charAt(text, 0)).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkCommand,
    ::testing::Values(LinkCase{"BareDomainGetsHttps", QStringLiteral(" www.example.com "), "https://www.example.com", 0},
                      LinkCase{"HttpKept", QStringLiteral("http://example.org/a"), "http://example.org/a", 0},
                      LinkCase{"OtherSchemeRefused", QStringLiteral("ftp://example.org"), "", 1},
                      LinkCase{"ScriptRefused", QStringLiteral("javascript://alert(1)"), "", 1},
                      LinkCase{"EmptyRefused", QStringLiteral("   "), "", 1},
                      LinkCase{"CancelIsSilent", std::nullopt, "", 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Controller, LinkWithNothingSelectedBeepsWithoutAsking)
{
    write({{"text"}});
    caretAt(&textView, 2);
    controller.promptForLink();
    EXPECT_EQ(beeps, 1);
    // No recorded prefill means that the prompt was never called; the beep comes before any
    // question.
    EXPECT_TRUE(prefills.isEmpty());
}

TEST_F(Controller, LinkFieldIsPrefilledOnlyWithAnAddressLikeClipboard)
{
    write({{"text"}});
    select(&textView, 0, 4);
    // Text with spaces gives an empty suggestion, while "  example.org\n" is trimmed and offered.
    // As answer is unset, both prompts are cancelled and the text gets no link in between.
    QGuiApplication::clipboard()->setText(QStringLiteral("a sentence with spaces."));
    controller.promptForLink();
    QGuiApplication::clipboard()->setText(QStringLiteral("  example.org\n"));
    controller.promptForLink();
    EXPECT_EQ(prefills, (QStringList{QString(), QStringLiteral("example.org")}));
}

// One paragraph with its size and the flags expected for it. Size decides heading and body, the
// leading marker decides the list kind, so a bullet item at 15 points is both body and bulleted.
struct StateCase
{
    const char *name;
    QString paragraph;
    qreal size;
    bool heading, body, bulleted, numbered, checklist, radio;
};

class RefreshState : public Controller, public ::testing::WithParamInterface<StateCase> {};

TEST_P(RefreshState, ReadsTheParagraphAndTheFirstCharacter)
{
    write({{GetParam().paragraph, QFont::Normal, false, GetParam().size}});
    caretAt(&textView, 0);
    select(&textView, 0, 0);
    controller.refreshState();
    select(&textView, int(GetParam().paragraph.size()) - 1, int(GetParam().paragraph.size()));
    controller.refreshState();
    EXPECT_EQ(controller.isHeading(), GetParam().heading);
    EXPECT_EQ(controller.isBody(), GetParam().body);
    EXPECT_EQ(controller.isBulletedList(), GetParam().bulleted);
    EXPECT_EQ(controller.isNumberedList(), GetParam().numbered);
    EXPECT_EQ(controller.isChecklist(), GetParam().checklist);
    EXPECT_EQ(controller.isRadioList(), GetParam().radio);
    EXPECT_TRUE(controller.isLeftAligned()) << "natural alignment shows as left";
}

// Body and heading leave a gap: 14 points is neither. A marker may be indented and a number may
// have several digits, but a bullet with nothing after it is not an item.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshState,
    ::testing::Values(
        StateCase{"Size14IsNeither", QStringLiteral("text"), 14, false, false, false, false, false, false},
        StateCase{"Size15Point5IsBody", QStringLiteral("text"), 15.5, false, true, false, false, false, false},
        StateCase{"Size22IsHeading", QStringLiteral("text"), 22, true, false, false, false, false, false},
        StateCase{"IndentedBullet", QStringLiteral("  \u2022 item"), 15, false, true, true, false, false, false},
        StateCase{"BulletAloneIsNoItem", QStringLiteral("\u2022 "), 15, false, true, false, false, false, false},
        StateCase{"Numbered", QStringLiteral("12. item"), 15, false, true, false, true, false, false},
        StateCase{"TickedBox", QStringLiteral("\u2611 item"), 15, false, true, false, false, true, false},
        StateCase{"ChosenRadio", QStringLiteral("\u25CF item"), 15, false, true, false, false, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Controller, MixedSelectionReportsItsFirstCharacter)
{
    write({{"r"}, {"bold", QFont::Bold}});
    select(&textView, 0, 5);
    controller.refreshState();
    EXPECT_FALSE(controller.isBold());
    // The selection starts right behind the regular "r". QTextCursor::charFormat() describes the
    // character before a position, which would be that "r" at position 1, so the state has to come
    // from the first character inside the selection.
    select(&textView, 1, 5);
    controller.refreshState();
    EXPECT_TRUE(controller.isBold());
}

TEST_F(Controller, StateChangedOnlyWhenAFlagChanges)
{
    write({{"text"}});
    int changed = 0;
    QObject::connect(&controller, &VeskRichTextController::stateChanged, [&] { ++changed; });
    caretAt(&textView, 1);
    controller.refreshState();
    controller.refreshState();
    // Plain 15 point text matches the flags the controller starts with, so neither refresh has
    // anything to report.
    EXPECT_EQ(changed, 0);
    select(&textView, 0, 4);
    controller.toggleFontTrait(VeskRichTextController::boldTrait);
    EXPECT_EQ(changed, 1);
}

TEST_F(Controller, ListCommandRewritesTheSelectedParagraphsAsOneUndoStep)
{
    write({{"milk\n\ntea"}});
    const QString before = text.toPlainText();
    // "milk" covers 0 to 3 and "tea" starts at 6, so the selection begins and ends inside words.
    // Both paragraphs still get their marker at the start, and the blank one between them gets
    // none.
    select(&textView, 1, 8);
    controller.toggleList(VeskRichTextListKind::checklist);
    EXPECT_EQ(text.toPlainText(), QStringLiteral("\u2610 milk\n\n\u2610 tea"));
    // The checkbox glyph itself carries the toggle link, not just the text beside it.
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(text, 0)), QStringLiteral("vesk-check://toggle"));
    EXPECT_TRUE(controller.isChecklist());
    // A single undo has to take back both inserted markers.
    text.undo();
    EXPECT_EQ(text.toPlainText(), before);
}

TEST_F(Controller, ListCommandOnTheEmptyLastLineActsOnTheLineAbove)
{
    write({{"first\nsecond\n"}});
    caretAt(&textView, 13);
    controller.toggleList(VeskRichTextListKind::numbered);
    // Numbering starts at 1 with the first paragraph acted on, not with its position in the text.
    // The empty last line, where the caret was, stays empty.
    EXPECT_EQ(text.toPlainText(), QStringLiteral("first\n1. second\n"));
}

} // namespace
