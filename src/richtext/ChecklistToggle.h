#pragma once
#include <QString>
#include <optional>

// A click on a checkbox or radio marker: which marker of the note (counting every marker glyph
// from the start) changed from which glyph to which.
struct ChecklistToggle
{
    int markerOrdinal = 0;
    char16_t from = 0;
    char16_t to = 0;
    bool operator==(const ChecklistToggle &) const = default;
};

namespace ChecklistToggles {

// The partner of a marker glyph (☐ ☑, ○ ●), or none for any other character.
std::optional<char16_t> toggledMarker(QChar glyph);

// The toggle of the marker at `index` of `text`, or none when no marker stands there.
std::optional<ChecklistToggle> toggleAt(const QString &text, int index);

// Applies `toggle` to another text of the same note (its plain text, its searchable text): the
// marker with the same ordinal changes when it is the glyph the toggle started from. Answers
// whether the text changed.
bool apply(QString &text, const ChecklistToggle &toggle);

} // namespace ChecklistToggles
