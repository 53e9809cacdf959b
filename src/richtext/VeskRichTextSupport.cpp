#include "richtext/VeskRichTextSupport.h"

#include "richtext/RichTextAttributes.h"
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <vector>

namespace {

struct Span
{
    int start;
    int end;
    QTextCharFormat format;
};

int textLength(const QTextDocument &document)
{
    return std::max(0, document.characterCount() - 1);
}

// The whole paragraphs that hold the positions [from, to) of a text (the paragraph at `from` when
// the span is empty). Links and markers never cross a paragraph, so styling them works on these.
struct Paragraphs
{
    QTextBlock first;
    QTextBlock last;

    int start() const { return first.position(); }
    int end() const { return last.position() + last.length() - 1; }

    static Paragraphs of(const QTextDocument &text, int from, int to)
    {
        const int length = textLength(text);
        from = std::clamp(from, 0, length);
        to = std::clamp(to, from, length);
        return {text.findBlock(from), text.findBlock(std::max(from, to - 1))};
    }
    static Paragraphs all(const QTextDocument &text) { return {text.begin(), text.lastBlock()}; }

    // Their text with a line feed between paragraphs: an index into it plus start() is a position.
    QString text() const
    {
        QString joined;
        joined.reserve(end() - start());
        for (QTextBlock block = first; block.isValid(); block = block.next()) {
            if (block != first)
                joined += u'\n';
            joined += block.text();
            if (block == last)
                break;
        }
        return joined;
    }
};

// Every text fragment of the paragraphs with its position (paragraph separators are not included).
template <typename F>
void forEachFragment(const Paragraphs &paragraphs, F &&visit)
{
    for (QTextBlock block = paragraphs.first; block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid())
                visit(fragment);
        }
        if (block == paragraphs.last)
            break;
    }
}

bool hasLink(const QTextCharFormat &format)
{
    return format.isAnchor() || format.hasProperty(QTextFormat::AnchorHref);
}

// The character formats of a text by position, taken once so that looking one up does not walk
// its paragraph (a paragraph may hold thousands of runs).
class FormatIndex
{
public:
    void add(int start, int end, const QTextCharFormat &format)
    {
        m_starts.push_back(start);
        m_ends.push_back(end);
        m_formats.push_back(format);
    }

    // The format of the character at `position`, or nothing for a paragraph end or a position
    // outside the text. Spans are added in text order.
    const QTextCharFormat *at(int position) const
    {
        const auto next = std::upper_bound(m_starts.begin(), m_starts.end(), position);
        if (next == m_starts.begin())
            return nullptr;
        const size_t i = size_t(next - m_starts.begin()) - 1;
        return position < m_ends[i] ? &m_formats[i] : nullptr;
    }

private:
    std::vector<int> m_starts;
    std::vector<int> m_ends;
    std::vector<QTextCharFormat> m_formats;
};

void mergeRange(QTextCursor &cursor, int start, int end, const QTextCharFormat &format)
{
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(format);
}

void setRange(QTextCursor &cursor, int start, int end, const QTextCharFormat &format)
{
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.setCharFormat(format);
}

// Sets each span's format, in one edit block; nothing when there is none.
void setSpans(QTextDocument &text, const std::vector<Span> &spans)
{
    if (spans.empty())
        return;
    QTextCursor cursor(&text);
    cursor.beginEditBlock();
    for (const Span &span : spans)
        setRange(cursor, span.start, span.end, span.format);
    cursor.endEditBlock();
}

void setLink(QTextCursor &cursor, int start, int end, const QString &target)
{
    QTextCharFormat link;
    RichTextAttributes::setLinkTarget(link, target);
    mergeRange(cursor, start, end, link);
}

bool isToggleLink(const QString &target)
{
    const qsizetype colon = target.indexOf(u':');
    return colon > 0 && QStringView(target).left(colon) == u"vesk-check";
}

