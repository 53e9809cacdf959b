/*
 * Draws a crop rectangle over an image and turns mouse drags into new crop insets. A press picks
 * the handle and records the pointer and the insets; each move works out new insets from that
 * record, and the release clears it. insetsChanged is emitted only for drags, while setInsets()
 * just stores and repaints, so an owner may pass the received insets back without a loop.
 */
#include "editing/views/VeskCropOverlay.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

using editing::CropHandle;

VeskCropOverlay::VeskCropOverlay(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CropOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Without tracking, moves arrive only while a button is held, and the hover tooltip and cursor
    // would not update.
    setMouseTracking(true);
}

void VeskCropOverlay::setImageFrame(const QRectF &frame)
{
    if (frame == m_imageFrame)
        return;
    m_imageFrame = frame;
    update();
}

void VeskCropOverlay::setInsets(const editing::CropInsets &insets)
{
    if (insets == m_insets)
        return;
    m_insets = insets;
    update();
}

void VeskCropOverlay::paintEvent(QPaintEvent *)
{
    if (m_imageFrame.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF crop = cropRect();

    QPainterPath dimming;
    // With the odd-even rule the area inside both rectangles counts twice and stays clear, so only
    // the part outside the crop is dimmed.
    dimming.setFillRule(Qt::OddEvenFill);
    dimming.addRect(m_imageFrame);
    dimming.addRect(crop);
    painter.fillPath(dimming, QColor::fromRgbF(0, 0, 0, 0.42f));

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.95f), 1.2));
    painter.drawRect(crop);

    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.3f), 0.7));
    for (int i = 1; i <= 2; ++i) {
        // Lines at one and two thirds: a crop 300 wide starting at 0 gets them at 100 and 200.
        const double x = crop.left() + crop.width() * i / 3;
        const double y = crop.top() + crop.height() * i / 3;
        painter.drawLine(QPointF(x, crop.top()), QPointF(x, crop.bottom()));
        painter.drawLine(QPointF(crop.left(), y), QPointF(crop.right(), y));
    }

    // An arm takes at most a third of the shorter side, so two arms on one side cannot meet: a 30
    // by 60 crop limits them to 10.
    const double arm = std::min(std::min(crop.width(), crop.height()) / 3, editing::kCropCornerArm);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // The two signs point from the corner into the crop, such as -1 and 1 for the top right.
    const auto cornerMark = [&](QPointF corner, double towardsX, double towardsY) {
        const QPointF points[3] = {corner + QPointF(0, towardsY * arm), corner, corner + QPointF(towardsX * arm, 0)};
        painter.drawPolyline(points, 3);
    };
    cornerMark(crop.topLeft(), 1, 1);
    cornerMark(crop.topRight(), -1, 1);
    cornerMark(crop.bottomLeft(), 1, -1);
    cornerMark(crop.bottomRight(), -1, -1);

    const auto capsule = [&](QPointF centre, double w, double h) {
        const QRectF bar(centre.x() - w / 2, centre.y() - h / 2, w, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgbF(0, 0, 0, 0.35f));
        // The shadow is one unit larger on each side and one lower, and is drawn first so that the
        // white bar covers its middle.
        painter.drawRoundedRect(bar.translated(0, 1).adjusted(-1, -1, 1, 1), 3, 3);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(bar, 2, 2);
    };
    const double length = editing::kCropEdgeHandleLength;
    capsule({crop.center().x(), crop.top()}, length, 4);
    capsule({crop.center().x(), crop.bottom()}, length, 4);
    capsule({crop.left(), crop.center().y()}, 4, length);
    capsule({crop.right(), crop.center().y()}, 4, length);

    for (const QPointF &corner : {crop.topLeft(), crop.topRight(), crop.bottomLeft(), crop.bottomRight()}) {
        painter.setBrush(Qt::white);
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.25f), 0.8));
        painter.drawEllipse(corner, 4.5, 4.5);
    }
}

void VeskCropOverlay::mousePressEvent(QMouseEvent *event)
{
    m_dragHandle = editing::handleAt(cropRect(), event->position());
    if (!m_dragHandle) {
        // A press that hits no handle is ignored, so it goes on to the parent widget.
        event->ignore();
        return;
    }
    m_dragStart = event->position();
    m_dragStartInsets = m_insets;
}

void VeskCropOverlay::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragHandle || !m_dragStartInsets) {
        showTooltipFor(editing::handleAt(cropRect(), event->position()));
        return;
    }
    // The offset is measured from the press and applied to the insets of that moment. Moves from x
    // 10 to 15 and then 30 give 5 and 20, so no error builds up from step to step.
    const editing::CropInsets next =
        editing::draggedInsets(*m_dragStartInsets, *m_dragHandle, event->position() - m_dragStart, m_imageFrame);
    if (next == m_insets)
        return;
    // Stored before the signal, so a listener that hands the same insets to setInsets() meets its
    // early return.
    m_insets = next;
    update();
    Q_EMIT insetsChanged(m_insets);
}

void VeskCropOverlay::mouseReleaseEvent(QMouseEvent *)
{
    // With the record cleared, later moves count as hovering again.
    m_dragHandle.reset();
    m_dragStartInsets.reset();
}

void VeskCropOverlay::showTooltipFor(std::optional<editing::CropHandle> handle)
{
    // Stays empty away from the handles, which removes the tooltip.
    QString tip;
    if (handle) {
        switch (*handle) {
        case CropHandle::move:
            tip = QStringLiteral("Drag to reposition crop");
            break;
        case CropHandle::top:
        case CropHandle::bottom:
            tip = QStringLiteral("Drag up or down");
            break;
        case CropHandle::left:
        case CropHandle::right:
            tip = QStringLiteral("Drag left or right");
            break;
        default:
            tip = QStringLiteral("Drag corner to crop");
            break;
        }
    }
    if (tip != toolTip())
        setToolTip(tip);
    setCursor(handle ? (handle == CropHandle::move ? Qt::SizeAllCursor : Qt::CrossCursor) : Qt::ArrowCursor);
}
