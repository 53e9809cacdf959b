/*
 * Applies an edit to an upright picture and encodes the result. The order is mirror,
 * counter-clockwise quarter turns, crop, colour, markup; crop insets refer to the mirrored and
 * turned picture, so the steps cannot be swapped. Stored markup uses fractions of the upright
 * source, and markupOnRendered carries it over to the cropped result before drawing. encodedResult
 * either goes through composedImage and encodedImage or, for plain JPEG cases, streams rows
 * straight from the source; both ways share UprightWalk and ColourMix so that their pixels agree.
 * Most failures travel up as empty optionals, while renderedFrom signals them with a null picture.
 */
#include "editing/ImageEditRendering.h"

#include "editing/JpegRows.h"
#include "platform/ImageDecoding.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QFont>
#include <QImageWriter>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace editing {

namespace {

constexpr double kMarkupReferenceSide = 900.0;
constexpr int kEditedJpegQuality = 92;

// Line widths are meant for a picture whose longer side is 900. At 1800 x 1200 the factor is 2, so
// a mark covers the same share of a large picture as of a small one.
double markupScaleOf(const QSizeF &size)
{
    return std::max(size.width(), size.height()) / kMarkupReferenceSide;
}

// One counter-clockwise quarter turn of a unit point, y downwards, and its inverse.
QPointF turnedUnitPointCcw(const QPointF &p)
{
    // The top right corner (1, 0) lands on (0, 0), the top left, as a counter-clockwise turn
    // requires.
    return {p.y(), 1.0 - p.x()};
}

QPointF turnedUnitPointCw(const QPointF &p)
{
    return {1.0 - p.y(), p.x()};
}

QSize orientedSizeOf(const QSize &upright, int quarterTurns)
{
    // One or three quarter turns make 400 x 300 into 300 x 400; none or two keep the shape.
    return normalizedTurns(quarterTurns) % 2 == 1 ? upright.transposed() : upright;
}

// The crop as fractions of the oriented picture.
QRectF cropFractionsOf(const ImageEditSettings &settings, const QSize &uprightSize)
{
    const QSizeF oriented = orientedSizeOf(uprightSize, settings.quarterTurns);
    // The divisions below need a size above zero, so an empty picture counts as uncropped.
    if (oriented.isEmpty())
        return QRectF(0, 0, 1, 1);
    // cropRectangle keeps both sides at 1 or more, so the fractions stay above zero;
    // markupOnRendered divides by them.
    const QRectF crop = cropRectangle(oriented, settings);
    return QRectF(crop.x() / oriented.width(), crop.y() / oriented.height(), crop.width() / oriented.width(),
                  crop.height() / oriented.height());
}

// Works on its own copy of the element and changes positions only. The line width is left alone
// because it is scaled when the element is drawn.
template<typename PointMap>
VeskMarkupElement markupPointsMapped(VeskMarkupElement element, PointMap map)
{
    if (element.start)
        element.start = map(*element.start);
    if (element.end)
        element.end = map(*element.end);
    for (QPointF &point : element.points)
        point = map(point);
    return element;
}

double clampedChannel(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// Saturation mixes with luma, brightness adds, contrast scales about mid-grey: per channel
//   ((luma + s (c - luma) + b) - 0.5) k + 0.5 = k s c + k (1 - s) luma + k (b - 0.5) + 0.5,
// so one table per channel value and three for the luma share replace the arithmetic per pixel.
class ColourMix
{
public:
    explicit ColourMix(const ImageEditSettings &settings)
    {
        const double brightness = float(settings.brightness);
        const double contrast = float(settings.contrast);
        const double saturation = float(settings.saturation);
        // At saturation 1 the luma share is 0 and each channel keeps its own value; at saturation
        // 0 the own share is 0 and all three channels become the same grey.
        const double lumaShare = contrast * (1.0 - saturation);
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            m_own[v] = contrast * saturation * c;
            // The three luma weights add up to 1, so a grey pixel stays the same grey at any
            // saturation.
            m_red[v] = lumaShare * 0.2125 * c;
            m_green[v] = lumaShare * 0.7154 * c;
            m_blue[v] = lumaShare * 0.0721 * c;
        }
        // Neutral values, contrast 1 and brightness 0, give an offset of 0. Contrast 2 gives -0.5,
        // which maps mid-grey 0.5 back onto itself: 2 x 0.5 - 0.5.
        m_offset = contrast * (brightness - 0.5) + 0.5;
    }

    // Expects channels that are not premultiplied by alpha, and passes alpha through. Clamping
    // comes only at the end, so contrast can bring back what brightness pushed past white: 0.5
    // with brightness 0.8 and contrast 0.5 ends at 0.9.
    QRgb operator()(QRgb pixel) const
    {
        const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
        const double shared = m_red[r] + m_green[g] + m_blue[b] + m_offset;
        return qRgba(channel(m_own[r] + shared), channel(m_own[g] + shared), channel(m_own[b] + shared),
                     qAlpha(pixel));
    }

private:
    // Adding 0.5 before the cut to int rounds to nearest; the clamp keeps the result within 0 to
    // 255, the range qRgba needs.
    static int channel(double v) { return int(clampedChannel(v) * 255.0 + 0.5); }

    double m_own[256], m_red[256], m_green[256], m_blue[256];
    double m_offset = 0;
};

// The pixel of the upright picture that a pixel of the mirrored and turned one shows.
QPoint uprightPixelOf(QPoint oriented, const QSize &upright, const ImageEditSettings &settings)
{
    // Turns are undone from the last to the first, and the width before each one alternates
    // between the upright width and height. For a 400 x 300 picture turned once, pixel (0, 0)
    // comes from (399, 0), the top right corner.
    for (int turn = normalizedTurns(settings.quarterTurns); turn > 0; --turn) {
        // Undo one counter-clockwise turn of a picture whose width before it was `width`.
        const int width = (turn - 1) % 2 == 0 ? upright.width() : upright.height();
        oriented = QPoint(width - 1 - oriented.y(), oriented.x());
    }
    // The mirror was applied before the turns, so it is undone after them.
    if (settings.flippedHorizontally)
        oriented.setX(upright.width() - 1 - oriented.x());
    return oriented;
}

// The crop of the mirrored and turned picture as a walk over the upright picture's bytes: pixel
// (x, y) of the crop lies at rowStart(y) + x * across. The picture must have 3 or 4 bytes a pixel.
struct UprightWalk
{
    UprightWalk(const QImage &upright, const ImageEditSettings &settings)
    {
        // Mirroring and turning are linear in the pixel position, so the first pixel and its two
        // neighbours fix the whole walk. For a 400 x 300 picture with 4 bytes a pixel and 1600 a
        // line, turned once, across is 1600 and down is -4.
        const QRect crop = cropPixels(orientedSizeOf(upright.size(), settings.quarterTurns), settings);
        const QPoint first = uprightPixelOf(crop.topLeft(), upright.size(), settings);
        // In a crop one pixel wide or high the neighbour may lie outside the picture. Only the
        // difference in position is used, and no pixel is read there.
        const QPoint right = uprightPixelOf(crop.topLeft() + QPoint(1, 0), upright.size(), settings) - first;
        const QPoint below = uprightPixelOf(crop.topLeft() + QPoint(0, 1), upright.size(), settings) - first;
        // The line length comes from the picture because QImage pads rows to 4 bytes: five pixels
        // of 3 bytes take 16 bytes, not 15.
        const qsizetype pixelBytes = upright.depth() / 8, line = upright.bytesPerLine();
        // Points into the pixels of the upright picture without owning them, so that picture must
        // stay alive and unchanged while the walk is in use.
        start = upright.constBits() + first.y() * line + first.x() * pixelBytes;
        across = right.x() * pixelBytes + right.y() * line;
        down = below.x() * pixelBytes + below.y() * line;
        width = crop.width();
        height = crop.height();
    }

