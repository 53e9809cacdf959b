/*
 * Scales a picture's size down to fit a fixed box.
 */
#include "editing/PaperMarkup.h"

#include <algorithm>

namespace editing {

QSizeF paperMarkupFittedSize(const QSizeF &pictureSize)
{
    const double w = pictureSize.width(), h = pictureSize.height();
    // Also catches a NaN side.
    if (!(w > 0) || !(h > 0))
        return QSizeF(800, 520);
    // The tighter side decides: 1640 x 540 gives min(0.5, 1) = 0.5, so 820 x 270.
    const double scale = std::min(820 / w, 540 / h);
    const QSizeF fitted = scale > 1 ? QSizeF(w, h) : QSizeF(w * scale, h * scale);
    return QSizeF(std::max(fitted.width(), 1.0), std::max(fitted.height(), 1.0));
}

} // namespace editing
