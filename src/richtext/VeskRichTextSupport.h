#pragma once
#include "richtext/RichTextError.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

// Rich-text coding of notes: the stored bytes are RTF; the attributed text is a QTextDocument
// whose character formats carry font, weight, italic, underline, link (anchor href, kept as
// text), colours (display only) and a baseline offset in points, and whose block formats carry
// the alignment. Main thread only.
namespace VeskRichTextSupport {

// Plain-text defaults: the system font at this size, in the label colour.
inline constexpr qreal plainTextPointSize = 15.0;

// Reads RTF bytes. Throws RichTextError when the bytes are not RTF.
std::unique_ptr<QTextDocument> attributedString(const QByteArray &rtfData);

// What a note looks like in an editor or view: the decoded RTF with the label colour, label-coloured
// underlines, detected links and styled markers; or, without bytes or when they do not decode,
// the plain text in the 15-point system font and the label colour. Never fails.
std::unique_ptr<QTextDocument> displayAttributedString(const std::optional<QByteArray> &rtfData,
                                                       const QString &text);

// The RTF bytes of a text (display colours removed, links detected and markers styled on a copy),
// or nothing when the text is empty.
std::optional<QByteArray> rtfData(const QTextDocument &text);

// The same bytes for a text whose links are detected and markers styled already (an editor's
// text, whose every change is styled as it is made), written from the text itself: the writer
// stores no colour, so no copy and no styling pass is needed.
std::optional<QByteArray> rtfDataAsStyled(const QTextDocument &text);

// Adds links in place: addresses with a scheme and e-mail addresses, then bare domains.
void detectLinks(QTextDocument &text);

// Restyles every checkbox and radio marker at the start of a line, in place. Idempotent.
void styleChecklistMarkers(QTextDocument &text);

// The same over the whole paragraphs that hold the positions [from, to) only: links and markers
// never reach across a paragraph, so styling what changed styles the text as a whole would.
void detectLinks(QTextDocument &text, int from, int to);
void styleChecklistMarkers(QTextDocument &text, int from, int to);

// A link that detection makes over [start, end) of a plain text.
struct DetectedLink
{
    int start;
    int end;
    QString target;
    bool operator==(const DetectedLink &) const = default;
};

// The links detection makes in a plain text, in the order it makes them; `linked` marks the
// characters that carry a link already (none when absent) and is updated as links are made.
std::vector<DetectedLink> detectedLinks(const QString &text, std::vector<bool> *linked = nullptr);

// "vesk-check://toggle": the link every line-start marker carries.
const QUrl &checklistToggleURL();

// Underlined runs in [start, end) get the label colour as underline colour; others lose theirs.
void applyUnderlineColourRule(QTextDocument &text, int start, int end);

// Paints every run in the label colour and takes away backgrounds (of runs and paragraphs), which
// no note stores; runs already painted so stay as they are.
void applyLabelColour(QTextDocument &text);
void applyLabelColour(QTextDocument &text, int from, int to);

// The display styling of a shown note, in place: label colour, underline colours, detected links
// and styled markers. Changes only what is not styled yet, so a second run changes nothing. The
// second form styles the paragraphs that hold [from, to) only.
void applyDisplayStyle(QTextDocument &text);
void applyDisplayStyle(QTextDocument &text, int from, int to);

// The system label colour and the system font at a size and weight.
QColor labelColor();
QFont systemFont(qreal pointSize, int weight = QFont::Normal);

// Marker glyphs: checkbox, ticked checkbox, radio option, chosen radio option.
inline constexpr char16_t checkboxGlyph = 0x2610;
inline constexpr char16_t checkedCheckboxGlyph = 0x2611;
inline constexpr char16_t radioGlyph = 0x25CB;
inline constexpr char16_t chosenRadioGlyph = 0x25CF;

} // namespace VeskRichTextSupport
