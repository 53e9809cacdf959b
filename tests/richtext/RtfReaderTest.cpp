/*
 * Feeds RTF bytes to RtfReader and compares the resulting document with the expected text,
 * formats, links and hidden text. Sample documents go through describe(), which flattens
 * paragraphs and runs into one string; the in-line inputs are mostly compared by plain text.
 * Malformed input must still give a document if it starts as RTF, and other input must give a null
 * pointer. The hidden-text cases also pass through RtfWriter, so a failure there can come from
 * either side.
 */
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "richtext/RichTextTestSupport.h"

#include <QTextDocument>
#include <gtest/gtest.h>

using namespace RichTextTest;

namespace {
// A null result is recorded as a failure and replaced by an empty document, so callers may
// dereference without a check and the test goes on. EXPECT is needed because ASSERT macros compile
// only in functions that return void.
std::unique_ptr<QTextDocument> readOrFail(const QByteArray &bytes)
{
    auto document = RtfReader::read(bytes);
    // Cut to 80 bytes because some inputs are hundreds of thousands of bytes long.
    EXPECT_TRUE(document) << bytes.left(80).constData();
    return document ? std::move(document) : std::make_unique<QTextDocument>();
}
} // namespace

struct FixtureCase
{
    const char *file;
    // Notation of describe(): "¶" opens a paragraph and may carry its Qt alignment value, so "¶4"
    // is centred and "¶2" right-aligned. A run gives its font, size and other properties in
    // brackets before its text.
    const char *expected;
    // googletest finds this by argument-dependent lookup; without it a failing row would be
    // printed as raw bytes.
    friend void PrintTo(const FixtureCase &c, std::ostream *os) { *os << c.file; }
};

class RtfReaderFixtures : public ::testing::TestWithParam<FixtureCase>
{
};

