/*
 * Works out how a memory card should appear from its item and its state flags, without painting
 * anything. faceFor picks the kind of face, and faceStyle and faceSymbol supply the fixed styling
 * and symbol for it. look turns the flags for search, selection, hover and pulses into a set of
 * numbers, and mix blends two such sets field by field so that a change of state can be animated.
 * The helpers at the end take the host or file name from an item and give nothing when it has
 * none.
 */
#include "cards/VeskCard.h"

#include "preview/PreviewRules.h"

#include <QFileInfo>
#include <QUrl>

namespace {

// Linear and not clamped: progress 0 gives from, 1 gives to, and a value beyond 1 overshoots.
// Halfway from 1.0 to 1.014 is 1.007.
double mixValue(double from, double to, double progress)
{
    return from + (to - from) * progress;
}

} // namespace

// Each field is blended on its own, including those that look() sets to 0 or 1 as switches; for
// them the result is a fade. A numeric field added to VeskCardLook needs a line here too, or the
// blended look keeps its default value.
VeskCardLook VeskCardLook::mix(const VeskCardLook &from, const VeskCardLook &to, double progress)
{
    VeskCardLook out;
#define NOLVARIS_CARD_MIX(field) out.field = mixValue(from.field, to.field, progress)
    NOLVARIS_CARD_MIX(shadowOpacity);
    NOLVARIS_CARD_MIX(shadowRadius);
    NOLVARIS_CARD_MIX(shadowY);
    NOLVARIS_CARD_MIX(scale);
    NOLVARIS_CARD_MIX(offsetY);
    NOLVARIS_CARD_MIX(tiltDegrees);
    NOLVARIS_CARD_MIX(opacity);
    NOLVARIS_CARD_MIX(dropPlateOpacity);
    NOLVARIS_CARD_MIX(dropPlateY);
    NOLVARIS_CARD_MIX(baseTint);
    NOLVARIS_CARD_MIX(accentTint);
    NOLVARIS_CARD_MIX(hoverTint);
    NOLVARIS_CARD_MIX(borderAccent);
    NOLVARIS_CARD_MIX(borderOpacity);
    NOLVARIS_CARD_MIX(borderWidth);
    NOLVARIS_CARD_MIX(topHighlight);
    NOLVARIS_CARD_MIX(kindSymbolHover);
    NOLVARIS_CARD_MIX(faceHover);
    NOLVARIS_CARD_MIX(sheen);
    NOLVARIS_CARD_MIX(check);
    NOLVARIS_CARD_MIX(ring);
    NOLVARIS_CARD_MIX(ringOpacity);
    NOLVARIS_CARD_MIX(ringWidth);
    NOLVARIS_CARD_MIX(ringScale);
    NOLVARIS_CARD_MIX(ringLayerOpacity);
    NOLVARIS_CARD_MIX(pulse);
    NOLVARIS_CARD_MIX(pulseExpansion);
    NOLVARIS_CARD_MIX(broughtBackBadge);
    NOLVARIS_CARD_MIX(closestBadge);
    NOLVARIS_CARD_MIX(hint);
    NOLVARIS_CARD_MIX(hintOpacity);
#undef NOLVARIS_CARD_MIX
    return out;
}

// The order of the tests is the priority. Protection outranks all else, so such an item does not
// get a face that shows its content, and rich web content is recognised before the plain kind is
// looked at.
VeskCardFace VeskCard::faceFor(const VeskItem &item)
{
    if (item.isLegacyProtected())
        return VeskCardFace::secure;
    if (item.isRichWebContent())
        return VeskCardFace::web;
    // Without a file there is nothing to make a thumbnail from, so the item falls through to its
    // kind; VeskKind::image then gives the photo face.
    if (item.isImageLike() && item.filePath)
        return VeskCardFace::thumbnail;
    switch (item.kind) {
    case VeskKind::text:
        return VeskCardFace::quote;
    case VeskKind::url:
        return VeskCardFace::link;
    case VeskKind::image:
        return VeskCardFace::photo;
    case VeskKind::file:
        return VeskCardFace::document;
    case VeskKind::activity:
        return VeskCardFace::activity;
    }
    // The switch has no default, so compilers can warn when a new kind is not handled. This return
    // covers a value outside the enumeration.
    return VeskCardFace::document;
}

