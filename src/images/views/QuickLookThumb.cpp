/*
 * Shows a file's thumbnail or icon, scaled to fit inside the widget's inset. A path is loaded when
 * the widget is visible, and the load slot lets only the latest answer replace the picture.
 */
#include "images/views/QuickLookThumb.h"

#include "images/ThumbnailLoader.h"
#include "images/views/StableAppKitImageView.h"
#include "images/views/ViewPainting.h"

#include <QPainter>

QuickLookThumb::QuickLookThumb(const QString &path, QWidget *parent, Loader load)
    : QWidget(parent), m_path(path), m_load(std::move(load))
{
    if (!m_load)
        m_load = [](const QString &file, const QSizeF &size) { return ThumbnailLoader::shared().thumbnail(file, size); };
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void QuickLookThumb::setPath(const QString &path)
{
    const bool otherFile = path != m_path;
    m_path = path;
    if (otherFile && isVisible())
        load();
}

void QuickLookThumb::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedPath != m_path)
        load();
}

void QuickLookThumb::load()
{
    m_loadedPath = m_path;
    // The requested box is fixed, so resizing the widget only rescales the picture and never loads
    // again.
    m_slot.start<QImage>(this, m_load(m_path, requestSize), [this](const QImage &image) {
        m_image = image;
        update();
    });
}

QRectF QuickLookThumb::imageRect() const
{
    if (!m_image || m_image->isNull())
        return {};
    // A 440 × 176 picture at ratio 2 counts as 220 × 88 and exactly fills the inside of a 244 ×
    // 112 view.
    const QRectF inside = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    return AspectFitLayerView::fittedRect(m_image->deviceIndependentSize(), inside);
}

void QuickLookThumb::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool hasPicture = m_image && !m_image->isNull();
    images::paintPlaceholder(painter, *this, 0.035, hasPicture ? QString() : QStringLiteral("doc"), 30);
    if (hasPicture) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(imageRect(), *m_image);
    }
}
