/*
 * Polls an attached movie player on the clock and emits timesChanged() when its playhead or length
 * differs from the last values published. attach() detaches the old player first, queues a first
 * report for the next event loop turn and starts a chain of ticks that each arm the next; detach()
 * cancels the chain and queues a reset to 0 and 0. Queued reports check m_player again when they
 * run, so a quick switch of players drops the outdated one.
 */
#include "preview/VeskVideoPlayerController.h"

#include "platform/Clock.h"

#include <QTimer>
#include <cmath>

VeskVideoPlayerController::VeskVideoPlayerController(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
}

VeskVideoPlayerController::VeskVideoPlayerController(QObject *parent) : VeskVideoPlayerController(Clock::system(), parent)
{
}

VeskVideoPlayerController::~VeskVideoPlayerController()
{
    if (m_timeObserver)
        m_timeObserver->cancel();
}

void VeskVideoPlayerController::attach(MoviePlayback *player)
{
    detach();
    m_player = player;
    if (!player)
        return;
    const QPointer<VeskVideoPlayerController> self(this);
    const QPointer<MoviePlayback> attached(player);
    // On the next turn, unless another player was attached meanwhile: start at 0 with the item's length.
    QTimer::singleShot(0, this, [self, attached] {
        if (!self || !attached || self->m_player != attached)
            return;
        double length = 0;
        if (attached->hasItem()) {
            const double itemLength = attached->itemDuration();
            if (std::isfinite(itemLength) && itemLength >= 0)
                length = itemLength;
        }
        self->publish(0, length);
    });
    m_observed = player;
    scheduleTick();
}

void VeskVideoPlayerController::detach()
{
    if (m_timeObserver)
        m_timeObserver->cancel();
    m_timeObserver.reset();
    m_observed = nullptr;
    m_player = nullptr;
    const QPointer<VeskVideoPlayerController> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->m_player)
            self->publish(0, 0);
    });
}

void VeskVideoPlayerController::scheduleTick()
{
    m_timeObserver = m_clock.schedule(tickMs, this, [this] {
        // Armed again before tick() runs: a slot on timesChanged() may call detach(), which then
        // cancels the call just scheduled instead of being undone by it.
        scheduleTick();
        tick();
    });
}

void VeskVideoPlayerController::tick()
{
    MoviePlayback *player = m_observed;
    if (!player || m_player != player)
        return;
    double time = m_currentTime;
    double length = m_duration;
    const double position = player->currentTime();
    // A position that isn't finite keeps the last one, and a negative one becomes 0.
    if (std::isfinite(position))
        time = position < 0 ? 0 : position;
    if (player->hasItem()) {
        const double itemLength = player->itemDuration();
        if (std::isfinite(itemLength))
            length = itemLength < 0 ? 0 : itemLength;
    }
    publish(time, length);
}

void VeskVideoPlayerController::publish(double currentTime, double duration)
{
    if (currentTime == m_currentTime && duration == m_duration)
        return;
    m_currentTime = currentTime;
    m_duration = duration;
    Q_EMIT timesChanged();
}
