#pragma once
#include "editing/MarkupController.h"

#include <QRectF>
#include <QSizeF>

namespace editing {

// The size of the paper markup surface for a picture of `pictureSize` points: 800 x 520 for a picture
// without a size; otherwise the picture fitted into 820 x 540, never enlarged, each side at least 1.
QSizeF paperMarkupFittedSize(const QSizeF &pictureSize);

// A markup document over a rectangle, empty when made. Its elements and drawing state live in memory
// only: nothing reads them back, saves them or flattens them into the picture.
class PaperMarkup
{
public:
    explicit PaperMarkup(const QRectF &bounds)
        : m_bounds(bounds)
    {
    }

    QRectF bounds() const { return m_bounds; }
    MarkupController &controller() { return m_controller; }
    const MarkupController &controller() const { return m_controller; }

private:
    QRectF m_bounds;
    MarkupController m_controller;
};

} // namespace editing
