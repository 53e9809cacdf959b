#pragma once
#include "preview/VeskVideoPlayerController.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

class MediaMoviePlayback;
class NolvarisButton;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class VideoSurface;

// The inline movie player: the picture fitted in the view with its aspect kept, and a row of
// controls (play, position, time, full screen). It never starts playback by itself. An optional
// controller, kept by the caller, follows the player and publishes its playhead.
class VeskVideoPlayer : public QWidget
{
    Q_OBJECT
public:
    explicit VeskVideoPlayer(const QUrl &url, VeskVideoPlayerController *controller = nullptr, QWidget *parent = nullptr);
    // Pauses and empties the player and lets go of the controller.
    ~VeskVideoPlayer() override;

    QUrl url() const { return m_url; }
    VeskVideoPlayerController *controller() const { return m_controller; }
    // A new URL replaces the player (the old one paused); a new controller moves onto the player.
    void setUrl(const QUrl &url);
    void setController(VeskVideoPlayerController *controller);

    QMediaPlayer *mediaPlayer() const { return m_player; }
    MediaMoviePlayback *playback() const { return m_playback; }
    VideoSurface *videoSurface() const { return m_video; }
    NolvarisButton *playButton() const { return m_playButton; }
    QSlider *positionSlider() const { return m_position; }
    QSize sizeHint() const override { return {480, 340}; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void makePlayer();
    void followPlayer();
    void restyle();

    QUrl m_url;
    QPointer<VeskVideoPlayerController> m_controller;
    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    MediaMoviePlayback *m_playback = nullptr;
    VideoSurface *m_video = nullptr;
    QWidget *m_bar = nullptr;
    NolvarisButton *m_playButton = nullptr;
    QSlider *m_position = nullptr;
    QLabel *m_time = nullptr;
    NolvarisButton *m_fullScreen = nullptr;
};