// The styles are built once and live until the program ends, so the returned reference stays
// valid. Their values are given by position and must follow the order in which VeskCardFaceStyle
// declares its fields.
const VeskCardFaceStyle &VeskCard::faceStyle(VeskCardFace face)
{
    using Tile = VeskCardFaceStyle::Tile;
    static const VeskCardFaceStyle secure{QStringLiteral("lock.shield.fill"), 22, true, Tile::roundedRect, 48, 13,
                                          false, 0.96, 0.38, 7, 0, -3, 1.0, std::pair{0.38, 0.76}};
    static const VeskCardFaceStyle activity{QStringLiteral("figure.walk.motion"), 21, true, Tile::roundedRect, 46, 12,
                                            false, 0.96, 0.32, 6, 3, -3, 1.0, std::pair{0.42, 0.72}};
    static const VeskCardFaceStyle document{QStringLiteral("doc"), 21, true, Tile::roundedRect, 46, 12,
                                            false, 0.98, 0.3, 7, 2, -3, 1.065, std::nullopt};
    static const VeskCardFaceStyle link{QStringLiteral("link"), 19, true, Tile::circle, 42, 21,
                                        false, 0.98, 0.3, 7, 3, -2, 1.06, std::nullopt};
    static const VeskCardFaceStyle web{QStringLiteral("globe"), 20, false, Tile::none, 0, 0,
                                       false, 0.98, 0.3, 6, 2, -3, 1.055, std::nullopt};
    static const VeskCardFaceStyle photo{QStringLiteral("photo"), 28, false, Tile::none, 0, 0,
                                         false, 0.98, 0.3, 7, 2, -3, 1.06, std::nullopt};
    static const VeskCardFaceStyle quote{QStringLiteral("quote.opening"), 34, false, Tile::none, 0, 0,
                                         true, 0.8, 0.22, 7, 2, -4, 1.07, std::pair{0.45, 0.78}};
    static const VeskCardFaceStyle none{};
    switch (face) {
    case VeskCardFace::secure:
        return secure;
    case VeskCardFace::activity:
        return activity;
    case VeskCardFace::document:
        return document;
    case VeskCardFace::link:
        return link;
    case VeskCardFace::web:
        return web;
    case VeskCardFace::photo:
        return photo;
    case VeskCardFace::quote:
        return quote;
    // A thumbnail has no styling of its own and gets the default-constructed style.
    case VeskCardFace::thumbnail:
        break;
    }
    return none;
}

// A document's symbol depends on the item itself, so the one in the document style is passed over
// here. Every other face uses the symbol of its style.
QString VeskCard::faceSymbol(VeskCardFace face, const VeskItem &item)
{
    if (face == VeskCardFace::document)
        return item.symbolName();
    return faceStyle(face).symbol;
}

// Searching decides which badge is possible: brought back only outside a search, closest only for
// the top result within one. The two conditions exclude each other, so one corner is enough.
VeskCardBadge VeskCard::cornerBadge() const
{
    if (isBroughtBack && !isSearching)
        return VeskCardBadge::broughtBack;
    if (isSearching && isTopResult)
        return VeskCardBadge::closest;
    return VeskCardBadge::none;
}

QString VeskCard::kindSymbol() const
{
    return preview::headerSymbolName(item, false);
}

QString VeskCard::formatLabel() const
{
    return preview::kindLabel(item);
}

double VeskCard::faceHeight() const
{
    return item.isImageLike() ? tallFaceHeight : shortFaceHeight;
}

double VeskCard::titlePoints() const
{
    return item.isImageLike() ? 14.2 : 14.5;
}

