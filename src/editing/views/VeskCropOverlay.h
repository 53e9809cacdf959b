#pragma once
#include "editing/CropDrag.h"

#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

// The crop rectangle over the displayed picture: dims what lies outside it, draws the border, the
// thirds grid and corner marks, and drags its nine handles.
class VeskCropOverlay : public QWidget
{
    Q_OBJECT
public:
    explicit VeskCropOverlay(QWidget *parent = nullptr);

    void setImageFrame(const QRectF &frame);
    QRectF imageFrame() const { return m_imageFrame; }
    void setInsets(const editing::CropInsets &insets);
    editing::CropInsets insets() const { return m_insets; }
    QRectF cropRect() const { return editing::cropRect(m_imageFrame, m_insets); }

Q_SIGNALS:
    void insetsChanged(const editing::CropInsets &insets);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void showTooltipFor(std::optional<editing::CropHandle> handle);

    QRectF m_imageFrame;
    editing::CropInsets m_insets;
    std::optional<editing::CropHandle> m_dragHandle;
    std::optional<editing::CropInsets> m_dragStartInsets;
    QPointF m_dragStart;
};
