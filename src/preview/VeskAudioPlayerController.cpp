/*
 * Mirrors one audio player's state in fields that a view reads through getters, and emits
 * changed() when they may have moved. The constructor opens the file, and the player's signals
 * then settle whether the controller is ready or has failed. Playback control goes through
 * m_player, which stays null until a load succeeds, so calls made earlier touch only the fields.
 * While playing, a repeating tick copies the player's time into the playhead; pausing, scrubbing
 * and reaching the end stop it.
 */
#include "preview/VeskAudioPlayerController.h"

#include "platform/Clock.h"
#include "platform/VeskLog.h"

#include <algorithm>

VeskAudioPlayerController::VeskAudioPlayerController(const QUrl &url, PlaybackFactory makePlayback, Clock &clock,
                                                     QObject *parent)
    : QObject(parent), m_url(url), m_clock(clock), m_playback(makePlayback ? makePlayback() : nullptr)
{
    load();
}

VeskAudioPlayerController::~VeskAudioPlayerController()
{
    stopTimer();
    if (m_player)
        m_player->stop();
}

void VeskAudioPlayerController::load()
{
    // An empty factory, or one that returns null, ends here during construction, before anyone can
    // be connected to changed(), so the owner has to read errorMessage() itself.
    if (!m_playback) {
        didFail(QStringLiteral("No audio player is available."));
        return;
    }
    // Connected before open(), so an answer given during that call is not lost.
    connect(m_playback.get(), &AudioPlayback::loaded, this, &VeskAudioPlayerController::didLoad);
    connect(m_playback.get(), &AudioPlayback::failed, this, &VeskAudioPlayerController::didFail);
    connect(m_playback.get(), &AudioPlayback::finished, this, &VeskAudioPlayerController::didFinishPlaying);
    connect(m_playback.get(), &AudioPlayback::durationChanged, this, &VeskAudioPlayerController::didChangeDuration);
    m_playback->open(m_url);
}

void VeskAudioPlayerController::didLoad()
{
    if (m_player || !m_playback)
        return;
    // Applies a volume chosen while the file was still loading.
    m_playback->setVolume(float(m_volume));
    m_player = m_playback.get();
    m_duration = m_player->duration();
    m_currentTime = m_player->currentTime();
    m_isReady = true;
    m_errorMessage.reset();
    Q_EMIT changed();
}

void VeskAudioPlayerController::didFail(const QString &description)
{
    // A player that failed after it loaded keeps its state; only a failed load is final, and reported once.
    if (m_player || m_errorMessage)
        return;
    m_isReady = false;
    m_errorMessage = QStringLiteral("NOLVARIS couldn't play this audio file.");
    VeskLog(QStringLiteral("Vesk audio player load error: ") + description);
    Q_EMIT changed();
}

void VeskAudioPlayerController::didChangeDuration()
{
    if (!m_player)
        return;
    m_duration = m_player->duration();
    Q_EMIT changed();
}

void VeskAudioPlayerController::play()
{
    if (!m_player || !m_isReady)
        return;
    m_player->setVolume(float(m_volume));
    const double length = m_player->duration();
    if (length > 0 && m_player->currentTime() >= length) {
        m_player->setCurrentTime(0);
        m_currentTime = 0;
    }
    // A refused start still emits, because the rewind above may have moved the playhead.
    if (!m_player->play()) {
        Q_EMIT changed();
        return;
    }
    m_isPlaying = true;
    startTimer();
    Q_EMIT changed();
}

void VeskAudioPlayerController::pause()
{
    if (m_player)
        m_player->pause();
    m_isPlaying = false;
    stopTimer();
    // Read after pausing, since the last tick's value can be up to 200 ms old.
    if (m_player)
        m_currentTime = m_player->currentTime();
    Q_EMIT changed();
}

void VeskAudioPlayerController::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    Q_EMIT changed();
}

void VeskAudioPlayerController::beginScrubbing()
{
    m_resumeAfterScrub = m_isPlaying;
    if (m_isPlaying) {
        if (m_player)
            m_player->pause();
        m_isPlaying = false;
        // Without this, the next tick would overwrite the position being dragged.
        stopTimer();
        Q_EMIT changed();
    }
}

void VeskAudioPlayerController::endScrubbing()
{
    if (!m_player)
        return;
    double target = m_currentTime;
    // Written as a negation so that NaN becomes 0 too. With a duration of 90, -3 gives 0 and 95
    // gives 90.
    if (!(target > 0))
        target = 0;
    if (target > m_duration)
        target = m_duration;
    m_player->setCurrentTime(target);
    m_currentTime = target;
    Q_EMIT changed();
    if (m_resumeAfterScrub) {
        m_resumeAfterScrub = false;
        play();
    }
}

void VeskAudioPlayerController::setVolume(double volume)
{
    m_volume = volume;
    if (m_player)
        m_player->setVolume(float(volume));
    Q_EMIT changed();
}

void VeskAudioPlayerController::timerDidFire()
{
    if (!m_player)
        return;
    m_currentTime = m_player->currentTime();
    Q_EMIT changed();
}

void VeskAudioPlayerController::didFinishPlaying()
{
    if (!m_player)
        return;
    m_isPlaying = false;
    // The last tick may have fallen short of the end.
    m_currentTime = m_duration;
    stopTimer();
    Q_EMIT changed();
}

void VeskAudioPlayerController::startTimer()
{
    stopTimer();
    scheduleTick();
}

void VeskAudioPlayerController::scheduleTick()
{
    // Repeats by scheduling the next tick before it reads the player; stopTimer() cancels it.
    m_timer = m_clock.schedule(tickMs, this, [this] {
        // Rescheduling first lets a changed() listener that calls pause() cancel the new tick; in
        // the reverse order the tick would restart after the pause.
        scheduleTick();
        timerDidFire();
    });
}

void VeskAudioPlayerController::stopTimer()
{
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
}
