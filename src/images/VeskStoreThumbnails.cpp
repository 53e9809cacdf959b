// The store's calls into the thumbnail cache: background work nobody waits for.
#include "store/VeskStore.h"

#include "images/ThumbnailCache.h"

#include <QThreadPool>

namespace {
constexpr int thumbnailSide = 520;
} // namespace

void VeskStore::startThumbnailTask(const QString &step, std::function<void(ThumbnailCache &)> task)
{
    if (!step.isEmpty())
        trace(step);
    ThumbnailCache *cache = m_services.thumbnails;
    QThreadPool::globalInstance()->start([cache, task = std::move(task)] { task(*cache); }, QThread::LowPriority);
}

void VeskStore::warmThumbnail(const VeskItem &item)
{
    // The cache keeps what it makes; nobody waits for the image.
    startThumbnailTask(QStringLiteral("warmThumbnail:") + uuidText(item.id),
                       [item](ThumbnailCache &cache) { cache.thumbnail(item, thumbnailSide); });
}

void VeskStore::startThumbnailRemoval(const QUuid &id)
{
    startThumbnailTask(QStringLiteral("removeThumbnail:") + uuidText(id),
                       [id](ThumbnailCache &cache) { cache.removeThumbnail(id); });
}
