/*
 * Checks the read-only note view and the short snippet widget, both of which are given stored RTF
 * bytes. Clicking a marker in the view changes the shown text and reports new bytes by signal; the
 * owner is expected to hand these back, and the tests follow that round trip. Other tests cover
 * which links open, how text is scaled for display, when a shown document is reused, and how the
 * cursor and link colours behave. Bytes that cannot be read must leave the current content in
 * place, in the view and in the snippet alike.
 */
#include "support/LinkOpenRecorder.h"
#include "RichTextViewsTestSupport.h"
#include "richtext/VeskRichTextSupport.h"
#include "richtext/views/VeskRichTextReadView.h"
#include "support/TestEnvironment.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace RichTextViewsTest;

namespace {

// Builds note bytes by the program's own writer from plain text at one size. Markers and addresses
// in the text are passed as ordinary characters, so any link seen later was added when the note
// was read or shown.
QByteArray noteBytes(const QString &plain, qreal size = 15)
{
    QTextDocument text;
    QTextCharFormat format;
    format.setFontPointSize(size);
    QTextCursor(&text).insertText(plain, format);
    return *VeskRichTextSupport::rtfData(text);
}

QString decodedText(const QByteArray &rtf)
{
    return VeskRichTextSupport::attributedString(rtf)->toPlainText();
}

// Markers stand at 0, 7 and 13, after line breaks at 6 and 12. The cases below use these offsets,
// and the whole text is 19 characters long.
const QString kChecklistNote = QStringLiteral("\u2610 milk\n\u25CB tea\n\u2611 done");

// `index` is the marker's position in the text, while `ordinal` counts markers from zero. The
// radio marker at 7 is thus number 1.
struct ToggleCase
{
    const char *name;
    int index;
    QChar shownAfter;
    int ordinal;
};

class MarkerToggle : public ::testing::TestWithParam<ToggleCase>
{
protected:
    MarkerToggle()
    {
        // The note is loaded before the signal is connected, so the lists record what happens from
        // the first click on.
        view.setRtfData(noteBytes(kChecklistNote));
        QObject::connect(&view, &VeskRichTextReadView::rtfChanged, [this](const QByteArray &rtf, const ChecklistToggle &t) {
            reported << rtf;
            toggles << t;
        });
    }
    VeskRichTextReadView view;
    QList<QByteArray> reported;
    QList<ChecklistToggle> toggles;
};

TEST_P(MarkerToggle, ChangesExactlyOneGlyphOnScreenAndInTheReportedRtf)
{
    const int index = GetParam().index;
    // Calls the click handler directly with the marker's link and position, which leaves mouse
    // geometry out of this test.
    EXPECT_TRUE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), index));
    QString expected = kChecklistNote;
    // One character replaces one character, so all later positions stay valid and the same index
    // can be used for the second click.
    expected[index] = GetParam().shownAfter;
    EXPECT_EQ(view.textView()->toPlainText(), expected);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_EQ(decodedText(reported[0]), expected);
    EXPECT_EQ(toggles[0].markerOrdinal, GetParam().ordinal);
    EXPECT_EQ(RichTextAttributes::linkTarget(charAt(*view.textView()->document(), index)),
              QStringLiteral("vesk-check://toggle"))
        << "the new marker is styled as a marker";

    // The owner stores the bytes and hands them back; a second click turns the marker back.
    view.setRtfData(reported[0]);
    view.clickedOnLink(QStringLiteral("vesk-check://toggle"), index);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_EQ(decodedText(reported[1]), kChecklistNote);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkerToggle,
                         ::testing::Values(ToggleCase{"Checkbox", 0, QChar(0x2611), 0},
                                           ToggleCase{"Radio", 7, QChar(0x25CF), 1},
                                           ToggleCase{"TickedBox", 13, QChar(0x2610), 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReadView, ToggleLinkOnAnotherCharacterIsNotHandled)
{
    VeskRichTextReadView view;
    view.setRtfData(noteBytes(kChecklistNote));
    // Position 2 is the "m" of "milk" and 500 lies far past the end. The toggle target alone is
    // not enough: the character at that position must be a marker, and a position out of range
    // must be refused without a change.
    EXPECT_FALSE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), 2));
    EXPECT_FALSE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), 500));
    EXPECT_EQ(view.textView()->toPlainText(), kChecklistNote);
}

