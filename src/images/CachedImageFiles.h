#pragma once
#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QSet>
#include <QString>
#include <QUuid>
#include <optional>

// What the thumbnail and prepared-preview caches share: the aspect-fit downscale, PNG encoding,
// reading back and writing their files, and a memory cache bounded by bytes.
namespace images {

enum class Interpolation { platformDefault, high };

// An aspect-fit copy no larger than maxDimension on its longer side, never enlarged; none for an
// image without area. Sizes are whole pixels, at least 1.
std::optional<QImage> aspectFitImage(const QImage &image, double maxDimension, Interpolation interpolation);
// The image as PNG bytes, or none when it cannot be encoded.
std::optional<QByteArray> pngBytes(const QImage &image);
// The picture of the file at `path` decoded no larger than maxDimension on its longer side (scaled
// decoding where the format allows it); none when it is missing or not a picture.
std::optional<QImage> decodedSource(const QString &path, double maxDimension);
// A stored cache file read back; none when it is missing or not a picture.
std::optional<QImage> storedImage(const QString &path);
// Creates `folder` (with any missing parents) and replaces `fileName` in it whole with `bytes`.
// Answers the error's description when either step fails.
std::optional<QString> writeAtomically(const QString &folder, const QString &fileName, const QByteArray &bytes);

// Images by key, evicted least recently used once their pixels pass the byte budget.
class ImageMemoryCache
{
public:
    explicit ImageMemoryCache(qsizetype budgetBytes);
    std::optional<QImage> image(const QString &key);
    void insert(const QString &key, const QImage &image);
    void remove(const QString &key);
    qsizetype totalBytes() const;
    qsizetype budgetBytes() const;
    qsizetype count() const;

private:
    // Costs are counted in KiB so that large budgets stay well inside the cache's range.
    QCache<QString, QImage> m_images;
};

// Where one cached image lives: its key in memory and its file in the cache folder.
struct CacheSlot
{
    QString key;
    QString folder;
    QString fileName;
};

// The slot's stored file read back and kept in memory; none when it is missing or not a picture.
std::optional<QImage> storedIntoMemory(ImageMemoryCache &memory, const CacheSlot &slot);
// Stores a freshly made image as PNG in its file and keeps it in memory. Answers the write error's
// description when the file could not be written.
std::optional<QString> keepImage(ImageMemoryCache &memory, const CacheSlot &slot, const QImage &image);

// The ids whose cached files were removed in this run: work that started before the removal must
// not write their files again.
class RemovedIds
{
public:
    void add(const QUuid &id) { m_ids.insert(id); }
    bool contains(const QUuid &id) const { return m_ids.contains(id); }

private:
    QSet<QUuid> m_ids;
};

// How a cache makes one memory's picture.
struct PictureMaking
{
    double maxDimension = 0;
    Interpolation interpolation = Interpolation::platformDefault;
    QString writeErrorPrefix; // logged before a write error's description
};

// The picture in `slot` for the file at `path`: from memory, else its stored file, else decoded and
// fitted by `making`, then stored and kept in memory unless `id` was removed while it was on its way.
// None when there is no file or it is not a picture.
std::optional<QImage> cachedPicture(ImageMemoryCache &memory, const RemovedIds &removed, const CacheSlot &slot,
                                    const QUuid &id, const std::optional<QString> &path, const PictureMaking &making);

} // namespace images
