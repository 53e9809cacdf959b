#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

// The list kinds of the list command, in the toolbar's order.
enum class VeskRichTextListKind { bulleted, numbered, checklist, radio };

// Lists are plain text: every item is a line that starts with a marker and a space.
namespace RichTextLists {

// The lines of `text` (split at line feeds) turned into a list of `kind`, or back into plain
// lines when every non-empty line is already a checkbox (radio) item and `kind` is checklist (radio).
QString rewrittenLines(const QString &text, VeskRichTextListKind kind);

// What Return does in a checkbox or radio item: replace [start, end) with `insertion`.
struct ReturnEdit
{
    int start = 0;
    int end = 0;
    QString insertion;
    bool operator==(const ReturnEdit &) const = default;
};

// The edit that replaces a pending change of [location, location + length) by `replacement`, or
// none when the change goes ahead as typed. Only a single line feed in a checkbox or radio item
// is replaced: by a new unticked item, or, on an item that holds only its marker, by ending the
// list. The line that holds the insertion point is the one examined; an insertion point at or
// before the item's marker gives a plain line break.
std::optional<ReturnEdit> returnEdit(const QTextDocument &text, int location, int length,
                                     const std::optional<QString> &replacement);

// The bullets and the white space after them at the start of paragraphs that belong to a list of
// the text system's own (a paragraph in a QTextList), in text order; of the paragraphs numbered
// `firstBlock` to `lastBlock` only (-1: to the end).
std::vector<std::pair<int, int>> systemListBulletRanges(const QTextDocument &text, int firstBlock = 0,
                                                        int lastBlock = -1);

// The selection [location, location + length) after removing `ranges` (given in text order,
// before the removal), kept on the same characters and inside a text of `newLength`.
std::pair<int, int> selectionAfterRemoving(const std::vector<std::pair<int, int>> &ranges, int location,
                                           int length, int newLength);

// The state flags of a paragraph's text (trimmed at both ends).
bool isBulletedLine(const QString &trimmed);
bool isNumberedLine(const QString &trimmed);
bool isChecklistLine(const QString &trimmed);
bool isRadioLine(const QString &trimmed);

} // namespace RichTextLists
