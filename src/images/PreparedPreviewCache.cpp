/*
 * Serves large previews from memory, from a stored PNG or by scaling the item's file, and hands
 * the request to the thumbnail cache when none of these gives a picture. Requests and removals
 * both run as jobs on one serial executor, so the memory cache and the set of removed ids need no
 * lock. Once a removal has run, later jobs may still make that item's picture but no longer store
 * it.
 */
#include "images/PreparedPreviewCache.h"

#include "images/ThumbnailCache.h"
#include "platform/Async.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QPromise>

PreparedPreviewCache::PreparedPreviewCache(ThumbnailCache &thumbnails, const QString &applicationSupport,
                                           qsizetype memoryBudgetBytes)
    : m_thumbnails(thumbnails), m_applicationSupport(applicationSupport), m_memoryCache(memoryBudgetBytes),
      m_executor(std::make_unique<Async::SerialExecutor>(Pool::PreparedPreviews))
{
}

// Defaulted here because the header only forward-declares SerialExecutor, and unique_ptr needs the
// full type to delete it.
PreparedPreviewCache::~PreparedPreviewCache() = default;

PreparedPreviewCache &PreparedPreviewCache::shared()
{
    // Never destroyed, like the thumbnail cache it falls back to.
    static auto *cache = new PreparedPreviewCache(ThumbnailCache::shared());
    return *cache;
}

QUrl PreparedPreviewCache::cacheDirectory(const QString &appFolder) const
{
    const QString support = m_applicationSupport.isEmpty() ? Paths::applicationSupport() : m_applicationSupport;
    return QUrl::fromLocalFile(QDir(support).filePath(appFolder + QStringLiteral("/PreparedPreviews/")));
}

QString PreparedPreviewCache::directoryPath() const
{
    return cacheDirectory(QStringLiteral("Vesk")).toLocalFile();
}

// The version is part of both the key and the file name, so raising cacheVersion makes files of
// earlier versions miss and the previews are made anew.
QString PreparedPreviewCache::memoryKey(const QUuid &id)
{
    return QString::number(cacheVersion) + QLatin1Char('-') + uuidText(id);
}

QString PreparedPreviewCache::fileName(const QUuid &id)
{
    // Always from the parsed id, so the name can never leave the folder.
    return QLatin1Char('v') + memoryKey(id) + QStringLiteral(".png");
}

std::optional<QImage> PreparedPreviewCache::scaledImage(const QImage &image, double maxDimension)
{
    return images::aspectFitImage(image, maxDimension, images::Interpolation::high);
}

std::optional<QByteArray> PreparedPreviewCache::pngData(const QImage &image)
{
    return images::pngBytes(image);
}

std::optional<QImage> PreparedPreviewCache::prepare(const VeskItem &item)
{
    const images::CacheSlot slot{memoryKey(item.id), directoryPath(), fileName(item.id)};
    return images::cachedPicture(m_memoryCache, m_removed, slot, item.id, item.filePath,
                                 {longestSide, images::Interpolation::high,
                                  QStringLiteral("Vesk prepared-preview write error: ")});
}

QFuture<std::optional<QImage>> PreparedPreviewCache::image(const VeskItem &item)
{
    // QPromise cannot be copied, so the job and the fallback's continuation share one, and
    // whichever of them has the answer finishes it.
    auto promise = std::make_shared<QPromise<std::optional<QImage>>>();
    promise->start();
    QFuture<std::optional<QImage>> answer = promise->future();
    ThumbnailCache *thumbnails = &m_thumbnails;
    m_executor->submit([this, item, promise, thumbnails] {
        if (auto prepared = prepare(item)) {
            promise->addResult(prepared);
            promise->finish();
            return;
        }
        // The fallback answers on the thumbnail cache's thread; this cache takes other requests meanwhile.
        thumbnails->thumbnail(item, fallbackSide).then([promise](const std::optional<QImage> &thumbnail) {
            // A missing thumbnail is passed on as it is, so the caller gets an empty optional
            // rather than a future without a result.
            promise->addResult(thumbnail);
            promise->finish();
        });
    });
    return answer;
}

QFuture<void> PreparedPreviewCache::removePreparedPreview(const VeskItem &item)
{
    const QUuid id = item.id;
    return m_executor->submit([this, id] {
        // Marked on the same thread that prepares pictures, so no preparation can be halfway
        // between checking the id and writing its file.
        m_removed.add(id);
        m_memoryCache.remove(memoryKey(id));
        // Every cache version's file: v<version>-<ID>.png.
        const QDir folder(directoryPath());
        if (!folder.exists())
            return;
        const QString suffix = QLatin1Char('-') + uuidText(id) + QStringLiteral(".png");
        const QStringList names = folder.entryList({QStringLiteral("v*") + suffix}, QDir::Files | QDir::Hidden);
        for (const QString &name : names) {
            // The pattern also matches names without a version number. From "v12-<ID>.png" this
            // cuts out "12" and the file is deleted; "vold-<ID>.png" gives "old", which is no
            // number, and stays.
            const QString version = name.mid(1, name.size() - 1 - suffix.size());
            bool isNumber = false;
            version.toUInt(&isNumber);
            if (isNumber)
                QFile::remove(folder.filePath(name));
        }
    });
}

void PreparedPreviewCache::waitForIdle()
{
    m_executor->waitForDone();
}