// A copy of the text, its blocks and their formats, with the given properties left out of every
// run (much faster than cloning through a fragment).
std::unique_ptr<QTextDocument> copyOf(const QTextDocument &source, std::initializer_list<int> leftOut)
{
    auto copy = std::make_unique<QTextDocument>();
    copy->setUndoRedoEnabled(false);
    copy->setDefaultFont(source.defaultFont()); // what runs that name no font are shown in
    QTextCursor cursor(copy.get());
    cursor.beginEditBlock();
    bool first = true;
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        if (first) {
            cursor.setBlockFormat(block.blockFormat());
            cursor.setBlockCharFormat(block.charFormat());
            first = false;
        } else {
            cursor.insertBlock(block.blockFormat(), block.charFormat());
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            QTextCharFormat format = it.fragment().charFormat();
            for (int property : leftOut)
                format.clearProperty(property);
            cursor.insertText(it.fragment().text(), format);
        }
    }
    cursor.endEditBlock();
    return copy;
}

// ---- link detector: addresses with a scheme and e-mail addresses ----

struct Detected
{
    int start;
    int end;
    QString target;
};

void trimAddressEnd(const QString &text, int start, int &end)
{
    while (end > start) {
        const QChar last = text[end - 1];
        if (QStringLiteral(".,;:!?'\"").contains(last)) {
            --end;
            continue;
        }
        const auto unbalanced = [&](QChar open, QChar close) {
            const QStringView part = QStringView(text).mid(start, end - start);
            return last == close && part.count(close) > part.count(open);
        };
        if (unbalanced(u'(', u')') || unbalanced(u'[', u']') || unbalanced(u'{', u'}')) {
            --end;
            continue;
        }
        break;
    }
}

std::vector<Detected> detectAddresses(const QString &text)
{
    static const QRegularExpression schemeAddress(
        QStringLiteral("(?i)\\b(?:https?://|ftp://|mailto:)[^\\s<>\"]+"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression emailAddress(
        QStringLiteral("(?i)(?<![A-Z0-9._%+@-])[A-Z0-9._%+-]+@(?:[A-Z0-9](?:[A-Z0-9-]{0,61}[A-Z0-9])?\\.)+"
                       "[A-Z]{2,63}(?![A-Z0-9-])"),
        QRegularExpression::UseUnicodePropertiesOption);
    std::vector<Detected> found;
    if (!schemeAddress.isValid() || !emailAddress.isValid())
        return found;
    for (auto it = schemeAddress.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        const int start = int(match.capturedStart());
        int end = int(match.capturedEnd());
        trimAddressEnd(text, start, end);
        const QString address = text.mid(start, end - start);
        const QUrl url(address, QUrl::StrictMode);
        const bool hasBody = address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                                 ? address.size() > 7
                                 : !url.host().isEmpty();
        if (url.isValid() && hasBody)
            found.push_back({start, end, address});
    }
    for (auto it = emailAddress.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        found.push_back({int(match.capturedStart()), int(match.capturedEnd()),
                         QStringLiteral("mailto:") + match.captured()});
    }
    std::sort(found.begin(), found.end(), [](const Detected &a, const Detected &b) { return a.start < b.start; });
    return found;
}

} // namespace

namespace VeskRichTextSupport {

const QUrl &checklistToggleURL()
{
    static const QUrl url(QStringLiteral("vesk-check://toggle"));
    return url;
}

QColor labelColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QFont systemFont(qreal pointSize, int weight)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Weight(weight));
    return font;
}

std::unique_ptr<QTextDocument> attributedString(const QByteArray &rtfData)
{
    auto document = RtfReader::read(rtfData);
    if (!document)
        throw RichTextError::notRTF();
    return document;
}

