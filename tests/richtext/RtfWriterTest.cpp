/*
 * Builds or reads documents, writes them with RtfWriter and reads the bytes back with RtfReader to
 * check that nothing the user sees changes. roundTrip() carries most tests: describe() of the
 * document read back is compared with describeShown() of the source, which fills in the default
 * font where a run names none. Stability is checked on bytes, by writing the document read back
 * once more. Other tests look for particular control words in the output.
 */
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "richtext/RichTextTestSupport.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <gtest/gtest.h>

using namespace RichTextTest;

namespace {
// An empty family, a size of 0 or the normal weight leaves that property unset. This matters
// because the writer has to treat a run that names no font differently from one that does.
QTextCharFormat format(const QString &family, qreal size, int weight = QFont::Normal)
{
    QTextCharFormat f;
    if (!family.isEmpty())
        RichTextAttributes::setFontFamily(f, family);
    if (size > 0)
        f.setFontPointSize(size);
    if (weight != QFont::Normal)
        f.setFontWeight(weight);
    return f;
}

// Hands out the written bytes through `bytes` if asked. A failed read is recorded and replaced by
// an empty document, so the result can be dereferenced.
std::unique_ptr<QTextDocument> roundTrip(const QTextDocument &document, QByteArray *bytes = nullptr)
{
    const QByteArray written = RtfWriter::write(document);
    if (bytes)
        *bytes = written;
    auto read = RtfReader::read(written);
    EXPECT_TRUE(read) << written.constData();
    return read ? std::move(read) : std::make_unique<QTextDocument>();
}
} // namespace

TEST(RtfWriter, RoundTripKeepsTextFontsLinksAndAlignment)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    cursor.setBlockFormat(centred);
    cursor.insertText("Title ", format("DejaVu Sans", 22, QFont::DemiBold));
    cursor.insertText("light", format("DejaVu Sans", 22, QFont::Light));
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    cursor.insertBlock(right);
    // Semicolon, braces and backslash are syntax in an RTF font table, so this name survives only
    // if it is escaped. 13.5 points is 27 half-points and thus has an exact \fs value.
    QTextCharFormat italic = format("Serif; with {braces} \\ and é", 13.5);
    italic.setFontItalic(true);
    cursor.insertText("italic ", italic);
    QTextCharFormat underlined = format("", 15, QFont::Bold);
    underlined.setUnderlineStyle(QTextCharFormat::WaveUnderline);
    underlined.setFontStrikeOut(true);
    cursor.insertText("wavy", underlined);
    cursor.insertText(" back", format("", 15));
    QTextBlockFormat justified;
    justified.setAlignment(Qt::AlignJustify);
    cursor.insertBlock(justified);
    QTextCharFormat link = format("", 15);
    // The quote and backslash need escaping twice, once for the quoted field instruction and once
    // for RTF itself; the braces and non-ASCII characters need it for RTF.
    RichTextAttributes::setLinkTarget(link, "https://example.com/a b\"c\\d{e}?q=é&x=😀");
    cursor.insertText("a ", link);
    link.setFontWeight(QFont::Bold);
    cursor.insertText("link", link);
    QTextCharFormat other = format("", 15);
    RichTextAttributes::setLinkTarget(other, "mailto:a@example.com");
    // Follows the previous link with no text between them, so the writer must end one field and
    // start another when the target changes.
    cursor.insertText("next", other);
    cursor.insertText(" {\\} tab\tline\u2028emoji 😀 ☐ ü\u00a0", format("", 15));
    QTextCharFormat marker = format("DejaVu Sans", 18, QFont::DemiBold);
    RichTextAttributes::setBaselineOffsetPoints(marker, -1);
    RichTextAttributes::setLinkTarget(marker, "vesk-check://toggle");
    cursor.insertBlock(QTextBlockFormat());
    cursor.insertText("☑", marker);
    QTextCharFormat raised = format("", 15);
    raised.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    cursor.insertText(" 2", raised);
    QTextBlockFormat left;
    left.setAlignment(Qt::AlignLeft);
    cursor.insertBlock(left);
    cursor.insertText("plain", QTextCharFormat());

    QByteArray bytes;
    const auto read = roundTrip(document, &bytes);
    // Text that names no font or size reads back in the document's default font it was shown in.
    EXPECT_EQ(describe(*read), describeShown(document)) << bytes.constData();
    EXPECT_EQ(read->toPlainText(), document.toPlainText());

    // Seven-bit output; no colour table, no colour words.
    for (char c : bytes)
        EXPECT_LT(uchar(c), 0x80);
    EXPECT_FALSE(bytes.contains("colortbl"));
    EXPECT_FALSE(bytes.contains("\\cf"));
    EXPECT_FALSE(bytes.contains("\\ulc"));
}

