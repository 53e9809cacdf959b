/*
 * Checks the size a picture gets on the markup paper and that new paper markup starts with its
 * bounds, no elements and nothing to redo.
 */
#include "editing/PaperMarkup.h"

#include <gtest/gtest.h>

TEST(PaperMarkup, FittedSizeFitsInto820By540WithoutEnlargingAndKeepsEachSideAtLeastOne)
{
    // One scale serves both sides: 2000 x 500 is limited by its width, 820 / 2000 = 0.41, so the
    // height is 205. For 8200 x 1 the scale of 0.1 leaves a height of 0.1, which is then raised to
    // 1, giving up the proportions.
    const struct
    {
        QSizeF picture;
        QSizeF fitted;
    } cases[] = {
        {{1640, 1080}, {820, 540}},
        {{410, 270}, {410, 270}},
        {{2000, 500}, {820, 205}},
        {{820, 540}, {820, 540}},
        {{100, 900}, {60, 540}},
        // Without a size.
        {{0, 0}, {800, 520}},
        {{0, 300}, {800, 520}},
        {{300, 0}, {800, 520}},
        {{-40, 100}, {800, 520}},
        // Tiny sides are raised to one point, after fitting.
        {{0.2, 0.5}, {1, 1}},
        {{8200, 1}, {820, 1}},
        {{1, 5400}, {1, 540}},
    };
    for (const auto &c : cases) {
        const QSizeF fitted = editing::paperMarkupFittedSize(c.picture);
        EXPECT_DOUBLE_EQ(fitted.width(), c.fitted.width()) << c.picture.width() << " x " << c.picture.height();
        EXPECT_DOUBLE_EQ(fitted.height(), c.fitted.height()) << c.picture.width() << " x " << c.picture.height();
    }
}

TEST(PaperMarkup, StartsEmptyOverItsBounds)
{
    const editing::PaperMarkup markup(QRectF(0, 0, 820, 205));
    EXPECT_EQ(markup.bounds(), QRectF(0, 0, 820, 205));
    EXPECT_TRUE(markup.controller().elements().isEmpty());
    EXPECT_FALSE(markup.controller().canRedo());
}
