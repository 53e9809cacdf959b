#pragma once
#include <QString>
#include <QTextCharFormat>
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
// the same characters.
void stripSystemListMarkers(QTextEdit &textView);

// The format of the character at `position`; a paragraph's end has the paragraph's own format.
QTextCharFormat characterFormat(const QTextDocument &text, int position);

// The format that text inserted by a list rule takes: that of the character at `position` (the
// paragraph's own at its end), without a link.
QTextCharFormat insertionFormat(const QTextDocument &text, int position);

// Shows every link of the text view in the link colour without an underline, over the text's own
// formats (the text itself is not changed).
void showLinksInLinkColour(QTextEdit &textView);

} // namespace VeskRichTextSupport
