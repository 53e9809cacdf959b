#pragma once
#include <QList>
#include <QPointF>
#include <QRectF>
#include <optional>

// The crop overlay's geometry and drag rules, free of widgets.
namespace editing {

struct CropInsets
{
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;

    bool operator==(const CropInsets &) const = default;
};

enum class CropHandle { left, right, top, bottom, topLeft, topRight, bottomLeft, bottomRight, move };

inline constexpr double kCropMinimumFraction = 0.08;
inline constexpr double kCropHitSize = 34;
inline constexpr double kCropCornerArm = 24;
inline constexpr double kCropEdgeHandleLength = 26;
inline constexpr double kCropMoveInset = 20;

// The crop rectangle inside the picture's frame, at least 1 x 1.
QRectF cropRect(const QRectF &imageFrame, const CropInsets &insets);
// The insets after a drag of `handle` by the total translation since the drag began, from the
// insets at its start. A frame without area changes nothing.
CropInsets draggedInsets(const CropInsets &start, CropHandle handle, const QPointF &translation,
                         const QRectF &imageFrame, double minimumFraction = kCropMinimumFraction);
// The hit rectangle of one handle.
QRectF handleHitRect(const QRectF &crop, CropHandle handle);
// The handle a press at `point` starts, corners over edges over the move area; none outside them.
std::optional<CropHandle> handleAt(const QRectF &crop, const QPointF &point);

} // namespace editing
