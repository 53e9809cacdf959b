/*
 * Reduces captured text, web markup and file names to the short strings shown or stored for a
 * note. Titles and page text go through one line splitter, are trimmed line by line, and are cut
 * by counting grapheme clusters, so a cut never splits an emoji or an accented letter. Markup is
 * reduced with regular expressions rather than a parser, and entities are decoded only once the
 * tags are gone. The date functions edit the locale's own format string instead of the finished
 * text.
 */
#include "capture/CaptureText.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace CaptureText {

namespace {

QRegularExpression pattern(const QString &source, bool caseInsensitive = false)
{
    // Unicode properties let \s match spaces beyond ASCII, such as the no-break space, so those
    // collapse too.
    QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
    if (caseInsensitive)
        options |= QRegularExpression::CaseInsensitiveOption;
    return QRegularExpression(source, options);
}

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Splits at line-break characters; a CR LF pair gives no empty piece between its halves.
QStringList lines(const QString &text, bool keepEmpty)
{
    QStringList result;
    QString current;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!isLineBreak(c)) {
            current += c;
            continue;
        }
        // Skipping the LF makes the pair count as one break: "a\r\nb" gives "a" and "b" even when
        // empty pieces are kept.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        if (keepEmpty || !current.isEmpty())
            result << current;
        current.clear();
    }
    // The text after the last break has no break to flush it. With keepEmpty, "a\n" therefore
    // gives "a" and an empty piece.
    if (keepEmpty || !current.isEmpty())
        result << current;
    return result;
}

} // namespace

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // The finder starts at 0 and reports the end of the text as its last boundary, so "ab" yields
    // 1, 2, then -1, which counts as 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString graphemePrefix(const QString &text, int count)
{
    if (count <= 0)
        return QString();
    if (text.size() <= count)
        return text; // never more graphemes than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int position = 0;
    for (int i = 0; i < count; ++i) {
        position = int(finder.toNextBoundary());
        // The boundaries ran out before `count` clusters, so the text is short enough although it
        // has more code units than `count`.
        if (position == -1)
            return text;
    }
    return text.left(position);
}

QString trimmed(const QString &text)
{
    return text.trimmed();
}

QString titleFromText(const QString &text)
{
    for (const QString &line : lines(text, false)) {
        const QString candidate = line.trimmed();
        if (candidate.isEmpty())
            continue;
        // The cheap size test spares most lines the boundary walk. 40 emoji of two code units each
        // have size 80 but count 40, so they stay whole; 80 plain letters become 72 plus the
        // ellipsis.
        if (candidate.size() > noteTitleLimit && graphemeCount(candidate) > noteTitleLimit)
            return graphemePrefix(candidate, noteTitleLimit) + QChar(0x2026);
        return candidate;
    }
    return untitledMemory;
}

QString plainTextFromHTML(const QString &html)
{
    // [\s\S] crosses line breaks, which a dot would not, and the lazy *? stops at the first
    // closing tag, so text between two scripts survives.
    static const QRegularExpression script = pattern(QStringLiteral(R"(<script\b[^>]*>[\s\S]*?</script>)"), true);
    static const QRegularExpression style = pattern(QStringLiteral(R"(<style\b[^>]*>[\s\S]*?</style>)"), true);
    static const QRegularExpression noscript =
        pattern(QStringLiteral(R"(<noscript\b[^>]*>[\s\S]*?</noscript>)"), true);
    static const QRegularExpression lineBreak = pattern(QStringLiteral(R"(<br\s*/?>)"), true);
    static const QRegularExpression block =
        pattern(QStringLiteral(R"(</?(p|div|section|article|header|footer|li|h[1-6]|tr)[^>]*>)"), true);
    static const QRegularExpression tag = pattern(QStringLiteral(R"(<[^>]+>)"));
    static const QRegularExpression spaces = pattern(QStringLiteral(R"(\s+)"));

    QString text = html;
    // These elements must go with their contents before the general tag pattern runs, which would
    // strip only the tags and leave the script source as text. Breaks and block tags also precede
    // it, or their line ends would be lost.
    text.replace(script, QStringLiteral(" "));
    text.replace(style, QStringLiteral(" "));
    text.replace(noscript, QStringLiteral(" "));
    text.replace(lineBreak, QStringLiteral("\n"));
    text.replace(block, QStringLiteral("\n"));
    text.replace(tag, QStringLiteral(" "));
    // Decoding follows tag removal so that an escaped "&lt;b&gt;" stays in the text as "<b>"
    // instead of being deleted as a tag.
    text = decodeHTMLEntities(text);

    QStringList kept;
    for (QString line : lines(text, true)) {
        // For example, "<p>a&nbsp; b</p><p>c</p>" ends up as "a b" and "c" on two lines.
        line.replace(spaces, QStringLiteral(" "));
        line = line.trimmed();
        if (!line.isEmpty())
            kept << line;
    }
    return graphemePrefix(kept.join(QLatin1Char('\n')), pageTextLimit);
}