TEST(RtfWriter, NeverWritesColoursAndReadsBackTheSameTwice)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat coloured = format("", 15);
    coloured.setForeground(QColor(Qt::red));
    coloured.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    coloured.setUnderlineColor(Qt::blue);
    coloured.setBackground(Qt::yellow);
    cursor.insertText("red", coloured);
    const QByteArray first = RtfWriter::write(document);
    EXPECT_FALSE(first.contains("colortbl"));
    EXPECT_FALSE(first.contains("\\cf"));
    EXPECT_FALSE(first.contains("\\ulc"));
    EXPECT_FALSE(first.contains("\\highlight"));
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(RtfWriter::write(*roundTrip(document)), first);
}

TEST(RtfWriter, SamplesSurviveReadWriteRead)
{
    for (const char *name : {"cocoa-note.rtf", "libreoffice-writer.rtf", "unicode-and-codepages.rtf", "checklist-note.rtf"}) {
        const auto once = RtfReader::read(fixture(name));
        ASSERT_TRUE(once);
        const auto twice = roundTrip(*once);
        // The first read may leave fonts or sizes unnamed while the second finds them written out,
        // so plain describe() on both sides could differ.
        EXPECT_EQ(describe(*twice), describeShown(*once)) << name;
    }
}

struct StableCase
{
    const char *name;
    QByteArray rtf;
    QStringList links; // after the first read
    friend void PrintTo(const StableCase &c, std::ostream *os) { *os << c.name; }
};

class RtfWriterStable : public ::testing::TestWithParam<StableCase>
{
};

// Read, write, read and write again: the second document reads like the first and the second
// write gives the same bytes. The rows are inputs that once broke that.
TEST_P(RtfWriterStable, WriteReadWriteGivesTheSameBytes)
{
    const auto once = RtfReader::read(GetParam().rtf);
    ASSERT_TRUE(once);
    EXPECT_EQ(links(*once), GetParam().links);
    QByteArray written;
    // Keeps the very bytes `twice` was read from, so that the last check compares two consecutive
    // writes.
    const auto twice = roundTrip(*once, &written);
    EXPECT_EQ(describe(*twice), describeShown(*once)) << written.constData();
    EXPECT_EQ(RtfWriter::write(*twice), written);
}

// In TabInLinkTarget the tab is dropped on reading, which makes both targets equal and joins "one"
// and "two" into a single link. In BackslashesInLongLinkTarget 16000 RTF bytes decode to 8000
// backslashes, which take 16000 characters again once quoted in an instruction. The limit
// therefore applies to the bare target: 8000 characters are kept, and at 8001 the link is dropped.
INSTANTIATE_TEST_SUITE_P(
    Inputs, RtfWriterStable,
    ::testing::Values(
        // Adjacent links whose targets differ only by a tab are the same stored link.
        StableCase{"TabInLinkTarget",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://a.example/\\tab x\"}}{\\fldrslt one}}"
                   "{\\field{\\*\\fldinst{HYPERLINK \"https://a.example/x\"}}{\\fldrslt two}}}",
                   {"onetwo -> https://a.example/x"}},
        StableCase{"OnlyControlCharactersInLinkTarget",
                   "{\\rtf1 a{\\field{\\*\\fldinst{HYPERLINK \"\\tab\\'0d\"}}{\\fldrslt b}}c}", {}},
        StableCase{"ObjectMarkerInLinkTarget",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"x\\u65532?y\"}}{\\fldrslt a}}"
                   "{\\field{\\*\\fldinst{HYPERLINK \"xy\"}}{\\fldrslt b}}}",
                   {"ab -> xy"}},
        // Quoting doubles every backslash: a long target must still fit the instruction it is read from.
        StableCase{"BackslashesInLongLinkTarget",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK " + QByteArray(8000, '\\').replace("\\", "\\\\")
                       + "}}{\\fldrslt long}}}",
                   {"long -> " + QString(8000, u'\\')}},
        StableCase{"LinkTargetTooLongToStore",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK " + QByteArray(8001, 'a') + "}}{\\fldrslt long}}}", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RtfWriter, WritesEachPieceOfHiddenTextOnceWhereverItsFormatWasCopied)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat anchor = format("", 15);
    // The first string identifies the piece and the second is its text. Copies of the format carry
    // the same identifier, which lets the writer tell a copy from a second piece.
    RichTextAttributes::setHiddenTextAfter(anchor, {QStringLiteral("k1"), QStringLiteral("secret")});
    cursor.insertText("a", anchor);
    QTextCharFormat typedOn = anchor; // text typed after the character takes its format
    typedOn.setFontWeight(QFont::Bold);
    cursor.insertText("bc", typedOn);
    cursor.insertBlock();
    cursor.insertText("d", anchor);
    const QByteArray written = RtfWriter::write(document);
    // Counts \v0 as well, and any other word that starts with \v. The hidden piece must therefore
    // end with its group and not with a switch back to visible.
    EXPECT_EQ(written.count("\\v"), 1) << written.constData();
    const auto read = RtfReader::read(written);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toPlainText(), "abc\nd");
    // The piece belongs to the first character that carries it, "a" at position 0, not to "bc" or
    // "d".
    EXPECT_EQ(hiddenTexts(*read), QStringList{"0: secret"});
}