void applyUnderlineColourRule(QTextDocument &text, int start, int end)
{
    // Only runs whose underline colour is not already right change, so that applying the rule
    // again changes nothing (an editor runs it after every keystroke).
    if (textLength(text) == 0 || start >= end)
        return;
    const QColor label = labelColor();
    std::vector<Span> changed;
    forEachFragment(Paragraphs::of(text, start, end), [&](const QTextFragment &fragment) {
        const int from = std::max(start, fragment.position());
        const int to = std::min(end, fragment.position() + fragment.length());
        if (from >= to)
            return;
        QTextCharFormat format = fragment.charFormat();
        const bool underlined = format.underlineStyle() != QTextCharFormat::NoUnderline;
        const bool hasColour = format.hasProperty(QTextFormat::TextUnderlineColor);
        if (underlined && (!hasColour || format.underlineColor() != label)) {
            format.setUnderlineColor(label);
            changed.push_back({from, to, format});
        } else if (!underlined && hasColour) {
            format.clearProperty(QTextFormat::TextUnderlineColor);
            changed.push_back({from, to, format});
        }
    });
    setSpans(text, changed);
}

void applyLabelColour(QTextDocument &text)
{
    applyLabelColour(text, 0, textLength(text));
}

void applyLabelColour(QTextDocument &text, int from, int to)
{
    if (textLength(text) == 0)
        return;
    const QColor label = labelColor();
    const Paragraphs paragraphs = Paragraphs::of(text, from, to);
    // A background is a colour too: it goes with the text colour (white bars behind light text).
    QTextCursor paragraphCursor(&text);
    for (QTextBlock block = paragraphs.first; block.isValid(); block = block.next()) {
        if (block.blockFormat().hasProperty(QTextFormat::BackgroundBrush)) {
            QTextBlockFormat format = block.blockFormat();
            format.clearProperty(QTextFormat::BackgroundBrush);
            paragraphCursor.setPosition(block.position());
            paragraphCursor.setBlockFormat(format);
        }
        if (block == paragraphs.last)
            break;
    }
    std::vector<Span> changed;
    qsizetype fragments = 0;
    bool backgrounds = false;
    forEachFragment(paragraphs, [&](const QTextFragment &fragment) {
        ++fragments;
        QTextCharFormat format = fragment.charFormat();
        const QBrush brush = format.foreground();
        const bool background = format.hasProperty(QTextFormat::BackgroundBrush);
        if (format.hasProperty(QTextFormat::ForegroundBrush) && brush.style() == Qt::SolidPattern
            && brush.color() == label && !background)
            return;
        format.setForeground(label);
        format.clearProperty(QTextFormat::BackgroundBrush);
        backgrounds |= background;
        changed.push_back({fragment.position(), fragment.position() + fragment.length(), format});
    });
    if (qsizetype(changed.size()) < fragments || fragments < 2 || backgrounds) {
        setSpans(text, changed);
        return;
    }
    // Every run changes (a note just read): one merge over all of them does the same, faster.
    QTextCharFormat colour;
    colour.setForeground(label);
    QTextCursor cursor(&text);
    mergeRange(cursor, paragraphs.start(), paragraphs.end(), colour);
}

void applyDisplayStyle(QTextDocument &text)
{
    applyDisplayStyle(text, 0, textLength(text));
}

void applyDisplayStyle(QTextDocument &text, int from, int to)
{
    const Paragraphs paragraphs = Paragraphs::of(text, from, to);
    if (textLength(text) > 0) {
        applyLabelColour(text, paragraphs.start(), paragraphs.end());
        applyUnderlineColourRule(text, paragraphs.start(), paragraphs.end());
    }
    detectLinks(text, paragraphs.start(), paragraphs.end());
    styleChecklistMarkers(text, paragraphs.start(), paragraphs.end());
}

std::unique_ptr<QTextDocument> displayAttributedString(const std::optional<QByteArray> &rtfData,
                                                       const QString &text)
{
    if (rtfData) {
        if (auto document = RtfReader::read(*rtfData)) {
            document->setUndoRedoEnabled(false);
            applyDisplayStyle(*document);
            document->setUndoRedoEnabled(true);
            return document;
        }
    }
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    QTextCharFormat format;
    const QFont font = systemFont(plainTextPointSize);
    RichTextAttributes::setFontFamily(format, font.family());
    format.setFontPointSize(plainTextPointSize);
    format.setForeground(labelColor());
    QTextCursor cursor(document.get());
    cursor.setBlockCharFormat(format);
    cursor.insertText(text, format);
    document->setUndoRedoEnabled(true);
    document->setModified(false);
    return document;
}

