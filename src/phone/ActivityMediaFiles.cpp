/*
 * Prepares what an activity entry shows about its media: a photo reduced for its frame, the
 * photo's dimensions as text, a rounded cut-out of an image and a line of details about a file.
 * Loading a photo decodes it first and then reads the size from the file, since the decoded image
 * may be smaller. That size comes from Qt's image reader, with libheif as the fallback. Unreadable
 * input gives empty results rather than errors.
 */
#include "phone/ActivityMediaFiles.h"

#include "phone/ActivityTexts.h"
#include "platform/ImageDecoding.h"
#include "platform/MediaDuration.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <libheif/heif.h>
#include <limits>

namespace phone {

// Widening to 64 bits before multiplying matters: 50000 by 50000 is 2,500,000,000, more than a
// 32-bit int holds.
qint64 pixelArea(const QSize &size)
{
    qint64 area = 0;
    if (__builtin_mul_overflow(qint64(size.width()), qint64(size.height()), &area))
        return std::numeric_limits<qint64>::max();
    return area;
}

namespace {

std::optional<QSize> largestHeifImageSize(const QString &path)
{
    heif_context *context = heif_context_alloc();
    if (!context)
        return std::nullopt;
    std::optional<QSize> largest;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok) {
        const int count = heif_context_get_number_of_top_level_images(context);
        // A negative count would turn into a huge size_t, so it is raised to zero first.
        std::vector<heif_item_id> ids(size_t(std::max(count, 0)));
        heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count);
        for (const heif_item_id id : ids) {
            heif_image_handle *handle = nullptr;
            if (heif_context_get_image_handle(context, id, &handle).code != heif_error_Ok || !handle)
                continue;
            const QSize size(heif_image_handle_get_width(handle), heif_image_handle_get_height(handle));
            // Each handle is released once its size is read, before the next one is fetched; the
            // context is freed after the loop.
            heif_image_handle_release(handle);
            if (!largest || pixelArea(size) > pixelArea(*largest))
                largest = size;
        }
    }
    heif_context_free(context);
    return largest;
}

} // namespace

std::optional<QSize> largestImageSize(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (reader.canRead()) {
        // A reader that reports no count still gets one try, and a file with very many images is
        // measured only up to the 64th.
        const int count = std::min(std::max(reader.imageCount(), 1), 64);
        std::optional<QSize> largest;
        for (int i = 0; i < count; ++i) {
            // A single image is read without jumping. A failed jump ends the search but keeps the
            // largest size found so far.
            if (count > 1 && !reader.jumpToImage(i))
                break;
            const QSize size = reader.size();
            if (!largest || pixelArea(size) > pixelArea(*largest))
                largest = size;
        }
        if (largest)
            return largest;
    }
    return largestHeifImageSize(path);
}

QString dimensionsText(const std::optional<QSize> &size)
{
    if (!size || size->width() <= 0 || size->height() <= 0)
        return {};
    return QString::number(size->width()) + QStringLiteral(" \u00D7 ") + QString::number(size->height());
}

ActivityPhoto loadActivityPhoto(const QString &path, const QSize &fill)
{
    // Scales by the larger ratio so that both sides cover the fill, and never enlarges. A 4000 by
    // 2000 photo for a 500 by 500 fill has ratios 0.125 and 0.25, so it becomes 1000 by 500.
    // Rounding up keeps a side from falling short of the fill.
    const ImageDecoding::SizeRule covering = [fill](const QSize &upright) {
        if (upright.isEmpty() || fill.isEmpty())
            return upright;
        const double scale = std::max(double(fill.width()) / upright.width(), double(fill.height()) / upright.height());
        if (scale >= 1)
            return upright;
        return QSize(std::max(1, int(std::ceil(upright.width() * scale))), std::max(1, int(std::ceil(upright.height() * scale))));
    };
    const std::optional<ImageDecoding::Decoded> decoded = ImageDecoding::decode(path, covering);
    if (!decoded)
        return {};
    std::optional<QSize> size = largestImageSize(path);
    if (!size)
        size = decoded->originalSize;
    return {decoded->image, dimensionsText(size)};
}

QImage roundedFill(const QImage &image, const QSize &pixels, double radius, double inset)
{
    if (image.isNull() || pixels.isEmpty())
        return {};
    // The scaled image covers the whole target and its overhang is cut evenly: 1000 by 500 into
    // 400 by 400 becomes 800 by 400, drawn from x = -200.
    const QSize shown = image.size().scaled(pixels, Qt::KeepAspectRatioByExpanding);
    const QImage scaled = shown == image.size() ? image : image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage ready(pixels, QImage::Format_ARGB32_Premultiplied);
    ready.fill(Qt::transparent);
    QPainter painter(&ready);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(pixels)).adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.fillPath(shape, Qt::black);
    // SourceIn keeps the image only where the shape was painted, with the shape's smooth edge;
    // black serves just for its opacity, so the shape must be filled first.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QPoint((pixels.width() - shown.width()) / 2, (pixels.height() - shown.height()) / 2), scaled);
    return ready;
}

QString resourceDetailText(const QString &path, ResourceKind kind)
{
    const QFileInfo info(path);
    QStringList parts;
    const QString extension = info.suffix().trimmed().toUpper();
    if (!extension.isEmpty())
        parts << extension;
    if (kind == ResourceKind::video) {
        const std::optional<double> seconds = MediaDuration::seconds(path);
        // An unknown, infinite, NaN or negative duration is left out, and the other parts still
        // show.
        if (seconds && std::isfinite(*seconds) && *seconds >= 0)
            parts << durationText(*seconds);
    }
    if (info.isFile())
        parts << QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat);
    return parts.join(QStringLiteral(" \u00B7 "));
}

} // namespace phone
