/*
 * Checks the layer that turns stored notes into displayed documents and back.
 * displayAttributedString() decodes the bytes, or falls back to plain text, and on decoded notes
 * also sets the label colour, detects links and styles checklist markers. rtfData() goes the other
 * way and adds links and markers to what it stores without changing its argument. Detection and
 * styling run on every load and save, so many tests repeat them and expect no further change.
 * Formats are inspected with formatAt() and links with links(), which lists "text -> target".
 */
#include "richtext/VeskRichTextSupport.h"
#include "richtext/RtfReader.h"
#include "richtext/RichTextTestSupport.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace RichTextTest;
namespace Rich = VeskRichTextSupport;

namespace {
// Sets the size alone; the family and weight stay unset.
QTextCharFormat sized(qreal size)
{
    QTextCharFormat f;
    f.setFontPointSize(size);
    return f;
}

// A newline in `text` starts a new paragraph and still takes one position, so indexes in the
// string are also positions in the document.
std::unique_ptr<QTextDocument> documentOf(const QString &text, const QTextCharFormat &format = {})
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor(document.get()).insertText(text, format);
    return document;
}

QString toggle() { return Rich::checklistToggleURL().toString(); }
} // namespace

// ---- display string ----

TEST(DisplayString, WithoutUsableBytesIsThePlainTextInTheSystemFont)
{
    const QString text = "Visit example.com\n☐ not a styled marker";
    // Missing, foreign and empty bytes must all lead to the same fallback.
    for (const std::optional<QByteArray> &bytes :
         {std::optional<QByteArray>(), std::optional<QByteArray>(QByteArray("not rtf at all")),
          std::optional<QByteArray>(QByteArray())}) {
        const auto document = Rich::displayAttributedString(bytes, text);
        EXPECT_EQ(document->toPlainText(), text);
        EXPECT_TRUE(links(*document).isEmpty());
        // Position 0 is ordinary text, 8 lies inside the address and 18 is the ☐, as the first
        // line takes 17 characters plus its break. The address must not be linked here, nor the
        // marker styled.
        for (int position : {0, 8, 18}) {
            const QTextCharFormat f = formatAt(*document, position);
            EXPECT_EQ(f.fontPointSize(), 15);
            EXPECT_EQ(RichTextAttributes::fontFamily(f), Rich::systemFont(15).family());
            EXPECT_EQ(f.foreground().color(), Rich::labelColor());
            // A styled marker would be semi-bold, so an unset weight shows that styling did not
            // run.
            EXPECT_FALSE(f.hasProperty(QTextFormat::FontWeight));
        }
    }
}

