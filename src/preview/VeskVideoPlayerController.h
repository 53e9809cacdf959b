#pragma once
#include <QObject>
#include <QPointer>
#include <memory>

class Clock;
class ScheduledCall;

// What the video controller reads of a movie player. Times in seconds; a time that is not known
// yet is not finite.
class MoviePlayback : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool hasItem() const = 0;
    virtual double currentTime() const = 0;
    virtual double itemDuration() const = 0;
};

// Follows whichever movie player is attached to it and publishes its playhead and length, every
// 0.25 s while a player is attached. Main thread only.
class VeskVideoPlayerController : public QObject
{
    Q_OBJECT
public:
    explicit VeskVideoPlayerController(Clock &clock, QObject *parent = nullptr);
    explicit VeskVideoPlayerController(QObject *parent = nullptr);
    ~VeskVideoPlayerController() override;

    static constexpr qint64 tickMs = 250;

    double currentTime() const { return m_currentTime; }
    double duration() const { return m_duration; }
    MoviePlayback *player() const { return m_player; }
    // The player the periodic observer runs on; none while detached.
    MoviePlayback *observedPlayer() const { return m_timeObserver ? m_observed.data() : nullptr; }

    void attach(MoviePlayback *player);
    void detach();

Q_SIGNALS:
    void timesChanged();

private:
    void scheduleTick();
    void tick();
    void publish(double currentTime, double duration);

    Clock &m_clock;
    QPointer<MoviePlayback> m_player;
    QPointer<MoviePlayback> m_observed;
    std::shared_ptr<ScheduledCall> m_timeObserver;
    double m_currentTime = 0;
    double m_duration = 0;
};
