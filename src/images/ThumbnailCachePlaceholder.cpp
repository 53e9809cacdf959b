#include "images/ThumbnailCache.h"

#include <QtConcurrent/QtConcurrentRun>

// Placeholder cache: real thumbnails come with the main window; until then none is made or kept.

ThumbnailCache &ThumbnailCache::shared()
{
    static ThumbnailCache cache;
    return cache;
}

QFuture<std::optional<QImage>> ThumbnailCache::thumbnail(const VeskItem &, int)
{
    return QtFuture::makeReadyFuture(std::optional<QImage>());
}

void ThumbnailCache::prewarm(const QVector<VeskItem> &) {}

void ThumbnailCache::removeThumbnail(const QUuid &) {}
