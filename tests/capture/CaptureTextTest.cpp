/*
 * Checks the helpers that turn captured text, HTML and file names into titles, plain text and name
 * parts, mostly through tables of inputs and expected results. Lengths are counted in characters
 * as a reader sees them, not in UTF-16 code units, so several cases use characters made of two or
 * more units. The tests call static functions and share no state, so they can run in whatever
 * order.
 */
#include "capture/CaptureText.h"

#include <gtest/gtest.h>

namespace {
const QString ellipsis = QStringLiteral("\u2026");
}

TEST(CaptureText, TitlesFromText)
{
    const QString line72 = QString(72, QLatin1Char('a'));
    // "e" + combining acute: two code units, one character.
    const QString accented = QStringLiteral("e\u0301");
    // Holds 72 characters in 144 code units. A limit counted in units would cut it in half, but it
    // has to come back whole.
    QString combined72;
    for (int i = 0; i < 72; ++i)
        combined72 += accented;
    struct Case { const char *name; QString text; QString title; };
    const Case cases[] = {
        {"72 characters stay whole", line72, line72},
        {"73 characters are cut", line72 + "b", line72 + ellipsis},
        {"limit counts user-perceived characters", combined72, combined72},
        {"cut at a character boundary", combined72 + "xyz", combined72 + ellipsis},
        {"first non-blank line, trimmed", "\n  \r\n\t  First line  \nSecond", "First line"},
        {"blank text", "   \n\t \r\n  ", "Untitled Memory"},
        {"empty text", "", "Untitled Memory"},
        {"line separator", QStringLiteral("One\u2028Two"), "One"},
        {"form feed and next line", QStringLiteral("\f\u0085 Third\vFourth"), "Third"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureText::titleFromText(c.text), c.title);
    }
}

TEST(CaptureText, GraphemeHelpers)
{
    // Three emoji of two units each and two joiners make 8 code units. With "ab" the string has 10
    // units but 3 characters, so a prefix of 2 is the whole family and "a".
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // one character
    EXPECT_EQ(CaptureText::graphemeCount(family + "ab"), 3);
    EXPECT_EQ(CaptureText::graphemePrefix(family + "ab", 2), family + "a");
    // A limit beyond the end returns the text unchanged.
    EXPECT_EQ(CaptureText::graphemePrefix("abc", 10), "abc");
    EXPECT_EQ(CaptureText::graphemeCount(""), 0);
}

TEST(CaptureText, HtmlEntities)
{
    struct Case { QString in; QString out; };
    // The ampersand is decoded before the angle brackets, so "&amp;lt;" becomes "&lt;" and then
    // "<". Entity names must be in lower case, and a numeric entity such as "&#160;" stays as it
    // is, although "&#39;" is decoded.
    const Case cases[] = {
        {"a&nbsp;b", "a b"},
        {"&amp;lt;", "<"},
        {"&lt;p&gt; &quot;x&quot; &#39;y&#39;", "<p> \"x\" 'y'"},
        {"&NBSP; &Amp;", "&NBSP; &Amp;"},
        {"&#160;", "&#160;"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CaptureText::decodeHTMLEntities(c.in), c.out) << c.in.toStdString();
}

TEST(CaptureText, HtmlTitles)
{
    struct Case { const char *name; QString html; std::optional<QString> title; };
    // Tag names match in either case, but a title broken by a line feed or a carriage return
    // counts as no title, as does one that is blank after trimming.
    const Case cases[] = {
        {"entities decoded in order", "<title>A &amp;lt; B</title>", QString("A < B")},
        {"trimmed, attributes and case", "<TITLE lang=\"en\">  Hello  </Title>", QString("Hello")},
        {"spans two lines", "<title>Hello\nWorld</title>", std::nullopt},
        {"spans two lines with CR", "<title>Hello\rWorld</title>", std::nullopt},
        {"empty", "<title>   </title>", std::nullopt},
        {"none", "<p>body</p>", std::nullopt},
        {"first of two", "<title>One</title><title>Two</title>", QString("One")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureText::htmlTitle(c.html), c.title);
    }
}

TEST(CaptureText, PlainTextFromHtml)
{
    struct Case { const char *name; QString html; QString text; };
    // Block ends and br tags become line breaks, while inline tags become a space, so "a<b>b</b>c"
    // gives "a b c". Scripts, styles and noscript go together with their contents, and blank lines
    // are dropped. The text of a title element is kept.
    const Case cases[] = {
        {"paragraphs become lines", "<p>One</p><p>Two</p>", "One\nTwo"},
        {"inline tags become spaces", "a<b>b</b>c", "a b c"},
        {"scripts, styles and noscript dropped",
         "<SCRIPT type=x>alert('no')\n</script>Keep<style>p{color:red}</style><noscript>Enable\nJS</noscript> this",
         "Keep this"},
        {"line breaks", "one<br>two<BR/>three<br />four", "one\ntwo\nthree\nfour"},
        {"spaces collapse and lines trim", "  <div>  a \t  b  </div>\n\n\n<li>c</li>", "a b\nc"},
        {"entities", "<p>Fish &amp; Chips&nbsp;&lt;3</p>", "Fish & Chips <3"},
        {"title without body", "<html><head><title>T</title></head><body></body></html>", "T"},
        {"nothing", "<html><body></body></html>", ""},
        {"headings and rows", "<h1>Head</h1><table><tr><td>x</td><td>y</td></tr></table>", "Head\nx y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureText::plainTextFromHTML(c.html), c.text);
    }
}

TEST(CaptureText, PlainTextIsCutAtACharacterBoundary)
{
    const QString accented = QStringLiteral("e\u0301");
    QString html;
    // Ten characters more than the limit, each of two code units, so that the cut is really made.
    for (int i = 0; i < CaptureText::pageTextLimit + 10; ++i)
        html += accented;
    const QString text = CaptureText::plainTextFromHTML(html);
    EXPECT_EQ(CaptureText::graphemeCount(text), CaptureText::pageTextLimit);
    // Two units for each kept character shows that the last accent was not separated from its
    // letter.
    EXPECT_EQ(text.size(), CaptureText::pageTextLimit * 2);
}

TEST(CaptureText, NameParts)
{
    struct Case { QString name; QString stem; QString extension; };
    // The split is at the last dot of the last path part. A leading dot belongs to the name, as in
    // ".bashrc", and a dot in a folder name does not count, as in "a.b/c". Spaces do not prevent a
    // split, so "Plan 2.5 draft" gives "5 draft" as its extension.
    const Case cases[] = {
        {"archive.tar.gz", "archive.tar", "gz"},
        {"README", "README", ""},
        {".bashrc", ".bashrc", ""},
        {"Plan 2.5 draft", "Plan 2", "5 draft"},
        {"a.b/c", "a.b/c", ""},
        {"dir/photo.JPG", "dir/photo", "JPG"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CaptureText::pathStem(c.name), c.stem) << c.name.toStdString();
        EXPECT_EQ(CaptureText::pathExtension(c.name), c.extension) << c.name.toStdString();
    }
}
