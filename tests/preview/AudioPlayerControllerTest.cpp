/*
 * Drives the audio player controller with no sound device and no real waiting. AudioRig gives it a
 * factory for a ScriptedAudioPlayback and a ManualClock. The test then acts as the platform,
 * raising loaded, failed or finished and moving the clock by hand, and reads what the controller
 * reports or what reached the player. The controller ignores play() until the player has loaded,
 * so most tests call load() first.
 */
#include "platform/Clock.h"
#include "preview/VeskAudioPlayerController.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A platform player that does what the test says.
class ScriptedAudioPlayback final : public AudioPlayback
{
public:
    // Only notes the address. The outcome comes when the test calls load() or fail().
    void open(const QUrl &url) override { opened = url; }
    bool isPlaying() const override { return playing; }
    double currentTime() const override { return time; }
    // Seeks from the controller land in the same field that tests set to move the playhead, so a
    // test can both read and steer the position.
    void setCurrentTime(double seconds) override { time = seconds; }
    double duration() const override { return length; }
    // Keeps each value, not just the last, so that a test can count how often the volume was sent.
    void setVolume(float value) override { volumes.push_back(value); }
    bool play() override
    {
        // A refusal leaves playing as it was and is told by the return value alone.
        if (refusesPlay)
            return false;
        playing = true;
        return true;
    }
    void pause() override { playing = false; }
    void stop() override { playing = false; }

    void load() { Q_EMIT loaded(); }
    void fail(const QString &why) { Q_EMIT failed(why); }
    void finish()
    {
        // Cleared before the signal, so that a handler asking isPlaying() already sees a stopped
        // player.
        playing = false;
        Q_EMIT finished();
    }

    QUrl opened;
    bool playing = false;
    bool refusesPlay = false;
    double time = 0;
    // Seconds. Tests that seek or play to the end count on this length.
    double length = 30;
    std::vector<float> volumes;
};

struct AudioRig
{
    AudioRig()
    {
        // Tests use playback as soon as the rig exists, so the factory has to run while the
        // controller is being constructed.
        controller = std::make_unique<VeskAudioPlayerController>(
            QUrl::fromLocalFile(QStringLiteral("/music/tone.m4a")),
            [this] {
                auto made = std::make_unique<ScriptedAudioPlayback>();
                // The raw pointer is taken before ownership passes to the controller with the
                // return.
                playback = made.get();
                return made;
            },
            clock);
    }
    // Members are destroyed in reverse order, so the controller goes first, while the clock it was
    // given still exists.
    ManualClock clock;
    // Not owned: good only for as long as the controller keeps the player.
    ScriptedAudioPlayback *playback = nullptr;
    std::unique_ptr<VeskAudioPlayerController> controller;
};

// The expected answers to the controller's four state queries, where failed means that an error
// message is set.
struct AudioState
{
    bool ready;
    bool playing;
    bool failed;
    bool timer;
};

void expectAudioState(const VeskAudioPlayerController &controller, const AudioState &state, const char *name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(controller.isReady(), state.ready);
    EXPECT_EQ(controller.isPlaying(), state.playing);
    EXPECT_EQ(controller.errorMessage().has_value(), state.failed);
    EXPECT_EQ(controller.hasTimer(), state.timer);
}

} // namespace

TEST(AudioPlayerController, StatesFollowTheTable)
{
    struct Case
    {
        const char *name;
        std::function<void(AudioRig &)> steps;
        AudioState state;
    };
    // The last braces of a row read ready, playing, failed, timer. The timer matches playing in
    // every row: it must not run while the player is idle.
    const Case cases[] = {
        {"opening", [](AudioRig &) {}, {false, false, false, false}},
        {"failed load", [](AudioRig &rig) { rig.playback->fail(QStringLiteral("bad")); }, {false, false, true, false}},
        {"play before ready does nothing", [](AudioRig &rig) { rig.controller->play(); }, {false, false, false, false}},
        {"ready", [](AudioRig &rig) { rig.playback->load(); }, {true, false, false, false}},
        {"playing", [](AudioRig &rig) { rig.playback->load(); rig.controller->play(); }, {true, true, false, true}},
        {"refused play changes nothing",
         [](AudioRig &rig) {
             // The controller has to go by the result of the player's play(). Otherwise it would
             // report playing and start a timer for a silent player.
             rig.playback->refusesPlay = true;
             rig.playback->load();
             rig.controller->play();
         },
         {true, false, false, false}},
        {"paused",
         [](AudioRig &rig) {
             rig.playback->load();
             rig.controller->play();
             rig.controller->pause();
         },
         {true, false, false, false}},
        {"scrubbing while playing",
         [](AudioRig &rig) {
             rig.playback->load();
             rig.controller->play();
             // A scrub suspends playback and its timer, while the file stays ready.
             rig.controller->beginScrubbing();
         },
         {true, false, false, false}},
        {"scrub released resumes",
         [](AudioRig &rig) {
             rig.playback->load();
             rig.controller->play();
             rig.controller->beginScrubbing();
             // Playback resumes because it was running when the scrub began. In the next row it
             // was not, so the release leaves it paused.
             rig.controller->endScrubbing();
         },
         {true, true, false, true}},
        {"scrub while paused stays paused",
         [](AudioRig &rig) {
             rig.playback->load();
             rig.controller->beginScrubbing();
             rig.controller->setCurrentTime(12);
             rig.controller->endScrubbing();
         },
         {true, false, false, false}},
        {"end of file",
         [](AudioRig &rig) {
             rig.playback->load();
             rig.controller->play();
             rig.playback->finish();
         },
         {true, false, false, false}},
        {"a late failure after the load is ignored",
         [](AudioRig &rig) {
             rig.playback->load();
             // A failure counts only before the load. After it no message is set and the
             // controller stays ready.
             rig.playback->fail(QStringLiteral("late"));
         },
         {true, false, false, false}},
    };
    for (const Case &row : cases) {
        // A new rig for each row, so that no state carries over from the steps before.
        AudioRig rig;
        row.steps(rig);
        expectAudioState(*rig.controller, row.state, row.name);
    }
}