    const uchar *rowStart(int y) const { return start + y * down; }

    const uchar *start = nullptr;
    // Byte steps to the next pixel and the next row. Both can be negative, after a mirror for
    // instance, so they must stay signed.
    qsizetype across = 0;
    qsizetype down = 0;
    int width = 0;
    int height = 0;
};

} // namespace

std::optional<QImage> loadUpright(const std::optional<QString> &filePath, int maxDimension)
{
    if (!filePath || filePath->isEmpty())
        return std::nullopt;
    // A limit of 0 or less decodes without a target size.
    const auto decoded = maxDimension > 0
                             ? ImageDecoding::decode(*filePath, ImageDecoding::fittingInto({maxDimension, maxDimension}))
                             : ImageDecoding::decode(*filePath);
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

int normalizedTurns(int quarterTurns)
{
    // The mask also handles negative counts: -1 becomes 3 and 5 becomes 1, where the remainder
    // operator would leave -1.
    return quarterTurns & 3;
}

QImage orientedImage(const QImage &upright, bool flippedHorizontally, int quarterTurns)
{
    // Mirrors first, then turns. uprightPixelOf and both markup mappings assume this order, so a
    // change here has to be made there too.
    QImage image = flippedHorizontally ? upright.mirrored(true, false) : upright;
    const int turns = normalizedTurns(quarterTurns);
    if (turns != 0)
        image = image.transformed(QTransform().rotate(-90.0 * turns)); // negative turns counter-clockwise
    return image;
}

QRectF cropRectangle(const QSizeF &size, const ImageEditSettings &settings)
{
    const double W = size.width(), H = size.height();
    const double x = W * settings.cropLeft;
    const double fromBottom = H * settings.cropBottom;
    const double w = std::max((W - W * settings.cropLeft) - W * settings.cropRight, 1.0);
    const double h = std::max((H - H * settings.cropTop) - H * settings.cropBottom, 1.0);
    // The top is worked out from the bottom edge. With height 300, top 0.1 and bottom 0.2, h is
    // 210 and y is 300 - 60 - 210 = 30. When h is raised to 1, the crop keeps its bottom edge.
    return QRectF(x, H - fromBottom - h, w, h);
}

QRect cropPixels(const QSize &size, const ImageEditSettings &settings)
{
    const QRectF crop = cropRectangle(QSizeF(size), settings);
    const auto span = [](double from, double length, int limit) {
        // Rounds the two edges, not the length: from 10.4 with length 5.3 the span runs from 10 to
        // 16, six pixels, although the length alone would round to five.
        int low = int(std::floor(from + 0.5));
        int high = int(std::floor(from + length + 0.5));
        // These clamps leave at least one pixel inside the picture. The inner max calls keep the
        // lower bound of each clamp from passing the upper one; a limit of 0 still gives a span of
        // one.
        low = std::clamp(low, 0, std::max(limit - 1, 0));
        high = std::clamp(high, low + 1, std::max(limit, low + 1));
        return std::pair{low, high - low};
    };
    const auto [x, w] = span(crop.x(), crop.width(), size.width());
    const auto [y, h] = span(crop.y(), crop.height(), size.height());
    return QRect(x, y, w, h);
}

QImage colourAdjusted(QImage image, const ImageEditSettings &settings)
{
    // Neutral settings hand the picture back in its own format, so callers cannot count on a
    // 32-bit result.
    if (settings.hasNeutralColour() || image.isNull())
        return image;
    // A picture handed over alone is adjusted in place, without a copy of its pixels first.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // ColourMix needs 32-bit pixels whose colours are not premultiplied, which both of these
    // formats provide.
    QImage adjusted = std::move(image).convertToFormat(format);
    const ColourMix mix(settings);
    uchar *const bits = adjusted.bits(); // detached once, before rows are shared out
    const qsizetype stride = adjusted.bytesPerLine();
    const int width = adjusted.width();
    const auto adjustRows = [&](int firstRow, int endRow) {
        for (int y = firstRow; y < endRow; ++y) {
            auto *row = reinterpret_cast<QRgb *>(bits + y * stride);
            for (int x = 0; x < width; ++x)
                row[x] = mix(row[x]);
        }
    };
    // Full-size renders share the rows among a few threads; display copies stay on the caller's.
    const qint64 pixels = qint64(adjusted.width()) * adjusted.height();
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into one
    // thread.
    const int threads = pixels < 2'000'000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    if (threads == 1) {
        adjustRows(0, adjusted.height());
        return adjusted;
    }
    std::vector<std::thread> workers;
    // Rounded up so that the bands cover every row. Ten rows on four threads make bands of 3, 3, 3
    // and 1; the min calls below cut the last one at the height. The caller works on the first
    // band itself.
    const int band = (adjusted.height() + threads - 1) / threads;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(adjustRows, std::min(t * band, adjusted.height()),
                             std::min((t + 1) * band, adjusted.height()));
    adjustRows(0, std::min(band, adjusted.height()));
    // The workers use local variables of this function by reference, and destroying an unjoined
    // std::thread ends the program, so all must finish before the return.
    for (std::thread &worker : workers)
        worker.join();
    return adjusted;
}

QImage renderedFrom(const QImage &upright, const ImageEditSettings &settings)
{
    const int pixelBytes = upright.depth() / 8;
    // UprightWalk addresses whole pixels of 3 or 4 bytes. Other depths, such as 1 or 8 bits, take
    // the slower route of turning the picture and then copying the crop.
    if (upright.isNull() || (pixelBytes != 3 && pixelBytes != 4)) {
        QImage oriented = orientedImage(upright, settings.flippedHorizontally, settings.quarterTurns);
        const QRect crop = cropPixels(oriented.size(), settings);
        // When the crop covers the whole picture it is passed on without a copy.
        return colourAdjusted(crop == oriented.rect() ? std::move(oriented) : oriented.copy(crop), settings);
    }
    // The kept pixels are picked straight out of the upright picture in one pass: a turn and a mirror
    // only move whole pixels.
    const UprightWalk walk(upright, settings);
    // Uses the source's format so that pixels can be copied as bytes without conversion.
    QImage cut(walk.width, walk.height, upright.format());
    // QImage gives a null picture when memory runs out; renderedImage turns it into an empty
    // result.
    if (cut.isNull())
        return cut;
    // A newly made picture carries neither colour space nor resolution. encodedImage later reads
    // the colour space to decide whether to convert.
    cut.setColorSpace(upright.colorSpace());
    cut.setDotsPerMeterX(upright.dotsPerMeterX());
    cut.setDotsPerMeterY(upright.dotsPerMeterY());
    for (int y = 0; y < walk.height; ++y) {
        uchar *out = cut.scanLine(y);
        const uchar *in = walk.rowStart(y);
        // Source pixels lie next to each other in reading order, so a row is one block. This also
        // holds for a mirror with two quarter turns, which amounts to a vertical flip: only down
        // is negative then.
        if (walk.across == pixelBytes) {
            std::memcpy(out, in, size_t(walk.width) * size_t(pixelBytes));
        } else if (pixelBytes == 4) {
            for (int x = 0; x < walk.width; ++x, in += walk.across)
                reinterpret_cast<quint32 *>(out)[x] = *reinterpret_cast<const quint32 *>(in);
        } else {
            for (int x = 0; x < walk.width; ++x, in += walk.across, out += 3)
                std::memcpy(out, in, 3);
        }
    }
    return colourAdjusted(std::move(cut), settings);
}

std::optional<QImage> renderedImage(const ImageEdit &edit, const QImage *upright)
{
    // A missing and a null upright picture are treated alike: the file is loaded instead.
    std::optional<QImage> source = upright && !upright->isNull() ? std::optional<QImage>(*upright)
                                                                  : loadUpright(edit.filePath);
    if (!source)
        return std::nullopt;
    QImage rendered = renderedFrom(*source, edit.settings);
    if (rendered.isNull())
        return std::nullopt;
    return rendered;
}

std::optional<QImage> composedFrom(const QImage &rendered, const QList<VeskMarkupElement> &renderedMarkup)
{
    if (rendered.isNull())
        return std::nullopt;
    // Without markup the rendered picture keeps its format; the conversion below serves only the
    // painter.
    if (renderedMarkup.isEmpty())
        return rendered;
    QImage canvas = rendered.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull())
        return std::nullopt;
    QPainter painter;
    // Markup that cannot be drawn gives no picture rather than a picture without it.
    if (!painter.begin(&canvas))
        return std::nullopt;
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QSizeF size(canvas.size());
    // List order is stacking order: later elements cover earlier ones.
    for (const VeskMarkupElement &element : renderedMarkup)
        drawMarkup(painter, element, size);
    if (!painter.end())
        return std::nullopt;
    return canvas;
}

