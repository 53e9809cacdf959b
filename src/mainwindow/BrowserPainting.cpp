/*
 * Supplies the drawing pieces the browser's widgets share: plate tints, fonts, rounded paths,
 * blurred shadow and glow images, symbols and wrapped text. Shadows and glows are painted sharp at
 * device resolution, blurred through their alpha channel, and kept in a cache per function under a
 * key made of their parameters. Sizes come in as logical points and are multiplied by the device
 * pixel ratio only for the pixel buffers.
 */
#include "mainwindow/BrowserPainting.h"

#include "app/Artwork.h"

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
    if (radius < 1)
        return;
    const int width = image.width();
    const int height = image.height();
    // The alpha values move into a plain array, so the six passes below work on integers and touch
    // the image only at the start and the end.
    std::vector<int> alpha(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            alpha[size_t(y) * width + x] = qAlpha(line[x]);
    }
    std::vector<int> scratch(alpha.size());
    // The half width of the averaging window: a radius of 6 gives 3, so each pixel becomes the
    // mean of 2 * 3 + 1 = 7 neighbours.
    const int box = std::max(1, radius / 2);
    const auto pass = [&](std::vector<int> &from, std::vector<int> &to, bool horizontal) {
        const int lines = horizontal ? height : width;
        const int length = horizontal ? width : height;
        for (int l = 0; l < lines; ++l) {
            // These two accessors turn (line, position) into an index, so the same loop runs along
            // rows or down columns.
            const auto at = [&](int i) -> int & {
                return horizontal ? from[size_t(l) * width + i] : from[size_t(i) * width + l];
            };
            const auto out = [&](int i) -> int & {
                return horizontal ? to[size_t(l) * width + i] : to[size_t(i) * width + l];
            };
            int sum = 0;
            // Primes the window around position 0, repeating the edge pixel for places outside.
            // With a box of 3 the first pixel counts four times and the next three once each.
            for (int i = -box; i <= box; ++i)
                sum += at(std::clamp(i, 0, length - 1));
            for (int i = 0; i < length; ++i) {
                out(i) = sum / (2 * box + 1);
                // Slides the window by one: the pixel entering on the right is added and the one
                // leaving on the left dropped, both clamped to the line. The sum keeps 2 * box + 1
                // terms, so the cost per pixel does not grow with the radius.
                sum += at(std::min(i + box + 1, length - 1)) - at(std::max(i - box, 0));
            }
        }
    };
    for (int round = 0; round < 3; ++round) {
        // The horizontal pass writes to scratch and the vertical one back, so each round ends with
        // its result in alpha.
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
    // Checked before an insert, so with a limit of 256 the cache can hold 257 images; the next new
    // one empties it and starts again at one.
    if (cache.size() > limit)
        cache.clear();
}

} // namespace

// The steps from ultraThin to ultraThick differ mainly in opacity: alpha goes 16, 150, 205, 232,
// 246 in the dark theme and 110, 150, 190, 228, 246 in the light one. It is a flat colour; nothing
// behind the plate gets blurred.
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
    return {};
}

QFont font(double points, QFont::Weight weight, double tracking)
{
    QFont result = NolvarisFonts::ui(points, weight);
    // Absolute spacing is added to each letter in pixels instead of scaling with the font; a
    // tracking of zero leaves the font's own spacing alone.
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

QImage shadowImage(const QSizeF &size, double radius, double blur, qreal devicePixelRatio, int *margin)
{
    static QHash<QString, QImage> cache;
    const int blurPixels = int(std::lround(blur * devicePixelRatio));
    // Two pixels beyond the blur keep the soft edge off the image border. A blur of 10 at ratio 2
    // gives 20 + 2 = 22 pixels, a margin of 11 points; a 100 by 50 shape then needs 122 by 72
    // points, or 244 by 144 pixels.
    const int edge = blurPixels + 2;
    // Written before the cache lookup, so a cached image reports its margin too. The caller needs
    // it to place the image that far up and left of the shape.
    if (margin)
        *margin = int(std::ceil(edge / devicePixelRatio));
    // The key takes the rounded blur in pixels, so blurs that end in the same pixel count share
    // one image.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(radius)
                            .arg(blurPixels)
                            .arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const int marginPoints = int(std::ceil(edge / devicePixelRatio));
    const QSize pixels((size + QSizeF(2 * marginPoints, 2 * marginPoints)).toSize() * devicePixelRatio);
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the blur reads and writes the pixels directly.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.fillPath(roundedPath(QRectF(QPointF(marginPoints, marginPoints), size), radius), Qt::black);
    }
    blurAlpha(image, blurPixels);
    // Set only after painting: the painter was scaled by hand, and a ratio set earlier would have
    // scaled the drawing twice.
    image.setDevicePixelRatio(devicePixelRatio);
    keepAtMost(cache, 256);
    cache.insert(key, image);
    return image;
}

QImage glowImage(const QString &symbol, double points, const QColor &colour, double blur, qreal devicePixelRatio,
                 int *margin)
{
    static QHash<QString, QImage> cache;
    const int blurPixels = int(std::lround(blur * devicePixelRatio));
    const int marginPoints = int(std::ceil((blurPixels + 2) / devicePixelRatio));
    if (margin)
        *margin = marginPoints;
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(symbol)
                            .arg(points)
                            .arg(colour.name(QColor::HexArgb))
                            .arg(blurPixels)
                            .arg(devicePixelRatio);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    // A square with the margin on both sides: 14 points with a blur of 4 at ratio 1.5 has 6 blur
    // pixels and a margin of 6 points, so the side is 26 points and the image 39 pixels wide.
    const double side = points + 2 * marginPoints;
    QImage image(QSize(int(std::ceil(side * devicePixelRatio)), int(std::ceil(side * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(devicePixelRatio, devicePixelRatio);
        painter.drawPixmap(QPointF(marginPoints, marginPoints),
                           Artwork::symbol(symbol, points, colour, devicePixelRatio));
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
    // The position is the symbol's top left corner, so half its size is taken off the centre.
    painter.drawPixmap(QPointF(centre.x() - points / 2, centre.y() - points / 2),
                       Artwork::symbol(symbol, points, colour, devicePixelRatio));
}

QStringList wrappedLines(const QString &text, const QFont &font, double width, int maximumLines)
{
    QString flat = text;
    flat.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Folds runs of white space into one space and trims the ends; a text of nothing but white
    // space gives no lines.
    flat = flat.simplified();
    QStringList lines;
    if (flat.isEmpty() || maximumLines < 1 || width <= 0)
        return lines;
    // Only the start of a long text can show.
    if (flat.size() > 600)
        flat.truncate(600);
    QTextLayout layout(flat, font);
    QTextOption option;
    // Breaks between words where it can and inside a word that is wider than the line by itself.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int consumed = 0;
    while (lines.size() < maximumLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last permitted line takes all the remaining text, not just what the layout put on
        // it, so an ellipsis appears exactly when the rest does not fit. With a maximum of 1 this
        // is already the first line.
        if (lines.size() == maximumLines - 1) {
            const QString rest = flat.mid(line.textStart());
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            consumed = int(flat.size());
            break;
        }
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    Q_UNUSED(consumed);
    return lines;
}

} // namespace BrowserPainting
