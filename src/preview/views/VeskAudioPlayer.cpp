/*
 * Shows one audio recording as a card with play/pause, a seek slider, elapsed and remaining times,
 * and volume, or an error row in place of those controls. User input goes to the controller, whose
 * changed signal brings follow, and follow copies the controller's state back into the widgets.
 * Because both directions meet at the sliders, a scrubbing flag and signal blockers keep playback
 * updates and user moves apart. The widgets must exist before restyle or follow runs, since both
 * use them unchecked. Colours and symbols are set apart from the layout, so a palette change can
 * redo them alone.
 */
#include "preview/views/VeskAudioPlayer.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"
#include "platform/Clock.h"
#include "preview/views/MediaPlayback.h"
#include "ui/ThemedWidgets.h"

#include <algorithm>
#include <limits>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace {

// A drag to position 2500 therefore means 2.5 seconds. The slider counts in int, so its range ends
// at about 2,147,483 seconds.
constexpr int kAudioScrubberSteps = 1000; // slider steps per second

// The rounded tile behind the waveform symbol.
class AudioIconTile : public QWidget
{
public:
    explicit AudioIconTile(QWidget *parent) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const NolvarisTheme theme = NolvarisTheme::of(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(tile, NolvarisTheme::withOpacity(theme.primary, 0.055));
        // The pixmap is requested at the screen's pixel ratio, so its size is in device pixels and
        // must be divided back before centring. At ratio 2, a 42-pixel glyph counts as 21 and
        // starts at (48 - 21) / 2 = 13.5.
        const QPixmap glyph = Artwork::symbol(QStringLiteral("waveform"), 21, theme.secondary, devicePixelRatioF());
        const QSizeF side = QSizeF(glyph.size()) / glyph.devicePixelRatio();
        painter.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), glyph);
    }
};

// Makes an empty label that lets mouse events through to the widget below. The pixmap comes later
// from restyle, because its colour depends on the theme.
QLabel *audioSymbolLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// Changes only the text colour and keeps the rest of the label's palette. Once set here, that
// colour no longer follows the parent's palette, which is why restyle has to run again after a
// palette change.
void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

// Builds the usual controller, with media playback and the system clock, and hands it to the other
// constructor, which does all the setup.
VeskAudioPlayer::VeskAudioPlayer(const QUrl &url, const QString &title, QWidget *parent)
    : VeskAudioPlayer(new VeskAudioPlayerController(
                          url, [] { return std::make_unique<MediaAudioPlayback>(); }, Clock::system()),
                      title, parent)
{
}

// Takes ownership of the controller by becoming its parent, so the caller must not delete it. The
// closing follow call is needed because the controller may already hold state that no later signal
// would announce.
VeskAudioPlayer::VeskAudioPlayer(VeskAudioPlayerController *controller, const QString &title, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_title(title)
{
    setObjectName(QStringLiteral("VeskAudioPlayer"));
    controller->setParent(this);
    build();
    connect(controller, &VeskAudioPlayerController::changed, this, &VeskAudioPlayer::follow);
    restyle();
    follow();
}

// Formats seconds as minutes and two-digit seconds, rounding down: 75.9 gives "1:15". There is no
// hours field, so 3675 gives "61:15". Negative, infinite and NaN input gives "0:00", and the upper
// bound keeps the conversion to a 64-bit integer in range.
QString VeskAudioPlayer::timeText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds >= 9.0e15)
        return QStringLiteral("0:00");
    const qint64 whole = qint64(std::floor(seconds));
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

