#pragma once
#include "values/VeskItem.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The eight faces a card can show in its face strip, chosen from the memory's content and kind.
enum class VeskCardFace { secure, web, thumbnail, quote, link, photo, document, activity };

// The badge over a card's top-trailing corner.
enum class VeskCardBadge { none, broughtBack, closest };

// How one face draws its hover target: its symbol, tile, colours at rest and on hover, glow, and
// the lift and growth on hover.
struct VeskCardFaceStyle
{
    enum class Tile { none, roundedRect, circle };
    QString symbol;
    double symbolPoints = 0;
    bool heavySymbol = false; // semibold rather than medium or light
    Tile tile = Tile::none;
    double tileSide = 0;
    double tileRadius = 0;
    bool primaryColours = false; // the quote face: primary at 0.35 at rest, 0.8 on hover
    double hoverOpacity = 0.98;  // of the accent (or of the primary colour for the quote face)
    double glowOpacity = 0;
    double glowRadius = 0;
    double hoverOffsetX = 0;
    double hoverOffsetY = 0;
    double hoverScale = 1.0;
    // Response and damping of the face's own hover spring; none when the card's hover animation applies.
    std::optional<std::pair<double, double>> ownSpring;
};

// Every number the card paints with in one state; two looks mix linearly while an input animates.
struct VeskCardLook
{
    // State transforms of the card's body (drop plate, base, content, border, top highlight).
    double shadowOpacity = 0.06;
    double shadowRadius = 8;
    double shadowY = 4;
    double scale = 1.0;
    double offsetY = 0;
    double tiltDegrees = 0;
    double opacity = 1.0;

    double dropPlateOpacity = 0.025;
    double dropPlateY = 0;
    double baseTint = 0.038;        // primary colour
    double accentTint = 0;          // accent colour over the base (selected or top result)
    double hoverTint = 0;           // primary colour over the base while hovering
    double borderAccent = 0;        // 0: primary-coloured border, 1: accent border
    double borderOpacity = 0.1;
    double borderWidth = 1.0;
    double topHighlight = 0;        // capsule along the top edge
    double kindSymbolHover = 0;     // kind symbol: accent, lifted, glowing
    double faceHover = 0;           // the face's hover target

    // Layers over the untransformed frame.
    double sheen = 0;
    double check = 0;               // multi-selection check: scale and opacity
    double ring = 0;                // top-result ring shown
    double ringOpacity = 0.14;
    double ringWidth = 0.8;
    double ringScale = 1.006;
    double ringLayerOpacity = 0.42;
    double pulse = 0;               // capture pulse shown
    double pulseExpansion = 0;      // 0 before, 1 after
    double broughtBackBadge = 0;
    double closestBadge = 0;
    double hint = 0;                // retrieval hint row
    double hintOpacity = 0.66;

    static VeskCardLook mix(const VeskCardLook &from, const VeskCardLook &to, double progress);
    bool operator==(const VeskCardLook &other) const = default;
};

// One memory's card in the grid: its eleven inputs, in this order, and its two own flags.
struct VeskCard
{
    static constexpr double height = 188;
    static constexpr double tallFaceHeight = 113;
    static constexpr double shortFaceHeight = 78;

    VeskItem item;
    std::optional<QByteArray> richTextData;
    bool isSelected = false;
    bool isMultiSelected = false;
    bool isSearching = false;
    bool isTopResult = false;
    bool surfacePulse = false;
    std::optional<QString> retrievalHint;
    bool capturePulse = false;
    bool isSyncPending = false;
    bool isBroughtBack = false;
    bool isHovering = false;
    bool capturePulseExpanded = false;

    static VeskCardFace faceFor(const VeskItem &item);
    static const VeskCardFaceStyle &faceStyle(VeskCardFace face);
    // The symbol of a document face follows the stored file.
    static QString faceSymbol(VeskCardFace face, const VeskItem &item);

    VeskCardFace cardFace() const { return faceFor(item); }
    VeskCardBadge cornerBadge() const;
    QString kindSymbol() const;
    QString formatLabel() const;
    double faceHeight() const;
    double titlePoints() const;
    bool showsHint() const { return isSearching && retrievalHint.has_value(); }

    // The values of every layer for the card's current inputs.
    VeskCardLook look() const;
};

// The texts of the link and document faces.
namespace VeskCardFaceText {
// The percent-decoded host of a link that parses as a URL with a host; none otherwise.
std::optional<QString> linkHost(const VeskItem &item);
// The stored file's name; none without a stored file.
std::optional<QString> fileName(const VeskItem &item);
} // namespace VeskCardFaceText