TEST(ReadView, AMouseClickOnAMarkerTogglesIt)
{
    VeskRichTextReadView view;
    view.resize(400, 300);
    view.setRtfData(noteBytes(kChecklistNote));
    // The view has to be shown and its events handled before positions are measured, since the
    // rectangles depend on the finished layout.
    view.show();
    settleEvents();
    QTextCursor onMarker(view.textView()->document());
    onMarker.setPosition(7);
    const QRect caret = view.textView()->cursorRect(onMarker);
    // The rectangle marks the caret's place at the left edge of the marker. Four pixels to the
    // right, at half its height, the point falls on the glyph itself.
    const QPoint point(caret.x() + 4, caret.center().y());
    QWidget *viewport = view.textView()->viewport();
    QMouseEvent press(QEvent::MouseButtonPress, point, viewport->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // A QTextEdit gets its mouse input through its viewport, so both events are sent there, in the
    // viewport's coordinates. The press and the release share one point and thus form a click and
    // not a drag.
    QApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, viewport->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    EXPECT_EQ(view.textView()->toPlainText().at(7), QChar(0x25CF));
    EXPECT_EQ(view.textView()->cursorShapeAt(point), Qt::ArrowCursor);
}

TEST(ReadView, OnlyAbsoluteWebAndMailLinksOpen)
{
    // The recorder is also given the schemes that must not open. If one of them were opened after
    // all, it would appear in the list and fail the comparison.
    LinkOpenRecorder recorder({QStringLiteral("https"), QStringLiteral("mailto"), QStringLiteral("file"),
                               QStringLiteral("javascript"), QStringLiteral("smb")});
    VeskRichTextReadView view;
    view.setRtfData(noteBytes(QStringLiteral("note")));
    for (const char *target : {"https://example.com/x", "mailto:a@example.com", "file:///etc/passwd",
                               "javascript:alert(1)", "smb://server/share", "example.com/relative"})
        EXPECT_TRUE(view.clickedOnLink(QString::fromLatin1(target), 0)) << target;
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl(QStringLiteral("https://example.com/x")),
                                            QUrl(QStringLiteral("mailto:a@example.com"))}));
}

TEST(ReadView, BytesThatAreNotRtfKeepWhatIsShown)
{
    VeskRichTextReadView view;
    // With nothing shown before, unreadable bytes leave the view empty. After a readable note,
    // they leave that note standing.
    view.setRtfData(QByteArray("not rtf at all"));
    EXPECT_TRUE(view.textView()->toPlainText().isEmpty());
    view.setRtfData(noteBytes(QStringLiteral("shown")));
    view.setRtfData(QByteArray("{garbage"));
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("shown"));
}

// Sizes in points: the stored one, the factor, and the size expected on screen.
struct ScaleCase
{
    const char *name;
    qreal stored;
    qreal scale;
    qreal shown;
};

class DisplayScale : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(DisplayScale, ScalesFontsForDisplayOnly)
{
    VeskRichTextReadView view;
    view.setRtfData(noteBytes(QStringLiteral("text"), GetParam().stored), GetParam().scale);
    EXPECT_DOUBLE_EQ(charAt(*view.textView()->document(), 1).fontPointSize(), GetParam().shown);
}

// A factor within a thousandth of 1 is treated as no scaling, so 16 stays 16 and does not become
// 16.008. Scaled sizes have a floor of 8 points: 12 × 0.5 would be 6 and 10 × 0.5 would be 5, yet
// both show at 8.
INSTANTIATE_TEST_SUITE_P(Cases, DisplayScale,
                         ::testing::Values(ScaleCase{"WithinAThousandthStays", 16, 1.0005, 16},
                                           ScaleCase{"Enlarged", 16, 1.25, 20},
                                           ScaleCase{"HalvedTwelve", 12, 0.5, 8},
                                           ScaleCase{"NeverBelowEight", 10, 0.5, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// RTF that names no size is at RTF's 12 points, and the text size scales it with its markers.
TEST(ReadView, TextWithoutAStoredSizeShowsAtTwelvePointsTimesTheTextSize)
{
    for (const qreal scale : {1.0, 1.22, 1.65}) {
        VeskRichTextReadView view;
        view.setRtfData("{\\rtf1 Shopping\\par \\u9744? milk\\par}", scale);
        const QTextDocument &shown = *view.textView()->document();
        ASSERT_EQ(shown.toPlainText(), QStringLiteral("Shopping\n\u2610 milk\n"));
        EXPECT_DOUBLE_EQ(charAt(shown, 0).fontPointSize(), 12 * scale) << scale;
        EXPECT_DOUBLE_EQ(charAt(shown, 11).fontPointSize(), 12 * scale) << scale;
        // The marker at 9 starts from 15 points and the words from 12, and both are multiplied by
        // the same factor. At 1.22 that makes 18.3 for the marker and 14.64 for the text.
        EXPECT_DOUBLE_EQ(charAt(shown, 9).fontPointSize(), 15 * scale) << "the marker, " << scale;
    }
}

TEST(ReadView, TickingABoxKeepsHiddenTextHidden)
{
    VeskRichTextReadView view;
    // The RTF control word \v marks hidden text. One hidden run stands before the marker and one
    // after "milk", so both sides of the replaced character are covered.
    view.setRtfData("{\\rtf1 {\\v secret}\\u9744? milk{\\v more words}\\par}");
    EXPECT_EQ(view.textView()->toPlainText(), QStringLiteral("\u2610 milk\n"));
    QByteArray reported;
    QObject::connect(&view, &VeskRichTextReadView::rtfChanged,
                     [&](const QByteArray &rtf, const ChecklistToggle &) { reported = rtf; });
    ASSERT_TRUE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), 0));
    const auto stored = VeskRichTextSupport::attributedString(reported);
    EXPECT_EQ(stored->toPlainText(), QStringLiteral("\u2611 milk\n"));
    // Hidden words are missing from the view's plain text, so bytes rebuilt from the shown text
    // alone would lose them. The reported bytes must still hold both runs, in their places and
    // still hidden.
    EXPECT_EQ(RichTextTest::hiddenTexts(*stored), (QStringList{"¶0: secret", "5: more words"}))
        << reported.constData();
}

