/*
 * Paints rounded outlines, soft shadows, glows, symbols and wrapped text for the interface,
 * keeping the costly pieces as finished images. Shadows and glows take the same path: look the
 * image up by its inputs, otherwise draw the sharp shape on a transparent ARGB32 premultiplied
 * image, soften it with blurAlpha(), set its pixel ratio and store it. Outlines are assembled from
 * one small kept image, or painted directly where that image cannot serve. The three caches are
 * thread-local, so threads share no entries and need no lock, but each thread fills its own.
 */
#include "ui/BrowserPainting.h"

#include "ui/Artwork.h"

#include <QCache>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <cmath>

namespace BrowserPainting {

namespace {

// Three box blurs of the alpha channel approach a Gaussian of about `radius` / 2.
void blurAlpha(QImage &image, int radius)
{
    // Works in place on raw pixels and reads each one as a QRgb, so the image must be 32 bits per
    // pixel and premultiplied, as both callers make it.
    if (radius < 1)
        return;
    const int width = image.width();
    const int height = image.height();
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> scratch(alpha.size());
    // The window is `box` pixels to either side plus the middle one: a radius of 8 gives box 4 and
    // averages 9 pixels. The least box is 1, so even a radius of 1 softens a little.
    const int box = std::max(1, radius / 2);
    const auto pass = [&](std::vector<int> &from, std::vector<int> &to, bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            const auto at = [&](int i) -> int & {
                return horizontal ? from[size_t(l) * width + i] : from[size_t(i) * width + l];
            };
            const auto out = [&](int i) -> int & {
                return horizontal ? to[size_t(l) * width + i] : to[size_t(i) * width + l];
            };
            // A running sum keeps the cost per pixel the same for a large radius. It starts with
            // the window around pixel 0; each step then adds the pixel entering on the right and
            // takes off the one leaving on the left. Indexes past an end are clamped, so the edge
            // pixel is repeated there.
            int sum = 0;
            for (int i = -box; i <= box; ++i)
                sum += at(std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                out(i) = sum / (2 * box + 1);
                sum += at(std::min(i + box + 1, length - 1)) - at(std::max(i - box, 0));
            }
        }
    };
    // Rows are averaged into `scratch` and columns back into `alpha`, so the result is in `alpha`
    // after each round and the two buffers can be reused without a copy.
    for (int round = 0; round < 3; ++round) {
        pass(alpha, scratch, true);
        pass(scratch, alpha, false);
    }
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int a = alpha[size_t(y) * width + x];
            const QRgb colour = line[x];
            // The colour is one flat tint: keep it, premultiplied by the new alpha.
            const QColor tint = QColor::fromRgba(qUnpremultiply(colour));
            line[x] = a == 0 ? 0 : qPremultiply(qRgba(tint.red(), tint.green(), tint.blue(), a));
        }
    }
}

template <typename Key>
void keepAtMost(QHash<Key, QImage> &cache, qsizetype limit)
{
    // Empties the whole cache instead of picking out old entries. Callers ask before they insert,
    // so with a limit of 256 the 257th image still goes in, and the next new one finds the cache
    // over the limit and starts it afresh.
    if (cache.size() > limit)
        cache.clear();
}

} // namespace

QColor material(const NolvarisTheme &theme, Material kind)
{
    if (theme.dark) {
        switch (kind) {
        case Material::ultraThin:
            return QColor(255, 255, 255, 16);
        case Material::thin:
            return QColor(58, 62, 70, 150);
        case Material::regular:
            return QColor(42, 45, 51, 205);
        case Material::thick:
            return QColor(36, 39, 44, 232);
        case Material::ultraThick:
            return QColor(31, 33, 38, 246);
        }
    }
    switch (kind) {
    case Material::ultraThin:
        return QColor(255, 255, 255, 110);
    case Material::thin:
        return QColor(255, 255, 255, 150);
    case Material::regular:
        return QColor(255, 255, 255, 190);
    case Material::thick:
        return QColor(252, 252, 253, 228);
    case Material::ultraThick:
        return QColor(252, 252, 253, 246);
    }
    // Reached only by a value outside the enumeration, in either scheme; the colour returned is
    // invalid.
    return {};
}

