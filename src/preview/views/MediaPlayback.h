#pragma once
#include "preview/VeskAudioPlayerController.h"
#include "preview/VeskVideoPlayerController.h"

#include <QPointer>

class QAudioOutput;
class QMediaPlayer;

// The inline players' platform player: a media player with its own audio output.
class MediaAudioPlayback final : public AudioPlayback
{
public:
    explicit MediaAudioPlayback(QObject *parent = nullptr);
    void open(const QUrl &url) override;
    bool isPlaying() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    double duration() const override;
    void setVolume(float volume) override;
    bool play() override;
    void pause() override;
    void stop() override;
    QMediaPlayer *mediaPlayer() const { return m_player; }

private:
    QMediaPlayer *m_player;
    QAudioOutput *m_output;
    bool m_loaded = false;
};

// What the video controller reads of a media player.
class MediaMoviePlayback final : public MoviePlayback
{
public:
    // Lives as a child of `player`.
    explicit MediaMoviePlayback(QMediaPlayer *player);
    bool hasItem() const override;
    double currentTime() const override;
    double itemDuration() const override;
    QMediaPlayer *mediaPlayer() const { return m_player; }

private:
    QMediaPlayer *m_player;
};
