/*
 * Shows one preview from the media cache, or a spinner while there is none. A new path goes
 * through load(), which takes a cached picture at once or asks the cache and repaints when the
 * answer comes. The spinner timer follows two things, a missing preview and a visible widget, so
 * whatever changes either must be followed by updateSpinner() or a stop. Drawing sits in a static
 * function that needs no widget.
 */
#include "timelines/views/VeskTimelineThumbnail.h"

#include "timelines/VeskTimelineMediaCache.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>

VeskTimelineThumbnail::VeskTimelineThumbnail(std::optional<QString> path, QWidget *parent,
                                             VeskTimelineMediaCache *cache)
    : QWidget(parent), m_cache(cache ? cache : &VeskTimelineMediaCache::shared()), m_path(std::move(path)),
      m_spinner(new QTimer(this))
{
    setMaximumSize(maxWidth, maxHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in just under a second.
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        update();
    });
    load();
}

void VeskTimelineThumbnail::setPath(std::optional<QString> path)
{
    if (path == m_path)
        return;
    m_path = std::move(path);
    load();
}

QSize VeskTimelineThumbnail::sizeHint() const
{
    return QSize(maxWidth, maxHeight);
}

void VeskTimelineThumbnail::load()
{
    const quint64 request = ++m_request;
    // Cleared before updateSpinner(), which reads it; the old picture must not stand in for the
    // new path.
    m_preview.reset();
    updateSpinner();
    update();
    if (!m_path)
        return;
    // The update() above merely schedules a paint, so that paint already finds this picture and no
    // second request is needed.
    if (const std::optional<QImage> cached = m_cache->cachedPreview(*m_path)) {
        m_preview = cached;
        updateSpinner();
        return;
    }
    const QString requested = *m_path;
    QPointer<VeskTimelineThumbnail> self(this);
    m_cache->preview(requested, [self, request, requested] {
        // The widget may be gone, or have moved on to another path, by the time the cache answers.
        if (!self || self->m_request != request)
            return;
        self->m_preview = self->m_cache->cachedPreview(requested);
        self->updateSpinner();
        self->update();
    });
}

void VeskTimelineThumbnail::updateSpinner()
{
    if (!m_preview && isVisible())
        m_spinner->start();
    else
        m_spinner->stop();
}

void VeskTimelineThumbnail::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    updateSpinner();
}

void VeskTimelineThumbnail::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_spinner->stop();
}

void VeskTimelineThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, rect(), m_preview, m_spinnerStep, palette().color(QPalette::WindowText));
}

void VeskTimelineThumbnail::paint(QPainter &painter, const QRectF &box, const std::optional<QImage> &preview,
                                  int spinnerStep, const QColor &primary)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Centres a 390 × 260 frame in a larger box and shrinks it to a smaller one: an 800 × 600 box
    // at the origin gives a frame at (205, 170), a 300 × 200 box is used whole.
    const QRectF frame = box.intersected(QRectF(QPointF(0, 0), QSizeF(maxWidth, maxHeight))
                                             .translated(box.left() + (box.width() - qMin(box.width(), qreal(maxWidth))) / 2.0,
                                                         box.top() + (box.height() - qMin(box.height(), qreal(maxHeight))) / 2.0));
    if (preview && !preview->isNull()) {
        // Fitted, never cropped; the rounded clip follows the picture itself.
        const QSizeF fitted = (QSizeF(preview->size()) / preview->devicePixelRatio()).scaled(frame.size(), Qt::KeepAspectRatio);
        const QRectF target(frame.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        QPainterPath clip;
        clip.addRoundedRect(target, cornerRadius, cornerRadius);
        // Intersecting keeps a clip the caller has set, and restore() brings it back.
        painter.setClipPath(clip, Qt::IntersectClip);
        painter.drawImage(target, *preview);
        painter.restore();
        return;
    }
    QPainterPath shape;
    shape.addRoundedRect(frame, cornerRadius, cornerRadius);
    QColor fill = primary;
    fill.setAlphaF(0.035);
    painter.fillPath(shape, fill);
    // A small spinning indicator in the centre.
    const QPointF centre = frame.center();
    QColor tick = primary;
    for (int i = 0; i < 12; ++i) {
        // The tick just behind spinnerStep is strongest and the rest fade backwards from it: at
        // step 3, tick 2 has alpha 0.75, tick 1 about 0.70 and tick 3 only 0.15.
        tick.setAlphaF(0.15 + 0.6 * (((i + 12 - spinnerStep) % 12) / 11.0));
        painter.save();
        painter.translate(centre);
        painter.rotate(i * 30.0);
        painter.setPen(QPen(tick, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0, -4), QPointF(0, -8));
        painter.restore();
    }
    painter.restore();
}
