#include "images/views/CachedVeskImage.h"

#include "app/Appearance.h"
#include "app/Artwork.h"
#include "images/ThumbnailCache.h"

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
    const double scale = std::max(frame.width() / picture.width(), frame.height() / picture.height());
    const QSizeF shown(frame.width() / scale, frame.height() / scale);
    return QRectF(QPointF((picture.width() - shown.width()) / 2, (picture.height() - shown.height()) / 2), shown);
}

void CachedVeskImage::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    painter.fillRect(rect(), NolvarisTheme::withOpacity(theme.primary, 0.035));
    if (m_image && !m_image->isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QSizeF picture = m_image->deviceIndependentSize();
        const QRectF source = filledSourceRect(picture, size());
        const double ratio = m_image->devicePixelRatio();
        painter.drawImage(QRectF(rect()), *m_image,
                          QRectF(source.topLeft() * ratio, source.size() * ratio));
        return;
    }
    const QPixmap symbol = Artwork::symbol(QStringLiteral("photo"), 28, theme.secondary, devicePixelRatioF());
    const QSizeF symbolSize = symbol.deviceIndependentSize();
    painter.drawPixmap(QPointF((width() - symbolSize.width()) / 2, (height() - symbolSize.height()) / 2), symbol);
}
