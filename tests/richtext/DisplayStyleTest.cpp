/*
 * Runs applyDisplayStyle over a note with mixed formats and checks what it leaves on the runs:
 * text colour, underline colour and link targets. A second pass must do nothing, so styling a note
 * again neither signals a change nor adds to the undo history.
 */
#include "RichTextTestSupport.h"
#include "richtext/VeskRichTextSupport.h"

#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// A note with an underlined word, a coloured word, a bare domain and a checklist.
void writeStyledNote(QTextDocument &text)
{
    QTextCursor cursor(&text);
    QTextCharFormat underlined;
    underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    QTextCharFormat red;
    red.setForeground(QColor(Qt::red));
    // An underline colour without an underline style draws nothing, but the property is there for
    // the style to remove.
    red.setUnderlineColor(QColor(Qt::blue));
    cursor.insertText(QStringLiteral("plain "));
    cursor.insertText(QStringLiteral("under"), underlined);
    cursor.insertText(QStringLiteral(" red"), red);
    // The explicit empty format keeps this text from taking over the red run's format at the
    // cursor.
    cursor.insertText(QStringLiteral(" buy example.com/x.\n\u2610 milk\n\u25CB tea"), QTextCharFormat());
}

TEST(DisplayStyle, SecondRunChangesNothingAndAddsNoUndoStep)
{
    QTextDocument text;
    writeStyledNote(text);
    VeskRichTextSupport::applyDisplayStyle(text);
    const QString styled = RichTextTest::describe(text);
    const int steps = text.availableUndoSteps();
    bool changed = false;
    // Connected after the first pass, so the flag speaks for the second alone. contentsChange
    // reports format changes too, not just changed text.
    QObject::connect(&text, &QTextDocument::contentsChange, [&](int, int, int) { changed = true; });

    VeskRichTextSupport::applyDisplayStyle(text);

    EXPECT_EQ(RichTextTest::describe(text), styled);
    EXPECT_EQ(text.availableUndoSteps(), steps);
    EXPECT_FALSE(changed);
}

TEST(DisplayStyle, PaintsLabelColourUnderlinesLinksAndMarkers)
{
    QTextDocument text;
    writeStyledNote(text);
    VeskRichTextSupport::applyDisplayStyle(text);
    const QColor label = VeskRichTextSupport::labelColor();
    const QString plain = text.toPlainText();
    for (const int at : {0, int(plain.indexOf("under")), int(plain.indexOf("red"))})
        EXPECT_EQ(RichTextTest::formatAt(text, at).foreground().color(), label) << at;
    EXPECT_EQ(RichTextTest::formatAt(text, int(plain.indexOf("under"))).underlineColor(), label);
    EXPECT_FALSE(RichTextTest::formatAt(text, int(plain.indexOf("red"))).hasProperty(QTextFormat::TextUnderlineColor));
    EXPECT_EQ(RichTextTest::formatAt(text, int(plain.indexOf("example"))).anchorHref(),
              QStringLiteral("https://example.com/x"));
    EXPECT_EQ(RichTextTest::formatAt(text, int(plain.indexOf(QChar(0x2610)))).anchorHref(),
              QStringLiteral("vesk-check://toggle"));
    EXPECT_EQ(RichTextTest::formatAt(text, int(plain.indexOf(QChar(0x25CB)))).anchorHref(),
              QStringLiteral("vesk-check://toggle"));
}

} // namespace
