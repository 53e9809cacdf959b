/*
 * Supplies preview images to code that is painting and must not wait: each call returns an image
 * at once or nothing, and a repaint follows when the image is there. preview() asks the media
 * cache, and fitted() builds on it by scaling the result on a pool of its own. Both note what is
 * under way, so repeated painting starts no duplicate work. Callbacks hold weak pointers to this
 * shared state and can thus finish after the object is gone; the state has no lock and is used on
 * the GUI thread.
 */
#include "timelines/views/TimelinePreviewRequests.h"

#include "platform/Async.h"
#include "timelines/VeskTimelineMediaCache.h"


namespace timelines {

TimelinePreviewRequests::TimelinePreviewRequests(VeskTimelineMediaCache &cache, QWidget *repainted)
    : m_cache(cache), m_repainted(repainted), m_requested(std::make_shared<QSet<QString>>()),
      m_fitted(std::make_shared<Fitted>()), m_arrived(std::make_shared<Arrived>())
{
    Async::shape(m_scaling, Pool::TimelineScaling);
}

namespace {

// Does nothing once the widget is gone. With a handler set, only the handler is told and it must
// see to the repaint; otherwise the whole widget is updated.
void tellArrived(const QPointer<QWidget> &repainted, const std::weak_ptr<TimelinePreviewRequests::Arrived> &arrived,
                 const QString &path)
{
    if (!repainted)
        return;
    const auto told = arrived.lock();
    if (told && *told)
        (*told)(path);
    else
        repainted->update();
}

} // namespace

std::optional<QImage> TimelinePreviewRequests::preview(const std::optional<QString> &path)
{
    if (!path)
        return std::nullopt;
    if (std::optional<QImage> kept = m_cache.cachedPreview(*path))
        return kept;
    if (m_requested->contains(*path))
        return std::nullopt;
    // Marked before the request, so further paints while it is pending ask no second time.
    m_requested->insert(*path);
    QPointer<QWidget> repainted = m_repainted;
    std::weak_ptr<QSet<QString>> requested = m_requested;
    std::weak_ptr<Arrived> arrived = m_arrived;
    const QString asked = *path;
    m_cache.preview(asked, [repainted, requested, arrived, asked] {
        // Asked again should the cache ever let it go.
        if (const auto set = requested.lock())
            set->remove(asked);
        tellArrived(repainted, arrived, asked);
    });
    return std::nullopt;
}

std::optional<QImage> TimelinePreviewRequests::fitted(const std::optional<QString> &path, const QSizeF &box,
                                                     qreal devicePixelRatio)
{
    const std::optional<QImage> full = preview(path);
    if (!full || full->isNull())
        return full;
    // A 1200x800 preview in a 280x160 box at a ratio of 2 fits as 240x160 and becomes 480x320
    // pixels.
    const QSize pixels = (QSizeF(full->size()).scaled(box, Qt::KeepAspectRatio) * devicePixelRatio).toSize();
    // A very thin image can round to zero pixels on one side; it is then returned unscaled.
    if (pixels.isEmpty())
        return full;
    // The pixel size is part of the key, so a changed box gets a new copy instead of a stretched
    // old one.
    const QString key = *path + QLatin1Char('|') + QString::number(pixels.width()) + QLatin1Char('x')
                        + QString::number(pixels.height());
    if (const auto kept = m_fitted->images.constFind(key); kept != m_fitted->images.constEnd())
        return *kept;
    if (m_fitted->scaling.contains(key))
        return std::nullopt;
    m_fitted->scaling.insert(key);
    std::weak_ptr<Fitted> fitted = m_fitted;
    std::weak_ptr<Arrived> arrived = m_arrived;
    QPointer<QWidget> repainted = m_repainted;
    const QImage source = *full;
    const QString asked = *path;
    m_scaling.start([fitted, arrived, repainted, asked, key, source, pixels, devicePixelRatio] {
        // The target size already keeps the proportions, so the scaling need not.
        QImage scaled = source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(devicePixelRatio);
        // The worker touches no shared state itself; the queued call carries the copy to the
        // relay's thread, where the sets are updated.
        QMetaObject::invokeMethod(
            Async::resultRelay(),
            [fitted, arrived, repainted, asked, key, scaled] {
                const auto kept = fitted.lock();
                if (!kept)
                    return;
                kept->scaling.remove(key);
                // Only the cells around the view need theirs; start afresh rather than grow without end.
                if (kept->images.size() >= 240)
                    kept->images.clear();
                kept->images.insert(key, scaled);
                tellArrived(repainted, arrived, asked);
            },
            Qt::QueuedConnection);
    });
    return std::nullopt;
}

} // namespace timelines
