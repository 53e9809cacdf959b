#pragma once
#include <QHash>
#include <QImage>
#include <QSizeF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class VeskTimelineMediaCache;

namespace timelines {

// The previews of the cells a list paints: a kept one at once, else one request per path, and the
// list is painted again when it arrives.
class TimelinePreviewRequests
{
public:
    // Told on the GUI thread which path's preview or fitted copy came, while the repainted widget lives.
    using Arrived = std::function<void(const QString &path)>;

    TimelinePreviewRequests(VeskTimelineMediaCache &cache, QWidget *repainted);
    // Repaints only what shows the path instead of the whole widget.
    void setArrived(Arrived arrived) { *m_arrived = std::move(arrived); }
    std::optional<QImage> preview(const std::optional<QString> &path);
    // The preview already fitted into `box` for the screen, kept for the cells in view. It is scaled once,
    // off the GUI thread: none until then, and the list is painted again when it comes.
    std::optional<QImage> fitted(const std::optional<QString> &path, const QSizeF &box, qreal devicePixelRatio);

private:
    struct Fitted
    {
        QHash<QString, QImage> images;
        QSet<QString> scaling;
    };

    VeskTimelineMediaCache &m_cache;
    QPointer<QWidget> m_repainted;
    std::shared_ptr<QSet<QString>> m_requested;
    std::shared_ptr<Fitted> m_fitted;
    std::shared_ptr<Arrived> m_arrived;
    // Not the global pool: the raster engine splits the GUI thread's larger fills over that pool and
    // waits for them, so scaling queued there would hold up every frame painted meanwhile.
    QThreadPool m_scaling;
};

} // namespace timelines
