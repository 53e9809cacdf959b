#include "richtext/PastedRichText.h"

#include "richtext/RichTextAttributes.h"
#include "richtext/RtfReader.h"

#include <QMimeData>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <vector>

namespace {

constexpr QChar pictureMark = QChar::ObjectReplacementCharacter;

struct Piece
{
    QString text;
    QTextCharFormat format;
};

// What a note stores of a run: the family and the size it is shown in (in points), weight, italic,
// underline (not a link's), strike-through, raised or lowered text, link.
QTextCharFormat storableFormat(const QTextCharFormat &format)
{
    QTextCharFormat kept;
    const QString family = RichTextAttributes::fontFamily(format);
    RichTextAttributes::setFontFamily(kept, family.isEmpty() ? format.font().family() : family);
    if (const qreal size = RichTextAttributes::shownPointSize(format); size > 0)
        kept.setFontPointSize(size);
    if (format.hasProperty(QTextFormat::FontWeight) && format.fontWeight() != QFont::Normal)
        kept.setFontWeight(format.fontWeight());
    if (format.fontItalic())
        kept.setFontItalic(true);
    const QString target = format.isAnchor() ? RichTextAttributes::storedLinkTarget(format.anchorHref()) : QString();
    if (!target.isEmpty()) {
        RichTextAttributes::setLinkTarget(kept, target);
    } else if (const auto underline = format.underlineStyle();
               underline != QTextCharFormat::NoUnderline && underline != QTextCharFormat::SpellCheckUnderline) {
        kept.setUnderlineStyle(underline);
    }
    if (format.fontStrikeOut())
        kept.setFontStrikeOut(true);
    if (const auto shift = format.verticalAlignment();
        shift == QTextCharFormat::AlignSuperScript || shift == QTextCharFormat::AlignSubScript)
        kept.setVerticalAlignment(shift);
    return kept;
}

bool isPicture(const QTextFragment &fragment)
{
    return fragment.charFormat().isImageFormat() || fragment.text().contains(pictureMark);
}

// The note's own list line start for a paragraph of a list: "• ", or its number and ". " in an
// ordered list.
QString listMarker(const QTextBlock &block)
{
    const QTextList *list = block.textList();
    if (!list)
        return {};
    const QTextListFormat::Style style = list->format().style();
    const bool ordered = style <= QTextListFormat::ListDecimal && style >= QTextListFormat::ListUpperRoman;
    return ordered ? QString::number(list->itemNumber(block) + 1) + QStringLiteral(". ") : QStringLiteral("\u2022 ");
}

// The spans of `text` to leave out with its pictures: a picture at either end of its paragraph
// takes the white space between it and that end, one inside takes the white space after it when
// white space stands before it too; then every picture mark goes.
std::vector<std::pair<int, int>> pictureGaps(const QString &text)
{
    static const QRegularExpression atStart(QStringLiteral("^[\\s\uFFFC]*\uFFFC[\\s\uFFFC]*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression atEnd(QStringLiteral("[\\s\uFFFC]*\uFFFC[\\s\uFFFC]*$"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression afterSpace(QStringLiteral("(?<=\\s)\uFFFC[\\s\uFFFC]*"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    std::vector<bool> dropped(size_t(text.size()), false);
    const auto drop = [&](qsizetype from, qsizetype to) { std::fill(dropped.begin() + from, dropped.begin() + to, true); };
    for (const QRegularExpression *gap : {&atStart, &atEnd, &afterSpace}) {
        for (auto it = gap->globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            drop(match.capturedStart(), match.capturedEnd());
        }
    }
    std::vector<std::pair<int, int>> gaps;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!dropped[size_t(i)] && text[i] != pictureMark)
            continue;
        if (!gaps.empty() && gaps.back().second == i)
            ++gaps.back().second;
        else
            gaps.emplace_back(int(i), int(i + 1));
    }
    return gaps;
}

// The pieces without the spans given (in text order).
std::vector<Piece> without(const std::vector<Piece> &pieces, const std::vector<std::pair<int, int>> &gaps)
{
    std::vector<Piece> kept;
    int position = 0;
    auto gap = gaps.cbegin();
    for (const Piece &piece : pieces) {
        QString text;
        for (const QChar c : piece.text) {
            while (gap != gaps.cend() && gap->second <= position)
                ++gap;
            if (gap == gaps.cend() || position < gap->first)
                text += c;
            ++position;
        }
        if (!text.isEmpty())
            kept.push_back({text, piece.format});
    }
    return kept;
}

} // namespace

