#include "images/CachedImageFiles.h"

#include "platform/FileSystemError.h"
#include "platform/ImageDecoding.h"
#include "platform/VeskLog.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cmath>

namespace images {

namespace {

// Qt maps PNG quality q to zlib level (100 - q) * 9 / 91; 85 gives level 1.
constexpr int pngQualityForFastestCompression = 85;

qsizetype costInKiB(const QImage &image)
{
    return std::max<qsizetype>(1, (image.sizeInBytes() + 1023) / 1024);
}

// The aspect-fit size in whole pixels: reduced to maxDimension on the longer side, never enlarged.
QSize fittedSize(const QSize &size, double maxDimension)
{
    const double w = size.width();
    const double h = size.height();
    const double scale = maxDimension / std::max(w, h);
    if (!(scale < 1))
        return size;
    return QSize(std::max(1, int(std::lround(w * scale))), std::max(1, int(std::lround(h * scale))));
}

} // namespace

std::optional<QImage> aspectFitImage(const QImage &image, double maxDimension, Interpolation interpolation)
{
    const double w = image.width();
    const double h = image.height();
    if (image.isNull() || !(w > 0) || !(h > 0))
        return std::nullopt;
    const QSize pixels = fittedSize(image.size(), maxDimension);

    QImage scaled(pixels, QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    if (!painter.isActive())
        return std::nullopt;
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (interpolation == Interpolation::high)
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), QSizeF(pixels)), image, QRectF(0, 0, w, h));
    painter.end();
    return scaled;
}

std::optional<QByteArray> pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return std::nullopt;
    QImageWriter writer(&buffer, "png");
    // The fastest zlib level: these files are written often and read back rarely.
    writer.setQuality(pngQualityForFastestCompression);
    if (!writer.write(image) || bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

std::optional<QImage> decodedSource(const QString &path, double maxDimension)
{
    // Decoded straight at the size the downscale gives, so that it only copies.
    auto decoded = ImageDecoding::decode(
        path, [maxDimension](const QSize &upright) { return fittedSize(upright, maxDimension); });
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

std::optional<QImage> storedImage(const QString &path)
{
    auto decoded = ImageDecoding::decode(path);
    if (!decoded || decoded->image.isNull())
        return std::nullopt;
    return decoded->image;
}

std::optional<QString> writeAtomically(const QString &folder, const QString &fileName, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("The folder \"%1\" could not be created.").arg(folder);
    const QString target = QDir(folder).filePath(fileName);
    // Written beside the file and renamed over it: readers see the old file or the new one, whole.
    // No flush to the disk: a cache file lost in a crash is rendered again.
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush())
        return QStringLiteral("The file \"%1\" could not be written: %2").arg(target, file.errorString());
    file.close();
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(target).constData()) != 0)
        return FileSystemError::fromErrno(QStringLiteral("Renaming"), target, errno).description();
    file.setAutoRemove(false);
    return std::nullopt;
}

ImageMemoryCache::ImageMemoryCache(qsizetype budgetBytes) : m_images(std::max<qsizetype>(1, budgetBytes / 1024)) {}

std::optional<QImage> ImageMemoryCache::image(const QString &key)
{
    if (const QImage *found = m_images.object(key))
        return *found;
    return std::nullopt;
}

void ImageMemoryCache::insert(const QString &key, const QImage &image)
{
    // An image larger than the whole budget is not kept; the caller still has it.
    m_images.insert(key, new QImage(image), costInKiB(image));
}

void ImageMemoryCache::remove(const QString &key)
{
    m_images.remove(key);
}

qsizetype ImageMemoryCache::totalBytes() const
{
    return m_images.totalCost() * 1024;
}

qsizetype ImageMemoryCache::budgetBytes() const
{
    return m_images.maxCost() * 1024;
}

qsizetype ImageMemoryCache::count() const
{
    return m_images.count();
}

std::optional<QImage> storedIntoMemory(ImageMemoryCache &memory, const CacheSlot &slot)
{
    if (auto stored = storedImage(QDir(slot.folder).filePath(slot.fileName))) {
        memory.insert(slot.key, *stored);
        return stored;
    }
    return std::nullopt;
}

std::optional<QString> keepImage(ImageMemoryCache &memory, const CacheSlot &slot, const QImage &image)
{
    std::optional<QString> error;
    if (const auto png = pngBytes(image))
        error = writeAtomically(slot.folder, slot.fileName, *png);
    memory.insert(slot.key, image);
    return error;
}

std::optional<QImage> cachedPicture(ImageMemoryCache &memory, const RemovedIds &removed, const CacheSlot &slot,
                                    const QUuid &id, const std::optional<QString> &path, const PictureMaking &making)
{
    if (auto cached = memory.image(slot.key))
        return cached;
    if (auto stored = storedIntoMemory(memory, slot))
        return stored;

    if (!path)
        return std::nullopt;
    const auto source = decodedSource(*path, making.maxDimension);
    if (!source)
        return std::nullopt;
    auto made = aspectFitImage(*source, making.maxDimension, making.interpolation);
    if (!made)
        return std::nullopt;

    // A memory removed while this was on its way keeps no picture, on disk or in memory.
    if (removed.contains(id))
        return made;
    if (const auto error = keepImage(memory, slot, *made))
        VeskLog(making.writeErrorPrefix + *error);
    return made;
}

} // namespace images