std::optional<QImage> composedImage(const ImageEdit &edit, const QImage *upright)
{
    std::optional<QImage> source = upright && !upright->isNull() ? std::optional<QImage>(*upright)
                                                                  : loadUpright(edit.filePath);
    if (!source)
        return std::nullopt;
    // The loaded source is passed on so that the file is not decoded twice. Its size is needed
    // again below, because markup fractions refer to the upright picture and not to the cropped
    // one.
    const std::optional<QImage> rendered = renderedImage(edit, &*source);
    if (!rendered)
        return std::nullopt;
    return composedFrom(*rendered, markupOnRendered(edit.appliedMarkup, edit.settings, source->size()));
}

QString encodedExtension(const std::optional<QString> &sourcePath)
{
    // "photo.HEIC" gives jpg and "scan.tiff" gives png. A missing path has an empty extension and
    // therefore gives png too.
    const QString extension = sourcePath ? QFileInfo(*sourcePath).suffix().toLower() : QString();
    static const QStringList jpegSources{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("heic"),
                                         QStringLiteral("heif")};
    return jpegSources.contains(extension) ? QStringLiteral("jpg") : QStringLiteral("png");
}

std::optional<EncodedImage> encodedImage(const QImage &composed, const std::optional<QString> &sourcePath)
{
    if (composed.isNull())
        return std::nullopt;
    const QString extension = encodedExtension(sourcePath);
    const bool jpeg = extension == QLatin1String("jpg");
    QImage pixels = composed;
    // The colour space is not written with the pixels, so the values are converted to sRGB while
    // it is still known. Pixels without a valid colour space are left as they are.
    if (pixels.colorSpace().isValid() && pixels.colorSpace() != QColorSpace(QColorSpace::SRgb))
        pixels.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
    // The JPEG callback below reads each row as QRgb, which RGB32 guarantees; the PNG format keeps
    // transparency.
    pixels = pixels.convertToFormat(jpeg ? QImage::Format_RGB32 : QImage::Format_RGBA8888);
    if (pixels.isNull())
        return std::nullopt;
    if (jpeg) {
        // The callback fills the buffer with 3 bytes a pixel in the order red, green, blue, with
        // no padding between rows.
        const std::optional<QByteArray> bytes = encodedJpegRows(
            pixels.size(), kEditedJpegQuality, [&pixels](int firstRow, int rows, uchar *rgb) {
                for (int y = firstRow; y < firstRow + rows; ++y) {
                    const auto *row = reinterpret_cast<const QRgb *>(pixels.constScanLine(y));
                    for (int x = 0; x < pixels.width(); ++x, rgb += 3) {
                        rgb[0] = uchar(qRed(row[x]));
                        rgb[1] = uchar(qGreen(row[x]));
                        rgb[2] = uchar(qBlue(row[x]));
                    }
                }
            });
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        return EncodedImage{*bytes, extension};
    }
    // A bare view of the pixels (no copy; `pixels` outlives it): no text, colour profile or other
    // metadata reaches the file.
    const QImage bare(pixels.constBits(), pixels.width(), pixels.height(), pixels.bytesPerLine(), pixels.format());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bare) || bytes.isEmpty())
        return std::nullopt;
    return EncodedImage{bytes, extension};
}

