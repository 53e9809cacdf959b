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

std::optional<QImage> TimelinePreviewRequests::fitted(const std::optional<QString> &path, const QSizeF &box,
                                                     qreal devicePixelRatio)
{
    const std::optional<QImage> full = preview(path);
    if (!full || full->isNull())
        return full;
    const QSize pixels = (QSizeF(full->size()).scaled(box, Qt::KeepAspectRatio) * devicePixelRatio).toSize();
    if (pixels.isEmpty())
        return full;
    const QString key = *path + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x')
                        + QString::number(pixels.height());
    if (const auto kept = m_fitted.constFind(key); kept != m_fitted.constEnd())
        return *kept;
    // Only the cells around the view need theirs; start afresh rather than grow without end.
    if (m_fitted.size() >= 240)
        m_fitted.clear();
    QImage scaled = full->scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    m_fitted.insert(key, scaled);
    return scaled;
}

} // namespace timelines
