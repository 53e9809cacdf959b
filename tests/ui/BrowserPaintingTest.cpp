#include "ui/BrowserPainting.h"

#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

struct OutlineCase
{
    const char *name;
    QSize size;
    qreal ratio;
    QRectF rect;
    double radius;
    QColor fill;
    std::vector<QPen> pens;
    bool turned = false;
};

QImage outlineImage(const OutlineCase &c, bool fromCorners)
{
    QImage image((QSizeF(c.size) * c.ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(c.ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (c.turned) {
        painter.translate(c.size.width() / 2.0, c.size.height() / 2.0);
        painter.rotate(3);
        painter.translate(-c.size.width() / 2.0, -c.size.height() / 2.0);
    }
    if (fromCorners) {
        BrowserPainting::drawRoundedOutline(painter, c.rect, c.radius, c.fill, c.pens);
    } else {
        const QPainterPath path = BrowserPainting::roundedPath(c.rect, c.radius);
        if (c.fill.alpha() > 0)
            painter.fillPath(path, c.fill);
        for (const QPen &pen : c.pens)
            painter.strokePath(path, pen);
    }
    return image;
}

// The sum of every pixel's alpha, in whole pixels.
double coverage(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qAlpha(image.pixel(x, y)) / 255.0;
    return sum;
}

} // namespace

// Drawn from its kept corners, an outline is the painted path: exactly where it lies on whole device pixels,
// within a sliver where it is snapped to them, and painted as a path by a turned painter.
TEST(RoundedOutline, DrawnFromKeptCornersMatchesThePaintedPath)
{
    const QColor blue = QColor::fromRgbF(0.24f, 0.68f, 1.0f);
    const auto tinted = [&](double alpha) { return QColor::fromRgbF(0.24f, 0.68f, 1.0f, float(alpha)); };
    const OutlineCase exact[] = {
        {"strokes", {260, 320}, 1, {30, 30, 200, 260}, 16, Qt::transparent,
         {QPen(tinted(0.07), 12), QPen(tinted(0.05), 20), QPen(blue, 2)}},
        {"fill only", {260, 320}, 1, {30, 30, 200, 260}, 16, tinted(0.1), {}},
        {"fill and stroke, doubled pixels", {260, 320}, 2, {30, 30, 200, 260}, 16, tinted(0.1), {QPen(blue, 4)}},
        {"turned", {260, 320}, 1, {30.3, 30, 200, 260}, 16, tinted(0.1), {QPen(blue, 1.8)}, true},
        {"too small for its corners", {80, 80}, 1, {20, 20, 30, 30}, 16, Qt::transparent, {QPen(blue, 2)}},
    };
    for (const OutlineCase &c : exact)
        EXPECT_EQ(outlineImage(c, true), outlineImage(c, false)) << c.name;

    // A pulse ring's moment: scaled about the card's centre, off whole pixels.
    const double scale = 1.0312;
    const QRectF card(30, 30, 200, 260);
    const QSizeF size = card.size() * scale;
    const OutlineCase snapped{"pulse ring", {260, 320}, 1.25,
                              QRectF(card.center() - QPointF(size.width(), size.height()) / 2, size), 16 * scale,
                              Qt::transparent,
                              {QPen(tinted(0.09), (1.3 + 9 * 0.5) * scale), QPen(tinted(0.06), (1.3 + 9) * scale),
                               QPen(tinted(0.45), 1.3 * scale)}};
    const QImage fromCorners = outlineImage(snapped, true);
    const QImage painted = outlineImage(snapped, false);
    EXPECT_NEAR(coverage(fromCorners), coverage(painted), coverage(painted) * 0.02);
    int furthest = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            furthest = std::max(furthest, std::abs(qAlpha(fromCorners.pixel(x, y)) - qAlpha(painted.pixel(x, y))));
    EXPECT_LE(furthest, 40);
}

namespace {

QImage noiseImage(int width, int height)
{
    QImage source(width, height, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(5);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const int alpha = int(random.bounded(256));
            source.setPixel(x, y, qRgba(int(random.bounded(alpha + 1)), int(random.bounded(alpha + 1)),
                                        int(random.bounded(alpha + 1)), alpha));
        }
    return source;
}

struct BandCase
{
    const char *name;
    QPointF at;
    QPointF moved;
    QRect clip;
    double opacity;
    double scale;
    double tiltDegrees = 0;
    qreal ratio = 1;
};

const BandCase bandCases[] = {
    {"whole pixels", {12, 9}, {}, {}, 1, 1},
    {"fractional", {10.4, 7.6}, {}, {}, 1, 1},
    {"moved painter", {3, 4}, {0.5, 20.25}, {}, 1, 1},
    {"clipped", {10, 10}, {}, {30, 50, 90, 200}, 1, 1},
    {"faded", {10.5, 10.5}, {}, {}, 0.6, 1},
    {"scaled", {10, 10}, {}, {}, 1, 1.03},
    {"scaled and moved", {10.3, 9.8}, {4.5, 6.25}, {}, 0.8, 1.022},
    {"tilted", {20, 20}, {}, {}, 1, 1.014, 0.7},
    {"twice as dense", {10.5, 8}, {}, {}, 1, 1.02, 0, 2},
};

QImage drawnCase(const BandCase &c, const QImage &source, bool inBands)
{
    QImage target(QSize(240, 380) * c.ratio, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(c.ratio);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.translate(c.moved);
    if (c.tiltDegrees != 0) {
        QTransform tilt;
        tilt.translate(120, 190);
        tilt.rotate(c.tiltDegrees, Qt::XAxis);
        tilt.rotate(-c.tiltDegrees * 0.65, Qt::YAxis);
        tilt.translate(-120, -190);
        painter.setTransform(tilt, true);
    }
    painter.scale(c.scale, c.scale);
    if (!c.clip.isNull())
        painter.setClipRect(c.clip);
    painter.setOpacity(c.opacity);
    if (inBands)
        BrowserPainting::drawImageInBands(painter, c.at, source);
    else
        painter.drawImage(c.at, source);
    painter.end();
    return target;
}

// Whether `draw` finished while every thread of the global pool was held. The raster engine hands the rows of a
// large draw to that pool and waits for them, so such a draw waits until the hold is let go, after `patience`.
bool drawsWithoutThePool(const std::function<void()> &draw, std::chrono::milliseconds patience)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int threads = pool->maxThreadCount();
    QSemaphore started, release;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            started.release();
            release.acquire();
        });
    started.acquire(threads);
    std::atomic<bool> drawn = false;
    std::atomic<bool> waited = false;
    std::thread letGo([&] {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!drawn && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        waited = !drawn;
        release.release(threads);
    });
    draw();
    drawn = true;
    letGo.join();
    pool->waitForDone();
    return !waited;
}

} // namespace

// Copied in bands, an image lands exactly as one drawImage puts it: on whole and fractional positions, under a
// moved painter, an existing clip and an opacity, under a scaled or tilted one, and on a denser device.
TEST(ImageInBands, LandsAsOneDraw)
{
    const QImage source = noiseImage(170, 301);
    for (const BandCase &c : bandCases)
        EXPECT_EQ(drawnCase(c, source, true), drawnCase(c, source, false)) << c.name;
}

// No band is large enough for the raster engine to hand it to the pool: while every pool thread is busy with
// other work, each draw still finishes on its own thread. Drawn whole, the same image waits for the pool.
TEST(ImageInBands, NeverWaitsForThePool)
{
    const QImage source = noiseImage(170, 301);
    using namespace std::chrono_literals;
    for (const BandCase &c : bandCases)
        EXPECT_TRUE(drawsWithoutThePool([&] { drawnCase(c, source, true); }, 3s)) << c.name;
    EXPECT_FALSE(drawsWithoutThePool([&] { drawnCase(bandCases[5], source, false); }, 300ms));
}
