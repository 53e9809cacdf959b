/*
 * Decodes a picture from a regular file and shrinks it, during or after decoding, as the caller's
 * rule asks. decode() checks the opened file, then reads it into memory or, above wholeReadLimit,
 * lets the readers work from the path. Either way Qt's readers come first, through read(); libheif
 * follows when they fail and the leading bytes show a HEIF type it supports. Both routes take
 * their target from wantedSize() and return the upright size from before shrinking along with the
 * image.
 */
#include "platform/ImageDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libheif/heif.h>

namespace ImageDecoding {

namespace {

// Raises the rule's answer to at least one pixel a side, since fitting 4000x1 into 100x100 gives
// 100x0, and falls back to the full size if either side would exceed the picture.
QSize wantedSize(const QSize &upright, const SizeRule &rule)
{
    if (!rule)
        return upright;
    const QSize wanted = rule(upright).expandedTo(QSize(1, 1));
    return wanted.width() > upright.width() || wanted.height() > upright.height() ? upright : wanted;
}

// Files up to this size are read whole, once: the readers then try their formats on memory
// instead of seeking and reading the file again for each format. Larger ones are read from the file.
constexpr qint64 wholeReadLimit = 32 * 1024 * 1024;

std::optional<Decoded> decodeHeif(heif_context *context, const SizeRule &rule)
{
    std::optional<Decoded> result;
    heif_image_handle *handle = nullptr;
    heif_image *image = nullptr;
    if (heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
            == heif_error_Ok) {
        int stride = 0;
        const uint8_t *pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
        const int width = heif_image_get_width(image, heif_channel_interleaved);
        const int height = heif_image_get_height(image, heif_channel_interleaved);
        if (pixels && width > 0 && height > 0) {
            const QImage view(pixels, width, height, stride, QImage::Format_RGB888);
            const QSize size = wantedSize(view.size(), rule);
            // `view` only borrows libheif's pixels, so the result has to be a copy or a newly
            // scaled image before heif_image_release() frees them.
            result = Decoded{size == view.size() ? view.copy()
                                                 : view.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                             view.size()};
        }
    }
    if (image)
        heif_image_release(image);
    if (handle)
        heif_image_handle_release(handle);
    return result;
}

bool isHeif(const QByteArray &head)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(head.constData());
    return heif_check_filetype(bytes, int(std::min<qsizetype>(head.size(), 32))) == heif_filetype_yes_supported;
}

std::optional<Decoded> decodeHeifBytes(const QByteArray &bytes, const SizeRule &rule)
{
    heif_context *context = heif_context_alloc();
    std::optional<Decoded> result;
    // The context reads straight from `bytes`, which must stay alive and unchanged until
    // heif_context_free().
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr).code
        == heif_error_Ok)
        result = decodeHeif(context, rule);
    heif_context_free(context);
    return result;
}

std::optional<Decoded> decodeHeifFile(const QString &path, const SizeRule &rule)
{
    QByteArray head;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        head = file.read(32);
    }
    if (!isHeif(head))
        return std::nullopt;
    heif_context *context = heif_context_alloc();
    std::optional<Decoded> result;
    if (heif_context_read_from_file(context, QFile::encodeName(path).constData(), nullptr).code == heif_error_Ok)
        result = decodeHeif(context, rule);
    heif_context_free(context);
    return result;
}

// The file's bytes up to its end, however its size changed since it was measured.
QByteArray readWhole(int descriptor, qint64 expectedSize)
{
    QByteArray bytes;
    // The spare byte lets a file of unchanged size end without growing the buffer: 1000 bytes go
    // into 1001, and the next read returns 0. If the file has grown, the buffer doubles, up to
    // wholeReadLimit.
    bytes.resize(qsizetype(expectedSize) + 1);
    qsizetype filled = 0;
    while (filled < wholeReadLimit) {
        if (filled == bytes.size())
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, wholeReadLimit));
        const ssize_t got = ::read(descriptor, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

std::optional<Decoded> read(QImageReader &reader, const SizeRule &rule)
{
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return std::nullopt;
    QSize stored = reader.size();
    // Qt's 270-degree transformation contains the Rotate90 flag, so this catches both quarter
    // turns, the cases where width and height change places.
    const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
    if (stored.isValid()) {
        const QSize upright = turned ? stored.transposed() : stored;
        // The rule sees upright sizes: a picture stored as 4000x3000 with a quarter turn is
        // 3000x4000 here, and an answer of 300x400 goes to the reader as 400x300.
        const QSize wanted = wantedSize(upright, rule);
        // The reader scales before it turns the picture upright.
        if (wanted != upright)
            reader.setScaledSize(turned ? wanted.transposed() : wanted);
        QImage image = reader.read();
        if (!image.isNull())
            return Decoded{image, upright};
        return std::nullopt;
    }
    // Without a size known in advance the picture is decoded in full, already turned upright, and
    // scaled afterwards.
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    const QSize upright = image.size();
    const QSize wanted = wantedSize(upright, rule);
    if (wanted != upright)
        image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return Decoded{image, upright};
}

} // namespace

std::optional<Decoded> decode(const QString &path, const SizeRule &rule)
{
    // Opened without waiting, and only regular files are read: a FIFO or a device would block or never end.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return std::nullopt;
    }
    if (status.st_size > wholeReadLimit) {
        ::close(descriptor);
        QImageReader reader(path);
        if (auto decoded = read(reader, rule))
            return decoded;
        return decodeHeifFile(path, rule);
    }
    QByteArray bytes = readWhole(descriptor, status.st_size);
    ::close(descriptor);
    // The buffer works on `bytes` itself, so the array must outlive both buffer and reader.
    // isHeif() below looks at the array, so it does not matter how far the reader has advanced.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (auto decoded = read(reader, rule))
        return decoded;
    if (isHeif(bytes))
        return decodeHeifBytes(bytes, rule);
    return std::nullopt;
}

SizeRule fittingInto(const QSize &box)
{
    // Holds its own copy of the box, so the rule may outlive the argument. A 4000x3000 picture in
    // a 400x400 box gives 400x300; one that already fits keeps its size.
    return [box](const QSize &upright) {
        if (upright.width() <= box.width() && upright.height() <= box.height())
            return upright;
        return upright.scaled(box, Qt::KeepAspectRatio);
    };
}

} // namespace ImageDecoding