QFont font(double points, QFont::Weight weight, double tracking)
{
    QFont result = NolvarisFonts::ui(points, weight);
    if (tracking != 0)
        result.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return result;
}

QPainterPath roundedPath(const QRectF &rect, double radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

void paintInBands(QPainter &painter, const QRect &area, qreal ratio, const std::function<void()> &paint,
                  int deviceRows)
{
    // The ratio is rounded up so that a band does not exceed `deviceRows`, unless a single row
    // already does: 8 device rows at ratio 1.5 give 4 rows, 6 device pixels. An area 10 rows high
    // is then painted as 4, 4 and 2. `paint` runs once per band and so must draw the same thing
    // each time; save and restore keep its state changes from reaching the next band.
    const int rows = std::max(1, int(deviceRows / std::ceil(ratio)));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)), Qt::IntersectClip);
        paint();
        painter.restore();
    }
}

void drawImageInBands(QPainter &painter, const QPointF &at, const QImage &image)
{
    // Bands across what the image covers, set without the painter's own transform so that they stay whole
    // rows whatever that transform does. A moved copy makes one span per row, a scaled one up to three (its two
    // soft edges and its middle), a turned one more.
    const QTransform world = painter.worldTransform();
    // The transformation types are ordered by complexity, so comparing them sorts the painter into
    // moved, scaled, or turned and beyond.
    const QTransform::TransformationType type = world.type();
    const int deviceRows = type <= QTransform::TxTranslate ? 64 : type == QTransform::TxScale ? 24 : 12;
    const int slack = type <= QTransform::TxTranslate ? 0 : 1;
    // The covered area is the bounding box after the transform, widened to whole rows and columns
    // so that soft edges at fractional positions are not clipped away.
    const QRectF covered = world.mapRect(QRectF(at, image.deviceIndependentSize()));
    const QPoint topLeft(int(std::floor(covered.left())) - 1, int(std::floor(covered.top())) - slack);
    const QPoint bottomRight(int(std::ceil(covered.right())) + 1, int(std::ceil(covered.bottom())) + slack);
    const QRect area(topLeft, bottomRight);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatio() : 1;
    const int rows = std::max(1, int(deviceRows / std::ceil(ratio)));
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        painter.setWorldTransform(QTransform());
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)),
                            Qt::IntersectClip);
        // The clip was fixed under the identity transform and stays where it is; putting the
        // transform back only affects where the image lands.
        painter.setWorldTransform(world);
        painter.drawImage(at, image);
        painter.restore();
    }
}