TEST(AudioPlayerController, FailedLoadShowsTheMessageAndLogsTheReason)
{
    LogCapture log;
    AudioRig rig;
    EXPECT_EQ(rig.playback->opened, QUrl::fromLocalFile(QStringLiteral("/music/tone.m4a")));
    // The reason goes to the log, while the message for the user leaves it out.
    rig.playback->fail(QStringLiteral("no such file"));
    EXPECT_EQ(rig.controller->errorMessage(), QStringLiteral("NOLVARIS couldn't play this audio file."));
    EXPECT_TRUE(log.contains(QStringLiteral("Vesk audio player load error: no such file")));
    EXPECT_EQ(rig.controller->player(), nullptr);
}

TEST(AudioPlayerController, PlayheadTicksEveryFifthOfASecondOnlyWhilePlaying)
{
    AudioRig rig;
    // Set before the load, to show that loading takes over the player's own position.
    rig.playback->time = 3;
    rig.playback->load();
    EXPECT_EQ(rig.controller->currentTime(), 3);
    rig.controller->play();
    // The player moves at once, but the controller copies its time only on a tick: still 3 after
    // 199 ms, 3.15 at 200 ms. The next 200 ms show that the timer repeats.
    rig.playback->time = 3.15;
    rig.clock.advance(199);
    EXPECT_EQ(rig.controller->currentTime(), 3);
    rig.clock.advance(1);
    EXPECT_EQ(rig.controller->currentTime(), 3.15);
    rig.playback->time = 3.4;
    rig.clock.advance(200);
    EXPECT_EQ(rig.controller->currentTime(), 3.4);

    // Pausing reads the player once more, so the playhead rests at 3.5 and not at the 3.4 of the
    // last tick.
    rig.playback->time = 3.5;
    rig.controller->pause();
    EXPECT_EQ(rig.controller->currentTime(), 3.5);
    // With the timer gone, a whole second on the clock must not pick up this new position.
    rig.playback->time = 9;
    rig.clock.advance(1000);
    EXPECT_EQ(rig.controller->currentTime(), 3.5);
    EXPECT_EQ(rig.clock.pendingCount(), 0);
}

TEST(AudioPlayerController, ReleasedScrubberSeeksWithinTheFile)
{
    // Each pair is the position released and the one expected in a file of 30 seconds: -3 is
    // raised to 0, 45 is cut to 30, and 30 itself is allowed.
    const std::pair<double, double> cases[] = {{12.5, 12.5}, {-3, 0}, {-0.0, 0}, {45, 30}, {30, 30}};
    for (const auto &[released, expected] : cases) {
        AudioRig rig;
        rig.playback->load();
        rig.controller->beginScrubbing();
        // During a scrub the position is held back from the player. The seek goes out with
        // endScrubbing(), already limited to the file.
        rig.controller->setCurrentTime(released);
        EXPECT_EQ(rig.playback->time, 0) << "the player waits for the release";
        rig.controller->endScrubbing();
        EXPECT_EQ(rig.playback->time, expected) << released;
        EXPECT_EQ(rig.controller->currentTime(), expected) << released;
    }
}

TEST(AudioPlayerController, PlayAtTheEndStartsAgainAndEndOfFileShowsTheWholeLength)
{
    AudioRig rig;
    rig.playback->load();
    rig.controller->play();
    // The player may stop a little short of the end. The controller must then show the full
    // duration, 30, and not 29.7.
    rig.playback->time = 29.7;
    rig.playback->finish();
    EXPECT_EQ(rig.controller->currentTime(), 30);
    EXPECT_EQ(rig.clock.pendingCount(), 0);
    // From the very end there is nothing left to play, so play() first seeks back to 0.
    rig.playback->time = 30;
    rig.controller->play();
    EXPECT_EQ(rig.playback->time, 0);
    EXPECT_EQ(rig.controller->currentTime(), 0);
    EXPECT_TRUE(rig.controller->isPlaying());
}

TEST(AudioPlayerController, VolumeReachesThePlayerAtOnceAndAgainOnPlay)
{
    AudioRig rig;
    // A volume set this early has to be remembered and sent once the file has loaded.
    rig.controller->setVolume(0.4);
    EXPECT_TRUE(rig.playback->volumes.empty()) << "no player before the load";
    rig.playback->load();
    ASSERT_FALSE(rig.playback->volumes.empty());
    EXPECT_FLOAT_EQ(rig.playback->volumes.back(), 0.4f);
    rig.controller->setVolume(0.25);
    EXPECT_FLOAT_EQ(rig.playback->volumes.back(), 0.25f);
    // Counted just before play(), which must send the volume exactly once more, with the latest
    // value.
    const std::size_t before = rig.playback->volumes.size();
    rig.controller->play();
    EXPECT_EQ(rig.playback->volumes.size(), before + 1);
    EXPECT_FLOAT_EQ(rig.playback->volumes.back(), 0.25f);
}
