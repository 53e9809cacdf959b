/*
 * Runs the audio and video player widgets on real media files written to the temporary folder. Qt
 * loads, plays and seeks in the background, so the tests wait for a condition with waitUntil
 * before they check such a result. The audio widget brings its own controller, while the video
 * widget takes an optional one from outside and attaches its playback to it. Input goes in as
 * button clicks or as events sent to the widgets.
 */
#include "ui/NolvarisButton.h"
#include "ui/VideoSurface.h"
#include "preview/VeskVideoPlayerController.h"
#include "preview/views/MediaPlayback.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskVideoPlayer.h"
#include "support/TestEnvironment.h"
#include "support/TestMovie.h"

#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSlider>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// TearDown runs after the test's local widgets are gone, so work they left in the event queue is
// finished before the next test.
class MediaPlayersTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }
    void TearDown() override { settleEvents(); }
};

// Widgets under `top` that hold a platform window of their own.
QStringList nativeWidgetsUnder(QWidget *top)
{
    QStringList native;
    // internalWinId() reports a window that exists, whereas winId() would create one and so bring
    // about what is being looked for. The top widget is not among its own children and is not
    // listed.
    for (QWidget *child : top->findChildren<QWidget *>())
        if (child->testAttribute(Qt::WA_NativeWindow) || child->internalWinId())
            native << QString::fromLatin1(child->metaObject()->className());
    return native;
}

} // namespace

// Seconds are cut, not rounded, so 59.9 stays 0:59. There is no hour part: 3725 seconds are 62
// minutes and 5 seconds. Values below zero, NaN and infinity read 0:00.
TEST_F(MediaPlayersTest, AudioTimeTextShowsWholeMinutesAndSeconds)
{
    const std::pair<double, const char *> cases[] = {
        {0, "0:00"},     {59.9, "0:59"}, {61, "1:01"},   {3725, "62:05"},
        {-1, "0:00"},    {-0.0, "0:00"}, {std::nan(""), "0:00"}, {HUGE_VAL, "0:00"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(VeskAudioPlayer::timeText(seconds), QString::fromUtf8(text)) << seconds;
}

TEST_F(MediaPlayersTest, RealWavPlaysToTheEndInsideTheCard)
{
    const QString path = writeTempFile(QStringLiteral("tone.wav"), TestMovie::wav(0.6));
    VeskAudioPlayer player(QUrl::fromLocalFile(path), QStringLiteral("Tone"));
    player.resize(420, 200);
    player.show();
    VeskAudioPlayerController &controller = *player.controller();
    EXPECT_FALSE(player.playButton()->isEnabled()) << "disabled until the file is ready";
    EXPECT_TRUE(player.volumeSlider()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return controller.isReady() && controller.duration() > 0.5; }));
    EXPECT_NEAR(controller.duration(), 0.6, 0.05);
    EXPECT_TRUE(player.playButton()->isEnabled());
    EXPECT_EQ(player.elapsedLabel()->text(), QStringLiteral("0:00"));

    player.playButton()->click();
    EXPECT_TRUE(controller.isPlaying());
    EXPECT_EQ(player.playButton()->symbolName(), QStringLiteral("pause.fill"));
    // Playback stops by itself at the end of the 0.6 second tone; from then on the controller
    // keeps no timer and the button offers play again.
    ASSERT_TRUE(waitUntil([&] { return !controller.isPlaying(); }, 8000));
    EXPECT_EQ(controller.currentTime(), controller.duration());
    EXPECT_FALSE(controller.hasTimer());
    EXPECT_EQ(player.playButton()->symbolName(), QStringLiteral("play.fill"));
    EXPECT_EQ(player.remainingLabel()->text(), QStringLiteral("-0:00"));
}

TEST_F(MediaPlayersTest, UnplayableAudioShowsOnlyTheHeaderAndTheMessage)
{
    // Starts before the first player, since the load errors are logged while the loop runs and
    // counted after it: one line for each of the two paths.
    LogCapture log;
    const QString notAudio = writeTempFile(QStringLiteral("notes.mp3"), QByteArray("plain words, not sound"));
    // The two files fail for different reasons, one because it is absent and one because its
    // content is not sound, yet the person sees the same message and no controls.
    for (const QString &path : {TestEnvironment::tempDir() + QStringLiteral("/missing.m4a"), notAudio}) {
        VeskAudioPlayer player(QUrl::fromLocalFile(path), QStringLiteral("Voice memo"));
        player.show();
        ASSERT_TRUE(waitUntil([&] { return player.controller()->errorMessage().has_value(); })) << path.toStdString();
        EXPECT_TRUE(player.messageLabel()->isVisible());
        EXPECT_EQ(player.messageLabel()->text(), QStringLiteral("NOLVARIS couldn't play this audio file."));
        EXPECT_FALSE(player.playButton()->isVisible());
        EXPECT_FALSE(player.scrubber()->isVisible());
        EXPECT_FALSE(player.volumeSlider()->isVisible());
    }
    EXPECT_EQ(log.lines().filter(QStringLiteral("Vesk audio player load error: ")).size(), 2);
}

