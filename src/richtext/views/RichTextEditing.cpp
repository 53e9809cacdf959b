/*
 * Applies editing rules to a text view and answers questions about the formats and content of its
 * document. For list edits, RichTextLists works out which positions change, and the functions here
 * carry that out through a cursor in one edit block, so one undo takes it back. LinkLooks stands
 * apart: it lays extra selections over the links near the visible area and leaves the document
 * untouched. It remembers where the view last was, so each refresh searches from there; the scroll
 * bar triggers it, but changes of text have to be announced by calling refresh.
 */
#include "richtext/views/RichTextEditing.h"

#include "richtext/RichTextAttributes.h"
#include "richtext/RichTextLists.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>

namespace VeskRichTextSupport {

bool continueListOnReturn(QTextEdit &textView, int location, int length, const std::optional<QString> &replacement)
{
    // No edit means that the list rules have no say here, and true lets the caller's change go
    // ahead. After an edit the answer is false, because the change has been made already.
    const auto edit = RichTextLists::returnEdit(*textView.document(), location, length, replacement);
    if (!edit)
        return true;
    QTextCursor cursor = textView.textCursor();
    // The new item takes the formatting of the text before the caret, but never its link.
    const QTextCharFormat format = insertionFormat(*textView.document(), std::max(0, location - 1));
    cursor.beginEditBlock();
    cursor.setPosition(edit->start);
    cursor.setPosition(edit->end, QTextCursor::KeepAnchor);
    // Inserting over a selection replaces it; when start equals end this is a plain insertion.
    cursor.insertText(edit->insertion, format);
    cursor.endEditBlock();
    textView.setTextCursor(cursor);
    return false;
}

void stripSystemListMarkers(QTextEdit &textView, int firstBlock, int lastBlock)
{
    QTextDocument &document = *textView.document();
    if (document.isEmpty())
        return;
    const auto ranges = RichTextLists::systemListBulletRanges(document, firstBlock, lastBlock);
    if (ranges.empty())
        return;
    // The selection is read before anything is removed, because it has to be in the same old
    // positions as the ranges for selectionAfterRemoving.
    const QTextCursor selection = textView.textCursor();
    const int location = selection.selectionStart();
    const int length = selection.selectionEnd() - location;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // Removal runs from the last range to the first, which relies on ascending ranges: with 0 to 2
    // and 10 to 12, taking out 10 to 12 first leaves 0 to 2 valid.
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
        cursor.setPosition(it->first);
        cursor.setPosition(it->second, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    // characterCount includes the final paragraph separator, so "abc" counts 4 and has length 3.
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
    // Fragments leave out the paragraph break: in "ab" followed by "cd", position 2 lies in no
    // fragment and falls through to the paragraph's own format.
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

bool hasVisibleText(const QTextDocument &text)
{
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return !c.isSpace(); }))
            return true;
    }
    return false;
}

LinkLooks::LinkLooks(QTextEdit *textView) : QObject(textView), m_view(textView)
{
    // The value changes on scrolling, the range when the view or the height of the text changes.
    QScrollBar *bar = textView->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &LinkLooks::refresh);
    connect(bar, &QScrollBar::rangeChanged, this, &LinkLooks::refresh);
}

void LinkLooks::refresh()
{
    QTextDocument *document = m_view->document();
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    const int length = std::max(0, document->characterCount() - 1);
    if (document != m_document) {
        m_document = document;
        m_firstShown = 0;
    }
    // The paragraphs in view, found from those in view last time: scrolling moves them a little.
    const qreal top = m_view->verticalScrollBar()->value();
    const qreal bottom = top + std::max(m_view->viewport()->height(), 1);
    // The text may have become shorter since the last refresh, so the remembered position is
    // clamped.
    QTextBlock first = document->findBlock(std::clamp(m_firstShown, 0, length));
    // The first loop steps back while the paragraph starts below the top edge, the second steps on
    // while it ends above it.
    while (first.previous().isValid() && layout->blockBoundingRect(first).top() > top)
        first = first.previous();
    while (first.next().isValid() && layout->blockBoundingRect(first).bottom() < top)
        first = first.next();
    QTextBlock last = first;
    while (last.next().isValid() && layout->blockBoundingRect(last).bottom() < bottom)
        last = last.next();
    // Stored before the range is widened, so the next search starts at a visible paragraph and not
    // 40 before it.
    m_firstShown = first.position();
    constexpr int around = 40; // paragraphs beyond the view on either side
    for (int i = 0; i < around && first.previous().isValid(); ++i)
        first = first.previous();
    for (int i = 0; i < around && last.next().isValid(); ++i)
        last = last.next();

    QTextCharFormat format;
    format.setForeground(m_view->palette().color(QPalette::Link));
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    QList<QTextEdit::ExtraSelection> looks;
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QString target;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString fragmentTarget = RichTextAttributes::linkTarget(fragment.charFormat());
            const int end = fragment.position() + fragment.length();
            // A link that is partly bold comes as two fragments with one target, and the second
            // extends the look of the first. A non-empty target means that this paragraph has
            // added a look already, so last() exists.
            if (!fragmentTarget.isEmpty() && fragmentTarget == target) { // one look for one link
                looks.last().cursor.setPosition(end, QTextCursor::KeepAnchor);
            } else if (!fragmentTarget.isEmpty()) {
                QTextEdit::ExtraSelection look;
                look.cursor = QTextCursor(document);
                look.cursor.setPosition(fragment.position());
                look.cursor.setPosition(end, QTextCursor::KeepAnchor);
                look.format = format;
                looks.append(look);
            }
            // Plain text resets the target, so two links to one address with words between them
            // get separate looks.
            target = fragmentTarget;
        }
        if (block == last)
            break;
    }
    // This replaces the whole list of extra selections on the view, including those set by other
    // code.
    m_view->setExtraSelections(looks);
}

} // namespace VeskRichTextSupport
