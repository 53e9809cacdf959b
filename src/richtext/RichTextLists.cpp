/*
 * Treats a list as lines of plain text whose leading marker tells the kind, and computes changes
 * without touching a document. rewrittenLines returns new text, while returnEdit and
 * systemListBulletRanges return document positions, end exclusive, for the caller to apply.
 * selectionAfterRemoving carries a selection over the removal of such ranges. The patterns are
 * function-local statics, so each is compiled once, on first use.
 */
#include "richtext/RichTextLists.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>

namespace {

QRegularExpression listPattern(const char16_t *pattern)
{
    // With Unicode properties on, \s and \d also match white space and digits outside ASCII, so a
    // marker followed by a no-break space still counts.
    return QRegularExpression(QString::fromUtf16(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

const QRegularExpression &anyListMarker()
{
    // White space after the marker is required: "- 5" loses its "- ", while "-5" and "3.14" stay
    // whole.
    static const QRegularExpression re = listPattern(u"^\\s*(?:\u2022|-|\\d+\\.|[\u2610\u2611\u25CB\u25CF])\\s+");
    return re;
}

bool startsWithMatch(const QRegularExpression &re, const QString &line)
{
    return re.isValid() && re.match(line).hasMatch();
}

bool hasVisibleCharacter(const QString &line)
{
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c != u' ' && c != u'\t'; });
}

QString trimmedOfSpacesAndTabs(const QString &text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

} // namespace

namespace RichTextLists {

QString rewrittenLines(const QString &text, VeskRichTextListKind kind)
{
    static const QRegularExpression checkboxLine = listPattern(u"^\\s*[\u2610\u2611]\\s*");
    static const QRegularExpression radioLine = listPattern(u"^\\s*[\u25CB\u25CF]\\s*");
    const QStringList lines = text.split(u'\n');

    // Lines of only spaces and tabs have no say here, so blank lines between items do not stop a
    // checklist from being turned back into plain lines.
    bool allOfKind = true;
    if (kind == VeskRichTextListKind::checklist || kind == VeskRichTextListKind::radio) {
        const QRegularExpression &own = kind == VeskRichTextListKind::checklist ? checkboxLine : radioLine;
        for (const QString &line : lines) {
            if (hasVisibleCharacter(line) && !startsWithMatch(own, line)) {
                allOfKind = false;
                break;
            }
        }
    }

    QStringList rewritten;
    rewritten.reserve(lines.size());
    int number = 1;
    for (const QString &line : lines) {
        // An empty line stays empty and takes no number: "a", "", "b" become "1. a", "", "2. b".
        if (line.isEmpty()) {
            rewritten << line;
            continue;
        }
        QString stripped = line;
        // The old marker goes first, so changing the kind does not stack markers: "2. milk" made a
        // bulleted item is "• milk".
        if (const auto match = anyListMarker().match(line); match.hasMatch())
            stripped.remove(0, match.capturedLength());
        switch (kind) {
        case VeskRichTextListKind::bulleted:
            rewritten << QStringLiteral("\u2022 ") + stripped;
            break;
        case VeskRichTextListKind::numbered:
            rewritten << QString::number(number) + QStringLiteral(". ") + stripped;
            break;
        case VeskRichTextListKind::checklist:
            rewritten << (allOfKind ? stripped : QStringLiteral("\u2610 ") + stripped);
            break;
        case VeskRichTextListKind::radio:
            rewritten << (allOfKind ? stripped : QStringLiteral("\u25CB ") + stripped);
            break;
        }
        ++number;
    }
    return rewritten.join(u'\n');
}

std::optional<ReturnEdit> returnEdit(const QTextDocument &text, int location, int length,
                                     const std::optional<QString> &replacement)
{
    static const QRegularExpression checkboxItem = listPattern(u"^\\s*([\u2610\u2611])\\s+");
    static const QRegularExpression radioItem = listPattern(u"^\\s*([\u25CB\u25CF])\\s+");
    static const QRegularExpression itemMarker = listPattern(u"^\\s*[\u2610\u2611\u25CB\u25CF]\\s*");
    if (!replacement || *replacement != QStringLiteral("\n"))
        return std::nullopt;
    // characterCount() includes the final paragraph separator, which is not part of the editable
    // text.
    const int textLength = std::max(0, text.characterCount() - 1);
    if (textLength == 0)
        return std::nullopt;

    // The line that holds the insertion point; a caret at the end of a line belongs to it.
    const int caret = std::clamp(location, 0, textLength);
    const QTextBlock block = text.findBlock(caret);
    if (!block.isValid())
        return std::nullopt;
    const QString line = block.text();
    QRegularExpressionMatch item = checkboxItem.match(line);
    const bool checkbox = item.hasMatch();
    if (!checkbox)
        item = radioItem.match(line);
    if (!item.hasMatch())
        return std::nullopt;
    // Return at or before the marker moves the whole item down.
    if (caret <= block.position() + int(item.capturedStart(1)))
        return std::nullopt;

    QString rest = line;
    if (const auto marker = itemMarker.match(line); marker.hasMatch())
        rest.remove(0, marker.capturedLength());
    // The text after the replaced range stays and moves into the new item. The new item is
    // unticked even when the current one is ticked, since only the kind is looked at.
    if (!trimmedOfSpacesAndTabs(rest).isEmpty())
        return ReturnEdit{location, std::min(location + std::max(0, length), textLength),
                          checkbox ? QStringLiteral("\n\u2610 ") : QStringLiteral("\n\u25CB ")};
    // An item that holds only its marker ends the list: its whole line becomes one line break.
    const int start = block.position();
    // block.length() includes the separator after the line, which the inserted line feed replaces.
    // For "☐ " at position 5 that is [5, 8), or [5, 7) in the last paragraph, where the final
    // separator must stay.
    const int end = std::min(start + block.length(), textLength);
    return ReturnEdit{start, end, QStringLiteral("\n")};
}

std::vector<std::pair<int, int>> systemListBulletRanges(const QTextDocument &text, int firstBlock, int lastBlock)
{
    static const QRegularExpression bullet = listPattern(u"^[\\t ]*[\u2022\u25E6\u25AA\u2023]\\s+");
    std::vector<std::pair<int, int>> ranges;
    // A firstBlock outside the document gives an invalid block, so the loop does not run and the
    // result is empty.
    for (QTextBlock block = text.findBlockByNumber(firstBlock);
         block.isValid() && (lastBlock < 0 || block.blockNumber() <= lastBlock); block = block.next()) {
        if (!block.textList())
            continue;
        if (const auto match = bullet.match(block.text()); match.hasMatch())
            ranges.emplace_back(block.position() + int(match.capturedStart()),
                                block.position() + int(match.capturedEnd()));
    }
    return ranges;
}

std::pair<int, int> selectionAfterRemoving(const std::vector<std::pair<int, int>> &ranges, int location,
                                           int length, int newLength)
{
    int newLocation = location;
    int newSelectionLength = length;
    for (const auto &[start, end] : ranges) {
        const int removed = end - start;
        // The positions are all those from before the removal, so compare with the original
        // location and not the shifted one. With the range [2, 6) and the selection [4, 9), two
        // characters go before it and two inside it, which gives location 2 and length 3.
        if (start < location)
            newLocation -= std::min(location - start, removed);
        if (length > 0) {
            const int overlap = std::min(end, location + length) - std::max(start, location);
            if (overlap > 0)
                newSelectionLength -= overlap;
        }
    }
    // The location is limited first, because the room left for the length depends on it.
    newLocation = std::clamp(newLocation, 0, newLength);
    newSelectionLength = std::clamp(newSelectionLength, 0, newLength - newLocation);
    return {newLocation, newSelectionLength};
}

bool isBulletedLine(const QString &trimmed)
{
    // Trimming takes the space off a marker that stands alone, so a line with nothing but its
    // marker is reported as no list line. The three tests below behave the same way.
    return trimmed.startsWith(QStringLiteral("\u2022 "));
}

bool isNumberedLine(const QString &trimmed)
{
    static const QRegularExpression re = listPattern(u"^\\d+\\.\\s");
    return re.match(trimmed).hasMatch();
}

bool isChecklistLine(const QString &trimmed)
{
    static const QRegularExpression re = listPattern(u"^[\u2610\u2611]\\s");
    return re.match(trimmed).hasMatch();
}

bool isRadioLine(const QString &trimmed)
{
    static const QRegularExpression re = listPattern(u"^[\u25CB\u25CF]\\s");
    return re.match(trimmed).hasMatch();
}

} // namespace RichTextLists