// In the scrolling column the wheel scrolls past the sliders; a slider the person focused takes it.
TEST_F(MediaPlayersTest, TheWheelOverAnUnfocusedSliderScrollsTheColumn)
{
    const QString path = writeTempFile(QStringLiteral("tone.wav"), TestMovie::wav(0.6));
    QScrollArea column;
    // The scroll area takes ownership of content, and with it the layout and the player, so none
    // of them is deleted here.
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *player = new VeskAudioPlayer(QUrl::fromLocalFile(path), QStringLiteral("Tone"));
    layout->addWidget(player);
    layout->addSpacing(2000);
    column.setWidget(content);
    column.setWidgetResizable(true);
    column.resize(460, 300);
    column.show();
    // hasFocus() can be true only in the active window, and the second half of the loop depends on
    // it.
    QApplication::setActiveWindow(&column);
    ASSERT_TRUE(waitUntil([&] { return player->controller()->isReady(); }));
    for (QSlider *slider : {player->volumeSlider(), player->scrubber()}) {
        SCOPED_TRACE(slider->objectName().toStdString());
        column.verticalScrollBar()->setValue(0);
        column.setFocus();
        // Half way leaves room in both directions, so an unchanged value cannot be due to the
        // slider standing at its end.
        slider->setValue(slider->maximum() / 2);
        const int before = slider->value();
        const QPointF inside = QPointF(slider->rect().center());
        // Sends one notch of 120 towards the person. A wheel event the slider ignores is passed on
        // to its parents, which is how it reaches the scroll area.
        auto wheel = [&] {
            QWheelEvent event(inside, slider->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(slider, &event);
        };
        wheel();
        EXPECT_EQ(slider->value(), before);
        EXPECT_GT(column.verticalScrollBar()->value(), 0);

        slider->setFocus();
        ASSERT_TRUE(waitUntil([&] { return slider->hasFocus(); }));
        const int scrolled = column.verticalScrollBar()->value();
        wheel();
        EXPECT_NE(slider->value(), before);
        EXPECT_EQ(column.verticalScrollBar()->value(), scrolled);
        slider->clearFocus();
    }
}

TEST_F(MediaPlayersTest, HidingTheAudioPlayerPausesIt)
{
    // Five seconds of sound, so the stop seen after hide() comes from hiding and not from the end
    // of the file.
    const QString path = writeTempFile(QStringLiteral("long.wav"), TestMovie::wav(5));
    VeskAudioPlayer player(QUrl::fromLocalFile(path), QStringLiteral("Long"));
    player.show();
    ASSERT_TRUE(waitUntil([&] { return player.controller()->isReady(); }));
    player.togglePlayback();
    ASSERT_TRUE(player.controller()->isPlaying());
    player.hide();
    EXPECT_FALSE(player.controller()->isPlaying());
    EXPECT_FALSE(player.controller()->hasTimer());
}

TEST_F(MediaPlayersTest, VideoPlayerMovesItsControllerWithTheUrlAndLetsGoWhenRemoved)
{
    const QString first = TestEnvironment::tempDir() + QStringLiteral("/first.mov");
    const QString second = TestEnvironment::tempDir() + QStringLiteral("/second.mov");
    // The lengths differ so that the waits can tell the movies apart: above 2.5 the first has
    // loaded, and above 5.5 it can only be the second.
    TestMovie::write(first, {.seconds = 3});
    TestMovie::write(second, {.seconds = 6});
    VeskVideoPlayerController controller;
    // Held by pointer so that the widget can be destroyed while both controllers live on, as the
    // last checks need.
    auto player = std::make_unique<VeskVideoPlayer>(QUrl::fromLocalFile(first), &controller);
    player->resize(480, 340);
    player->show();
    EXPECT_EQ(controller.player(), player->playback());
    EXPECT_NE(player->mediaPlayer()->playbackState(), QMediaPlayer::PlayingState) << "never starts by itself";
    ASSERT_TRUE(waitUntil([&] { return controller.duration() > 2.5; }));
    EXPECT_NEAR(controller.duration(), 3, 0.2);

    QMediaPlayer *old = player->mediaPlayer();
    // A new address brings a new media player, and the controller has to be attached to its
    // playback.
    player->setUrl(QUrl::fromLocalFile(second));
    EXPECT_NE(player->mediaPlayer(), old);
    EXPECT_EQ(controller.player(), player->playback());
    ASSERT_TRUE(waitUntil([&] { return controller.duration() > 5.5; }));
    EXPECT_EQ(controller.currentTime(), 0);

    VeskVideoPlayerController other;
    // The old controller lets go and the new one is attached within this call, but the old one's
    // length goes back to 0 a turn later.
    player->setController(&other);
    EXPECT_EQ(controller.player(), nullptr);
    EXPECT_EQ(other.player(), player->playback());
    settleEvents();
    EXPECT_EQ(controller.duration(), 0) << "the old controller returns to 0";
    ASSERT_TRUE(waitUntil([&] { return other.duration() > 5.5; }));

    player.reset();
    EXPECT_EQ(other.player(), nullptr);
    settleEvents();
    EXPECT_EQ(other.duration(), 0);
}

TEST_F(MediaPlayersTest, AClickOnTheVideoTrackMovesThePlayheadThere)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/walk.mov");
    TestMovie::write(path, {.seconds = 4});
    VeskVideoPlayer player(QUrl::fromLocalFile(path));
    player.resize(480, 340);
    player.show();
    auto *track = player.findChild<QSlider *>(QStringLiteral("VideoPosition"));
    ASSERT_TRUE(track);
    // The track's range is in milliseconds and stays too short until the movie is loaded; a click
    // before that would map to the wrong time.
    ASSERT_TRUE(waitUntil([&] { return track->maximum() > 3500; }));
    const qint64 duration = player.mediaPlayer()->duration();
    const QPointF at(track->width() * 0.75, track->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, track->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, track->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(track, &press);
    QCoreApplication::sendEvent(track, &release);
    // The seek finishes later, so the test waits until half of the length is passed. Three
    // quarters of 4000 ms is 3000, and the check below allows about 400 either way.
    ASSERT_TRUE(waitUntil([&] { return player.mediaPlayer()->position() > duration / 2; }))
        << "at " << player.mediaPlayer()->position() << " ms";
    EXPECT_NEAR(double(player.mediaPlayer()->position()), 0.75 * double(duration), 0.1 * double(duration));
    EXPECT_NE(player.mediaPlayer()->playbackState(), QMediaPlayer::PlayingState) << "a jump does not start playing";
}

TEST_F(MediaPlayersTest, VideoPlayerWithoutControllerPlays)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/clip.mov");
    TestMovie::write(path, {.seconds = 2});
    // No controller is passed, so playing has to work through the widget's own media player.
    VeskVideoPlayer player(QUrl::fromLocalFile(path));
    player.show();
    ASSERT_TRUE(waitUntil([&] { return player.mediaPlayer()->duration() > 0; }));
    player.playButton()->click();
    ASSERT_TRUE(waitUntil([&] { return player.mediaPlayer()->position() > 0; }));
    EXPECT_EQ(player.playButton()->symbolName(), QStringLiteral("pause.fill"));
}

