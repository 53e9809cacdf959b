#pragma once
#include <QPointF>
#include <QRectF>
#include <optional>

// The step of the drag auto-scroll of a timeline: near the top or bottom edge of the visible area
// the list scrolls by itself, faster the nearer the pointer gets. Geometry is in screen
// coordinates with y growing downwards; offsets grow downwards too.
namespace timelines {

inline constexpr double edgeScrollBand = 88;
inline constexpr double edgeScrollBaseStep = 5;
inline constexpr double edgeScrollExtraStep = 19;
inline constexpr double edgeScrollSettle = 0.1;
inline constexpr int edgeScrollTicksPerSecond = 30;

// Points per tick for a pointer `distance` points inside a band; none at the band's inner border or beyond.
std::optional<double> edgeScrollStep(double distance);

// The offset after one tick, or none when the pointer is outside the visible area or both bands,
// when there is nothing to scroll, or when the change would be at most the settle threshold.
std::optional<double> edgeScrollOffset(const QRectF &visibleArea, const QPointF &pointer, double offset,
                                       double maximumOffset);

} // namespace timelines
