/*
 * Keeps the latest video frame and paints it as an image. A new frame is only stored and marked
 * stale; currentImage converts it on the next paint or request and reuses the result, so frames
 * replaced before then cost no conversion. Full screen turns this same widget into a window of its
 * own and back.
 */
#include "ui/VideoSurface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTransform>
#include <QVideoSink>

VideoSurface::VideoSurface(QWidget *parent) : QWidget(parent), m_sink(new QVideoSink(this))
{
    // Qt clears nothing behind this widget, so paintEvent must fill the whole rectangle each time.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Frames may come from the player's own thread; they are queued to this one.
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &VideoSurface::takeFrame);
}

void VideoSurface::takeFrame(const QVideoFrame &frame)
{
    m_frame = frame;
    m_stale = true;
    update();
}

void VideoSurface::clear()
{
    takeFrame(QVideoFrame());
}

QImage VideoSurface::currentImage() const
{
    if (m_stale) {
        m_stale = false;
        m_image = m_frame.isValid() ? m_frame.toImage() : QImage();
        if (!m_image.isNull() && (m_frame.rotationAngle() != QVideoFrame::Rotation0 || m_frame.mirrored())) {
            QTransform turn;
            turn.rotate(int(m_frame.rotationAngle()));
            if (m_frame.mirrored())
                turn.scale(-1, 1);
            m_image = m_image.transformed(turn);
        }
    }
    return m_image;
}

void VideoSurface::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const QImage image = currentImage();
    if (image.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF size = image.size();
    // A 1920 by 1080 frame in an 800 by 600 surface becomes 800 by 450, with black bars of 75
    // above and below.
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, image);
}

void VideoSurface::setFullScreen(bool fullScreen)
{
    if (fullScreen == isFullScreen())
        return;
    Qt::WindowFlags flags = windowFlags();
    if (fullScreen) {
        // Saved before the change replaces them. Changing the window flags also hides the widget,
        // hence the show call after it in both branches.
        m_embeddedFlags = flags & (Qt::Window | Qt::SubWindow);
        m_embeddedGeometry = geometry();
        setWindowFlags((flags | Qt::Window) & ~Qt::SubWindow);
        showFullScreen();
    } else {
        setWindowFlags((flags & ~(Qt::Window | Qt::SubWindow)) | m_embeddedFlags);
        setGeometry(m_embeddedGeometry);
        showNormal();
    }
}

void VideoSurface::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && isFullScreen()) {
        setFullScreen(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void VideoSurface::mouseDoubleClickEvent(QMouseEvent *event)
{
    // While embedded, a double click goes on to the base class; it only ever leaves full screen
    // here.
    if (!isFullScreen()) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    setFullScreen(false);
    event->accept();
}