TEST_P(RtfReaderFixtures, ReadsTextFormatsAlignmentAndLinks)
{
    // A sample that cannot be opened arrives as empty bytes, which read() rejects, so it fails
    // here instead of passing unnoticed.
    const auto document = readOrFail(fixture(GetParam().file));
    EXPECT_EQ(describe(*document), QString::fromUtf8(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RtfReaderFixtures,
    ::testing::Values(
        // Header with \cocoartf, code-page escapes, backslash-newline paragraphs, a link field whose
        // result carries colour and underline, a surrogate pair with \uc0.
        FixtureCase{"cocoa-note.rtf",
                    "¶4\n[Helvetica|18pt] Café résumé\n"
                    "¶\n[Helvetica|12pt] Plain, \n[Helvetica-Bold|12pt|w700] bold\n[Helvetica|12pt] , \n"
                    "[Helvetica-Oblique|12pt|i] italic\n[Helvetica|12pt] , \n[Helvetica|12pt|u1] underlined\n"
                    "[Helvetica|12pt]  and red.\n"
                    "¶\n[Helvetica|12pt] See \n[Helvetica|12pt|u1|link=https://example.com/a?b=1&c=%22x%22] the site\n"
                    "[Helvetica|12pt]  today.\n"
                    "¶2\n[Helvetica|12pt] Emoji 😀 and “quotes”"},
        // Style sheet, generator, info and page tables skipped; \falt left out of the family; a \u
        // with its fallback; list text kept as visible text; super and lowered text.
        FixtureCase{"libreoffice-writer.rtf",
                    "¶\n[Liberation Serif|12pt] Plain paragraph costs 5€ today.\n"
                    "¶2\n[Liberation Serif|12pt|w700] Right aligned bold\n"
                    "¶4\n[Liberation Serif|12pt] Visit \n"
                    "[Liberation Serif|12pt|link=https://www.libreoffice.example/start] the start page\n"
                    "[Liberation Serif|12pt]  now\n"
                    "¶\n[Liberation Sans|12pt] •\t\n[Liberation Serif|12pt] First item\n"
                    "¶\n[Liberation Serif|12pt|v1] 2\n[Liberation Serif|12pt]  up and \n"
                    "[Liberation Serif|12pt|shift-2] down\n¶"},
        // Document code page 1251, per-font character sets (Shift-JIS with a "{" trail byte,
        // Central European), \uc2 fallbacks, negative \u, a surrogate pair and a lone surrogate.
        FixtureCase{"unicode-and-codepages.rtf",
                    "¶\n[Cyrillic Sans|12pt] Привет, мир!\n"
                    "¶\n[MS Mincho|12pt] あい日本\n"
                    "¶\n[Central|12pt] Ššč\n"
                    "¶\n[Latin Serif|12pt] é cafés \uF0B7\n"
                    "¶\n[Latin Serif|12pt] Gödel 🎉\uFFFDlone\n"
                    "¶\n[Latin Serif|12pt] Document page: Ђ Ј"},
        // Broken \' escapes in the font table and before a paragraph, group and end.
        FixtureCase{"broken-escapes.rtf",
                    "¶\n[Arial|12pt] Hello \n[Times|12pt] world\n"
                    "¶\n[Times|12pt|w700] bold\n[Times|12pt|w700|i]  italic\n[Times|12pt]  end"},
        FixtureCase{"checklist-note.rtf",
                    "¶\n[DejaVu Sans|22pt|w700] Groceries\n"
                    "¶\n[DejaVu Sans|18pt|w600|shift-1|link=vesk-check://toggle] ☐\n[DejaVu Sans|15pt]  Milk\n"
                    "¶\n[DejaVu Sans|18pt|w600|shift-1|link=vesk-check://toggle] ☑\n[DejaVu Sans|15pt]  Bread\n"
                    "¶\n[DejaVu Sans|15pt] ☐ Eggs from farm.example.com/eggs.\n"
                    "¶\n[DejaVu Sans|15pt] ○ Pickup ● Delivery\n"
                    "¶\n[DejaVu Sans|15pt]   ● Indented choice"}));

// describe() shows no colour: in this sample's expected string the red word shares one run with
// the text around it. Colours are therefore checked on the character formats.
TEST(RtfReader, KeepsColoursOfForeignDocuments)
{
    const auto document = readOrFail(fixture("cocoa-note.rtf"));
    const QString text = document->toPlainText();
    // An index in the plain text serves as a document position, since a paragraph break takes one
    // place in both.
    const QTextCharFormat red = formatAt(*document, int(text.indexOf("red")));
    EXPECT_EQ(red.foreground().color(), QColor(251, 2, 7));
    const QTextCharFormat link = formatAt(*document, int(text.indexOf("the site")));
    EXPECT_EQ(link.foreground().color(), QColor(0, 0, 238));
    EXPECT_EQ(link.underlineColor(), QColor(0, 0, 238));
}

TEST(RtfReader, BytesThatAreNotRtfReadAsNothing)
{
    // The PNG row passes its length of 10 because the bytes hold zeros, at which a plain C string
    // would end. Two rows come close to the required \rtf word: one breaks off after \rt, the
    // other has \rtx.
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("hello"), QByteArray("{\\rt"), QByteArray("{\\rtx1 x}"),
          QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), QByteArray("<html>{\\rtf1 x}</html>"),
          QByteArray("\xef\xbb\xbfhello")}) {
        EXPECT_FALSE(RtfReader::looksLikeRtf(bytes));
        EXPECT_EQ(RtfReader::read(bytes), nullptr) << bytes.constData();
    }
    // White space before the opening brace is accepted, while other leading text, as in the html
    // row, is not.
    EXPECT_NE(RtfReader::read("  \r\n{\\rtf1 x}"), nullptr);
}

struct HostileCase
{
    // Also becomes the test's name, so it must be unique within the table and use only letters,
    // digits and underscores.
    const char *name;
    QByteArray bytes;
    QString text;
    friend void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }
};

