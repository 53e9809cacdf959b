#pragma once
#include "ui/Appearance.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <span>

class QPainter;
class QPen;

// Drawing helpers shared by the cards and the browser around them.
namespace BrowserPainting {

// The translucent materials, from the most see-through to the most solid.
enum class Material { ultraThin, thin, regular, thick, ultraThick };
QColor material(const NolvarisTheme &theme, Material kind);

// The platform's text styles, in design points.
namespace TextStyle {
inline constexpr double headline = 13;
inline constexpr double subheadline = 11;
inline constexpr double caption = 10;
inline constexpr double caption2 = 10;
} // namespace TextStyle

QFont font(double points, QFont::Weight weight = QFont::Normal, double tracking = 0);

// A path of a rounded rectangle with continuous corners.
QPainterPath roundedPath(const QRectF &rect, double radius);
// A rounded rectangle filled with `fill`, then stroked along its outline with each of `pens` in turn, drawn from a
// kept image of its corners stretched along its sides, snapped to whole device pixels. Filling and stroking a
// large outline makes the raster engine hand every row to the pool's threads and wait for them. A painter that
// turns or shears paints the path itself.
void drawRoundedOutline(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                        std::span<const QPen> pens);
// Calls `paint` once per band of `area` `deviceRows` device pixels high, clipped to the band, so that each of
// its fills stays small enough to be made on this thread: the raster engine hands a fill of more than about a
// hundred spans to the global pool's threads and waits for them. Eight rows suit small shapes that change on
// every frame (a few spans per row).
void paintInBands(QPainter &painter, const QRect &area, qreal ratio, const std::function<void()> &paint,
                  int deviceRows = 8);
// Draws `image` at `at` as drawImage does, in bands of whole device rows (64 for a painter that only moves it,
// 24 for one that scales it, 12 for one that turns it), so that no part of the draw is handed to the pool's
// threads.
void drawImageInBands(QPainter &painter, const QPointF &at, const QImage &image);
// A soft black shadow of a rounded rectangle `size` with `radius` corners, blurred by `blur`;
// the shape sits at `margin` from the image's top-left corner. Kept for reuse.
QImage shadowImage(const QSizeF &size, double radius, double blur, qreal devicePixelRatio, int *margin);
// A symbol's glow: the symbol in `colour` blurred by `blur`; the symbol sits at `margin`.
QImage glowImage(const QString &symbol, double points, const QColor &colour, double blur, qreal devicePixelRatio,
                 int *margin);
// Draws a symbol `points` square centred on `centre`.
void drawSymbol(QPainter &painter, const QString &symbol, double points, const QColor &colour, const QPointF &centre,
                qreal devicePixelRatio);

// `text` wrapped into at most `maximumLines` lines of `width`; the last ends in an ellipsis when
// more follows. Line breaks in the text count as spaces.
QStringList wrappedLines(const QString &text, const QFont &font, double width, int maximumLines);

} // namespace BrowserPainting
