// The store's calls into the image caches: background work nobody waits for.
#include "store/VeskStore.h"

#include "images/PreparedPreviewCache.h"
#include "images/ThumbnailCache.h"
#include "platform/Async.h"

void VeskStore::startThumbnailTask(const QString &step, std::function<void(ThumbnailCache &)> task)
{
    if (!step.isEmpty())
        trace(step);
    ThumbnailCache *cache = m_services.thumbnails;
    Async::start(Pool::SharedLowered, [cache, task = std::move(task)] { task(*cache); });
}

void VeskStore::warmThumbnail(const VeskItem &item)
{
    // The cache keeps what it makes; nobody waits for the image.
    startThumbnailTask(QStringLiteral("warmThumbnail:") + uuidText(item.id),
                       [item](ThumbnailCache &cache) { cache.thumbnail(item, ThumbnailCache::cardSide); });
}

void VeskStore::startThumbnailRemoval(const VeskItem &item)
{
    PreparedPreviewCache *previews = m_services.preparedPreviews;
    startThumbnailTask(QStringLiteral("removeThumbnail:") + uuidText(item.id), [item, previews](ThumbnailCache &cache) {
        cache.removeThumbnail(item);
        previews->removePreparedPreview(item);
    });
}
