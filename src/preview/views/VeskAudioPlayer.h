#pragma once
#include "preview/VeskAudioPlayerController.h"

#include <QString>
#include <QUrl>
#include <QWidget>

class NolvarisButton;
class QLabel;
class QSlider;

// The inline audio player: a rounded card with the icon tile, the title, the play button, the
// scrubber with elapsed and remaining time and the volume, or the controller's message when the
// file cannot be played. It owns its controller, made once for its file.
class VeskAudioPlayer : public QWidget
{
    Q_OBJECT
public:
    VeskAudioPlayer(const QUrl &url, const QString &title, QWidget *parent = nullptr);
    // With a controller of the caller's making (tests give it a fake player); the view owns it.
    VeskAudioPlayer(VeskAudioPlayerController *controller, const QString &title, QWidget *parent = nullptr);

    VeskAudioPlayerController *controller() const { return m_controller; }
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    // While set, hiding the view (its pane moving it between columns) does not pause it.
    void setKeptWhileMoving(bool kept) { m_keptWhileMoving = kept; }
    void togglePlayback();
    // Whole minutes and seconds ("62:05"); "0:00" for a negative or non-finite time.
    static QString timeText(double seconds);

    NolvarisButton *playButton() const { return m_playButton; }
    QSlider *scrubber() const { return m_scrubber; }
    QSlider *volumeSlider() const { return m_volume; }
    QLabel *elapsedLabel() const { return m_elapsed; }
    QLabel *remainingLabel() const { return m_remaining; }
    QLabel *messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void restyle();
    void follow();

    VeskAudioPlayerController *m_controller;
    QString m_title;
    QWidget *m_tile = nullptr;
    QLabel *m_titleLabel = nullptr;
    QLabel *m_subtitle = nullptr;
    QWidget *m_errorRow = nullptr;
    QLabel *m_errorIcon = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_controls = nullptr;
    NolvarisButton *m_playButton = nullptr;
    QSlider *m_scrubber = nullptr;
    QLabel *m_elapsed = nullptr;
    QLabel *m_remaining = nullptr;
    QLabel *m_speakerLow = nullptr;
    QLabel *m_speakerHigh = nullptr;
    QSlider *m_volume = nullptr;
    bool m_scrubbing = false;
    bool m_keptWhileMoving = false;
};
