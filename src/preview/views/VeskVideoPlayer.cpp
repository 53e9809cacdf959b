/*
 * Shows a movie above a row of controls and keeps the two in step through one QMediaPlayer. The
 * buttons and the slider only send commands to the player; its state, position and duration
 * signals come back to followPlayer, which redraws the button, slider and time label from what the
 * player reports. A player serves one URL: setUrl has makePlayer build another. The controller
 * follows the current playback object, so it is detached before that object is replaced and
 * attached again afterwards.
 */
#include "preview/views/VeskVideoPlayer.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/VideoSurface.h"
#include "preview/VeskVideoPlayerController.h"
#include "preview/views/MediaPlayback.h"
#include "ui/ThemedWidgets.h"
#include "preview/DerivedMediaNames.h"

#include <algorithm>
#include <limits>
#include <QAudioOutput>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QSlider>
#include <QVBoxLayout>

VeskVideoPlayer::VeskVideoPlayer(const QUrl &url, VeskVideoPlayerController *controller, QWidget *parent)
    : QWidget(parent), m_url(url), m_controller(controller)
{
    setObjectName(QStringLiteral("VeskVideoPlayer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_video = new VideoSurface(this);
    m_video->setMinimumHeight(120);
    column->addWidget(m_video, 1);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("VideoControls"));
    auto *bar = new QHBoxLayout(m_bar);
    bar->setContentsMargins(10, 6, 10, 6);
    bar->setSpacing(10);
    m_playButton = new NolvarisButton(QString(), QStringLiteral("play.fill"), NolvarisButton::Style::borderless,
                                      NolvarisButton::Size::regular, m_bar);
    m_playButton->setObjectName(QStringLiteral("VideoPlayButton"));
    m_playButton->setSymbolSize(15);
    m_playButton->setAccessibleName(QStringLiteral("Play"));
    // The player is looked up at the moment of the click, not captured, so the button still works
    // after setUrl has put another player in m_player.
    connect(m_playButton, &QAbstractButton::clicked, this, [this] {
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });
    m_position = new QSlider(Qt::Horizontal, m_bar);
    m_position->setObjectName(QStringLiteral("VideoPosition"));
    m_position->setAccessibleName(QStringLiteral("Position"));
    ThemedWidgets::passWheelUnlessFocused(m_position);
    ThemedWidgets::jumpToClickedPlace(m_position);
    // Qt emits sliderMoved only while the user drags the handle, so the setValue in followPlayer
    // cannot seek the player.
    connect(m_position, &QSlider::sliderMoved, this, [this](int ms) { m_player->setPosition(ms); });
    // A click on the track or a key moves the playhead at once; a drag moves it as it goes.
    connect(m_position, &QSlider::actionTriggered, this, [this] {
        // Qt emits actionTriggered before value() has taken the new position. The queued call runs
        // after that update; a direct call would seek to the old place. Drags are left to
        // sliderMoved.
        if (!m_position->isSliderDown())
            QMetaObject::invokeMethod(this, [this] { m_player->setPosition(m_position->value()); }, Qt::QueuedConnection);
    });
    m_time = new QLabel(m_bar);
    m_time->setObjectName(QStringLiteral("VideoTime"));
    m_time->setFont(NolvarisFonts::mono(10.5));
    m_fullScreen = new NolvarisButton(QString(), QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                      NolvarisButton::Style::borderless, NolvarisButton::Size::regular, m_bar);
    m_fullScreen->setObjectName(QStringLiteral("VideoFullScreen"));
    m_fullScreen->setSymbolSize(14);
    m_fullScreen->setToolTip(QStringLiteral("Full Screen"));
    m_fullScreen->setAccessibleName(QStringLiteral("Full Screen"));
    // Escape or a double click leaves full screen again.
    connect(m_fullScreen, &QAbstractButton::clicked, this, [this] { m_video->setFullScreen(true); });
    bar->addWidget(m_playButton);
    bar->addWidget(m_position, 1);
    bar->addWidget(m_time);
    bar->addWidget(m_fullScreen);
    column->addWidget(m_bar);

    // Comes after all the controls are built, because makePlayer needs the video surface and ends
    // in followPlayer, which writes to the button, slider and label.
    makePlayer();
    restyle();
}

VeskVideoPlayer::~VeskVideoPlayer()
{
    // The controller belongs to the caller and may be gone already; the QPointer is null then. The
    // child widgets still exist here, so followPlayer can run if the calls below make the player
    // signal.
    if (m_controller)
        m_controller->detach();
    if (m_player) {
        m_player->pause();
        m_player->setSource(QUrl());
        m_player->setVideoOutput(nullptr);
    }
}

void VeskVideoPlayer::makePlayer()
{
    if (m_player) {
        // The old player is only paused and released.
        m_player->pause();
        m_player->setVideoOutput(nullptr);
        // Deleted from the event loop, so the old player outlives this call. A late signal from it
        // does no harm: followPlayer reads m_player, which is the new one by then.
        m_player->deleteLater();
        m_video->clear();
    }
    m_player = new QMediaPlayer(this);
    // Child of the player, so it goes when the player is deleted.
    m_output = new QAudioOutput(m_player);
    m_player->setAudioOutput(m_output);
    m_player->setVideoSink(m_video->videoSink());
    m_playback = new MediaMoviePlayback(m_player);
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, &VeskVideoPlayer::followPlayer);
    connect(m_player, &QMediaPlayer::positionChanged, this, &VeskVideoPlayer::followPlayer);
    connect(m_player, &QMediaPlayer::durationChanged, this, &VeskVideoPlayer::followPlayer);
    // Paused at the start once loaded, so the first picture shows.
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [player = m_player](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::LoadedMedia && player->playbackState() == QMediaPlayer::StoppedState)
            player->pause();
    });
    // Set after the connections, so that no status or duration change of the load is missed.
    m_player->setSource(m_url);
    if (m_controller)
        m_controller->attach(m_playback);
    // Brings the controls to the new player's state at once, without waiting for its first signal.
    followPlayer();
}

