/*
 * Tests the widgets that show cached cards, large previews and file thumbnails, without a real
 * cache behind them. Each loading view receives a function returning a future, and the test holds
 * the matching promise, so it decides when and in what order the answers arrive. Settling the
 * events after an answer lets the view take it in before the checks. Geometry is checked through
 * the static rectangle functions, and painting by grabbing the widget.
 */
#include "support/TestEnvironment.h"

#include "images/views/CachedVeskImage.h"
#include "images/views/FullImageOrCached.h"
#include "images/views/QuickLookThumb.h"
#include "images/views/StableAppKitImageView.h"

#include <QLabel>
#include <QPromise>
#include <gtest/gtest.h>
#include <memory>

namespace {

using ImageAnswer = std::optional<QImage>;

// Answers the views' loads when the test says so, in any order.
struct PendingLoads
{
    // A QPromise can be moved but not copied, so it is held by shared pointer. This list and asked
    // grow together: an index means the same request in both.
    QVector<std::shared_ptr<QPromise<ImageAnswer>>> promises;
    QStringList asked;

    QFuture<ImageAnswer> operator()(const VeskItem &item)
    {
        auto promise = std::make_shared<QPromise<ImageAnswer>>();
        // Started before the future is handed out, so the view sees a running load that has no
        // result yet.
        promise->start();
        promises << promise;
        asked << item.title;
        return promise->future();
    }
    // Finishes the request at this index, so an index can be answered just once. The events are
    // then run so that the view has reacted by the time this returns.
    void answer(int index, const ImageAnswer &image)
    {
        promises[index]->addResult(image);
        promises[index]->finish();
        settleEvents();
    }
};

// The id is random, so two memories are different even when their titles match.
VeskItem memoryTitled(const QString &title)
{
    VeskItem item;
    item.id = QUuid::createUuid();
    item.title = title;
    item.kind = VeskKind::image;
    return item;
}

QImage solid(const QSize &size, const QColor &colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(ImageViewsTest, ALateAnswerForThePreviousMemoryIsDropped)
{
    PendingLoads loads;
    // Passed by reference wrapper, so the view fills this object and not a copy. It is declared
    // before the card and therefore outlives it.
    CachedVeskImage card(memoryTitled(QStringLiteral("first")), nullptr, std::ref(loads));
    card.resize(188, 188);
    card.show();
    card.setItem(memoryTitled(QStringLiteral("second")));
    ASSERT_EQ(loads.asked, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Answered in reverse: the current memory first, then the one it replaced, whose red picture
    // must not appear.
    loads.answer(1, solid(QSize(40, 30), Qt::blue));
    loads.answer(0, solid(QSize(40, 30), Qt::red));
    ASSERT_TRUE(card.image());
    EXPECT_EQ(QColor(card.image()->pixel(0, 0)), QColor(Qt::blue));

    // The same memory again asks nothing; an answer of none shows the placeholder.
    card.setItem(card.item());
    EXPECT_EQ(loads.asked.size(), 2);
}

TEST(ImageViewsTest, ACardFillsItsFrameAndCutsEqualStripsOffTheLongerSides)
{
    // A square frame takes a 300 × 300 square out of 400 × 300, leaving 50 on the left and right.
    // For 300 × 400 in a 2 : 1 frame the part is 150 high and starts at (400 − 150) / 2 = 125.
    const QRectF source = CachedVeskImage::filledSourceRect(QSizeF(400, 300), QSizeF(188, 188));
    EXPECT_EQ(source, QRectF(50, 0, 300, 300));
    EXPECT_EQ(CachedVeskImage::filledSourceRect(QSizeF(300, 400), QSizeF(200, 100)), QRectF(0, 125, 300, 150));

    // Painted: the left and right fifths of a 4 : 3 picture in a square card are gone.
    PendingLoads loads;
    CachedVeskImage card(memoryTitled(QStringLiteral("wide")), nullptr, std::ref(loads));
    card.resize(120, 120);
    card.show();
    QImage picture(400, 300, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // The red strips are 40 wide and 50 columns are cut from each side, so no red may remain in
    // view.
    QPainter(&picture).fillRect(QRect(0, 0, 40, 300), Qt::red);
    QPainter(&picture).fillRect(QRect(360, 0, 40, 300), Qt::red);
    loads.answer(0, picture);
    const QImage shown = card.grab().toImage();
    // One pixel inside the left edge. Pure green has a green value of 255 and pure red has 0.
    EXPECT_EQ(QColor(shown.pixel(1, 60)).green(), 255);
    EXPECT_EQ(QColor(shown.pixel(118, 60)).green(), 255);
}

TEST(ImageViewsTest, ACardWithoutAThumbnailKeepsThePhotoSymbol)
{
    PendingLoads loads;
    CachedVeskImage card(memoryTitled(QStringLiteral("none")), nullptr, std::ref(loads));
    card.resize(188, 188);
    card.show();
    loads.answer(0, std::nullopt);
    EXPECT_FALSE(card.image());
    const QImage shown = card.grab().toImage();
    // The symbol is drawn in the 28-point box at the centre; the rest holds only the light fill.
    const auto inkIn = [&](const QRect &box) {
        int ink = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                ink += shown.pixel(x, y) != shown.pixel(2, 2) ? 1 : 0;
        return ink;
    };
    // The box starts at (188 − 28) / 2 = 80 on both axes.
    EXPECT_GT(inkIn(QRect(80, 80, 28, 28)), 40);
    EXPECT_EQ(inkIn(QRect(0, 0, 188, 70)), 0);
}

TEST(ImageViewsTest, APreviewWithoutAnAnswerKeepsItsPlaceholder)
{
    PendingLoads loads;
    FullImageOrCached preview(memoryTitled(QStringLiteral("large")), nullptr, std::ref(loads));
    preview.resize(600, 400);
    preview.show();
    EXPECT_TRUE(preview.isShowingPlaceholder());
    const auto labels = preview.findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first()->text(), QStringLiteral("Preparing preview…"));
    loads.answer(0, std::nullopt);
    // An answer of none ends the load but leaves the placeholder text standing.
    EXPECT_TRUE(preview.isShowingPlaceholder());

    preview.setItem(memoryTitled(QStringLiteral("next")));
    // Index 1 belongs to the second memory, because setItem started a new load.
    loads.answer(1, solid(QSize(1800, 1200), Qt::yellow));
    EXPECT_FALSE(preview.isShowingPlaceholder());
    ASSERT_TRUE(preview.imageView());
    // The picture gives the layout no size of its own.
    EXPECT_FALSE(preview.imageView()->sizeHint().isValid());
    // An invalid size hint tells Qt's layouts that there is no preferred size, so an 1800 × 1200
    // picture cannot push the window larger.
    EXPECT_FALSE(preview.imageView()->layerView()->sizeHint().isValid());
}

TEST(ImageViewsTest, TheSameImageObjectIsAppliedOnceAndAnEqualCopyAgain)
{
    const QImage picture = solid(QSize(30, 20), Qt::cyan);
    StableAppKitImageView view(picture);
    AspectFitLayerView *layer = view.layerView();
    // The image given to the constructor already counts as applied once.
    EXPECT_EQ(layer->appliedCount(), 1);
    view.setImage(picture);
    const QImage shared = picture; // the same pixels
    view.setImage(shared);
    EXPECT_EQ(layer->appliedCount(), 1);
    // The same pixels in a separately made image: sameness goes by the image object, so this one
    // is applied again.
    view.setImage(solid(QSize(30, 20), Qt::cyan));
    EXPECT_EQ(layer->appliedCount(), 2);
    // An image without pixels leaves the layer empty but is still the current image.
    view.setImage(QImage());
    EXPECT_TRUE(layer->contents().isNull());
    // The empty image counts as an application as well.
    EXPECT_EQ(layer->appliedCount(), 3);
    // Fitted and centred.
    EXPECT_EQ(AspectFitLayerView::fittedRect(QSizeF(30, 20), QRectF(0, 0, 300, 100)), QRectF(75, 0, 150, 100));
}

TEST(ImageViewsTest, AFileThumbnailSitsTwelvePointsInsideAndKeepsItsShape)
{
    QString askedPath;
    QSizeF askedSize;
    auto promise = std::make_shared<QPromise<QImage>>();
    promise->start();
    // Records what the view asks for and answers with the promise above, which the test completes
    // later.
    QuickLookThumb thumb(QStringLiteral("/library/report.pdf"), nullptr, [&](const QString &path, const QSizeF &size) {
        askedPath = path;
        askedSize = size;
        return promise->future();
    });
    thumb.resize(220, 88);
    thumb.show();
    EXPECT_EQ(askedPath, QStringLiteral("/library/report.pdf"));
    // The request carries the whole widget size; the twelve points come off later, when the
    // picture is placed.
    EXPECT_EQ(askedSize, QSizeF(220, 88));
    EXPECT_FALSE(thumb.image());
    promise->addResult(solid(QSize(400, 100), Qt::gray));
    promise->finish();
    settleEvents();
    ASSERT_TRUE(thumb.image());
    // 196 × 64 inside: the 4 : 1 picture is 196 × 49, centred.
    EXPECT_EQ(thumb.imageRect(), QRectF(12, 19.5, 196, 49));
}

} // namespace