// Depends only on the card's current members, so equal state gives equal numbers. Each group below
// is a priority chain in which the first match wins, and a field that no branch sets keeps its
// default from VeskCardLook.
VeskCardLook VeskCard::look() const
{
    VeskCardLook look;
    const bool top = isSearching && isTopResult;
    const bool otherResult = isSearching && !isTopResult;

    // Search standing comes before selection, and selection before hover. A hovered search result
    // therefore keeps its result shadow and does not take the hover one.
    if (top) {
        look.shadowOpacity = 0.28, look.shadowRadius = 26, look.shadowY = 12;
    } else if (otherResult) {
        look.shadowOpacity = 0.09, look.shadowRadius = 12, look.shadowY = 6;
    } else if (isSelected) {
        look.shadowOpacity = 0.11, look.shadowRadius = 12, look.shadowY = 6;
    } else if (isHovering) {
        look.shadowOpacity = 0.17, look.shadowRadius = 16, look.shadowY = 8;
    }

    // The capture pulse overrides every other state. Its unexpanded stage is the larger one,
    // 1.022, and the expanded stage is nearly at rest, 1.005; the offset below goes with it from
    // -6 to -1, so the card appears to land.
    if (capturePulse)
        look.scale = capturePulseExpanded ? 1.005 : 1.022;
    else if (top)
        look.scale = surfacePulse ? 1.036 : 1.028;
    else if (otherResult)
        look.scale = isSelected ? 1.012 : 0.992;
    else if (isSelected)
        look.scale = 1.012;
    else if (isHovering)
        look.scale = 1.014;

    if (capturePulse)
        look.offsetY = capturePulseExpanded ? -1 : -6;
    else if (top)
        look.offsetY = surfacePulse ? -7 : -5;
    else if (otherResult)
        look.offsetY = -1;
    else if (isHovering && !isSelected)
        look.offsetY = -6;

    // This hover effect is limited to cards that are neither selected nor in a search. The plate
    // hover below lacks the selection test, so a selected card under the pointer moves its plate
    // but does not tilt.
    const bool quietHover = !isSearching && isHovering && !isSelected;
    look.tiltDegrees = quietHover ? 0.7 : 0;
    look.opacity = otherResult ? 0.78 : 1.0;

    const bool plateHover = isHovering && !isSearching;
    look.dropPlateOpacity = plateHover ? 0.14 : 0.025;
    look.dropPlateY = plateHover ? 3 : 0;
    look.baseTint = isHovering ? 0.065 : 0.038;
    // The accent and hover tints are alternatives: a selected or top card under the pointer gets
    // no hover tint on top of its accent.
    if (isSelected || isTopResult)
        look.accentTint = isTopResult ? 0.06 : 0.035;
    else if (isHovering)
        look.hoverTint = 0.022;

    // Selection in a group outranks single selection, which outranks hover. borderAccent is a
    // number rather than a flag so that mix can carry the border gradually from the neutral colour
    // to the accent.
    if (isMultiSelected) {
        look.borderAccent = 1, look.borderOpacity = 0.98, look.borderWidth = 2.2;
    } else if (isSelected) {
        look.borderAccent = 1, look.borderOpacity = 0.88, look.borderWidth = 1.8;
    } else {
        look.borderAccent = 0, look.borderOpacity = isHovering ? 0.19 : 0.1, look.borderWidth = 1.0;
    }
    look.topHighlight = quietHover ? 1 : 0;
    look.kindSymbolHover = isHovering ? 1 : 0;
    look.faceHover = isHovering ? 1 : 0;

    look.sheen = quietHover ? 1 : 0;
    look.check = isMultiSelected ? 1 : 0;
    look.ring = top ? 1 : 0;
    // The ring's pulse shows only with the ring.
    if (top && surfacePulse) {
        // Larger and stronger ring values for the pulse; at rest the width is 0.8 and the scale
        // 1.006.
        look.ringOpacity = 0.32, look.ringWidth = 1.4, look.ringScale = 1.018, look.ringLayerOpacity = 0.78;
    } else {
        // The resting values are set even when no ring is shown, so a ring that fades in through
        // mix starts from these measures.
        look.ringOpacity = 0.14, look.ringWidth = 0.8, look.ringScale = 1.006, look.ringLayerOpacity = 0.42;
    }
    look.pulse = capturePulse ? 1 : 0;
    look.pulseExpansion = capturePulseExpanded ? 1 : 0;
    // In a finished look at most one badge is 1. While mix blends from brought back to closest,
    // both are partly visible, each at 0.5 halfway.
    const VeskCardBadge badge = cornerBadge();
    look.broughtBackBadge = badge == VeskCardBadge::broughtBack ? 1 : 0;
    look.closestBadge = badge == VeskCardBadge::closest ? 1 : 0;
    look.hint = showsHint() ? 1 : 0;
    look.hintOpacity = isTopResult ? 0.82 : 0.66;
    return look;
}

namespace VeskCardFaceText {

std::optional<QString> linkHost(const VeskItem &item)
{
    if (!item.urlString)
        return std::nullopt;
    // Strict mode refuses a malformed address instead of repairing it, so one with a bare space in
    // its path gives no host.
    const QUrl url(*item.urlString, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host(QUrl::FullyDecoded);
    // A valid URL can still lack a host: text without a scheme parses as a relative path, and a
    // mail link has none either.
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

std::optional<QString> fileName(const VeskItem &item)
{
    if (!item.filePath)
        return std::nullopt;
    // Works on the path alone, so the file need not exist. A path ending in a slash gives an empty
    // string, not nullopt.
    return QFileInfo(*item.filePath).fileName();
}

} // namespace VeskCardFaceText