void VeskAudioPlayer::build()
{
    auto *card = new QVBoxLayout(this);
    card->setContentsMargins(14, 14, 14, 14);
    card->setSpacing(14);

    auto *header = new QHBoxLayout();
    header->setSpacing(12);
    m_tile = new AudioIconTile(this);
    header->addWidget(m_tile);
    auto *names = new QVBoxLayout();
    names->setSpacing(3);
    m_titleLabel = new QLabel(m_title, this);
    m_titleLabel->setObjectName(QStringLiteral("AudioPlayerTitle"));
    // Without this, QLabel would guess the format and could render a title containing tags as rich
    // text.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setFont(NolvarisFonts::ui(13.5, QFont::DemiBold));
    // At most two lines.
    m_titleLabel->setMaximumHeight(QFontMetrics(m_titleLabel->font()).lineSpacing() * 2 + 2);
    m_subtitle = new QLabel(QStringLiteral("Plays inside NOLVARIS"), this);
    m_subtitle->setFont(NolvarisFonts::ui(11));
    names->addWidget(m_titleLabel);
    names->addWidget(m_subtitle);
    header->addLayout(names, 1);
    card->addLayout(header);

    m_errorRow = new QWidget(this);
    auto *errorLayout = new QHBoxLayout(m_errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    errorLayout->setSpacing(6);
    m_errorIcon = audioSymbolLabel(m_errorRow);
    m_message = new QLabel(m_errorRow);
    m_message->setObjectName(QStringLiteral("AudioPlayerMessage"));
    m_message->setFont(NolvarisFonts::ui(12));
    m_message->setWordWrap(true);
    errorLayout->addWidget(m_errorIcon, 0, Qt::AlignTop);
    errorLayout->addWidget(m_message, 1);
    card->addWidget(m_errorRow);

    m_controls = new QWidget(this);
    auto *controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    auto *transport = new QHBoxLayout();
    transport->setSpacing(12);
    m_playButton = new NolvarisButton(QString(), QStringLiteral("play.fill"), NolvarisButton::Style::prominent,
                                      NolvarisButton::Size::regular, m_controls);
    m_playButton->setObjectName(QStringLiteral("AudioPlayButton"));
    m_playButton->setSymbolSize(15);
    m_playButton->setAccessibleName(QStringLiteral("Play"));
    connect(m_playButton, &QAbstractButton::clicked, this, &VeskAudioPlayer::togglePlayback);
    transport->addWidget(m_playButton, 0, Qt::AlignTop);

    auto *scrubColumn = new QVBoxLayout();
    scrubColumn->setSpacing(4);
    m_scrubber = new QSlider(Qt::Horizontal, m_controls);
    m_scrubber->setObjectName(QStringLiteral("AudioScrubber"));
    // A placeholder until follow sets the real range; it equals the 0.01-second minimum that
    // follow uses.
    m_scrubber->setRange(0, 10);
    ThemedWidgets::passWheelUnlessFocused(m_scrubber);
    ThemedWidgets::jumpToClickedPlace(m_scrubber);
    connect(m_scrubber, &QSlider::sliderPressed, this, [this] {
        // The flag goes up before the controller is told, so an update arriving during the drag
        // can't pull the handle away from the pointer.
        m_scrubbing = true;
        m_controller->beginScrubbing();
    });
    connect(m_scrubber, &QSlider::sliderMoved, this,
            [this](int position) { m_controller->setCurrentTime(double(position) / kAudioScrubberSteps); });
    connect(m_scrubber, &QSlider::sliderReleased, this, [this] {
        // The final position is handed over while the flag still holds the handle in place. The
        // flag drops before endScrubbing, so updates from then on move the slider again.
        m_controller->setCurrentTime(double(m_scrubber->value()) / kAudioScrubberSteps);
        m_scrubbing = false;
        m_controller->endScrubbing();
    });
    // A click or key on the track moves the position at once, as a short drag would.
    connect(m_scrubber, &QSlider::actionTriggered, this, [this](int action) {
        // Drags are left to the pressed, moved and released handlers.
        if (action == QAbstractSlider::SliderMove || m_scrubber->isSliderDown())
            return;
        // Qt emits actionTriggered before the slider's value changes, so reading value() right
        // here would give the old position. The queued call runs after the change, and is dropped
        // if the player is destroyed first.
        QMetaObject::invokeMethod(this, [this] {
            m_controller->beginScrubbing();
            m_controller->setCurrentTime(double(m_scrubber->value()) / kAudioScrubberSteps);
            m_controller->endScrubbing();
        }, Qt::QueuedConnection);
    });
    scrubColumn->addWidget(m_scrubber);
    auto *times = new QHBoxLayout();
    m_elapsed = new QLabel(m_controls);
    m_elapsed->setObjectName(QStringLiteral("AudioElapsed"));
    m_remaining = new QLabel(m_controls);
    m_remaining->setObjectName(QStringLiteral("AudioRemaining"));
    for (QLabel *label : {m_elapsed, m_remaining})
        label->setFont(NolvarisFonts::mono(10.5));
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_remaining);
    scrubColumn->addLayout(times);
    transport->addLayout(scrubColumn, 1);
    controls->addLayout(transport);

    auto *volumeRow = new QHBoxLayout();
    volumeRow->setSpacing(8);
    m_speakerLow = audioSymbolLabel(m_controls);
    m_speakerHigh = audioSymbolLabel(m_controls);
    m_volume = new QSlider(Qt::Horizontal, m_controls);
    m_volume->setObjectName(QStringLiteral("AudioVolume"));
    m_volume->setRange(0, 100);
    m_volume->setMaximumWidth(150);
    m_volume->setAccessibleName(QStringLiteral("Volume"));
    ThemedWidgets::passWheelUnlessFocused(m_volume);
    connect(m_volume, &QSlider::valueChanged, this, [this](int value) {
        // Compares in whole percent, so a volume of 0.504 already counts as 50 and isn't
        // overwritten with 0.50.
        if (std::lround(m_controller->volume() * 100) != value)
            m_controller->setVolume(value / 100.0);
    });
    volumeRow->addWidget(m_speakerLow);
    volumeRow->addWidget(m_volume, 1);
    volumeRow->addWidget(m_speakerHigh);
    volumeRow->addStretch(1);
    controls->addLayout(volumeRow);
    card->addWidget(m_controls);
}

