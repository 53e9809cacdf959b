#pragma once
#include <QObject>
#include <QString>
#include <QTextCharFormat>
#include <QTextEdit>
#include <optional>

class QTextDocument;
class QTextEdit;

// The editing rules that work on an editor's text view.
namespace VeskRichTextSupport {

// Answers whether a pending change of [location, location + length) to `replacement` may go ahead.
// Return in a checkbox or radio item inserts the next item, or ends the list on an empty item,
// through the text view (one undo step) and answers false.
bool continueListOnReturn(QTextEdit &textView, int location, int length, const std::optional<QString> &replacement);

// Removes the text system's own list bullets typed into list paragraphs, keeping the selection on
// the same characters; in the paragraphs numbered `firstBlock` to `lastBlock` (-1: to the end).
void stripSystemListMarkers(QTextEdit &textView, int firstBlock = 0, int lastBlock = -1);

// The format of the character at `position`; a paragraph's end has the paragraph's own format.
QTextCharFormat characterFormat(const QTextDocument &text, int position);

// The format that text inserted by a list rule takes: that of the character at `position` (the
// paragraph's own at its end), without a link.
QTextCharFormat insertionFormat(const QTextDocument &text, int position);

// Whether the text holds anything but white space; stops at the first character that is not.
bool hasVisibleText(const QTextDocument &text);

// Shows the links of a text view in the link colour without an underline, over the text's own
// formats (the text itself is not changed). Only the paragraphs in view and some around them
// carry the looks, so a long text costs what a screen costs: they are looked at again as the view
// scrolls or resizes, and when its owner says the text changed.
class LinkLooks : public QObject
{
public:
    explicit LinkLooks(QTextEdit *textView);
    void refresh();

private:
    QTextEdit *m_view;
    QTextDocument *m_document = nullptr; // the text the looks were found for last
    int m_firstShown = 0;                // where its first paragraph in view started then
};

} // namespace VeskRichTextSupport