// A note shown again after its view went (its memory selected again) is not read and styled again;
// at another text size, or once its bytes changed, it is.
TEST(ReadView, ANoteShownAgainTakesItsKeptDisplay)
{
    const QByteArray bytes = noteBytes(QStringLiteral("\u2610 kept note at example.com"));
    // Kept just to compare addresses. It is not dereferenced after the first view is gone, so the
    // test does not rely on the document still existing.
    const QTextDocument *display = nullptr;
    {
        VeskRichTextReadView first;
        first.setRtfData(bytes, 1.22);
        display = first.textView()->document();
    }
    VeskRichTextReadView again;
    again.setRtfData(bytes, 1.22);
    // The same address means that the second view took over the finished document instead of
    // building a new one. Bytes and scale must both match for this, as the larger view below
    // shows.
    EXPECT_EQ(again.textView()->document(), display);
    EXPECT_EQ(again.textView()->toPlainText(), QStringLiteral("\u2610 kept note at example.com"));
    VeskRichTextReadView larger;
    larger.setRtfData(bytes, 1.65);
    EXPECT_NE(larger.textView()->document(), display);
    EXPECT_DOUBLE_EQ(charAt(*larger.textView()->document(), 3).fontPointSize(), 15 * 1.65);
}

// The bytes a toggle reported, handed back once stored, find them shown: nothing is read again.
TEST(ReadView, TheReportedNoteHandedBackIsShownAlready)
{
    VeskRichTextReadView view;
    view.setRtfData(noteBytes(kChecklistNote));
    QByteArray reported;
    QObject::connect(&view, &VeskRichTextReadView::rtfChanged,
                     [&](const QByteArray &rtf, const ChecklistToggle &) { reported = rtf; });
    ASSERT_TRUE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), 0));
    // Taken after the toggle, so it is the document that already shows the ticked box.
    const QTextDocument *shown = view.textView()->document();
    // A selection makes an unwanted reload visible, as replacing or refilling the document would
    // lose it.
    select(view.textView(), 2, 6);
    view.setRtfData(reported);
    EXPECT_EQ(view.textView()->document(), shown);
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 2);
    // The view must take the handed-back bytes as its stored note, even though it does not rebuild
    // the display. The next toggle works from them, and its result returns to the original text.
    EXPECT_EQ(view.rtfData(), reported);
    // A later toggle starts from the stored note as handed back.
    ASSERT_TRUE(view.clickedOnLink(QStringLiteral("vesk-check://toggle"), 0));
    EXPECT_EQ(decodedText(reported), kChecklistNote);
}