TEST_F(MediaPlayersTest, VideoPlayerShowsThePausedFirstFrameWithoutNativeWindows)
{
    const QString path = TestEnvironment::tempDir() + QStringLiteral("/still.mov");
    TestMovie::write(path, {.seconds = 2, .width = 96, .height = 48});
    // In a window with other widgets, as in the main window.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *player = new VeskVideoPlayer(QUrl::fromLocalFile(path), nullptr, &window);
    column->addWidget(player);
    column->addWidget(new NolvarisButton(QStringLiteral("Next"), QString(), NolvarisButton::Style::bordered,
                                         NolvarisButton::Size::regular, &window));
    window.resize(500, 400);
    window.show();
    // The surface holds a picture before play is pressed; its size of 96 by 48 shows that the
    // frame is kept at the movie's own size, not scaled to the widget.
    ASSERT_TRUE(waitUntil([&] { return !player->videoSurface()->currentImage().isNull(); }, 15000));
    EXPECT_EQ(player->videoSurface()->currentImage().size(), QSize(96, 48));
    EXPECT_NE(player->mediaPlayer()->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_EQ(player->mediaPlayer()->position(), 0);
    EXPECT_EQ(nativeWidgetsUnder(&window), QStringList());

    // Full screen and back leaves the tree as it was.
    player->findChild<NolvarisButton *>(QStringLiteral("VideoFullScreen"))->click();
    settleEvents();
    EXPECT_TRUE(player->videoSurface()->isFullScreen());
    player->videoSurface()->setFullScreen(false);
    settleEvents();
    EXPECT_EQ(nativeWidgetsUnder(&window), QStringList());

    // Another movie starts from black, then shows its own first frame.
    const QString other = TestEnvironment::tempDir() + QStringLiteral("/tall.mov");
    // A shape unlike the first movie's lets the wait below tell the new frame from the old.
    TestMovie::write(other, {.seconds = 2, .width = 48, .height = 64});
    player->setUrl(QUrl::fromLocalFile(other));
    ASSERT_TRUE(waitUntil([&] { return player->videoSurface()->currentImage().size() == QSize(48, 64); }, 15000));
}
