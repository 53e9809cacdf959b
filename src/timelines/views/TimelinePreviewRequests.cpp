#include "timelines/views/TimelinePreviewRequests.h"

#include "timelines/VeskTimelineMediaCache.h"

namespace timelines {

TimelinePreviewRequests::TimelinePreviewRequests(VeskTimelineMediaCache &cache, QWidget *repainted)
    : m_cache(cache), m_repainted(repainted), m_requested(std::make_shared<QSet<QString>>())
{
}

std::optional<QImage> TimelinePreviewRequests::preview(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    if (std::optional<QImage> kept = m_cache.cachedPreview(*path))
        return kept;
    if (m_requested->contains(*path))
        return std::nullopt;
    m_requested->insert(*path);
    QPointer<QWidget> repainted = m_repainted;
    std::weak_ptr<QSet<QString>> requested = m_requested;
    const QString asked = *path;
    m_cache.preview(asked, [repainted, requested, asked] {
        // Asked again should the cache ever let it go.
        if (const auto set = requested.lock())
            set->remove(asked);
        if (repainted)
            repainted->update();
    });
    return std::nullopt;
}

} // namespace timelines
