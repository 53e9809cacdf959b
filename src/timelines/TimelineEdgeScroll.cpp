#include "timelines/TimelineEdgeScroll.h"

#include <algorithm>
#include <cmath>

namespace timelines {

std::optional<double> edgeScrollStep(double distance)
{
    if (distance >= edgeScrollBand)
        return std::nullopt;
    const double closeness = (edgeScrollBand - std::max(distance, 0.0)) / edgeScrollBand;
    return edgeScrollBaseStep + edgeScrollExtraStep * closeness * closeness;
}

std::optional<double> edgeScrollOffset(const QRectF &visibleArea, const QPointF &pointer, double offset,
                                       double maximumOffset)
{
    // The top edge is outside the area and the bottom edge inside, as the pointer's pixel rows go.
    if (pointer.x() < visibleArea.left() || pointer.x() >= visibleArea.right() || pointer.y() <= visibleArea.top()
        || pointer.y() > visibleArea.bottom())
        return std::nullopt;
    double direction = 0;
    std::optional<double> step;
    // In an area lower than both bands together, the top band wins.
    if (const double fromTop = pointer.y() - visibleArea.top(); fromTop < edgeScrollBand) {
        direction = -1;
        step = edgeScrollStep(fromTop);
    } else if (const double fromBottom = visibleArea.bottom() - pointer.y(); fromBottom < edgeScrollBand) {
        direction = 1;
        step = edgeScrollStep(fromBottom);
    }
    const double largest = std::max(maximumOffset, 0.0);
    if (!step || largest <= 0)
        return std::nullopt;
    const double next = std::min(std::max(offset + *step * direction, 0.0), largest);
    if (std::abs(next - offset) <= edgeScrollSettle)
        return std::nullopt;
    return next;
}

} // namespace timelines