std::optional<EncodedImage> encodedResult(const ImageEdit &edit, const QImage *upright)
{
    std::optional<QImage> source = upright && !upright->isNull() ? std::optional<QImage>(*upright)
                                                                  : loadUpright(edit.filePath);
    if (!source)
        return std::nullopt;
    // A JPEG without markup is encoded straight from the upright picture, a band of rows at a time,
    // so no edited picture of the whole size is made: the same pixels give the same bytes.
    const QImage::Format format = source->format();
    const QColorSpace space = source->colorSpace();
    // Each condition rules out a step that the direct way lacks: drawing markup, writing PNG,
    // reading other pixel layouts or dropping alpha, and converting to sRGB. Whatever fails one of
    // them goes through composedImage below.
    if (edit.appliedMarkup.isEmpty() && encodedExtension(edit.filePath) == QLatin1String("jpg")
        && (format == QImage::Format_RGB32 || format == QImage::Format_RGB888)
        && (!space.isValid() || space == QColorSpace(QColorSpace::SRgb))) {
        const UprightWalk walk(*source, edit.settings);
        // Stays empty for neutral colours, matching the early return of colourAdjusted, so both
        // ways leave such pixels untouched.
        const std::optional<ColourMix> mix = edit.settings.hasNeutralColour()
                                                 ? std::nullopt
                                                 : std::optional<ColourMix>(std::in_place, edit.settings);
        const bool packed = format == QImage::Format_RGB888;
        const std::optional<QByteArray> bytes = encodedJpegRows(
            QSize(walk.width, walk.height), kEditedJpegQuality, [&](int firstRow, int rows, uchar *rgb) {
                for (int y = firstRow; y < firstRow + rows; ++y) {
                    // Each row is located from its absolute number, so the callback carries
                    // nothing over from one band to the next.
                    const uchar *in = walk.rowStart(y);
                    for (int x = 0; x < walk.width; ++x, in += walk.across, rgb += 3) {
                        // RGB888 stores its bytes as red, green, blue, while RGB32 can be read as
                        // a whole QRgb.
                        QRgb pixel = packed ? qRgb(in[0], in[1], in[2]) : *reinterpret_cast<const QRgb *>(in);
                        if (mix)
                            pixel = (*mix)(pixel);
                        rgb[0] = uchar(qRed(pixel));
                        rgb[1] = uchar(qGreen(pixel));
                        rgb[2] = uchar(qBlue(pixel));
                    }
                }
            });
        if (!bytes || bytes->isEmpty())
            return std::nullopt;
        return EncodedImage{*bytes, QStringLiteral("jpg")};
    }
    // Passing the source on spares a second load of the file.
    const std::optional<QImage> composed = composedImage(edit, &*source);
    if (!composed)
        return std::nullopt;
    return encodedImage(*composed, edit.filePath);
}

