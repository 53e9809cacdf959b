/*
 * Drives the video player controller with a scripted movie and a clock moved by hand, so that its
 * two kinds of update can be told apart. Advancing the clock brings the quarter-second ticks that
 * read the movie, while settleEvents runs what attach and detach put off to the next turn of the
 * event loop.
 */
#include "platform/Clock.h"
#include "preview/VeskVideoPlayerController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// The getters read public fields, so a test changes the movie between two ticks and the controller
// meets the new values at the next one.
class ScriptedMovie final : public MoviePlayback
{
public:
    bool hasItem() const override { return item; }
    double currentTime() const override { return time; }
    double itemDuration() const override { return length; }
    bool item = true;
    double time = 0;
    double length = 0;
};

constexpr double kUnknownLength = std::numeric_limits<double>::quiet_NaN();

} // namespace

TEST(VideoPlayerController, AttachPublishesTheItemLengthOnTheNextTurn)
{
    // A length is published when there is an item and the number is finite and above zero;
    // otherwise the result is 0.
    const struct
    {
        bool item;
        double length;
        double published;
    } cases[] = {{true, 42.5, 42.5}, {true, kUnknownLength, 0}, {true, -4, 0}, {false, 42.5, 0},
                 {true, std::numeric_limits<double>::infinity(), 0}};
    for (const auto &row : cases) {
        ManualClock clock;
        VeskVideoPlayerController controller(clock);
        ScriptedMovie movie;
        movie.item = row.item;
        movie.length = row.length;
        // Not 0, so the 0 checked below cannot have come from the movie.
        movie.time = 7;
        controller.attach(&movie);
        EXPECT_EQ(controller.duration(), 0);
        settleEvents();
        EXPECT_EQ(controller.currentTime(), 0) << "attach starts at 0, whatever the player says";
        EXPECT_EQ(controller.duration(), row.published) << row.length;
    }
}

TEST(VideoPlayerController, TicksEveryQuarterSecondAndIgnoreTimesThatAreNotFinite)
{
    ManualClock clock;
    VeskVideoPlayerController controller(clock);
    ScriptedMovie movie;
    movie.length = kUnknownLength;
    controller.attach(&movie);
    settleEvents();
    movie.time = 1.5;
    clock.advance(249);
    EXPECT_EQ(controller.currentTime(), 0);
    clock.advance(1);
    EXPECT_EQ(controller.currentTime(), 1.5);
    EXPECT_EQ(controller.duration(), 0) << "an unknown length leaves the published one";
    movie.length = 60;
    movie.time = kUnknownLength;
    clock.advance(250);
    EXPECT_EQ(controller.currentTime(), 1.5);
    EXPECT_EQ(controller.duration(), 60) << "the first finite length fills it in";
    // Negative numbers are finite, so they are not skipped like NaN but published as 0: the time
    // falls from 1.5 and the length from 60.
    movie.time = -2;
    movie.length = -1;
    clock.advance(250);
    EXPECT_EQ(controller.currentTime(), 0);
    EXPECT_EQ(controller.duration(), 0);
}

TEST(VideoPlayerController, OnlyTheLastAttachedPlayerIsObserved)
{
    ManualClock clock;
    VeskVideoPlayerController controller(clock);
    ScriptedMovie first;
    ScriptedMovie second;
    first.length = 10;
    second.length = 20;
    // Attaching the same movie again must not start a second timer, or the count below would be
    // above one.
    for (int i = 0; i < 3; ++i)
        controller.attach(&first);
    controller.attach(&second);
    EXPECT_EQ(clock.pendingCount(), 1) << "one observer";
    EXPECT_EQ(controller.observedPlayer(), &second);
    settleEvents();
    EXPECT_EQ(controller.duration(), 20) << "the first player's late block does nothing";
    first.time = 8;
    second.time = 3;
    clock.advance(250);
    EXPECT_EQ(controller.currentTime(), 3);
}

TEST(VideoPlayerController, DetachResetsTimesUnlessAPlayerIsAttachedFirst)
{
    ManualClock clock;
    VeskVideoPlayerController controller(clock);
    ScriptedMovie movie;
    movie.length = 30;
    controller.attach(&movie);
    settleEvents();
    movie.time = 4;
    clock.advance(250);
    ASSERT_EQ(controller.currentTime(), 4);

    // The player and the timer go at once, while the published times wait for the event loop.
    controller.detach();
    EXPECT_EQ(controller.player(), nullptr);
    EXPECT_EQ(controller.observedPlayer(), nullptr);
    EXPECT_EQ(clock.pendingCount(), 0);
    EXPECT_EQ(controller.currentTime(), 4) << "times return to 0 on the next turn";
    settleEvents();
    EXPECT_EQ(controller.currentTime(), 0);
    EXPECT_EQ(controller.duration(), 0);
}
