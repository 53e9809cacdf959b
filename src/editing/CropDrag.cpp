/*
 * Turns drags on the crop overlay into new insets and finds which handle a press hits. Insets are
 * fractions of the picture frame measured inwards from each side, so they hold at any display
 * size; cropRect turns them into a rectangle in frame coordinates. A press goes through handleAt,
 * which tests the rectangles of handleHitRect, and the handle found is then passed to
 * draggedInsets. Nothing is stored here: the caller keeps the insets from the start of the drag
 * and passes them with each new translation.
 */
#include "editing/CropDrag.h"

#include <algorithm>

namespace editing {

namespace {

// Raised to 0 first, then lowered to its bound: the bound wins where both cannot hold.
double cropEdgeRule(double value, double upperBound)
{
    return std::min(upperBound, std::max(0.0, value));
}

QRectF squareAround(const QPointF &centre, double side)
{
    return QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side);
}

} // namespace

QRectF cropRect(const QRectF &imageFrame, const CropInsets &insets)
{
    const double W = imageFrame.width(), H = imageFrame.height();
    const double l = W * insets.left, r = W * insets.right, t = H * insets.top, b = H * insets.bottom;
    // Insets that meet or cross leave a rectangle one unit wide or high instead of an empty or
    // negative one.
    return QRectF(imageFrame.x() + l, imageFrame.y() + t, std::max(W - l - r, 1.0), std::max(H - t - b, 1.0));
}

CropInsets draggedInsets(const CropInsets &start, CropHandle handle, const QPointF &translation,
                         const QRectF &imageFrame, double minimumFraction)
{
    // The translation is divided by both sides below, so a frame without area has to leave first.
    if (imageFrame.width() <= 0 || imageFrame.height() <= 0)
        return start;
    const double dx = translation.x() / imageFrame.width();
    const double dy = translation.y() / imageFrame.height();
    const double m = minimumFraction;
    CropInsets result = start;
    // Each edge is bounded by the opposite one. With left 0.1, right 0.3 and m 0.08, a drag of 0.7
    // asks for 0.8 and stops at 0.62, leaving a width of 0.08.
    const auto left = [&] { result.left = cropEdgeRule(start.left + dx, 1 - start.right - m); };
    // The right inset grows leftwards, so a drag to the right shrinks it; bottom works the same
    // way for downward drags.
    const auto right = [&] { result.right = cropEdgeRule(start.right - dx, 1 - start.left - m); };
    const auto top = [&] { result.top = cropEdgeRule(start.top + dy, 1 - start.bottom - m); };
    const auto bottom = [&] { result.bottom = cropEdgeRule(start.bottom - dy, 1 - start.top - m); };
    switch (handle) {
    case CropHandle::left:
        left();
        break;
    case CropHandle::right:
        right();
        break;
    case CropHandle::top:
        top();
        break;
    case CropHandle::bottom:
        bottom();
        break;
    case CropHandle::topLeft:
        left();
        top();
        break;
    case CropHandle::topRight:
        right();
        top();
        break;
    case CropHandle::bottomLeft:
        left();
        bottom();
        break;
    case CropHandle::bottomRight:
        right();
        bottom();
        break;
    case CropHandle::move: {
        // The rectangle keeps its size and stops at the frame's edges.
        const double across = start.left + start.right;
        // The sum of both insets stays fixed, which keeps the size. With left 0.2 and right 0.3, a
        // drag of 0.4 asks for 0.6, stops at 0.5 and leaves right at 0.
        const double newLeft = std::min(across, std::max(0.0, start.left + dx));
        result.left = newLeft;
        result.right = std::max(0.0, across - newLeft);
        const double down = start.top + start.bottom;
        const double newTop = std::min(down, std::max(0.0, start.top + dy));
        result.top = newTop;
        result.bottom = std::max(0.0, down - newTop);
        break;
    }
    }
    return result;
}

QRectF handleHitRect(const QRectF &crop, CropHandle handle)
{
    switch (handle) {
    case CropHandle::left:
        return squareAround({crop.left(), crop.center().y()}, kCropHitSize);
    case CropHandle::right:
        return squareAround({crop.right(), crop.center().y()}, kCropHitSize);
    case CropHandle::top:
        return squareAround({crop.center().x(), crop.top()}, kCropHitSize);
    case CropHandle::bottom:
        return squareAround({crop.center().x(), crop.bottom()}, kCropHitSize);
    case CropHandle::topLeft:
        return squareAround(crop.topLeft(), kCropHitSize);
    case CropHandle::topRight:
        return squareAround(crop.topRight(), kCropHitSize);
    case CropHandle::bottomLeft:
        return squareAround(crop.bottomLeft(), kCropHitSize);
    case CropHandle::bottomRight:
        return squareAround(crop.bottomRight(), kCropHitSize);
    case CropHandle::move: {
        // Inset by 20 on every side, each side raised to at least 1 and kept centred.
        const QPointF centre = crop.center();
        // A crop 100 wide gets a move area 60 wide; one 30 wide would come out at -10 and gets 1.
        const double w = std::max(crop.width() - 2 * kCropMoveInset, 1.0);
        const double h = std::max(crop.height() - 2 * kCropMoveInset, 1.0);
        return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
    }
    }
    return {};
}

std::optional<CropHandle> handleAt(const QRectF &crop, const QPointF &point)
{
    // Top layer first: corners, then edges, then the move area.
    static const CropHandle order[] = {CropHandle::bottomRight, CropHandle::bottomLeft, CropHandle::topRight,
                                       CropHandle::topLeft,     CropHandle::right,      CropHandle::left,
                                       CropHandle::bottom,      CropHandle::top,        CropHandle::move};
    // The first hit wins, so the array order settles overlaps. On a crop smaller than the hit
    // squares they cover each other, and a press in the shared area takes the bottom right corner.
    for (const CropHandle handle : order) {
        const QRectF hit = handleHitRect(crop, handle);
        if (point.x() >= hit.left() && point.x() <= hit.right() && point.y() >= hit.top() && point.y() <= hit.bottom())
            return handle;
    }
    return std::nullopt;
}

} // namespace editing
