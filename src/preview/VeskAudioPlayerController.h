#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class ScheduledCall;

// The platform player behind the audio controller. It opens its file when asked and answers
// with `loaded` or `failed`; `finished` comes when playback reaches the end. Times in seconds.
class AudioPlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void open(const QUrl &url) = 0;
    virtual bool isPlaying() const = 0;
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    virtual double duration() const = 0;
    virtual void setVolume(float volume) = 0;
    // Answers whether playback started.
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void loaded();
    void failed(const QString &description);
    void finished();
    // The length became known after the load.
    void durationChanged();
};

// The inline player of one audio file: opens the file once, plays, pauses, seeks after a drag of
// the scrubber and applies the volume. The playhead follows a 0.2 s tick that runs only while
// playing. Main thread only.
class VeskAudioPlayerController : public QObject
{
    Q_OBJECT
public:
    using PlaybackFactory = std::function<std::unique_ptr<AudioPlayback>()>;

    // Opens `url` at once through a player from `makePlayback`.
    VeskAudioPlayerController(const QUrl &url, PlaybackFactory makePlayback, Clock &clock, QObject *parent = nullptr);
    ~VeskAudioPlayerController() override;

    static constexpr qint64 tickMs = 200;

    bool isReady() const { return m_isReady; }
    bool isPlaying() const { return m_isPlaying; }
    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    double volume() const { return m_volume; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QUrl url() const { return m_url; }
    // The platform player, present only after a successful load.
    AudioPlayback *player() const { return m_player; }
    bool hasTimer() const { return m_timer != nullptr; }

    void play();
    void pause();
    // The scrubber writes the playhead while it is dragged; the player moves when the drag ends.
    void setCurrentTime(double seconds);
    void beginScrubbing();
    void endScrubbing();
    void setVolume(double volume);
    void timerDidFire();

Q_SIGNALS:
    // Any published value changed.
    void changed();

private:
    void load();
    void didLoad();
    void didFail(const QString &description);
    void didFinishPlaying();
    void didChangeDuration();
    void startTimer();
    void scheduleTick();
    void stopTimer();

    QUrl m_url;
    Clock &m_clock;
    std::unique_ptr<AudioPlayback> m_playback;
    AudioPlayback *m_player = nullptr;
    std::shared_ptr<ScheduledCall> m_timer;
    bool m_isReady = false;
    bool m_isPlaying = false;
    double m_currentTime = 0;
    double m_duration = 0;
    double m_volume = 1.0;
    std::optional<QString> m_errorMessage;
    bool m_resumeAfterScrub = false;
};
