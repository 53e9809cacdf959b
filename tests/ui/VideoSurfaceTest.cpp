/*
 * Feeds hand-made frames to a video widget and checks what it paints, then sends it in and out of
 * full screen. Frames enter through the widget's sink, and events are settled before the kept
 * image or a grab is read. The second test compares the widget's state and geometry before and
 * after full screen, once for each way of leaving it.
 */
#include "ui/VideoSurface.h"
#include "support/TestEnvironment.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QVideoFrame>
#include <QVideoSink>
#include <gtest/gtest.h>

namespace {

QVideoFrame solidFrame(QSize size, QRgb colour)
{
    QVideoFrame frame(QVideoFrameFormat(size, QVideoFrameFormat::Format_BGRA8888));
    frame.map(QVideoFrame::WriteOnly);
    for (int y = 0; y < size.height(); ++y) {
        // Rows are found by the frame's own stride in bytes, since a line may be longer than width
        // times four. A QRgb is 0xAARRGGBB, which a little-endian machine stores as B, G, R, A,
        // the order this format asks for.
        auto *row = reinterpret_cast<quint32 *>(frame.bits(0) + y * frame.bytesPerLine(0));
        std::fill(row, row + size.width(), quint32(colour));
    }
    frame.unmap();
    return frame;
}

TEST(VideoSurface, DeliveredFrameIsPaintedFittedWithBlackBars)
{
    VideoSurface surface;
    surface.resize(300, 100);
    surface.show();
    EXPECT_TRUE(surface.currentImage().isNull());
    // A square frame in a wide surface: centred 100 wide, black either side.
    surface.videoSink()->setVideoFrame(solidFrame({40, 40}, qRgb(200, 30, 30)));
    settleEvents();
    EXPECT_EQ(surface.currentImage().size(), QSize(40, 40));
    const QImage shown = surface.grab().toImage();
    // The square scales to 100 by 100 and covers x from 100 to 200, so 105 and 194 fall just
    // inside it and 95 and 205 just outside.
    const std::pair<QPoint, QColor> cases[] = {
        {{150, 50}, QColor(200, 30, 30)}, {{105, 5}, QColor(200, 30, 30)}, {{194, 95}, QColor(200, 30, 30)},
        {{95, 50}, Qt::black},            {{205, 50}, Qt::black},          {{2, 2}, Qt::black},
    };
    for (const auto &[point, colour] : cases)
        EXPECT_EQ(shown.pixelColor(point * shown.devicePixelRatio()).rgb(), colour.rgb()) << point.x();

    surface.clear();
    settleEvents();
    EXPECT_TRUE(surface.currentImage().isNull());
    EXPECT_EQ(surface.grab().toImage().pixelColor(150, 50).rgb(), QColor(Qt::black).rgb());
}

TEST(VideoSurface, FullScreenIsLeftByEscapeOrDoubleClickBackIntoItsPlace)
{
    const std::function<void(QWidget *)> leaves[] = {
        [](QWidget *surface) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &escape);
        },
        [](QWidget *surface) {
            QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(5, 5), surface->mapToGlobal(QPointF(5, 5)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(surface, &twice);
        },
    };
    for (const auto &leave : leaves) {
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *surface = new VideoSurface(&host);
        column->addWidget(surface);
        host.resize(320, 200);
        host.show();
        settleEvents();
        // Read after the layout has run, because this is the geometry the surface must return to.
        const QRect place = surface->geometry();

        surface->setFullScreen(true);
        settleEvents();
        EXPECT_TRUE(surface->isWindow());
        EXPECT_TRUE(surface->isFullScreen());
        leave(surface);
        settleEvents();
        EXPECT_FALSE(surface->isWindow());
        EXPECT_FALSE(surface->isFullScreen());
        EXPECT_TRUE(surface->isVisible());
        EXPECT_EQ(surface->geometry(), place);
        // internalWinId only reports an existing native window, whereas winId would create one and
        // spoil the check.
        EXPECT_EQ(surface->internalWinId(), 0u) << "no window of its own left behind";
    }
}

} // namespace