QList<VeskMarkupElement> markupAnchoredToSource(const QList<VeskMarkupElement> &renderedMarkup,
                                                const ImageEditSettings &settings, const QSize &uprightSize)
{
    const QRectF crop = cropFractionsOf(settings, uprightSize);
    const int turns = normalizedTurns(settings.quarterTurns);
    // Undoes the crop, then the turns, then the mirror, the reverse of toRendered. With a crop at
    // x 0.2 of width 0.5 and full height, and one turn, (0.4, 0.3) becomes (0.4, 0.3) in the
    // turned picture and (0.7, 0.4) in the source.
    const auto toSource = [&](const QPointF &p) {
        QPointF oriented(crop.x() + p.x() * crop.width(), crop.y() + p.y() * crop.height());
        for (int i = 0; i < turns; ++i)
            oriented = turnedUnitPointCw(oriented);
        if (settings.flippedHorizontally)
            oriented.setX(1.0 - oriented.x());
        return oriented;
    };
    QList<VeskMarkupElement> anchored;
    for (const VeskMarkupElement &element : renderedMarkup)
        anchored.append(markupPointsMapped(element, toSource));
    return anchored;
}

// Inverse of markupAnchoredToSource as long as settings and size are the same: the source point
// (0.7, 0.4) of the example there comes back as (0.4, 0.3).
QList<VeskMarkupElement> markupOnRendered(const QList<VeskMarkupElement> &sourceMarkup,
                                          const ImageEditSettings &settings, const QSize &uprightSize)
{
    const QRectF crop = cropFractionsOf(settings, uprightSize);
    const int turns = normalizedTurns(settings.quarterTurns);
    const auto toRendered = [&](const QPointF &p) {
        QPointF oriented = p;
        if (settings.flippedHorizontally)
            oriented.setX(1.0 - oriented.x());
        for (int i = 0; i < turns; ++i)
            oriented = turnedUnitPointCcw(oriented);
        // Points outside the crop are kept and fall below 0 or above 1: x 0.1 with a crop at 0.2
        // of width 0.5 gives -0.2. The painter then cuts them off at the picture's edge.
        return QPointF((oriented.x() - crop.x()) / crop.width(), (oriented.y() - crop.y()) / crop.height());
    };
    QList<VeskMarkupElement> rendered;
    for (const VeskMarkupElement &element : sourceMarkup)
        rendered.append(markupPointsMapped(element, toRendered));
    return rendered;
}

