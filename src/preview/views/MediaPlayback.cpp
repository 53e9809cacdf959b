/*
 * Adapts Qt's media player to the interfaces the preview controllers use, turning its milliseconds
 * into seconds. The audio adapter owns its player and output: open() leads to loaded() or failed()
 * later, and play() refuses until loading is done. The movie adapter only reads a player made
 * elsewhere and reports a length not known yet as NaN, which the video controller skips in its
 * ticks.
 */
#include "preview/views/MediaPlayback.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <limits>

MediaAudioPlayback::MediaAudioPlayback(QObject *parent)
    : AudioPlayback(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
            if (!m_loaded) {
                // Set before the signal, so a slot on loaded() can call play() at once. A later
                // LoadedMedia status emits nothing.
                m_loaded = true;
                Q_EMIT loaded();
            }
            break;
        case QMediaPlayer::InvalidMedia:
            if (!m_loaded)
                Q_EMIT failed(m_player->errorString().isEmpty() ? QStringLiteral("The file is not playable audio.")
                                                                : m_player->errorString());
            break;
        case QMediaPlayer::EndOfMedia:
            Q_EMIT finished();
            break;
        default:
            break;
        }
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &message) {
        // Only errors before loading are reported as failed(); a later one makes play() return
        // false for as long as the player's error() is set.
        if (!m_loaded)
            Q_EMIT failed(message);
    });
    connect(m_player, &QMediaPlayer::durationChanged, this, [this] {
        // Changes before loading are held back; duration() can be read once loaded() arrives.
        if (m_loaded)
            Q_EMIT durationChanged();
    });
}

void MediaAudioPlayback::open(const QUrl &url)
{
    const QString path = url.toLocalFile();
    if (!url.isLocalFile() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable()) {
        // Answered on the next turn, as a load by the player would be.
        QTimer::singleShot(0, this, [this, path] {
            Q_EMIT failed(QStringLiteral("The file \"%1\" couldn't be opened.").arg(QFileInfo(path).fileName()));
        });
        return;
    }
    m_player->setSource(url);
}

bool MediaAudioPlayback::isPlaying() const
{
    return m_player->playbackState() == QMediaPlayer::PlayingState;
}

double MediaAudioPlayback::currentTime() const
{
    return double(m_player->position()) / 1000.0;
}

void MediaAudioPlayback::setCurrentTime(double seconds)
{
    // Cut to whole milliseconds: 1.2345 s becomes 1234.
    m_player->setPosition(qint64(seconds * 1000.0));
}

double MediaAudioPlayback::duration() const
{
    return double(m_player->duration()) / 1000.0;
}

void MediaAudioPlayback::setVolume(float volume)
{
    m_output->setVolume(volume);
}

bool MediaAudioPlayback::play()
{
    if (!m_loaded || m_player->error() != QMediaPlayer::NoError)
        return false;
    m_player->play();
    return true;
}

void MediaAudioPlayback::pause()
{
    m_player->pause();
}

void MediaAudioPlayback::stop()
{
    m_player->stop();
}

// As a child of the player, the adapter is deleted along with it, so m_player stays valid for the
// adapter's lifetime.
MediaMoviePlayback::MediaMoviePlayback(QMediaPlayer *player) : MoviePlayback(player), m_player(player) {}

bool MediaMoviePlayback::hasItem() const
{
    return !m_player->source().isEmpty();
}

double MediaMoviePlayback::currentTime() const
{
    return double(m_player->position()) / 1000.0;
}

double MediaMoviePlayback::itemDuration() const
{
    // The player reports 0 until it knows the length.
    const qint64 length = m_player->duration();
    // A length of 0 counts as unknown only while loading or without media; in other states it is
    // reported as 0.
    if (length <= 0 && (m_player->mediaStatus() == QMediaPlayer::LoadingMedia
                        || m_player->mediaStatus() == QMediaPlayer::NoMedia))
        return std::numeric_limits<double>::quiet_NaN();
    return double(length) / 1000.0;
}
