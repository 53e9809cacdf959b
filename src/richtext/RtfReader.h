#pragma once
#include <QByteArray>
#include <QString>
#include <memory>

class QTextDocument;

// Reads RTF into a text document: text, fonts, sizes (12 points where none is given), bold,
// italic, underline, strike-through, vertical shifts, colours, paragraph alignment, hyperlinks
// and hidden text, which is kept beside the text (RichTextAttributes::HiddenText), not in it.
// Pictures, objects and every destination it does not know are skipped. Input is treated as
// hostile: nesting is bounded, binary data is skipped in place, a truncated document ends with
// what was read, and no allocation follows a number written in the input.
namespace RtfReader {

struct Limits
{
    int maxGroupDepth = 200;          // deeper groups are skipped whole
    int maxFieldInstruction = 16384;  // longer field instructions make no link; holds any stored link target quoted
    int maxFontName = 256;
    qsizetype maxHiddenText = 1 << 20; // hidden text beyond this is dropped
    qsizetype maxCharacters = -1;     // reading ends after this many characters of text (-1: no end)
};

// True when the bytes start (after optional white space) with the RTF signature "{\rtf".
bool looksLikeRtf(const QByteArray &data);

// The document read from the bytes, or null when the bytes are not RTF.
std::unique_ptr<QTextDocument> read(const QByteArray &data, const Limits &limits = {});

// The link target of a field instruction when it is a HYPERLINK field; empty otherwise.
QString hyperlinkTarget(const QString &instruction);

} // namespace RtfReader