MarkupSizing MarkupSizing::flattened(const QSizeF &pictureSize)
{
    // The values are matched by position, so they must follow the order of the members in
    // MarkupSizing.
    return MarkupSizing{markupScaleOf(pictureSize), 1.5, 14.0, 9.0, 12.0, 18.0, false};
}

double MarkupSizing::stroke(double lineWidth) const
{
    // The minimum keeps thin lines visible on small pictures, where the scale falls below 1.
    return std::max(lineWidth * scale, minimumStroke);
}

double MarkupSizing::highlighter(double lineWidth) const
{
    // At scale 2 a line width of 5 gives a band of 32, against a stroke of 10, unless the minimum
    // is larger.
    return std::max(scale * (lineWidth * 3.2), minimumHighlighter);
}

double MarkupSizing::textSize(double lineWidth) const
{
    // Text has no size of its own: it follows from the line width, so width 5 at scale 2 asks for
    // 40.
    return std::max(scale * (lineWidth * 4.0), minimumText);
}

double markupLineWidth(double lineWidth, const QSizeF &size)
{
    return MarkupSizing::flattened(size).stroke(lineWidth);
}

double highlighterWidth(double lineWidth, const QSizeF &size)
{
    return MarkupSizing::flattened(size).highlighter(lineWidth);
}

