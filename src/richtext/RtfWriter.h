#pragma once
#include <QByteArray>

class QTextDocument;

// Writes a text document as RTF: fonts (family, size, weight, italic), underline, strike-through,
// vertical shifts, paragraph alignment and links (as HYPERLINK fields). Colours are never written.
// Every run is written with the family and size it is shown in: a run that names none takes the
// document's default font.
// The output is 7-bit: non-ASCII text is written as \uN with a "?" fallback.
namespace RtfWriter {
QByteArray write(const QTextDocument &document);
} // namespace RtfWriter
