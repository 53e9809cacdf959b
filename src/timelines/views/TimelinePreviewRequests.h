#pragma once
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class VeskTimelineMediaCache;

namespace timelines {

// The previews of the cells a list paints: a kept one at once, else one request per path, and the
// list is painted again when it arrives.
class TimelinePreviewRequests
{
public:
    TimelinePreviewRequests(VeskTimelineMediaCache &cache, QWidget *repainted);
    std::optional<QImage> preview(const std::optional<QString> &path);

private:
    VeskTimelineMediaCache &m_cache;
    QPointer<QWidget> m_repainted;
    std::shared_ptr<QSet<QString>> m_requested;
};

} // namespace timelines
