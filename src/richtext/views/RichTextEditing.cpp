#include "richtext/views/RichTextEditing.h"

#include "richtext/RichTextAttributes.h"
#include "richtext/RichTextLists.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

namespace VeskRichTextSupport {

bool continueListOnReturn(QTextEdit &textView, int location, int length, const std::optional<QString> &replacement)
{
    const auto edit = RichTextLists::returnEdit(*textView.document(), location, length, replacement);
    if (!edit)
        return true;
    QTextCursor cursor = textView.textCursor();
    // The new item takes the formatting of the text before the caret, but never its link.
    const QTextCharFormat format = insertionFormat(*textView.document(), std::max(0, location - 1));
    cursor.beginEditBlock();
    cursor.setPosition(edit->start);
    cursor.setPosition(edit->end, QTextCursor::KeepAnchor);
    cursor.insertText(edit->insertion, format);
    cursor.endEditBlock();
    textView.setTextCursor(cursor);
    return false;
}

void stripSystemListMarkers(QTextEdit &textView)
{
    QTextDocument &document = *textView.document();
    if (document.isEmpty())
        return;
    const auto ranges = RichTextLists::systemListBulletRanges(document);
    if (ranges.empty())
        return;
    const QTextCursor selection = textView.textCursor();
    const int location = selection.selectionStart();
    const int length = selection.selectionEnd() - location;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    const int newLength = std::max(0, document.characterCount() - 1);
    const auto [newLocation, newSelected] = RichTextLists::selectionAfterRemoving(ranges, location, length, newLength);
    QTextCursor kept(&document);
    kept.setPosition(newLocation);
    kept.setPosition(newLocation + newSelected, QTextCursor::KeepAnchor);
    textView.setTextCursor(kept);
}

QTextCharFormat characterFormat(const QTextDocument &text, int position)
{
    const QTextBlock block = text.findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        if (it.fragment().contains(position))
            return it.fragment().charFormat();
    }
    return block.charFormat();
}

QTextCharFormat insertionFormat(const QTextDocument &text, int position)
{
    QTextCharFormat format = characterFormat(text, position);
    RichTextAttributes::clearLink(format);
    return format;
}

void showLinksInLinkColour(QTextEdit &textView)
{
    QList<QTextEdit::ExtraSelection> links;
    QTextDocument *document = textView.document();
    QTextCharFormat look;
    look.setForeground(textView.palette().color(QPalette::Link));
    look.setUnderlineStyle(QTextCharFormat::NoUnderline);
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (RichTextAttributes::linkTarget(fragment.charFormat()).isEmpty())
                continue;
            QTextEdit::ExtraSelection link;
            link.cursor = QTextCursor(document);
            link.cursor.setPosition(fragment.position());
            link.cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            link.format = look;
            links.append(link);
        }
    }
    textView.setExtraSelections(links);
}

} // namespace VeskRichTextSupport
