/*
 * Checks that picture previews arrive late but correct: a thumbnail paints a placeholder until the
 * media cache delivers a preview, and a request object returns a fitted copy only once one has
 * been made. Each test builds a fresh cache over a file it writes to the test directory, then
 * waits for the background work before it judges sizes or pixels.
 */
#include "support/TestEnvironment.h"
#include "timelines/VeskTimelineMediaCache.h"
#include "timelines/views/TimelinePreviewRequests.h"
#include "timelines/views/VeskTimelineThumbnail.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

QString thumbnailPicture(const QString &name, const QSize &size)
{
    const QString path = TestEnvironment::tempDir() + QLatin1Char('/') + name;
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QColor centrePixel(QWidget &widget)
{
    const QImage shot = widget.grab().toImage();
    return shot.pixelColor(shot.width() / 2 + 30, shot.height() / 2);
}

TEST(TimelineThumbnail, ShowsThePlaceholderUntilThePreviewArrivesThenThePreview)
{
    VeskTimelineMediaCache cache;
    const QString path = thumbnailPicture(QStringLiteral("thumb.png"), QSize(1200, 800));
    // The cache is declared before the thumbnail, so it is destroyed after the widget that was
    // given its address.
    VeskTimelineThumbnail thumbnail(path, nullptr, &cache);
    thumbnail.resize(390, 260);
    thumbnail.show();
    EXPECT_TRUE(thumbnail.showsPlaceholder());
    ASSERT_TRUE(waitUntil([&] { return !thumbnail.showsPlaceholder(); }));
    // The 1200 by 800 picture comes back at three quarters, which keeps its 3:2 shape.
    EXPECT_EQ(thumbnail.preview()->size(), QSize(900, 600));
    EXPECT_EQ(centrePixel(thumbnail), QColor(Qt::red));

    // A new path starts from the placeholder again; no path keeps it.
    thumbnail.setPath(std::nullopt);
    EXPECT_TRUE(thumbnail.showsPlaceholder());
    EXPECT_NE(centrePixel(thumbnail), QColor(Qt::red));
    // A kept preview shows at once.
    thumbnail.setPath(path);
    EXPECT_FALSE(thumbnail.showsPlaceholder());
}

TEST(TimelineThumbnail, AnUndecodableFileKeepsThePlaceholder)
{
    VeskTimelineMediaCache cache;
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/broken.png");
    writeTestFile(path, "no picture here");
    VeskTimelineThumbnail thumbnail(path, nullptr, &cache);
    thumbnail.show();
    // The placeholder also shows before any loading, so the check means something only after the
    // attempt has ended.
    cache.waitForPreviews();
    settleEvents();
    EXPECT_TRUE(thumbnail.showsPlaceholder());
    EXPECT_LE(thumbnail.sizeHint().width(), 390);
}

struct PaintCounter : QWidget
{
    int paints = 0;
    void paintEvent(QPaintEvent *) override { ++paints; }
};

TEST(TimelinePreviewRequests, FitsThePreviewOffTheGuiThreadAndRepaintsWhenItComes)
{
    VeskTimelineMediaCache cache;
    const QString path = thumbnailPicture(QStringLiteral("fitted.png"), QSize(1200, 800));
    PaintCounter list;
    list.resize(100, 100);
    list.show();
    timelines::TimelinePreviewRequests requests(cache, &list);
    const QSizeF box(390, 260);
    EXPECT_FALSE(requests.fitted(path, box, 2.0));
    cache.waitForPreviews();
    settleEvents();
    // Counted once earlier paints have settled, so only a later repaint can end the wait below.
    const int painted = list.paints;
    // The preview is kept now; its fitted copy is still being made elsewhere.
    EXPECT_FALSE(requests.fitted(path, box, 2.0));
    ASSERT_TRUE(waitUntil([&] { return list.paints > painted; }));
    const std::optional<QImage> fitted = requests.fitted(path, box, 2.0);
    ASSERT_TRUE(fitted);
    // The box times the ratio: 390 and 260 doubled give 780 by 520 device pixels, which a 3:2
    // picture fills exactly.
    EXPECT_EQ(fitted->size(), QSize(780, 520));
    EXPECT_EQ(fitted->devicePixelRatio(), 2.0);
    EXPECT_EQ(fitted->pixelColor(390, 260), QColor(Qt::red));
    EXPECT_FALSE(requests.fitted(std::nullopt, box, 2.0));
}

} // namespace