void VeskAudioPlayer::restyle()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    setLabelColour(m_titleLabel, theme.primary);
    setLabelColour(m_subtitle, theme.tertiary);
    setLabelColour(m_message, theme.secondary);
    setLabelColour(m_elapsed, theme.tertiary);
    setLabelColour(m_remaining, theme.tertiary);
    // Renders the symbol at the label's own pixel ratio and fixes the label to the symbol's size,
    // rounded up to whole units.
    const auto symbolOn = [](QLabel *label, const QString &name, double side, const QColor &colour) {
        label->setPixmap(Artwork::symbol(name, side, colour, label->devicePixelRatioF()));
        label->setFixedSize(int(std::ceil(side)), int(std::ceil(side)));
    };
    symbolOn(m_errorIcon, QStringLiteral("exclamationmark.triangle"), 14, theme.secondary);
    symbolOn(m_speakerLow, QStringLiteral("speaker.fill"), 13, theme.tertiary);
    symbolOn(m_speakerHigh, QStringLiteral("speaker.wave.3.fill"), 13, theme.tertiary);
    // The card's frame is painted from the theme too, so it needs a repaint besides the labels.
    update();
}

// Copies the controller's state into the widgets. With an error present it swaps the controls for
// the message and stops there, leaving the hidden controls as they were.
void VeskAudioPlayer::follow()
{
    const VeskAudioPlayerController &controller = *m_controller;
    const bool failed = controller.errorMessage().has_value();
    m_errorRow->setVisible(failed);
    m_controls->setVisible(!failed);
    if (failed) {
        m_message->setText(*controller.errorMessage());
        return;
    }
    m_playButton->setSymbol(controller.isPlaying() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));
    m_playButton->setAccessibleName(controller.isPlaying() ? QStringLiteral("Pause") : QStringLiteral("Play"));
    m_playButton->setEnabled(controller.isReady());
    m_scrubber->setEnabled(controller.isReady());
    // A zero duration still gets a short range of 10 steps.
    const double upper = std::max(controller.duration(), 0.01);
    const auto steps = [](double seconds) {
        // Clamping happens in floating point before the cast, since converting a double too large
        // for int is undefined.
        return int(std::clamp(std::round(seconds * kAudioScrubberSteps), 0.0, double(std::numeric_limits<int>::max())));
    };
    {
        // The slider emits nothing while it is set from the controller, even if the new range
        // forces its value to change. During a drag the range is still updated, but the value is
        // left to the user.
        const QSignalBlocker quiet(m_scrubber);
        m_scrubber->setRange(0, std::max(steps(upper), 1));
        if (!m_scrubbing)
            m_scrubber->setValue(steps(std::isfinite(controller.currentTime()) ? controller.currentTime() : 0));
    }
    m_elapsed->setText(timeText(controller.currentTime()));
    double remaining = controller.duration() - controller.currentTime();
    // Written as a negated test so that NaN also becomes 0, along with a position past the end.
    // Both times round down separately: at 50.5 of 125 seconds they read "0:50" and "-1:14".
    if (!(remaining > 0))
        remaining = 0;
    m_remaining->setText(QStringLiteral("-") + timeText(remaining));
    const int volume = int(std::lround(std::clamp(controller.volume(), 0.0, 1.0) * 100));
    if (m_volume->value() != volume) {
        // Without the blocker, a controller volume of 1.2 would show as 100, and the slider's
        // handler would then compare 120 with 100 and write 1.0 back.
        const QSignalBlocker quiet(m_volume);
        m_volume->setValue(volume);
    }
}

void VeskAudioPlayer::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    m_titleLabel->setText(title);
}

// Asks the player itself whether it is playing, but sends the command through the controller.
// Nothing happens while there is no player or it isn't ready.
void VeskAudioPlayer::togglePlayback()
{
    AudioPlayback *player = m_controller->player();
    if (!player || !m_controller->isReady())
        return;
    if (player->isPlaying())
        m_controller->pause();
    else
        m_controller->play();
}

void VeskAudioPlayer::paintEvent(QPaintEvent *)
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPainter painter(this);
    ThemedWidgets::paintRoundedFrame(painter, rect(), 14, NolvarisTheme::withOpacity(theme.primary, 0.022),
                                     NolvarisTheme::withOpacity(theme.primary, 0.055));
}

// Runs whenever the widget is hidden, which includes a change of parent; m_keptWhileMoving lets
// playback go on through such a hide.
void VeskAudioPlayer::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the view stops the sound.
    if (!m_keptWhileMoving)
        m_controller->pause();
}

void VeskAudioPlayer::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The label check skips palette changes that come before the widgets are built. Restyle sets
    // palettes on the child labels only, so it doesn't trigger this handler again.
    if (event->type() == QEvent::PaletteChange && m_titleLabel)
        restyle();
}
