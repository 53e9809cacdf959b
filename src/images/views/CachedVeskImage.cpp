/*
 * Paints a memory's thumbnail so that it covers the whole widget. Loading waits until the widget
 * is shown; the answer passes through the load slot, which drops outdated ones, and then triggers
 * a repaint.
 */
#include "images/views/CachedVeskImage.h"

#include "images/ThumbnailCache.h"
#include "images/views/ViewPainting.h"

#include <QPainter>

CachedVeskImage::CachedVeskImage(const VeskItem &item, QWidget *parent, Loader load)
    : QWidget(parent), m_item(item), m_load(std::move(load))
{
    if (!m_load)
        m_load = [](const VeskItem &memory) { return ThumbnailCache::shared().thumbnail(memory, ThumbnailCache::cardSide); };
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void CachedVeskImage::setItem(const VeskItem &item)
{
    const bool otherMemory = item.id != m_item.id;
    m_item = item;
    // While hidden only the item is stored; showEvent sees the differing id and loads then.
    if (otherMemory && isVisible())
        load();
}

void CachedVeskImage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_loadedID != m_item.id)
        load();
}

void CachedVeskImage::load()
{
    // Noted before the answer arrives, so hiding and showing the widget meanwhile starts no second
    // load.
    m_loadedID = m_item.id;
    m_slot.start<std::optional<QImage>>(this, m_load(m_item), [this](const std::optional<QImage> &image) {
        m_image = image;
        update();
    });
}

QRectF CachedVeskImage::filledSourceRect(const QSizeF &picture, const QSizeF &frame)
{
    if (picture.isEmpty() || frame.isEmpty())
        return QRectF(QPointF(), picture);
    // The larger ratio covers the frame: 520 × 390 in 260 × 260 gives 2/3, so a 390 × 390 part
    // starting at x = 65 is shown.
    const double scale = std::max(frame.width() / picture.width(), frame.height() / picture.height());
    const QSizeF shown(frame.width() / scale, frame.height() / scale);
    return QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
}

void CachedVeskImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const bool hasPicture = m_image && !m_image->isNull();
    images::paintPlaceholder(painter, *this, 0.035, hasPicture ? QString() : QStringLiteral("photo"), 28);
    if (hasPicture) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF picture = m_image->deviceIndependentSize();
        const QRectF source = filledSourceRect(picture, size());
        // The source rectangle is in view units, but drawImage expects it in image pixels.
        const double ratio = m_image->devicePixelRatio();
        painter.drawImage(QRectF(rect()), *m_image,
                          QRectF(source.topLeft() * ratio, source.size() * ratio));
    }
}