double markupTextSize(double lineWidth, const QSizeF &size)
{
    return MarkupSizing::flattened(size).textSize(lineWidth);
}

ArrowHead arrowHead(const QPointF &start, const QPointF &end, double strokeWidth)
{
    // The stroke width arrives already scaled, and only the minimum head sizes are read from the
    // sizing, so an empty picture size is enough.
    return arrowHead(start, end, strokeWidth, MarkupSizing::flattened(QSizeF()));
}

ArrowHead arrowHead(const QPointF &start, const QPointF &end, double strokeWidth, const MarkupSizing &sizing)
{
    const QPointF d = end - start;
    // The lower limit of 1 avoids a division by zero. When start and end coincide the direction is
    // zero and the head's outline collapses into a single point.
    const double length = std::max(std::hypot(d.x(), d.y()), 1.0);
    const QPointF u = d / length;
    ArrowHead head{std::max(strokeWidth * 4.2, sizing.minimumHeadLength),
                   std::max(strokeWidth * 2.8, sizing.minimumHeadHalfWidth), QPainterPath()};
    // The tip lies exactly on the end point and the base behind it. From (0, 0) to (100, 0) with
    // length 42 and half width 28, the base is at (58, 0) and the corners are at (58, 28) and (58,
    // -28).
    const QPointF base = end - u * head.length;
    const QPointF across(-u.y(), u.x());
    head.path.setFillRule(Qt::WindingFill);
    head.path.moveTo(end);
    head.path.lineTo(base + across * head.halfWidth);
    head.path.lineTo(base - across * head.halfWidth);
    head.path.closeSubpath();
    return head;
}

void drawMarkup(QPainter &painter, const VeskMarkupElement &element, const QSizeF &size)
{
    drawMarkup(painter, element, size, MarkupSizing::flattened(size));
}