void VeskVideoPlayer::setUrl(const QUrl &url)
{
    // Setting the same URL again keeps the player and its position.
    if (url == m_url)
        return;
    if (m_controller)
        m_controller->detach();
    m_url = url;
    makePlayer();
}

void VeskVideoPlayer::setController(VeskVideoPlayerController *controller)
{
    if (controller == m_controller)
        return;
    if (m_controller)
        m_controller->detach();
    m_controller = controller;
    if (m_controller && m_playback)
        m_controller->attach(m_playback);
}

void VeskVideoPlayer::followPlayer()
{
    const bool playing = m_player->playbackState() == QMediaPlayer::PlayingState;
    m_playButton->setSymbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_playButton->setAccessibleName(playing ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // A negative duration counts as 0, which keeps the slider range valid.
    const qint64 length = std::max<qint64>(m_player->duration(), 0);
    // During a drag the slider belongs to the user; writing the playback position would pull the
    // handle away. The time label below is still updated.
    if (!m_position->isSliderDown()) {
        const QSignalBlocker quiet(m_position);
        // The slider holds int milliseconds, so values are capped at 2147483647, a little under 25
        // days.
        m_position->setRange(0, int(std::min<qint64>(length, std::numeric_limits<int>::max())));
        m_position->setValue(int(std::min<qint64>(m_player->position(), std::numeric_limits<int>::max())));
    }
    m_time->setText(DerivedMediaNames::momentTimeText(double(m_player->position()) / 1000.0) + QStringLiteral(" / ")
                    + DerivedMediaNames::momentTimeText(double(length) / 1000.0));
}

void VeskVideoPlayer::restyle()
{
    // The label's own palette is set here, which sends PaletteChange to the label and not to this
    // widget, so changeEvent does not loop.
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPalette palette = m_time->palette();
    palette.setColor(QPalette::WindowText, theme.secondary);
    m_time->setPalette(palette);
}

void VeskVideoPlayer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // m_time is null until the constructor has built the label, and a palette change may arrive
    // earlier.
    if (event->type() == QEvent::PaletteChange && m_time)
        restyle();
}
