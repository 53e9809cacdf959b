#include "platform/ImageDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <libheif/heif.h>

namespace ImageDecoding {

namespace {

QSize wantedSize(const QSize &upright, const SizeRule &rule)
{
    if (!rule)
        return upright;
    const QSize wanted = rule(upright).expandedTo(QSize(1, 1));
    return wanted.width() > upright.width() || wanted.height() > upright.height() ? upright : wanted;
}

std::optional<Decoded> decodeHeif(const QString &path, const SizeRule &rule)
{
    heif_context *context = heif_context_alloc();
    std::optional<Decoded> result;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
            == heif_error_Ok) {
        int stride = 0;
        const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        if (pixels && width > 0 && height > 0) {
            const QImage view(pixels, width, height, stride, QImage::Format_RGB888);
            const QSize size = wantedSize(view.size(), rule);
            result = Decoded{size == view.size() ? view.copy()
                                                 : view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                             view.size()};
        }
    }
    if (image)
        heif_image_release(image);
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(context);
    return result;
}

bool looksLikeHeif(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(32);
    return heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()))
        == heif_filetype_yes_supported;
}

} // namespace

std::optional<Decoded> decode(const QString &path, const SizeRule &rule)
{
    // Only regular files: a FIFO or a device would block or never end.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        QSize stored = reader.size();
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        if (stored.isValid()) {
            const QSize upright = turned ? stored.transposed() : stored;
            const QSize wanted = wantedSize(upright, rule);
            // The reader scales before it turns the picture upright.
            if (wanted != upright)
                reader.setScaledSize(turned ? wanted.transposed() : wanted);
            QImage image = reader.read();
            if (!image.isNull())
                return Decoded{image, upright};
        } else {
            QImage image = reader.read();
            if (!image.isNull()) {
                const QSize upright = image.size();
                const QSize wanted = wantedSize(upright, rule);
                if (wanted != upright)
                    image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                return Decoded{image, upright};
            }
        }
    }
    if (looksLikeHeif(path))
        return decodeHeif(path, rule);
    return std::nullopt;
}

SizeRule fittingInto(const QSize &box)
{
    return [box](const QSize &upright) {
        if (upright.width() <= box.width() && upright.height() <= box.height())
            return upright;
        return upright.scaled(box, Qt::KeepAspectRatio);
    };
}

} // namespace ImageDecoding