void drawMarkup(QPainter &painter, const VeskMarkupElement &element, const QSizeF &size, const MarkupSizing &sizing)
{
    const double W = size.width(), H = size.height();
    const auto pixel = [W, H](const QPointF &fraction) { return QPointF(fraction.x() * W, fraction.y() * H); };
    const double width = sizing.stroke(element.lineWidth);
    QPen pen(element.color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    // Pen, brush and font change per element; the restore at the end keeps them from leaking into
    // the next one.
    painter.save();
    painter.setPen(pen);
    painter.setBrush(element.color);
    const auto box = [&] {
        // Normalised because a shape may be drawn upwards or to the left, which would give a
        // negative size. Call it only when both ends are set.
        return QRectF(pixel(*element.start), pixel(*element.end)).normalized();
    };
    const auto polyline = [&] {
        QPainterPath path;
        // Reads the first point unchecked, so callers test for an empty list beforehand.
        path.moveTo(pixel(element.points.first()));
        for (qsizetype i = 1; i < element.points.size(); ++i)
            path.lineTo(pixel(element.points.at(i)));
        return path;
    };
    // An element that lacks the ends, points or text its kind needs is skipped without an error.
    const bool hasEnds = element.start && element.end;
    switch (element.kind) {
    case VeskMarkupTool::arrow:
        if (hasEnds) {
            const QPointF from = pixel(*element.start), to = pixel(*element.end);
            painter.drawLine(from, to);
            // The head is only filled; with the pen still on, its outline would grow by half the
            // stroke width on every side.
            painter.setPen(Qt::NoPen);
            painter.drawPath(arrowHead(from, to, width, sizing).path);
        }
        break;
    case VeskMarkupTool::line:
        if (hasEnds)
            painter.drawLine(pixel(*element.start), pixel(*element.end));
        break;
    case VeskMarkupTool::rectangle:
        if (hasEnds) {
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box());
        }
        break;
    case VeskMarkupTool::circle:
    case VeskMarkupTool::ellipse:
        if (hasEnds) {
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(box());
        }
        break;
    case VeskMarkupTool::freehand:
        if (!element.points.isEmpty()) {
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(polyline());
        }
        break;
    case VeskMarkupTool::highlighter:
        if (!element.points.isEmpty()) {
            QColor translucent = element.color;
            // The fixed alpha replaces the colour's own unless the sizing asks for both to be
            // multiplied. The band is painted as one path, so a stroke that crosses itself does
            // not get darker there.
            translucent.setAlphaF(float(kHighlighterAlpha * (sizing.highlighterKeepsColourAlpha ? element.color.alphaF() : 1.0)));
            QPen band(translucent, sizing.highlighter(element.lineWidth), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            band.setMiterLimit(10);
            painter.setPen(band);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(polyline());
        }
        break;
    case VeskMarkupTool::text:
        if (element.start && element.text && !element.text->isEmpty()) {
            QFont font;
            font.setWeight(QFont::DemiBold);
            // QFont takes whole pixel sizes above zero, hence the rounding and the lower limit of
            // 1.
            font.setPixelSize(std::max(1, int(std::lround(sizing.textSize(element.lineWidth)))));
            painter.setFont(font);
            painter.setPen(element.color);
            // The oversized rectangle only anchors the text by its top left corner; lines break
            // where the text has line breaks, not at the picture's edge.
            painter.drawText(QRectF(pixel(*element.start), QSizeF(1e6, 1e6)),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, *element.text);
        }
        break;
    }
    painter.restore();
}

} // namespace editing

namespace editing {

QRectF fittedImageFrame(const QSizeF &imageSize, const QSizeF &containerSize, double margin)
{
    const double w = imageSize.width(), h = imageSize.height();
    const double W = containerSize.width(), H = containerSize.height();
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // sizes.
    if (!(w > 0) || !(h > 0) || !(W > 0) || !(H > 0))
        return QRectF(0, 0, 0, 0);
    // The smaller ratio wins so that both sides fit: 400 x 200 in 1000 x 500 with margin 50 allows
    // 2.25 and 2, giving 800 x 400 at (100, 50). Small pictures are enlarged, and margins larger
    // than the container still leave a scale above zero.
    const double s = std::min(std::max(W - 2 * margin, 1.0) / w, std::max(H - 2 * margin, 1.0) / h);
    return QRectF((W - w * s) / 2, (H - h * s) / 2, w * s, h * s);
}

} // namespace editing
