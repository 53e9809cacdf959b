#pragma once
#include "editing/VeskMarkupElement.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>

class QPainter;

// The rendering, flattening and encoding of an edited picture, free of widgets.
namespace editing {

// The editor's settings that shape the picture. Crop insets are fractions of the turned and flipped
// picture, each measured inward from its own edge as the user sees it.
struct ImageEditSettings
{
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    int quarterTurns = 0; // counter-clockwise as seen, used modulo 4
    bool flippedHorizontally = false;
    double cropLeft = 0;
    double cropRight = 0;
    double cropTop = 0;
    double cropBottom = 0;

    bool operator==(const ImageEditSettings &) const = default;
    bool hasNeutralColour() const { return brightness == 0 && contrast == 1 && saturation == 1; }
    bool hasCrop() const { return cropLeft != 0 || cropRight != 0 || cropTop != 0 || cropBottom != 0; }
};

// Everything a save needs: the source file, the settings and the applied markup, whose points are
// anchored to the upright source picture (see markupAnchoredToSource).
struct ImageEdit
{
    std::optional<QString> filePath;
    ImageEditSettings settings;
    QList<VeskMarkupElement> appliedMarkup;

    bool operator==(const ImageEdit &) const = default;
};

struct EncodedImage
{
    QByteArray bytes;
    QString extension; // "jpg" or "png"
};

// The picture of the file upright (orientation applied), at full size or fitted into maxDimension
// on its longer side when that is above 0. None when there is no file or it is not a picture.
std::optional<QImage> loadUpright(const std::optional<QString> &filePath, int maxDimension = 0);

// Two lowest bits of the turn count: -1 gives 3.
int normalizedTurns(int quarterTurns);
// The picture mirrored left to right when asked, then turned counter-clockwise by the turns.
QImage orientedImage(const QImage &upright, bool flippedHorizontally, int quarterTurns);
// The crop rectangle in a picture of the given size, y downwards, unrounded; width and height are
// at least 1 unit, and a strip left by insets summing to 1 or more starts at the left and lower inset.
QRectF cropRectangle(const QSizeF &size, const ImageEditSettings &settings);
// The crop rectangle cut to whole pixels inside the picture, never empty.
QRect cropPixels(const QSize &size, const ImageEditSettings &settings);
// Brightness added, contrast scaled about mid-grey, saturation mixed with luma, each clamped.
// Neutral settings leave the pixels as they are.
QImage colourAdjusted(QImage image, const ImageEditSettings &settings);

// The edited picture without markup: flip, turns, crop, then colour.
QImage renderedFrom(const QImage &upright, const ImageEditSettings &settings);
std::optional<QImage> renderedImage(const ImageEdit &edit, const QImage *upright = nullptr);
// The rendered picture with the applied markup flattened into it; none when it cannot be rendered
// or the markup cannot be drawn.
std::optional<QImage> composedImage(const ImageEdit &edit, const QImage *upright = nullptr);
std::optional<QImage> composedFrom(const QImage &rendered, const QList<VeskMarkupElement> &renderedMarkup);
// The bytes a save stores: JPEG at quality 92 for jpg, jpeg, heic and heif sources, else PNG (RGBA),
// sRGB, without metadata.
std::optional<EncodedImage> encodedResult(const ImageEdit &edit, const QImage *upright = nullptr);
std::optional<EncodedImage> encodedImage(const QImage &composed, const std::optional<QString> &sourcePath);
// The extension a save of a source with this path uses.
QString encodedExtension(const std::optional<QString> &sourcePath);

// Markup points between the rendered picture (after crop) and the upright source picture, for a
// source of `uprightSize` pixels. Points the crop cuts away fall outside 0...1.
QList<VeskMarkupElement> markupAnchoredToSource(const QList<VeskMarkupElement> &renderedMarkup,
                                                const ImageEditSettings &settings, const QSize &uprightSize);
QList<VeskMarkupElement> markupOnRendered(const QList<VeskMarkupElement> &sourceMarkup,
                                          const ImageEditSettings &settings, const QSize &uprightSize);

// How markup sizes follow `lineWidth`: the flattening scales it to the picture (s = the longer side
// / 900) with its own minimums; the markup canvas uses it unscaled in points with smaller minimums.
struct MarkupSizing
{
    double scale = 1;
    double minimumStroke = 0;
    double minimumHeadLength = 12;
    double minimumHeadHalfWidth = 8;
    double minimumHighlighter = 12;
    double minimumText = 14;
    // The canvas lays the highlighter's opacity over the colour's own; the flattening replaces it.
    bool highlighterKeepsColourAlpha = true;

    static MarkupSizing flattened(const QSizeF &pictureSize);
    static MarkupSizing onCanvas() { return MarkupSizing{}; }
    double stroke(double lineWidth) const;
    double highlighter(double lineWidth) const;
    double textSize(double lineWidth) const;
};

// Sizes of flattened markup on a picture of W x H pixels.
double markupLineWidth(double lineWidth, const QSizeF &size);
double highlighterWidth(double lineWidth, const QSizeF &size);
double markupTextSize(double lineWidth, const QSizeF &size);
struct ArrowHead
{
    double length;
    double halfWidth;
    QPainterPath path; // tip at the end point
};
// The head for a stroke of `strokeWidth`, at least the sizing's minimums (the flattening's when none).
ArrowHead arrowHead(const QPointF &start, const QPointF &end, double strokeWidth);
ArrowHead arrowHead(const QPointF &start, const QPointF &end, double strokeWidth, const MarkupSizing &sizing);
inline constexpr double kHighlighterAlpha = 0.34;

// Draws one element into a painter whose origin is the picture's top-left corner, for a picture of
// the given size, with the flattening's sizes or the given ones. An element lacking what its kind
// needs draws nothing.
void drawMarkup(QPainter &painter, const VeskMarkupElement &element, const QSizeF &size);
void drawMarkup(QPainter &painter, const VeskMarkupElement &element, const QSizeF &size, const MarkupSizing &sizing);

} // namespace editing

namespace editing {

// The picture's rectangle on a canvas of containerSize with the margin, aspect kept, centred, scaled
// up or down to fit; empty at the origin when either size has no area.
QRectF fittedImageFrame(const QSizeF &imageSize, const QSizeF &containerSize, double margin);

// The editor's save: the alert text when there is nothing to save (a failed encoding, which never
// calls `onSave`); otherwise the bytes go to `onSave`, whose answer comes later, and none.
inline const char *const kEditedFileError = "NOLVARIS could not create the edited image file.";
inline const char *const kEditedSaveError = "NOLVARIS could not save the edited version.";
template<typename Save>
std::optional<QString> saveEditedVersion(const std::optional<EncodedImage> &encoded, Save &&onSave)
{
    if (!encoded)
        return QString::fromUtf8(kEditedFileError);
    onSave(encoded->bytes, encoded->extension);
    return std::nullopt;
}

} // namespace editing
