#pragma once
#include <QImage>
#include <QVideoFrame>
#include <QWidget>

class QVideoSink;

// Draws a media player's frames as an ordinary widget: the latest frame fitted with its aspect
// kept, black around it. Unlike a platform video window it never makes its window tree native,
// so the widgets around it keep their clicks and paint over it as usual.
class VideoSurface : public QWidget
{
    Q_OBJECT
public:
    explicit VideoSurface(QWidget *parent = nullptr);

    // The sink to hand to QMediaPlayer::setVideoOutput.
    QVideoSink *videoSink() const { return m_sink; }
    // The frame shown now (null before the first one).
    QImage currentImage() const;

    // Back to black until the next frame comes.
    void clear();

    // Shows the surface alone over the whole screen; Escape or a double click leaves it again.
    void setFullScreen(bool fullScreen);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void takeFrame(const QVideoFrame &frame);

    QVideoSink *m_sink;
    QVideoFrame m_frame;
    // Converted from m_frame when first painted or asked for.
    mutable QImage m_image;
    mutable bool m_stale = false;
    Qt::WindowFlags m_embeddedFlags;
    QRect m_embeddedGeometry;
};