class RtfReaderHostile : public ::testing::TestWithParam<HostileCase>
{
};

// Each input ends cleanly with the text that is really there.
TEST_P(RtfReaderHostile, EndsCleanlyWithTheVisibleText)
{
    const auto document = readOrFail(GetParam().bytes);
    EXPECT_EQ(document->toPlainText(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, RtfReaderHostile,
    ::testing::Values(
        HostileCase{"DeepNesting", "{\\rtf1 a" + QByteArray(200000, '{') + "b" + QByteArray(200000, '}') + "c}", "ac"},
        HostileCase{"DeepNestingUnclosed", "{\\rtf1 a" + QByteArray(500000, '{') + "b", "a"},
        HostileCase{"NestingWithinLimit", "{\\rtf1 a" + QByteArray(150, '{') + "b" + QByteArray(150, '}') + "c}", "abc"},
        HostileCase{"TruncatedInGroup", "{\\rtf1 {\\b bold", "bold"},
        HostileCase{"TruncatedInControlWord", "{\\rtf1 text\\fs", "text"},
        HostileCase{"TruncatedHexEscape", "{\\rtf1 x\\'4", "x"},
        HostileCase{"InvalidHexEscape", "{\\rtf1 x\\'zzy}", "xy"},
        // A broken escape never swallows the structure after it.
        HostileCase{"BrokenEscapeInFontTable", "{\\rtf1{\\fonttbl{\\f0 Arial\\';}{\\f1 Times;}}\\f0 Hello \\f1 world}", "Hello world"},
        HostileCase{"BrokenEscapeBeforeControlWord", "{\\rtf1 a\\'\\par b}", "a\nb"},
        HostileCase{"BrokenEscapeBeforeGroups", "{\\rtf1 a\\'{\\b b}c\\'4}", "abc"},
        HostileCase{"TruncatedAfterBackslash", "{\\rtf1 x\\", "x"},
        HostileCase{"BinLongerThanInput", "{\\rtf1 A\\bin2147483647 xyz}", "A"},
        HostileCase{"BinHugeNumber", "{\\rtf1 A\\bin99999999999999999999999 xyz}", "A"},
        HostileCase{"BinNegative", "{\\rtf1 A\\bin-5 xyz}", "Axyz"},
        HostileCase{"BinnedBracesInPicture", "{\\rtf1 A{\\pict\\bin5 }}}}}B}C}", "AC"},
        HostileCase{"PictureHexSkipped", "{\\rtf1 A{\\*\\shppict{\\pict\\pngblip 89504e47{}}}B}", "AB"},
        HostileCase{"ObjectSkipped", "{\\rtf1 A{\\object\\objemb{\\*\\objdata 0102}{\\result R}}B}", "AB"},
        HostileCase{"UnknownIgnorableDestination", "{\\rtf1 a{\\*\\foo {{{ b}}} c}d}", "ad"},
        HostileCase{"UnknownWordKept", "{\\rtf1 a\\foo123 b}", "ab"},
        HostileCase{"HugeUcBounded", "{\\rtf1 \\uc999999999 \\u233 abcdefghijklmnopqrstuvwxyz}", "éqrstuvwxyz"},
        HostileCase{"UnicodeOutOfRange", "{\\rtf1 \\u99999999999 ?\\u-99999 ?z}", "z"},
        HostileCase{"ControlCharactersDropped", "{\\rtf1 a\\u0 ?\\u13 ?\\'0a\\u8233 ?\\u65532 ?\\u64976 ?b}", "ab"},
        HostileCase{"HugeFontNumber", "{\\rtf1{\\fonttbl{\\f2147483647 Big;}}\\f2147483647\\fs99999999999 t}", "t"},
        HostileCase{"TextAfterDocument", "{\\rtf1 a}trailing{\\b more}", "a"},
        HostileCase{"ExtraClosingBraces", "{\\rtf1 a}}}}", "a"},
        HostileCase{"LongControlWord", "{\\rtf1 \\" + QByteArray(100000, 'x') + " a}", "a"},
        HostileCase{"LongNumber", "{\\rtf1 \\fs" + QByteArray(100000, '9') + " a}", "a"},
        HostileCase{"FieldWithoutResult", "{\\rtf1 a{\\field{\\*\\fldinst{HYPERLINK \"https://x.example\"}}}b}", "ab"},
        HostileCase{"ResultWithoutField", "{\\rtf1 a{\\fldrslt x}b}", "ab"},
        HostileCase{"NestedFieldInInstruction",
                    "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK {\\field{\\*\\fldinst{QUOTE \"x\"}}{\\fldrslt \"https://a.example\"}}}}{\\fldrslt ok}}}", "ok"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RtfReader, BoundsFontSizeAndTableSizes)
{
    QByteArray manyFonts = "{\\rtf1{\\fonttbl";
    // Declares fonts 0 to 19999; the text then selects the last one, which the table no longer
    // takes in.
    for (int i = 0; i < 20000; ++i)
        manyFonts += "\\f" + QByteArray::number(i) + " F;";
    manyFonts += "}\\f19999\\fs99999999 x}";
    const auto document = readOrFail(manyFonts);
    EXPECT_EQ(document->toPlainText(), "x");
    const QTextCharFormat format = formatAt(*document, 0);
    // \fs counts half-points, so 99999999 asks for about 50 million points; the reader caps that
    // at 1638.
    EXPECT_EQ(format.fontPointSize(), 1638);
    EXPECT_TRUE(RichTextAttributes::fontFamily(format).isEmpty()); // past the table limit
}

TEST(RtfReader, TextThatNamesNoSizeIsTwelvePoints)
{
    // \fs30 is 30 half-points, hence 15 points. \plain goes back to 12, and \fs0 counts as naming
    // no size, so "plain" and "zero" end up alike and are described as one run.
    const auto document = readOrFail("{\\rtf1 Shopping\\par \\u9744? milk\\fs30 BIG\\plain plain\\fs0 zero}");
    EXPECT_EQ(describe(*document), "¶\n[12pt] Shopping\n¶\n[12pt] ☐ milk\n[15pt] BIG\n[12pt] plainzero");
}

struct HiddenCase
{
    const char *name;
    QByteArray rtf;
    QString text;
    // In the notation of hiddenTexts(), "7: hidden words" is text kept after the character at
    // position 7, the "g" of "Shopping". "¶1: ..." is text at the start of the second paragraph,
    // as paragraphs count from 0.
    QStringList hidden;
    friend void PrintTo(const HiddenCase &c, std::ostream *os) { *os << c.name; }
};

class RtfReaderHidden : public ::testing::TestWithParam<HiddenCase>
{
};

// Hidden text is neither shown nor plain text; it stays beside the character before it, or at
// the start of its paragraph, and is written back there as hidden text.
TEST_P(RtfReaderHidden, KeepsHiddenTextOutOfTheTextAndWritesItBackHidden)
{
    const auto document = readOrFail(GetParam().rtf);
    EXPECT_EQ(document->toPlainText(), GetParam().text);
    EXPECT_EQ(hiddenTexts(*document), GetParam().hidden);
    // The first write may normalise the input, so bytes are compared between the two writes and
    // not with the row's own RTF.
    const QByteArray written = RtfWriter::write(*document);
    const auto again = readOrFail(written);
    EXPECT_EQ(again->toPlainText(), GetParam().text) << written.constData();
    EXPECT_EQ(hiddenTexts(*again), GetParam().hidden) << written.constData();
    EXPECT_EQ(RtfWriter::write(*again), written);
}

// \plain ends hidden text just as \v0 does. A \par inside hidden text must not split the visible
// paragraph: it stays as a line break within the hidden piece, so "a" and "b" remain together as
// "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, RtfReaderHidden,
    ::testing::Values(
        HiddenCase{"AfterAWord", "{\\rtf1 Shopping{\\v hidden words}\\par \\u9744? milk\\par}",
                   "Shopping\n☐ milk\n", {"7: hidden words"}},
        HiddenCase{"OpeningTheText", "{\\rtf1{\\v at start}visible}", "visible", {"¶0: at start"}},
        HiddenCase{"SwitchedOnAndOff", "{\\rtf1 a\\v b\\v0 c\\v d\\plain e}", "ace", {"0: b", "1: d"}},
        HiddenCase{"WithItsOwnParagraphs", "{\\rtf1 a{\\v x\\par y}b\\par c}", "ab\nc", {"0: x\ny"}},
        HiddenCase{"AfterALinkAndAtAParagraphStart",
                   "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"https://e.example\"}}{\\fldrslt site{\\v  (secret)}}}"
                   "\\par{\\v \\{braces\\} and \\u233?}next}",
                   "site\nnext", {"3:  (secret)", "¶1: {braces} and é"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RtfReader, KeepsOnlyHyperlinkFieldsAsLinks)
{
    // The result text of a field is kept even where its instruction gives no link. The field word
    // matches in lower case too, and a field with just a \l bookmark becomes "#top". The
    // 9000-character target is too long to keep, so "long" stays as unlinked text.
    const auto document = readOrFail(
        "{\\rtf1 {\\field{\\*\\fldinst{INCLUDETEXT \"file:///etc/passwd\"}}{\\fldrslt included}} "
        "{\\field{\\*\\fldinst{DDEAUTO cmd \"/c calc\"}}{\\fldrslt dde}} "
        "{\\field{\\*\\fldinst{ hyperlink \"javascript:alert(1)\" }}{\\fldrslt script}} "
        "{\\field{\\*\\fldinst{HYPERLINK \\\\l \"top\"}}{\\fldrslt bookmark}} "
        "{\\field{\\*\\fldinst{HYPERLINK \"" + QByteArray(9000, 'a') + "\"}}{\\fldrslt long}}}");
    EXPECT_EQ(document->toPlainText(), "included dde script bookmark long");
    // The target is kept as text, whatever its scheme; opening it is the views' business.
    EXPECT_EQ(links(*document), (QStringList{"script -> javascript:alert(1)", "bookmark -> #top"}));
}

TEST(RtfReader, HyperlinkInstructionSyntax)
{
    // Instructions are decoded text here, not RTF, so "\\o" in the source is the switch \o. The
    // arguments of \o and \t must not be taken for the address, while that of \l is appended after
    // "#". The field word has to match as a whole, which rules out HYPERLINKX. Within quotes a
    // backslash escapes a quote or another backslash.
    const std::pair<QString, QString> cases[] = {
        {"HYPERLINK \"https://example.com/\"", "https://example.com/"},
        {"  HYPERLINK   https://example.com/x  ", "https://example.com/x"},
        {"HYPERLINK \"a\\\"b\\\\c\"", "a\"b\\c"},
        {"HYPERLINK \\o \"tip\" \"https://e.example\" \\t \"_blank\"", "https://e.example"},
        {"HYPERLINK \"https://e.example/p\" \\l \"sec\"", "https://e.example/p#sec"},
        {"HYPERLINKX \"https://e.example\"", ""},
        {"PAGEREF x", ""},
        {"HYPERLINK \"unterminated", "unterminated"},
        // Control characters and surrounding white space are not kept: the writer cannot store them.
        {"HYPERLINK \"https://e.example/\ta\r\nb \"", "https://e.example/ab"},
        {"HYPERLINK \"\t\"", ""},
        {"HYPERLINK", ""},
    };
    // Rows without a target expect "", which also matches a null QString because Qt compares the
    // two as equal.
    for (const auto &[instruction, target] : cases)
        EXPECT_EQ(RtfReader::hyperlinkTarget(instruction), target) << qPrintable(instruction);
}
