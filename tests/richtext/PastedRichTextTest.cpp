/*
 * Turns browser HTML and clipboard RTF into note documents and checks the text, formats and
 * structure that are left. fromHtml is tested on a whole clip and on small picture cases,
 * fromMimeData on its choice between RTF, HTML and plain text. The HTML clip is also written as
 * RTF and read back, and must give the same description, so that a paste looks the same once the
 * note is stored.
 */
#include "richtext/PastedRichText.h"
#include "richtext/RichTextTestSupport.h"
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "richtext/VeskRichTextSupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>
#include <gtest/gtest.h>

using namespace RichTextTest;

namespace {

// A file that cannot be opened gives an empty array, so a missing fixture shows up as a failed
// check in the calling test.
QByteArray pasteFixture(const QString &name)
{
    QFile file(QStringLiteral(NOLVARIS_TEST_DATA "/paste/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QFont body()
{
    return VeskRichTextSupport::systemFont(VeskRichTextSupport::plainTextPointSize);
}

// The run holding the first occurrence of `text`.
QTextCharFormat formatOf(const QTextDocument &document, const QString &text)
{
    const int at = int(document.toPlainText().indexOf(text));
    // EXPECT is used because ASSERT returns without a value and so cannot stand in a function with
    // a result. A text that is not found is reported here, and the format at 0 is returned so that
    // the caller can go on.
    EXPECT_GE(at, 0) << text.toStdString();
    return formatAt(document, std::max(0, at));
}

} // namespace

// What a browser's clip shows is what a note can keep: the program's own list lines, sizes in points,
// no pictures and no gaps where they were, no backgrounds, margins or tables.
TEST(PastedRichText, HtmlBecomesNoteTextThatStoresAsItShows)
{
    const auto pasted = PastedRichText::fromHtml(QString::fromUtf8(pasteFixture("browser-clip.html")), body());
    ASSERT_TRUE(pasted);
    // Paragraphs, list items and table cells all end up as lines, and the list markers are
    // characters, so one comparison of plain text covers them together.
    EXPECT_EQ(pasted->toPlainText(), QStringLiteral("Packing\n"
                                                    "Pack light, really, and read the list.\n"
                                                    "\u2022 passport\n\u2022 charger\n"
                                                    "1. first\n2. second\n"
                                                    "after image\n"
                                                    "before marked\n"
                                                    "cell one\ncell two"));
    // A first-level heading shows at twice the body size, the paragraph at its 16 pixels (in points at
    // the screen's resolution, as text is laid out).
    EXPECT_EQ(formatOf(*pasted, "Packing").fontPointSize(), 30);
    EXPECT_EQ(formatOf(*pasted, "Packing").fontWeight(), QFont::Bold);
    // The trailing space keeps the search from stopping at "Packing", which comes first and has
    // the heading's format.
    const QTextCharFormat georgia = formatOf(*pasted, "Pack ");
    EXPECT_EQ(RichTextAttributes::fontFamily(georgia), QStringLiteral("Georgia"));
    // At 96 dots per inch this is 16 * 72 / 96 = 12 points.
    EXPECT_DOUBLE_EQ(georgia.fontPointSize(), 16 * 72.0 / QGuiApplication::primaryScreen()->logicalDotsPerInchY());
    EXPECT_EQ(formatOf(*pasted, "light").fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(*pasted, "really").fontItalic());
    const QTextCharFormat link = formatOf(*pasted, "the list");
    EXPECT_EQ(RichTextAttributes::linkTarget(link), QStringLiteral("https://example.com/list"));
    EXPECT_EQ(link.underlineStyle(), QTextCharFormat::NoUnderline) << "links show without an underline";
    EXPECT_EQ(formatOf(*pasted, "passport").fontPointSize(), 15);
    // Searching from the bullet lands on the marker itself, so this checks the marker's font where
    // the line above checks the word's size.
    EXPECT_EQ(RichTextAttributes::fontFamily(formatOf(*pasted, "\u2022 passport")), body().family());

    for (QTextBlock block = pasted->begin(); block.isValid(); block = block.next()) {
        // The markers are already in the text, so a block that also belonged to a QTextList would
        // show a second one.
        EXPECT_EQ(block.textList(), nullptr) << block.text().toStdString();
        EXPECT_FALSE(block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) << block.text().toStdString();
        EXPECT_EQ(block.blockFormat().topMargin(), 0) << block.text().toStdString();
        EXPECT_EQ(block.blockFormat().headingLevel(), 0) << block.text().toStdString();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            EXPECT_FALSE(format.hasProperty(QTextFormat::BackgroundBrush)) << it.fragment().text().toStdString();
            EXPECT_FALSE(format.hasProperty(QTextFormat::ForegroundBrush)) << it.fragment().text().toStdString();
            // A run without a size of its own would follow the default font of whatever document
            // shows it.
            EXPECT_TRUE(format.hasProperty(QTextFormat::FontPointSize)) << it.fragment().text().toStdString();
        }
    }
    // Qt keeps a table as a child frame of the root frame, so none may be left once the cells are
    // lines.
    EXPECT_EQ(pasted->rootFrame()->childFrames().size(), 0) << "no table";

    // Stored and read back, every run is as it was shown.
    const auto stored = RtfReader::read(RtfWriter::write(*pasted));
    ASSERT_TRUE(stored);
    EXPECT_EQ(describe(*stored), describe(*pasted));
}

struct PictureCase
{
    // Becomes part of the test's name, so it must be unique and made of letters and digits.
    const char *name;
    const char *html;
    const char *text;
};

class PastedPictures : public ::testing::TestWithParam<PictureCase>
{
};

// A picture goes with the white space it would leave: at either end of its paragraph, or doubled inside it.
TEST_P(PastedPictures, LeaveNoGap)
{
    // A document is expected even when the HTML held nothing but a picture: that case compares an
    // empty text, not a null result.
    const auto pasted = PastedRichText::fromHtml(QString::fromUtf8(GetParam().html), body());
    EXPECT_EQ(pasted->toPlainText(), QString::fromUtf8(GetParam().text));
}

// Taking the picture out of "one <img> two" leaves two spaces, of which one goes, while
// "one<img>two" has none and gets none. A paragraph with just a picture goes together with its
// line break, so three paragraphs become two.
INSTANTIATE_TEST_SUITE_P(
    Cases, PastedPictures,
    ::testing::Values(PictureCase{"AtTheStart", "<p><img src=\"a.png\"> after</p>", "after"},
                      PictureCase{"AtTheEnd", "<p>before <img src=\"a.png\"></p>", "before"},
                      PictureCase{"BetweenSpaces", "<p>one <img src=\"a.png\"> two</p>", "one two"},
                      PictureCase{"InsideAWord", "<p>one<img src=\"a.png\">two</p>", "onetwo"},
                      PictureCase{"TwoInARow", "<p>one <img src=\"a.png\"> <img src=\"b.png\"> two</p>", "one two"},
                      PictureCase{"AloneInItsParagraph", "<p>one</p><p><img src=\"a.png\"></p><p>two</p>", "one\ntwo"},
                      PictureCase{"NothingElse", "<p><img src=\"a.png\"></p>", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The clipboard's RTF is read by the note reader and wins over its HTML, as the clipboard hot key takes it.
TEST(PastedRichText, RtfIsPreferredToHtmlUnderEitherName)
{
    const QByteArray rtf = pasteFixture("word-processor.rtf");
    ASSERT_FALSE(rtf.isEmpty());
    // A new QMimeData on each pass means one RTF name is present at a time. The three formats hold
    // different words, so the resulting text tells which of them was used.
    for (const char *type : {"text/rtf", "application/rtf"}) {
        QMimeData data;
        data.setHtml(QStringLiteral("<p>from the page</p>"));
        data.setText(QStringLiteral("plain"));
        data.setData(QLatin1String(type), rtf);
        EXPECT_TRUE(PastedRichText::hasRichText(data));
        const auto pasted = PastedRichText::fromMimeData(data, body());
        ASSERT_TRUE(pasted) << type;
        EXPECT_EQ(pasted->toPlainText(), QStringLiteral("plain bold italic underlined red\nafter picture")) << type;
        EXPECT_EQ(formatOf(*pasted, "bold").fontWeight(), QFont::Bold);
        EXPECT_TRUE(formatOf(*pasted, "italic").fontItalic());
        EXPECT_EQ(formatOf(*pasted, "underlined").underlineStyle(), QTextCharFormat::SingleUnderline);
        // The RTF's own 14 points are kept and not replaced by the body font's 15.
        EXPECT_EQ(formatOf(*pasted, "plain").fontPointSize(), 14);
        EXPECT_EQ(RichTextAttributes::fontFamily(formatOf(*pasted, "plain")), QStringLiteral("Helvetica"));
    }
    QMimeData onlyHtml;
    onlyHtml.setHtml(QStringLiteral("<p>from the page</p>"));
    EXPECT_EQ(PastedRichText::fromMimeData(onlyHtml, body())->toPlainText(), QStringLiteral("from the page"));
    // Bytes under an RTF name that are not RTF must not block the paste: the HTML beside them is
    // used.
    QMimeData notRtf;
    notRtf.setData(QStringLiteral("text/rtf"), "plain words");
    notRtf.setHtml(QStringLiteral("<p>from the page</p>"));
    EXPECT_EQ(PastedRichText::fromMimeData(notRtf, body())->toPlainText(), QStringLiteral("from the page"));
    QMimeData plain;
    plain.setText(QStringLiteral("plain"));
    // Plain text alone does not count as rich, and the null result below tells the caller the
    // same.
    EXPECT_FALSE(PastedRichText::hasRichText(plain));
    EXPECT_EQ(PastedRichText::fromMimeData(plain, body()), nullptr);
}
