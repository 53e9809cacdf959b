/*
 * Draws one image centred and as large as its bounds allow. The outer widget passes each image to
 * the inner view, which skips one it already has and otherwise schedules a repaint.
 */
#include "images/views/StableAppKitImageView.h"

#include "images/ThumbnailLoader.h"

#include <QPainter>
#include <QVBoxLayout>

AspectFitLayerView::AspectFitLayerView(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setAttribute(Qt::WA_TranslucentBackground);
    m_contentsScale = ThumbnailLoader::screenScale();
}

void AspectFitLayerView::setImage(const QImage &image)
{
    // The same image object (shared pixels) again changes nothing.
    if (m_currentImage && m_currentImage->cacheKey() == image.cacheKey())
        return;
    // Kept even when the image is null, so applying that null image again is also recognised as no
    // change.
    m_currentImage = image;
    ++m_appliedCount;
    m_contents = image.isNull() ? QImage() : image;
    m_contentsScale = ThumbnailLoader::screenScale();
    update();
}

QRectF AspectFitLayerView::fittedRect(const QSizeF &picture, const QRectF &bounds)
{
    if (picture.isEmpty() || bounds.isEmpty())
        return {};
    // Small pictures are enlarged too: 200 × 100 in bounds of 400 × 400 becomes 400 × 200, placed
    // at y = 100.
    const QSizeF fitted = picture.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
}

void AspectFitLayerView::paintEvent(QPaintEvent *)
{
    if (m_contents.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setClipRect(rect());
    // Raw pixel size is enough here, since only the aspect ratio affects the fitted rectangle.
    painter.drawImage(fittedRect(QSizeF(m_contents.size()), QRectF(rect())), m_contents);
}

StableAppKitImageView::StableAppKitImageView(const QImage &image, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new AspectFitLayerView(this);
    layout->addWidget(m_view);
    m_view->setImage(image);
}

void StableAppKitImageView::setImage(const QImage &image)
{
    m_view->setImage(image);
}