void drawRoundedOutline(QPainter &painter, const QRectF &rect, double radius, const QColor &fill,
                        std::span<const QPen> pens)
{
    if (fill.alpha() == 0 && pens.empty())
        return;
    const auto direct = [&] {
        const QPainterPath path = roundedPath(rect, radius);
        if (fill.alpha() > 0)
            painter.fillPath(path, fill);
        for (const QPen &pen : pens)
            painter.strokePath(path, pen);
    };
    const QTransform device = painter.deviceTransform();
    // The kept corners are square and upright, so they fit only a painter with the same positive
    // scale both ways. Turned, sheared, mirrored or unevenly scaled painters get the path itself.
    const double scale = device.m11();
    if (device.type() > QTransform::TxScale || scale <= 0 || !qFuzzyCompare(scale, device.m22())) {
        direct();
        return;
    }
    // In device pixels: the outline's reach past the rectangle, its corners, and the snapped bounds.
    double reach = 0;
    for (const QPen &pen : pens)
        reach = std::max(reach, pen.widthF() / 2);
    reach *= scale;
    // Limited to half the shorter side, as addRoundedRect() limits it, so the key and the sizes
    // below describe the curve really drawn.
    const double corner = std::min(radius, std::min(rect.width(), rect.height()) / 2) * scale;
    const QRectF onDevice = device.mapRect(rect);
    // Each edge is rounded by itself and the size taken from the difference, so neighbouring
    // outlines that share an edge snap to the same pixel.
    const int left = int(std::lround(onDevice.left() - reach));
    const int top = int(std::lround(onDevice.top() - reach));
    const int width = int(std::lround(onDevice.right() + reach)) - left;
    const int height = int(std::lround(onDevice.bottom() + reach)) - top;
    // The part that is not the same all along a side: the curve and the whole width of the outline.
    const int bend = int(std::ceil(std::max(reach + corner, 2 * reach))) + 1;
    const int side = 2 * bend + 1;
    if (width < side || height < side) {
        direct();
        return;
    }

    // Lengths enter the key in steps of 1/64 of a device pixel, so tiny floating-point differences
    // do not make new images. The rectangle's size is left out: outlines of different sizes share
    // one image when corner, pens and fill agree.
    const auto level = [](double value) { return quint64(std::llround(value * 64)); };
    size_t key = qHashMulti(size_t(0), level(scale), level(corner), level(reach), fill.rgba64());
    for (const QPen &pen : pens)
        key = qHashMulti(key, level(pen.widthF() * scale), pen.color().rgba64());
    // Per thread: cards are also drawn off the GUI thread.
    thread_local QCache<size_t, QImage> corners(256);
    const QImage *image = corners.object(key);
    if (!image) {
        auto *made = new QImage(side, side, QImage::Format_ARGB32_Premultiplied);
        made->fill(Qt::transparent);
        {
            // In the caller's points, so that curves are flattened and stroked as they would be there.
            QPainter onImage(made);
            onImage.setRenderHint(QPainter::Antialiasing);
            onImage.scale(scale, scale);
            // The path is set in by the outline's reach so that the widest pen just fits inside
            // the image.
            const double inset = reach / scale;
            const double extent = side / scale - 2 * inset;
            const QPainterPath path = roundedPath(QRectF(inset, inset, extent, extent), corner / scale);
            paintInBands(onImage, QRect(0, 0, int(std::ceil(side / scale)) + 1, int(std::ceil(side / scale)) + 1),
                         scale, [&] {
                             if (fill.alpha() > 0)
                                 onImage.fillPath(path, fill);
                             for (const QPen &pen : pens)
                                 onImage.strokePath(path, pen);
                         });
        }
        image = made;
        // With a cost of 1 the new image is never refused, so `image` stays valid until a later
        // insert on this thread evicts it, well after the drawing below.
        corners.insert(key, made, 1);
    }

    painter.save();
    // Device pixels, copied or stretched as they are: a smooth transform would take the slow path.
    painter.setWorldTransform(QTransform(painter.transform().inverted() * device).inverted());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.translate(left, top);
    // The image is a bend, one middle pixel and a second bend, so the far bend starts one past the
    // middle. With bend 22 the corners are copied from 0 and 23, and pixel 22 is stretched over
    // the w - 44 pixels between them.
    const int far = bend + 1;
    const int w = width;
    const int h = height;
    painter.drawImage(QPointF(0, 0), *image, QRectF(0, 0, bend, bend));
    painter.drawImage(QPointF(w - bend, 0), *image, QRectF(far, 0, bend, bend));
    painter.drawImage(QPointF(0, h - bend), *image, QRectF(0, far, bend, bend));
    painter.drawImage(QPointF(w - bend, h - bend), *image, QRectF(far, far, bend, bend));
    painter.drawImage(QRectF(bend, 0, w - 2 * bend, bend), *image, QRectF(bend, 0, 1, bend));
    painter.drawImage(QRectF(bend, h - bend, w - 2 * bend, bend), *image, QRectF(bend, far, 1, bend));
    painter.drawImage(QRectF(0, bend, bend, h - 2 * bend), *image, QRectF(0, bend, bend, 1));
    painter.drawImage(QRectF(w - bend, bend, bend, h - 2 * bend), *image, QRectF(far, bend, bend, 1));
    // Without a fill the middle is empty, and stretching it over a large area would be work for
    // nothing.
    if (qAlpha(image->pixel(bend, bend)) > 0)
        painter.drawImage(QRectF(bend, bend, w - 2 * bend, h - 2 * bend), *image, QRectF(bend, bend, 1, 1));
    painter.restore();
}