std::optional<QString> htmlTitle(const QString &html)
{
    // The dot of the title pattern stops at every line terminator, so a title over two lines is not found.
    static const QRegularExpression titleElement =
        pattern(QStringLiteral(R"(<title[^>]*>([^\n\x{0B}\f\r\x{85}\x{2028}\x{2029}]*?)</title>)"), true);
    static const QRegularExpression titleTags = pattern(QStringLiteral(R"(</?title[^>]*>)"), true);
    const QRegularExpressionMatch match = titleElement.match(html);
    if (!match.hasMatch())
        return std::nullopt;
    // Takes the whole element, tags included; the next step strips them.
    QString title = match.captured(0);
    title.remove(titleTags);
    title = title.trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return decodeHTMLEntities(title);
}

QString decodeHTMLEntities(const QString &text)
{
    QString result = text;
    result.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    result.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    result.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    result.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    result.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    result.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    return result;
}

namespace {
int extensionDot(const QString &name, int componentStart)
{
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    // The strict comparison rejects a leading dot (".profile": 0 against 0) and a dot in a folder
    // name ("a.b/c": 1 against 4).
    return dot > componentStart ? dot : -1;
}
int componentStart(const QString &name)
{
    // Without a slash lastIndexOf gives -1, so the component starts at 0.
    return int(name.lastIndexOf(QLatin1Char('/'))) + 1;
}
} // namespace

QString pathExtension(const QString &name)
{
    const int dot = extensionDot(name, componentStart(name));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

// Folders stay in the stem: "a/b.txt" gives "a/b".
QString pathStem(const QString &name)
{
    const int dot = extensionDot(name, componentStart(name));
    return dot < 0 ? name : name.left(dot);
}

QString lastPathComponent(const QString &name)
{
    return name.mid(componentStart(name));
}

namespace {
// The locale's long date format without the weekday.
QString longDateFormat()
{
    QString format = QLocale().dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral(R"(dddd[,.]?\s*)"));
    // "dddd, MMMM d, yyyy" becomes "MMMM d, yyyy"; the final trim covers formats that end with the
    // weekday.
    format.remove(weekday);
    return format.trimmed();
}

// The long format with abbreviated month names.
QString abbreviatedDateFormat()
{
    QString format = longDateFormat();
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format;
}
} // namespace

QString longDate(const QDateTime &date)
{
    // Converting to local time comes before taking the day, since 23:30 UTC is already the next
    // day two hours to the east.
    return QLocale().toString(date.toLocalTime().date(), longDateFormat());
}

QString abbreviatedDate(const QDateTime &date)
{
    return QLocale().toString(date.toLocalTime().date(), abbreviatedDateFormat());
}

QString abbreviatedDateTime(const QDateTime &date)
{
    const QDateTime local = date.toLocalTime();
    return abbreviatedDate(local) + QStringLiteral(", ") + QLocale().toString(local.time(), QLocale::ShortFormat);
}

QString firstLinePreview(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\r\v\f\u0085\u2028\u2029]"));
    const QStringList lines = text.split(lineBreaks, Qt::SkipEmptyParts);
    // Text made only of line breaks has no parts, so it is returned itself, cut to the limit.
    return graphemePrefix(lines.isEmpty() ? text : lines.first(), 80);
}

} // namespace CaptureText