std::optional<QByteArray> rtfData(const QTextDocument &text)
{
    if (textLength(text) == 0)
        return std::nullopt;
    const auto copy = copyOf(text, {QTextFormat::ForegroundBrush, QTextFormat::TextUnderlineColor});
    detectLinks(*copy);
    styleChecklistMarkers(*copy);
    QByteArray bytes = RtfWriter::write(*copy);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::vector<DetectedLink> detectedLinks(const QString &text, std::vector<bool> *linked)
{
    std::vector<bool> own;
    if (!linked) {
        own.assign(size_t(text.size()) + 1, false);
        linked = &own;
    }
    std::vector<DetectedLink> found;
    const auto link = [&](int start, int end, const QString &target) {
        found.push_back({start, end, target});
        std::fill(linked->begin() + start, linked->begin() + end, true);
    };
    for (const Detected &address : detectAddresses(text)) {
        if (!(*linked)[size_t(address.start)])
            link(address.start, address.end, address.target);
    }

    static const QRegularExpression bareDomain(
        QStringLiteral("(?i)(?<![@A-Z0-9_-])((?:www\\.)?(?:[A-Z0-9](?:[A-Z0-9-]{0,62}[A-Z0-9])?\\.)+"
                       "(?:com|org|net|edu|gov|io|co|us|dev|app|ai|me|tv|info|biz|xyz)(?::\\d{1,5})?"
                       "(?:/[^\\s<>\"']*)?)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!bareDomain.isValid())
        return found;
    static const QString trailing = QStringLiteral(".,;:!?)]}");
    for (auto it = bareDomain.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        int start = int(match.capturedStart(1));
        int length = int(match.capturedLength(1));
        if (start < 0 || length <= 0)
            continue;
        if ((*linked)[size_t(start)])
            continue;
        while (length > 0 && trailing.contains(text[start + length - 1]))
            --length;
        if (length == 0)
            continue;
        const QString target = QStringLiteral("https://") + text.mid(start, length);
        if (!QUrl(target, QUrl::StrictMode).isValid())
            continue;
        link(start, start + length, target);
    }
    return found;
}

std::optional<QByteArray> rtfDataAsStyled(const QTextDocument &text)
{
    if (textLength(text) == 0)
        return std::nullopt;
    QByteArray bytes = RtfWriter::write(text);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

void detectLinks(QTextDocument &text)
{
    detectLinks(text, 0, textLength(text));
}

void detectLinks(QTextDocument &text, int from, int to)
{
    if (textLength(text) == 0)
        return;
    const Paragraphs paragraphs = Paragraphs::of(text, from, to);
    const int offset = paragraphs.start();
    const QString plain = paragraphs.text();
    // Which characters carry a link, kept up to date as this pass adds links. A toggle link does
    // not count: no address starts on a marker, and on other text it is stale and marker styling
    // removes it, which would leave an address unlinked until the next pass.
    std::vector<bool> linked(size_t(plain.size()) + 1, false);
    forEachFragment(paragraphs, [&](const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        if (hasLink(format) && !isToggleLink(format.anchorHref()))
            std::fill_n(linked.begin() + (fragment.position() - offset), fragment.length(), true);
    });
    const std::vector<DetectedLink> found = detectedLinks(plain, &linked);
    if (found.empty())
        return;
    QTextCursor cursor(&text);
    cursor.beginEditBlock();
    for (const DetectedLink &link : found)
        setLink(cursor, offset + link.start, offset + link.end, link.target);
    cursor.endEditBlock();
}

void styleChecklistMarkers(QTextDocument &text)
{
    styleChecklistMarkers(text, 0, textLength(text));
}

void styleChecklistMarkers(QTextDocument &text, int from, int to)
{
    static const QRegularExpression marker(
        QStringLiteral("(?m)^(\\s*)([\u2610\u2611\u25CB\u25CF])(?=\\s|$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    if (!marker.isValid())
        return;
    // Every run as it is. Runs with a toggle link are stale, except for the markers restyled below.
    // Link removal changes no size, so these formats serve every size lookup: a match reads only
    // its own marker and later text, which no earlier match has restyled.
    const Paragraphs paragraphs = Paragraphs::of(text, from, to);
    const int offset = paragraphs.start();
    FormatIndex formats;
    std::vector<Span> stale;
    forEachFragment(paragraphs, [&](const QTextFragment &fragment) {
        const QTextCharFormat format = fragment.charFormat();
        const int start = fragment.position(), end = start + fragment.length();
        formats.add(start, end, format);
        if (isToggleLink(format.anchorHref()))
            stale.push_back({start, end, format});
    });

    const QString plain = paragraphs.text();
    const int length = int(plain.size());
    const QString toggle = checklistToggleURL().toString();
    const QString family = systemFont(plainTextPointSize).family();
    std::vector<Span> markers; // each with its styled format, in text order
    for (auto it = marker.globalMatch(plain); it.hasNext();) {
        const auto match = it.next();
        if (match.capturedStart(1) < 0 || match.capturedStart(2) < 0)
            continue;
        const int s = int(match.capturedStart(2));
        const int n = int(match.capturedLength(2));
        const int p = s + n + 1;
        const QTextCharFormat *own = formats.at(offset + s);
        qreal base = plainTextPointSize;
        // A marker alone on its line has no item text: p would be on the next line, perhaps on a
        // marker that this styling enlarges, and styling again would grow this one.
        const bool itemOnLine = s + n < length && plain[s + n] != u'\n';
        const QTextCharFormat *itemFormat = itemOnLine && p < length ? formats.at(offset + p) : nullptr;
        if (itemFormat && itemFormat->hasProperty(QTextFormat::FontPointSize)) {
            base = itemFormat->fontPointSize();
        } else if (own && own->hasProperty(QTextFormat::FontPointSize)) {
            base = std::max<qreal>(12.0, own->fontPointSize() - 3.0);
        }
        const qreal size = std::min<qreal>(std::max<qreal>(base + 3.0, 15.0), 40.0);

        QTextCharFormat style;
        RichTextAttributes::setLinkTarget(style, toggle);
        style.setUnderlineStyle(QTextCharFormat::NoUnderline);
        RichTextAttributes::setFontFamily(style, family);
        style.setFontPointSize(size);
        style.setFontWeight(QFont::DemiBold);
        style.setFontItalic(false);
        RichTextAttributes::setBaselineOffsetPoints(style, -1.0);
        // The style sets the link again, so a stale link on the marker itself makes no difference.
        QTextCharFormat styled = own ? *own : QTextCharFormat();
        styled.merge(style);
        markers.push_back({offset + s, offset + s + n, styled});
    }

    QTextCursor cursor(&text);
    cursor.beginEditBlock();
    auto next = markers.cbegin();
    for (const Span &run : stale) {
        QTextCharFormat cleared = run.format;
        RichTextAttributes::clearLink(cleared);
        int from = run.start;
        while (next != markers.cend() && next->end <= run.start)
            ++next;
        for (; next != markers.cend() && next->start < run.end; ++next) {
            if (next->start > from)
                setRange(cursor, from, next->start, cleared);
            from = std::max(from, next->end);
        }
        if (from < run.end)
            setRange(cursor, from, run.end, cleared);
    }
    for (const Span &styled : markers) {
        const QTextCharFormat *own = formats.at(styled.start);
        if (!own || *own != styled.format) // a marker styled alike stays as it is
            setRange(cursor, styled.start, styled.end, styled.format);
    }
    cursor.endEditBlock();
}

} // namespace VeskRichTextSupport