QImage shadowImage(const QSizeF &size, double radius, double blur, qreal devicePixelRatio, int *margin)
{
    thread_local QHash<QString, QImage> cache;
    const int blurPixels = int(std::lround(blur * devicePixelRatio));
    const int edge = blurPixels + 2;
    // Set before the lookup, so a caller gets the margin from a kept image too. It may be null.
    if (margin)
        *margin = int(std::ceil(edge / devicePixelRatio));
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blurPixels)
                            .arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // The margin is whole points, so the caller can place the image by an integer. A blur of 10 at
    // ratio 2 is 20 pixels, the edge 22 and the margin 11; a 100 by 60 shape then gets 122 by 82
    // points, or 244 by 164 pixels.
    const int marginPoints = int(std::ceil(edge / devicePixelRatio));
    const QSize pixels((size + QSizeF(2 * marginPoints, 2 * marginPoints)).toSize() * devicePixelRatio);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter has to be finished before blurAlpha() touches the pixels, hence the block.
        // The image still has pixel ratio 1 here, so the scale is applied by hand.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.fillPath(roundedPath(QRectF(QPointF(marginPoints, marginPoints), size), radius), Qt::black);
    }
    blurAlpha(image, blurPixels);
    image.setDevicePixelRatio(devicePixelRatio);
    keepAtMost(cache, 256);
    cache.insert(key, image);
    return image;
}

QImage glowImage(const QString &symbol, double points, const QColor &colour, double blur, qreal devicePixelRatio,
                 int *margin)
{
    thread_local QHash<QString, QImage> cache;
    const int blurPixels = int(std::lround(blur * devicePixelRatio));
    const int marginPoints = int(std::ceil((blurPixels + 2) / devicePixelRatio));
    if (margin)
        *margin = marginPoints;
    // Unlike the shadow, which is black throughout, the glow depends on its colour, so that is
    // part of the key with its alpha.
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(symbol)
                            .arg(points)
                            .arg(colour.name(QColor::HexArgb))
                            .arg(blurPixels)
                            .arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const double side = points + 2 * marginPoints;
    // A 16 point symbol with a blur of 4 at ratio 2 has a margin of 5, a side of 26 points and an
    // image of 52 pixels.
    QImage image(QSize(int(std::ceil(side * devicePixelRatio)), int(std::ceil(side * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.drawImage(QPointF(marginPoints, marginPoints),
                          Artwork::symbolImage(symbol, points, colour, devicePixelRatio));
    }
    blurAlpha(image, blurPixels);
    image.setDevicePixelRatio(devicePixelRatio);
    keepAtMost(cache, 256);
    cache.insert(key, image);
    return image;
}

void drawSymbol(QPainter &painter, const QString &symbol, double points, const QColor &colour, const QPointF &centre,
                qreal devicePixelRatio)
{
    painter.drawImage(QPointF(centre.x() - points / 2, centre.y() - points / 2),
                      Artwork::symbolImage(symbol, points, colour, devicePixelRatio));
}

QStringList wrappedLines(const QString &text, const QFont &font, double width, int maximumLines)
{
    QString flat = text;
    // simplified() then trims the ends and folds runs of spaces, so a line break with spaces
    // around it leaves a single space.
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat = flat.simplified();
    QStringList lines;
    if (flat.isEmpty() || maximumLines < 1 || width <= 0)
        return lines;
    // Only the start of a long text can show.
    if (flat.size() > 600)
        flat.truncate(600);
    QTextLayout layout(flat, font);
    QTextOption option;
    // A word wider than the line is broken inside the word instead of running past `width`.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last line allowed takes all the remaining text, not just what the layout put on it,
        // and elidedText() shortens it to `width`; text that fits comes back unchanged. With a
        // maximum of 1 this happens on the first line.
        if (lines.size() == maximumLines - 1) {
            const QString rest = flat.mid(line.textStart());
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            consumed = int(flat.size());
            break;
        }
        // The space at which the line was broken belongs to it and is trimmed off.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return lines;
}

} // namespace BrowserPainting