namespace PastedRichText {

QByteArray rtfOf(const QMimeData &data)
{
    for (const char *type : {"text/rtf", "application/rtf"}) {
        const QByteArray bytes = data.data(QLatin1String(type));
        if (!bytes.isEmpty())
            return bytes;
    }
    return {};
}

bool hasRichText(const QMimeData &data)
{
    return !rtfOf(data).isEmpty() || data.hasHtml();
}

std::unique_ptr<QTextDocument> fromMimeData(const QMimeData &data, const QFont &shownIn)
{
    if (const QByteArray rtf = rtfOf(data); !rtf.isEmpty()) {
        if (auto read = RtfReader::read(rtf)) {
            read->setDefaultFont(shownIn);
            return read;
        }
    }
    if (data.hasHtml())
        return fromHtml(data.html(), shownIn);
    return nullptr;
}

std::unique_ptr<QTextDocument> fromHtml(const QString &html, const QFont &shownIn)
{
    QTextDocument source;
    source.setUndoRedoEnabled(false);
    source.setDefaultFont(shownIn);
    source.setHtml(html);

    auto note = std::make_unique<QTextDocument>();
    note->setUndoRedoEnabled(false);
    note->setDefaultFont(shownIn);
    QTextCursor cursor(note.get());
    cursor.beginEditBlock();
    bool first = true;
    // Every paragraph in text order, those of table cells and list items included, as a plain one.
    for (QTextBlock block = source.begin(); block.isValid(); block = block.next()) {
        std::vector<Piece> pieces;
        QString text;
        bool hadPicture = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (isPicture(fragment)) {
                hadPicture = true;
                pieces.push_back({QString(pictureMark), {}});
                text += pictureMark;
                continue;
            }
            pieces.push_back({fragment.text(), storableFormat(fragment.charFormat())});
            text += fragment.text();
        }
        if (hadPicture) {
            pieces = without(pieces, pictureGaps(text));
            if (pieces.empty())
                continue; // nothing but pictures
        }
        QTextBlockFormat paragraph;
        if (block.blockFormat().hasProperty(QTextFormat::BlockAlignment))
            paragraph.setAlignment(block.blockFormat().alignment());
        if (first)
            cursor.setBlockFormat(paragraph);
        else
            cursor.insertBlock(paragraph, QTextCharFormat());
        first = false;
        if (const QString marker = listMarker(block); !marker.isEmpty()) {
            QTextCharFormat markerFormat = pieces.empty() ? storableFormat(block.charFormat()) : pieces.front().format;
            RichTextAttributes::clearLink(markerFormat);
            markerFormat.clearProperty(QTextFormat::TextUnderlineStyle);
            markerFormat.clearProperty(QTextFormat::FontUnderline);
            cursor.insertText(marker, markerFormat);
        }
        for (const Piece &piece : pieces)
            cursor.insertText(piece.text, piece.format);
    }
    // The empty paragraph that closes a table or a list is the page's layout, not a line of text.
    while (note->blockCount() > 1 && note->lastBlock().length() == 1) {
        cursor.movePosition(QTextCursor::End);
        cursor.deletePreviousChar();
    }
    cursor.endEditBlock();
    return note;
}

} // namespace PastedRichText
