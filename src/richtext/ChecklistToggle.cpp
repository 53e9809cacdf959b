/*
 * Turns a marker at a text position into a toggle that names it by its count among the markers, so
 * that apply can change the same marker in another text where positions differ.
 */
#include "richtext/ChecklistToggle.h"

namespace {

// Must accept the same glyphs as toggledMarker, or the ordinals go wrong.
bool isMarkerGlyph(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x2610 || u == 0x2611 || u == 0x25CB || u == 0x25CF;
}

} // namespace

namespace ChecklistToggles {

std::optional<char16_t> toggledMarker(QChar glyph)
{
    switch (glyph.unicode()) {
    case 0x2610: return char16_t(0x2611);
    case 0x2611: return char16_t(0x2610);
    case 0x25CB: return char16_t(0x25CF);
    case 0x25CF: return char16_t(0x25CB);
    default: return std::nullopt;
    }
}

std::optional<ChecklistToggle> toggleAt(const QString &text, int index)
{
    if (index < 0 || index >= text.size())
        return std::nullopt;
    const auto partner = toggledMarker(text[index]);
    if (!partner)
        return std::nullopt;
    int ordinal = 0;
    // In "☐ a ☑ b", index 4 has one marker before it, giving ordinal 1.
    for (int i = 0; i < index; ++i)
        ordinal += isMarkerGlyph(text[i]) ? 1 : 0;
    return ChecklistToggle{ordinal, text[index].unicode(), *partner};
}

bool apply(QString &text, const ChecklistToggle &toggle)
{
    int ordinal = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isMarkerGlyph(text[i]))
            continue;
        if (ordinal++ != toggle.markerOrdinal)
            continue;
        if (text[i] != QChar(toggle.from))
            return false;
        text[i] = QChar(toggle.to);
        return true;
    }
    return false;
}

} // namespace ChecklistToggles
