#pragma once
#include <QByteArray>
#include <QFont>
#include <QString>
#include <memory>

class QMimeData;
class QTextDocument;

// Rich text from the clipboard (or a drop) as a note can store it, so that what an editor shows
// after a paste is what is stored. Main thread only.
namespace PastedRichText {

// The RTF a clipboard offers, under either name it goes by; empty when it offers none.
QByteArray rtfOf(const QMimeData &data);

// Whether the clipboard offers rich text: RTF or HTML.
bool hasRichText(const QMimeData &data);

// The clipboard's rich text: its RTF read by the note reader, preferred to its HTML; null when it
// offers neither (or only RTF that does not read and no HTML). `shownIn` is the editor's default
// font, which text that names no font of its own is shown in.
std::unique_ptr<QTextDocument> fromMimeData(const QMimeData &data, const QFont &shownIn);

// HTML made into note text. List items become the note's own list lines ("• ", or "1. " and
// onwards in an ordered list); every run takes the size it is shown at in points (headings and
// relative or pixel sizes included); pictures go, with the white space they leave at either end
// of their paragraph, and a paragraph that held only pictures goes whole; and what a note cannot
// store (backgrounds, colours, margins, indents, tables, a link's default underline) is left out.
std::unique_ptr<QTextDocument> fromHtml(const QString &html, const QFont &shownIn);

} // namespace PastedRichText