TEST(DisplayString, DecodedNoteKeepsFormattingButTakesTheLabelColour)
{
    // The second argument is the fallback text and must not appear when the bytes decode.
    const auto document = Rich::displayAttributedString(fixture("cocoa-note.rtf"), "ignored");
    const QString text = document->toPlainText();
    EXPECT_TRUE(text.startsWith("Café résumé"));
    // The mask removes vertical alignment bits, which Qt keeps in the same flags.
    EXPECT_EQ(document->begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    const QTextCharFormat red = formatAt(*document, int(text.indexOf("red")));
    // The reader gives this word its stored red, so the label colour has to come from the display
    // step.
    EXPECT_EQ(red.foreground().color(), Rich::labelColor());
    const QTextCharFormat underlined = formatAt(*document, int(text.indexOf("underlined")));
    EXPECT_EQ(underlined.underlineStyle(), QTextCharFormat::SingleUnderline);
    EXPECT_EQ(underlined.underlineColor(), Rich::labelColor());
    const QTextCharFormat link = formatAt(*document, int(text.indexOf("the site")));
    EXPECT_EQ(link.foreground().color(), Rich::labelColor());
    EXPECT_EQ(link.underlineColor(), Rich::labelColor());
    EXPECT_EQ(RichTextAttributes::fontFamily(formatAt(*document, int(text.indexOf("bold")))), "Helvetica-Bold");
}

TEST(DisplayString, DecodedChecklistGetsLinksAndStyledMarkers)
{
    const auto document = Rich::displayAttributedString(fixture("checklist-note.rtf"), "");
    const QString text = document->toPlainText();
    // The third marker, before "Eggs", has no link in the sample's own decoded form and gains one
    // here. The address on that line is linked without its final full stop.
    EXPECT_EQ(links(*document), (QStringList{"☐ -> " + toggle(), "☑ -> " + toggle(),
                                             "☐ -> " + toggle(),
                                             "farm.example.com/eggs -> https://farm.example.com/eggs",
                                             "○ -> " + toggle(), "● -> " + toggle()}));
    const QTextCharFormat eggs = formatAt(*document, int(text.indexOf("☐ Eggs")));
    // The item text is 15 points and a marker is made 3 points larger, hence 18.
    EXPECT_EQ(eggs.fontPointSize(), 18);
    EXPECT_EQ(eggs.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(RichTextAttributes::baselineOffsetPoints(eggs), -1);
    // This ● follows other text on its line, so it is not a checklist marker and stays unlinked.
    EXPECT_FALSE(RichTextAttributes::linkTarget(formatAt(*document, int(text.indexOf("● Delivery")))).size());
}

TEST(DisplayString, UnderlineColourRuleClearsColourOfRunsWithoutUnderline)
{
    QTextCharFormat stale;
    // Gives the whole text an underline colour but no underline. Below, only the middle character
    // becomes underlined, so the rule must clear the colour at 0 and 2 and replace it at 1.
    stale.setUnderlineColor(Qt::red);
    auto document = documentOf("abc", stale);
    QTextCursor cursor(document.get());
    cursor.setPosition(1);
    cursor.setPosition(2, QTextCursor::KeepAnchor);
    QTextCharFormat underline;
    underline.setUnderlineStyle(QTextCharFormat::DashUnderline);
    cursor.mergeCharFormat(underline);
    Rich::applyUnderlineColourRule(*document, 0, 3);
    EXPECT_FALSE(formatAt(*document, 0).hasProperty(QTextFormat::TextUnderlineColor));
    EXPECT_EQ(formatAt(*document, 1).underlineColor(), Rich::labelColor());
    EXPECT_FALSE(formatAt(*document, 2).hasProperty(QTextFormat::TextUnderlineColor));
}

// ---- link detection ----

struct LinkCase
{
    const char *name;
    QString text;
    QStringList links;
    friend void PrintTo(const LinkCase &c, std::ostream *os) { *os << c.name; }
};

class LinkDetection : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(LinkDetection, LinksTheExpectedRanges)
{
    auto document = documentOf(GetParam().text);
    Rich::detectLinks(*document);
    EXPECT_EQ(links(*document), GetParam().links);
    // Detection may change formats but not text. The replacement is needed because toPlainText()
    // returns U+2028 as a newline.
    EXPECT_EQ(document->toPlainText(), QString(GetParam().text).replace(QChar::LineSeparator, u'\n'));
}

// A bare domain gets https in its target, while the visible text and its letter case stay as
// typed. Bare domains need a listed ending, so the .museum row links only with a scheme. Trailing
// punctuation is cut without pairing brackets in bare addresses, so "list[1]" loses its "]",
// whereas the scheme row keeps the ")" of "a_(b)". In "-x.example.com" nothing may start after the
// hyphen, but the part after the dot can.
INSTANTIATE_TEST_SUITE_P(
    Cases, LinkDetection,
    ::testing::Values(
        LinkCase{"PathAtSentenceEnd", "Read example.com/news/today.", {"example.com/news/today -> https://example.com/news/today"}},
        LinkCase{"PathInParentheses", "(see example.org/a/b)", {"example.org/a/b -> https://example.org/a/b"}},
        LinkCase{"BracketPairLosesOnlyClosingBracket", "at example.io/list[1]", {"example.io/list[1 -> https://example.io/list[1"}},
        LinkCase{"TrailingPunctuationRun", "go to example.dev/x?!).", {"example.dev/x -> https://example.dev/x"}},
        LinkCase{"WwwWithPortAndPath", "www.example.com:8080/p/q now", {"www.example.com:8080/p/q -> https://www.example.com:8080/p/q"}},
        LinkCase{"UpperCaseDomain", "EXAMPLE.COM", {"EXAMPLE.COM -> https://EXAMPLE.COM"}},
        LinkCase{"UnlistedTopLevelDomain", "example.museum and example.zz", {}},
        LinkCase{"EmailGetsMailtoOnly", "mail bob.smith@example.com today", {"bob.smith@example.com -> mailto:bob.smith@example.com"}},
        LinkCase{"NoStartAfterUnderscoreOrHyphen", "my_example.com and -example.com", {}},
        LinkCase{"StartAfterDotIsAllowed", "-x.example.com", {"example.com -> https://example.com"}},
        LinkCase{"SchemeAddress", "see https://example.net/a_(b), ok", {"https://example.net/a_(b) -> https://example.net/a_(b)"}},
        LinkCase{"SchemeAddressWithUnlistedDomain", "https://example.museum/x.", {"https://example.museum/x -> https://example.museum/x"}},
        LinkCase{"SeveralOnSeveralLines", "a.com\nb.org/x, c.net\u2028d.xyz", {"a.com -> https://a.com", "b.org/x -> https://b.org/x", "c.net -> https://c.net", "d.xyz -> https://d.xyz"}},
        LinkCase{"NothingToLink", "plain words. and dots.", {}},
        LinkCase{"Empty", "", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LinkDetectionRules, ExistingLinksStayAndAreNotReplaced)
{
    // A user link on the first character of a bare domain keeps the domain unchanged.
    auto document = documentOf("example.com/path and more");
    QTextCursor cursor(document.get());
    cursor.setPosition(0);
    // Positions 0 to 7 cover "example", so the existing link takes up only part of the address.
    // The rest must not be linked on its own either.
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    QTextCharFormat user;
    RichTextAttributes::setLinkTarget(user, "https://user.example/chosen");
    cursor.mergeCharFormat(user);
    Rich::detectLinks(*document);
    EXPECT_EQ(links(*document), (QStringList{"example -> https://user.example/chosen"}));

    // Detection only adds: a link whose text no longer forms an address stays, and is stored.
    auto edited = documentOf("go example.com now");
    Rich::detectLinks(*edited);
    QTextCursor editor(edited.get());
    editor.setPosition(3);
    // Selects the 11 characters of the address, from 3 up to 14.
    editor.setPosition(14, QTextCursor::KeepAnchor);
    // Typing with the format of the replaced text carries its link over to the new word.
    editor.insertText("nothing", formatAt(*edited, 3));
    Rich::detectLinks(*edited);
    EXPECT_EQ(links(*edited), (QStringList{"nothing -> https://example.com"}));
    const auto bytes = Rich::rtfData(*edited);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->contains("HYPERLINK \"https://example.com\"")) << bytes->constData();
}

// ---- marker styling ----

struct MarkerCase
{
    const char *name;
    QString text;
    qreal textSize; // 0: no font on the text
    // Also the size an unstyled marker must still have, as the whole text is inserted in one
    // format.
    int marker;     // position of the marker
    qreal expected; // 0: not styled
    friend void PrintTo(const MarkerCase &c, std::ostream *os) { *os << c.name; }
};

class MarkerStyling : public ::testing::TestWithParam<MarkerCase>
{
};

TEST_P(MarkerStyling, SizesTheMarkerFromItsItemText)
{
    const MarkerCase &c = GetParam();
    auto document = documentOf(c.text, c.textSize > 0 ? sized(c.textSize) : QTextCharFormat());
    // In the second pass the marker is already enlarged, so its size must again come from the item
    // text: taking its own 18 points as the base would give 21.
    for (int pass = 0; pass < 2; ++pass) { // idempotent
        Rich::styleChecklistMarkers(*document);
        const QTextCharFormat f = formatAt(*document, c.marker);
        if (c.expected == 0) {
            EXPECT_TRUE(RichTextAttributes::linkTarget(f).isEmpty());
            EXPECT_EQ(f.fontPointSize(), c.textSize);
            continue;
        }
        EXPECT_EQ(f.fontPointSize(), c.expected) << "pass " << pass;
        EXPECT_EQ(f.fontWeight(), QFont::DemiBold);
        EXPECT_EQ(RichTextAttributes::fontFamily(f), Rich::systemFont(15).family());
        EXPECT_EQ(f.underlineStyle(), QTextCharFormat::NoUnderline);
        // underlineStyle() also returns NoUnderline for an unset property, so this shows that the
        // underline was switched off explicitly.
        EXPECT_TRUE(f.hasProperty(QTextFormat::TextUnderlineStyle));
        EXPECT_EQ(RichTextAttributes::baselineOffsetPoints(f), -1);
        EXPECT_EQ(RichTextAttributes::linkTarget(f), "vesk-check://toggle");
        // Only the marker itself is styled.
        if (c.marker + 1 < c.text.size())
            EXPECT_TRUE(RichTextAttributes::linkTarget(formatAt(*document, c.marker + 1)).isEmpty());
    }
}

// A marker is 3 points larger than its text, as in 12 to 15 and 28 to 31, but at 40 it stays at
// 40. Without any font the base is 15, which gives 18. A line separator ends an item just as a
// paragraph does, so a marker alone on its line must not be sized from the next line. A marker
// counts only as the first thing after any indent, and not when a letter follows directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkerStyling,
    ::testing::Values(
        MarkerCase{"Body15", "☐ Buy milk", 15, 0, 18},
        MarkerCase{"Text28", "☐ Buy milk", 28, 0, 31},
        MarkerCase{"Text40", "☑ Buy milk", 40, 0, 40},
        MarkerCase{"Text12", "○ Option", 12, 0, 15},
        MarkerCase{"NoFontAnywhere", "● Chosen", 0, 0, 18},
        MarkerCase{"AloneAtEndWithoutFont", "first\n☐", 0, 6, 18},
        MarkerCase{"AloneOnItsLineBeforeAnother", "☐\n☐ item", 0, 0, 18},
        MarkerCase{"AloneBeforeALineSeparator", "☐\u2028☐ item", 0, 0, 18},
        MarkerCase{"IndentedRadio", "intro\n   ○ indented", 15, 9, 18},
        MarkerCase{"TabIndented", "\t☐ tab", 20, 1, 23},
        MarkerCase{"FollowedByLetter", "☐x no", 15, 0, 0},
        MarkerCase{"AfterOtherText", "pick ☐ no", 15, 5, 0},
        MarkerCase{"OtherGlyph", "☒ no", 15, 0, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MarkerStylingRules, MarkerAloneAtEndStyledEarlierKeepsItsSize)
{
    QTextCharFormat earlier;
    // With no item text to measure, the marker's own size is the only hint. 18 is read as 15 plus
    // 3 from earlier styling and must not grow to 21.
    earlier.setFontPointSize(18);
    auto document = documentOf("☐", earlier);
    Rich::styleChecklistMarkers(*document);
    EXPECT_EQ(formatAt(*document, 0).fontPointSize(), 18);
    QTextCharFormat big;
    big.setFontPointSize(31);
    auto bigger = documentOf("☐", big);
    Rich::styleChecklistMarkers(*bigger);
    EXPECT_EQ(formatAt(*bigger, 0).fontPointSize(), 31); // base 28, the size it was styled from
}

TEST(MarkerStylingRules, StaleToggleLinksAreRemovedOthersStay)
{
    auto document = documentOf("☐ item and https://example.com");
    // The web address gets its link here, to show later that removing toggle links leaves ordinary
    // ones alone.
    Rich::detectLinks(*document);
    Rich::styleChecklistMarkers(*document);
    // The marker is replaced by a letter that took over its attributes.
    QTextCursor cursor(document.get());
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    cursor.insertText("X", formatAt(*document, 0));
    // Confirms the starting point: the "X" really carries the toggle link before styling runs
    // again.
    EXPECT_EQ(RichTextAttributes::linkTarget(formatAt(*document, 0)), toggle());
    QTextCursor user(document.get());
    // Positions 2 to 6 are the word "item"; replacing one character by one other has not moved
    // them.
    user.setPosition(2);
    user.setPosition(6, QTextCursor::KeepAnchor);
    QTextCharFormat unknownScheme;
    RichTextAttributes::setLinkTarget(unknownScheme, "VESK-CHECK://other");
    user.mergeCharFormat(unknownScheme);
    // "X" is no marker, so it must lose its toggle link. The link on "item" has the same scheme in
    // capitals but another target, and it stays.
    Rich::styleChecklistMarkers(*document);
    EXPECT_EQ(links(*document), (QStringList{"item -> VESK-CHECK://other",
                                             "https://example.com -> https://example.com"}));
}

TEST(MarkerStylingRules, StylingTwiceGivesTheSameDocument)
{
    auto document = Rich::displayAttributedString(fixture("checklist-note.rtf"), "");
    const QString once = describe(*document);
    // The document has been through both steps once while loading, so running them again, in
    // either order, must find nothing to do.
    Rich::styleChecklistMarkers(*document);
    Rich::detectLinks(*document);
    EXPECT_EQ(describe(*document), once);
}

// ---- encoding ----

TEST(Encoding, EmptyTextHasNoBytes)
{
    // An empty note is stored as no value at all, not as an RTF document without text.
    QTextDocument empty;
    EXPECT_FALSE(Rich::rtfData(empty).has_value());
}

TEST(Encoding, StoresLinksAndMarkersButNeverColours)
{
    // With no bytes the text comes back without links or marker styling, so any of these found in
    // the output were added by rtfData().
    auto document = Rich::displayAttributedString(std::nullopt, "☐ call example.com\nred text");
    QTextCursor cursor(document.get());
    // The first line takes 18 characters and its break one more, so 19 to 22 is the word "red".
    cursor.setPosition(19);
    cursor.setPosition(22, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(Qt::red);
    red.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    red.setUnderlineColor(Qt::green);
    cursor.mergeCharFormat(red);
    const QString before = describe(*document);

    const auto bytes = Rich::rtfData(*document);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(describe(*document), before); // the argument is not changed
    // The links go into the bytes and not into the document being edited.
    EXPECT_TRUE(links(*document).isEmpty());
    EXPECT_FALSE(bytes->contains("colortbl"));
    EXPECT_FALSE(bytes->contains("\\cf"));
    EXPECT_FALSE(bytes->contains("\\ulc"));
    EXPECT_TRUE(bytes->contains("HYPERLINK \"vesk-check://toggle\""));
    EXPECT_TRUE(bytes->contains("HYPERLINK \"https://example.com\""));

    // attributedString() decodes without the display step. It is used here because that step would
    // set the label colour and hide whether a colour had been stored.
    const auto decoded = Rich::attributedString(*bytes);
    EXPECT_EQ(decoded->toPlainText(), "☐ call example.com\nred text");
    const QTextCharFormat marker = formatAt(*decoded, 0);
    EXPECT_EQ(marker.fontPointSize(), 18);
    EXPECT_EQ(marker.fontWeight(), QFont::DemiBold);
    EXPECT_EQ(RichTextAttributes::baselineOffsetPoints(marker), -1);
    // The property must be absent, not merely equal to some default colour.
    EXPECT_FALSE(formatAt(*decoded, 19).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(formatAt(*decoded, 19).underlineStyle(), QTextCharFormat::SingleUnderline);
}

TEST(Encoding, DisplayOfEncodedTextIsStable)
{
    // Load, encode, load again: what the user sees does not drift.
    auto first = Rich::displayAttributedString(fixture("checklist-note.rtf"), "");
    const auto bytes = Rich::rtfData(*first);
    ASSERT_TRUE(bytes);
    auto second = Rich::displayAttributedString(bytes, "");
    EXPECT_EQ(describe(*second), describe(*first));
    // Comparing the optionals also covers a missing result: the second save must have a value and
    // the same bytes.
    EXPECT_EQ(Rich::rtfData(*second), bytes);
}

struct StoredNote
{
    const char *name;
    QByteArray rtf;
    friend void PrintTo(const StoredNote &c, std::ostream *os) { *os << c.name; }
};

class EncodeAndLoad : public ::testing::TestWithParam<StoredNote>
{
};

// A note loaded, saved and loaded again looks the same (text that named no font now names the one it
// was shown in) and saves to the same bytes. The rows are notes that once changed on the way.
TEST_P(EncodeAndLoad, NoteLooksTheSameAndEncodesAlike)
{
    // Saving starts from the displayed document and not from the raw note, as the links and marker
    // styles added on display have to survive as well.
    const auto shown = Rich::displayAttributedString(GetParam().rtf, "");
    const auto bytes = Rich::rtfData(*shown);
    ASSERT_TRUE(bytes);
    const auto again = Rich::displayAttributedString(bytes, "");
    // describeShown() is needed on the first side only, since the saved bytes already name the
    // fonts.
    EXPECT_EQ(describe(*again), describeShown(*shown)) << bytes->constData();
    EXPECT_EQ(Rich::rtfData(*again), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Notes, EncodeAndLoad,
    ::testing::Values(
        StoredNote{"AdjacentLinksDifferingByATab",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://a.example/\\tab x\"}}{\\fldrslt one}}"
                   "{\\field{\\*\\fldinst{HYPERLINK \"https://a.example/x\"}}{\\fldrslt two}}}"},
        // A stale toggle link on an address kept it from being linked until the next save.
        StoredNote{"StaleToggleLinkOnAnAddress", "{\\rtf\\field{\\fldinst{HYPERLINK vesk-check:}}\\fldrslt d.co"},
        // A marker alone on its line took its size from the styled marker on the next line.
        StoredNote{"MarkerAloneBeforeAnotherLine", "{\\rtf\\u9744d\\\n\\u9744"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Decoding, NotRtfThrowsTheReaderError)
{
    try {
        // Unlike displayAttributedString(), this call has no text to fall back on and must throw;
        // FAIL is reached only if it returns.
        Rich::attributedString("plain text");
        FAIL() << "no error";
    } catch (const RichTextError &error) {
        EXPECT_EQ(error.errorCase(), RichTextError::Case::notRTF);
    }
    // RTF without any text is still valid and gives an empty document instead of an error.
    EXPECT_EQ(Rich::attributedString("{\\rtf1}")->toPlainText(), "");
}

TEST(ToggleLink, IsTheSharedVeskCheckAddress)
{
    EXPECT_EQ(Rich::checklistToggleURL().toString(), "vesk-check://toggle");
    EXPECT_EQ(Rich::checklistToggleURL().scheme(), "vesk-check");
    // Comparing addresses checks that both calls return a reference to one shared object, not
    // merely equal values.
    EXPECT_EQ(&Rich::checklistToggleURL(), &Rich::checklistToggleURL());
}