// The link colour lies over the links in view, also at the end of a long note, and not over all of them.
TEST(ReadView, LinksInViewShowInTheLinkColour)
{
    QString note;
    for (int line = 0; line < 3000; ++line)
        note += QStringLiteral("line %1 at shop%1.example.com\n").arg(line);
    VeskRichTextReadView view;
    view.resize(400, 300);
    view.setRtfData(noteBytes(note));
    view.show();
    settleEvents();
    // True if an extra selection in the link colour covers the given character, with the start
    // included and the end excluded.
    const auto looksCover = [&](int position) {
        for (const QTextEdit::ExtraSelection &look : view.textView()->extraSelections())
            if (look.cursor.selectionStart() <= position && look.cursor.selectionEnd() > position
                && look.format.foreground().color() == view.textView()->palette().color(QPalette::Link))
                return true;
        return false;
    };
    const QString text = view.textView()->toPlainText();
    // The dot is part of the search text, so the number must end there; the match for the last
    // line below is made in the same way.
    EXPECT_TRUE(looksCover(int(text.indexOf(QStringLiteral("shop0.")))));
    // The note has 3000 links, one per line. A count below 1000 shows that the view marks those
    // near the visible part and not the whole note.
    EXPECT_LT(view.textView()->extraSelections().size(), 1000);
    // At the end, once the rest of the note is laid out as it is a moment after showing it.
    QScrollBar *bar = view.textView()->verticalScrollBar();
    const int last = int(text.indexOf(QStringLiteral("shop2999.")));
    // The scroll range can still grow while the layout goes on, so every attempt scrolls to the
    // current maximum again before looking for the last link.
    EXPECT_TRUE(waitUntil([&] {
        bar->setValue(bar->maximum());
        return looksCover(last);
    }));
}

TEST(ReadView, SameNoteAgainLeavesTheSelectionAlone)
{
    VeskRichTextReadView view;
    const QByteArray bytes = noteBytes(QStringLiteral("select some of this"));
    view.setRtfData(bytes);
    select(view.textView(), 2, 9);
    const QTextDocument *shown = view.textView()->document();
    // Equal bytes must be recognised as the note already shown. Reloading would cost the reader
    // their selection each time the owner passes the same note again.
    view.setRtfData(bytes);
    EXPECT_EQ(view.textView()->document(), shown);
    EXPECT_EQ(view.textView()->textCursor().selectionStart(), 2);
    EXPECT_EQ(view.textView()->textCursor().selectionEnd(), 9);
}

TEST(ReadView, CursorIsAnArrowNearMarkersAHandOverLinksAndAnIBeamElsewhere)
{
    VeskRichTextReadView view;
    view.resize(500, 300);
    view.setRtfData(noteBytes(QStringLiteral("\u2610 milk\nsee https://example.com here")));
    view.show();
    settleEvents();
    VeskChecklistTextView *text = view.textView();
    // Gives a point at half the line's height, moved sideways by `dx` pixels from the left edge of
    // the character at `position`.
    const auto pointAt = [&](int position, int dx) {
        QTextCursor cursor(text->document());
        cursor.setPosition(position);
        const QRect r = text->cursorRect(cursor);
        return QPoint(r.x() + dx, r.center().y());
    };
    EXPECT_EQ(text->cursorShapeAt(pointAt(0, 3)), Qt::ArrowCursor);
    EXPECT_EQ(text->cursorShapeAt(pointAt(0, -4)), Qt::ArrowCursor) << "within 6 points beside the marker";
    // The second line starts at 7 and its address at 11, so 16 lies inside the link. Position 4 is
    // plain text in "milk", and the last point is in the empty lower right corner.
    EXPECT_EQ(text->cursorShapeAt(pointAt(16, 3)), Qt::PointingHandCursor);
    EXPECT_EQ(text->cursorShapeAt(pointAt(4, 3)), Qt::IBeamCursor);
    EXPECT_EQ(text->cursorShapeAt(QPoint(490, 290)), Qt::IBeamCursor);
}

TEST(Snippet, ShowsAtMostItsLinesWithAnEllipsisAndIsAlways32High)
{
    QString longer;
    for (int i = 0; i < 40; ++i)
        longer += QStringLiteral("word%1 ").arg(i);
    VeskRichTextSnippet snippet(noteBytes(longer), 2);
    const QStringList lines = snippet.visibleLines(200);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(snippet.sizeHint().height(), 32);
    EXPECT_EQ(snippet.height(), 32);

    // Text that fits is returned unchanged as a single line: no ellipsis is added, and the list is
    // not padded to the two lines allowed.
    VeskRichTextSnippet shortNote(noteBytes(QStringLiteral("short")), 2);
    EXPECT_EQ(shortNote.visibleLines(200), QStringList{QStringLiteral("short")});
}

TEST(Snippet, BytesThatAreNotRtfKeepTheText)
{
    // Unreadable bytes in the constructor give an empty snippet. Later on they leave the last
    // readable text in place, the same rule as in the full view.
    VeskRichTextSnippet snippet(QByteArray("nope"), 2);
    EXPECT_TRUE(snippet.text().isEmpty());
    snippet.setRtfData(noteBytes(QStringLiteral("kept")));
    snippet.setRtfData(QByteArray("nope"));
    EXPECT_EQ(snippet.text(), QStringLiteral("kept"));
}

} // namespace
