/*
 * Pins down the scrolling that starts when the pointer nears the top or bottom of a timeline. The
 * step size is checked first as a function of distance alone, then the new offset that follows
 * from pointer, area and scroll range. An empty result means that no scrolling takes place.
 */
#include "timelines/TimelineEdgeScroll.h"

#include <gtest/gtest.h>

namespace {

TEST(EdgeScrollStep, GrowsWithTheSquareOfTheClosenessInsideTheBand)
{
    struct Case
    {
        double distance;
        std::optional<double> step;
    };
    // The expected step is 5 + 19 × ((88 − distance) / 88)²: at 44 the ratio is 0.5, giving 5 +
    // 4.75 = 9.75. Past the edge it stays at 24, and the band ends at exactly 88.
    const Case cases[] = {{0, 24}, {-3, 24}, {44, 9.75}, {87, 5 + 19.0 / (88.0 * 88.0)}, {88, std::nullopt}, {200, std::nullopt}};
    for (const Case &c : cases) {
        const std::optional<double> step = timelines::edgeScrollStep(c.distance);
        ASSERT_EQ(step.has_value(), c.step.has_value()) << c.distance;
        if (step)
            EXPECT_NEAR(*step, *c.step, 1e-9) << c.distance;
    }
    EXPECT_NEAR(*timelines::edgeScrollStep(87), 5.0025, 1e-4);
}

TEST(EdgeScrollOffset, ScrollsTowardsTheNearEdgeAndStaysInRange)
{
    const QRectF area(100, 200, 400, 600); // top 200, bottom 800
    struct Case
    {
        const char *what;
        QPointF pointer;
        double offset;
        double maximum;
        std::optional<double> next;
    };
    // One point inside the top edge the step is about 23.57, so 500 becomes about 476.43, while 3
    // stops at 0. An offset already at its limit gives no value rather than the same number again.
    const Case cases[] = {
        {"1 point inside the top edge", {300, 201}, 500, 2000, 500 - (5 + 19 * (87.0 / 88) * (87.0 / 88))},
        {"at the bottom edge", {300, 800}, 500, 2000, 524},
        {"middle: no band", {300, 500}, 500, 2000, std::nullopt},
        {"above the area", {300, 150}, 500, 2000, std::nullopt},
        {"beside the area", {50, 210}, 500, 2000, std::nullopt},
        {"clamped at the top", {300, 201}, 3, 2000, 0},
        {"nothing more above the top", {300, 201}, 0, 2000, std::nullopt},
        {"clamped at the maximum", {300, 800}, 1990, 2000, 2000},
        {"nothing more below the maximum", {300, 800}, 2000, 2000, std::nullopt},
        {"a timeline that fits never scrolls", {300, 201}, 0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<double> next = timelines::edgeScrollOffset(area, c.pointer, c.offset, c.maximum);
        ASSERT_EQ(next.has_value(), c.next.has_value()) << c.what;
        if (next)
            EXPECT_NEAR(*next, *c.next, 1e-9) << c.what;
    }
}

TEST(EdgeScrollOffset, ALowAreaCountsBothBandsAsTheTop)
{
    // 150 points high: 75 from each edge is in both bands, and it scrolls up.
    const QRectF area(0, 0, 300, 150);
    // The step here is about 5.41, so the offset falls to about 394.59.
    const std::optional<double> next = timelines::edgeScrollOffset(area, QPointF(100, 75), 400, 1000);
    ASSERT_TRUE(next);
    EXPECT_LT(*next, 400);
}

} // namespace