TEST(RtfWriter, WritesLinkTargetsAsTheyAreStored)
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextCharFormat spaced = format("", 15);
    // The format holds this target uncleaned, so the writer has to strip the outer space and the
    // control and separator characters itself.
    RichTextAttributes::setLinkTarget(spaced, " https://a.example/\tx\u2029\n");
    cursor.insertText("a", spaced);
    QTextCharFormat clean = format("", 15);
    RichTextAttributes::setLinkTarget(clean, "https://a.example/x");
    cursor.insertText("b", clean);
    QTextCharFormat empty = format("", 15);
    RichTextAttributes::setLinkTarget(empty, "\t");
    cursor.insertText("c", empty);
    const QByteArray bytes = RtfWriter::write(document);
    // Once cleaned, the targets of "a" and "b" are equal and share one field, while that of "c" is
    // empty and gets none.
    EXPECT_EQ(bytes.count("HYPERLINK"), 1) << bytes.constData();
    EXPECT_EQ(links(*roundTrip(document)), (QStringList{"ab -> https://a.example/x"}));
}

struct ShownCase
{
    const char *name;
    std::function<void(QTextCursor &)> write; // in a document shown in 15-point DejaVu Sans
};

class RtfWriterShown : public ::testing::TestWithParam<ShownCase>
{
};

// Every run is stored in the font and size it is shown in, and never after a \plain that would
// send it back to RTF's own 12 points.
TEST_P(RtfWriterShown, StoresEveryRunAsShown)
{
    QTextDocument document;
    // Only the source document gets this default font. The document read back is described without
    // it, so a font left out of the bytes shows up as a difference.
    document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 15));
    QTextCursor cursor(&document);
    GetParam().write(cursor);
    QByteArray bytes;
    const auto read = roundTrip(document, &bytes);
    EXPECT_EQ(describe(*read), describeShown(document)) << bytes.constData();
    EXPECT_FALSE(bytes.contains("\\plain")) << bytes.constData();
    // Empty paragraphs have no fragments and pass without a check; any run that has text must name
    // both family and size.
    for (QTextBlock block = read->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(RichTextAttributes::fontFamily(it.fragment().charFormat()).isEmpty());
            EXPECT_TRUE(it.fragment().charFormat().hasProperty(QTextFormat::FontPointSize));
        }
    }
}

// The rows state no expected sizes: describeShown() works them out from the source document, which
// also resolves the pixel and relative sizes to what is shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfWriterShown,
    ::testing::Values(
        // A blank line typed between two lines: the new paragraph's text names no font.
        ShownCase{"AfterABlankLine",
                  [](QTextCursor &c) {
                      c.insertText("gamma one", format("DejaVu Sans", 15));
                      c.insertBlock(QTextBlockFormat(), QTextCharFormat());
                      // The second insertBlock leaves the paragraph between the two texts empty.
                      c.insertBlock(QTextBlockFormat(), QTextCharFormat());
                      c.insertText("delta two", QTextCharFormat());
                  }},
        ShownCase{"NothingNamed", [](QTextCursor &c) { c.insertText("note", QTextCharFormat()); }},
        ShownCase{"SizeWithoutFamilyThenNeither",
                  [](QTextCursor &c) {
                      c.insertText("big ", format("", 28, QFont::Bold));
                      // Has to return from 28-point bold to the default 15 points and normal
                      // weight by explicit words, since \plain is ruled out.
                      c.insertText("plain", QTextCharFormat());
                  }},
        ShownCase{"PixelSize",
                  [](QTextCursor &c) {
                      QTextCharFormat pixels;
                      pixels.setProperty(QTextFormat::FontPixelSize, 16);
                      c.insertText("sixteen", pixels);
                  }},
        ShownCase{"RelativeSize",
                  [](QTextCursor &c) {
                      QTextCharFormat larger;
                      larger.setProperty(QTextFormat::FontSizeAdjustment, 3);
                      c.insertText("heading", larger);
                      c.insertText(" body", QTextCharFormat());
                  }}),
    [](const auto &info) { return std::string(info.param.name); });
