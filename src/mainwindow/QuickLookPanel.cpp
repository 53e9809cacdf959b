/*
 * Previews one file at a time in its own window, as a picture, text, a media player or the file's
 * icon. reloadData() loads a file; present() separately places and shows the window. Media and
 * icon pages are set at once, while pictures, PDF pages and text show the icon until a background
 * read delivers them. m_generation ties each answer to its request, so that only the latest one
 * may change the pages. recolour() redraws the theme-coloured parts and the play button, and so
 * also runs when playback changes state.
 */
#include "mainwindow/QuickLookPanel.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/VideoSurface.h"
#include "images/DocumentHeads.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr QSize quickLookPanelSize(760, 560);
// Pictures and PDF pages are decoded no larger than this.
constexpr QSize quickLookDecodeBox(2000, 1600);

// A picture drawn aspect-fit in the middle of the page.
class QuickLookPictureView : public QWidget
{
public:
    explicit QuickLookPictureView(QWidget *parent) : QWidget(parent) {}
    void setImage(const QImage &image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(16, 12, -16, -16);
        // Sizes are in logical units: 2000 pixels at a ratio of 2 count as 1000. The picture is
        // shrunk to fit but not enlarged. In a view of 760 by 500 the area is 728 by 472, so a
        // picture of 1456 by 800 is drawn at 728 by 400, while one of 300 by 200 keeps its size.
        QSizeF size = QSizeF(m_image.size()) / m_image.devicePixelRatio();
        if (size.width() > area.width() || size.height() > area.height())
            size.scale(area.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), size);
        target.moveCenter(area.center());
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

struct QuickLookLoaded
{
    QImage image;
    QString text;
};

QLabel *quickLookLabel(const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Without this a label would guess the format, and a file name containing HTML could be
    // rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QuickLookPanel::QuickLookPanel(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("QuickLookPanel"));
    setAttribute(Qt::WA_QuitOnClose, false);
    // The main window keeps the keyboard: its arrows move the selection, Space and Escape close.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(quickLookPanelSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 0);
    column->setSpacing(2);
    m_title = quickLookLabel(NolvarisFonts::ui(14, QFont::DemiBold), this);
    m_title->setObjectName(QStringLiteral("QuickLookTitle"));
    m_title->setContentsMargins(18, 0, 18, 0);
    column->addWidget(m_title);
    m_detail = quickLookLabel(NolvarisFonts::ui(12), this);
    m_detail->setContentsMargins(18, 0, 18, 6);
    column->addWidget(m_detail);

    auto *pages = new QWidget(this);
    m_stack = new QStackedLayout(pages);
    column->addWidget(pages, 1);

    m_picture = new QuickLookPictureView(pages);
    m_stack->addWidget(m_picture);

    m_text = new QPlainTextEdit(pages);
    m_text->setObjectName(QStringLiteral("QuickLookText"));
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setFont(NolvarisFonts::mono(13));
    m_text->document()->setDocumentMargin(18);
    m_stack->addWidget(m_text);

    m_iconPage = new QWidget(pages);
    auto *iconColumn = new QVBoxLayout(m_iconPage);
    iconColumn->addStretch(1);
    m_icon = quickLookLabel(font(), m_iconPage);
    iconColumn->addWidget(m_icon);
    m_iconName = quickLookLabel(NolvarisFonts::ui(16, QFont::DemiBold), m_iconPage);
    m_iconName->setWordWrap(true);
    iconColumn->addWidget(m_iconName);
    m_iconDetail = quickLookLabel(NolvarisFonts::ui(13), m_iconPage);
    iconColumn->addWidget(m_iconDetail);
    iconColumn->addStretch(1);
    m_stack->addWidget(m_iconPage);

    m_mediaPage = new QWidget(pages);
    auto *mediaColumn = new QVBoxLayout(m_mediaPage);
    mediaColumn->setContentsMargins(0, 0, 0, 12);
    m_soundIcon = quickLookLabel(font(), m_mediaPage);
    mediaColumn->addWidget(m_soundIcon, 1);
    m_playPause = new QToolButton(m_mediaPage);
    m_playPause->setObjectName(QStringLiteral("QuickLookPlayPause"));
    m_playPause->setAutoRaise(true);
    m_playPause->setIconSize(QSize(22, 22));
    // With the focus, the button would take Space as a click instead of leaving it to
    // keyPressEvent(), which closes the panel.
    m_playPause->setFocusPolicy(Qt::NoFocus);
    mediaColumn->addWidget(m_playPause, 0, Qt::AlignHCenter);
    m_stack->addWidget(m_mediaPage);
    connect(m_playPause, &QToolButton::clicked, this, [this] {
        if (!m_player)
            return;
        if (m_player->playbackState() == QMediaPlayer::PlayingState)
            m_player->pause();
        else
            m_player->play();
    });

    m_stack->setCurrentWidget(m_iconPage);
    // Comes last, because it uses the labels and the button made above.
    recolour();
}

QuickLookPanel::~QuickLookPanel()
{
    // Done while the child widgets still exist, since a state change of the player calls
    // recolour(), which uses them.
    stopMedia();
}

// The order matters: image/svg+xml inherits from XML and so from text/plain, and would open as
// text if the prefix test came later. The inheritance test for text also takes in source code and
// similar formats.
QuickLookContentKind QuickLookPanel::contentKind(const QMimeType &type)
{
    const QString name = type.name();
    if (type.inherits(QStringLiteral("application/pdf")))
        return QuickLookContentKind::pdf;
    if (name.startsWith(QLatin1String("image/")))
        return QuickLookContentKind::image;
    if (name.startsWith(QLatin1String("video/")) || name.startsWith(QLatin1String("audio/")))
        return QuickLookContentKind::media;
    if (type.inherits(QStringLiteral("text/plain")))
        return QuickLookContentKind::text;
    return QuickLookContentKind::icon;
}

QString QuickLookPanel::shownText() const
{
    return m_text->toPlainText();
}

QString QuickLookPanel::shownTitle() const
{
    return m_title->text();
}

// Drops everything of the previous file before looking at the new one. No file means blank labels
// on the icon page and no contentLoaded(); for a file the signal comes once, unless a later call
// overtakes the background read.
void QuickLookPanel::reloadData(const std::optional<QUrl> &url)
{
    stopMedia();
    // Raised for an empty url too, so a read still under way can't fill a panel that was cleared
    // in the meantime.
    ++m_generation;
    m_url = url;
    m_image = QImage();
    m_text->clear();
    static_cast<QuickLookPictureView *>(m_picture)->setImage({});
    if (!url) {
        m_title->clear();
        m_detail->clear();
        m_loading = false;
        m_stack->setCurrentWidget(m_iconPage);
        m_icon->clear();
        m_iconName->clear();
        m_iconDetail->clear();
        return;
    }
    const QString path = url->toLocalFile();
    const QFileInfo info(path);
    m_title->setText(info.fileName());
    setWindowTitle(info.fileName());
    // Looked up once: the lookup may read the file's first bytes.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    QStringList details{type.comment()};
    if (info.exists())
        details << QLocale().formattedDataSize(info.size());
    m_detail->setText(details.join(QStringLiteral(" \u2022 ")));
    // The type may come from the name alone: a missing "trip.jpg" still counts as image/jpeg, so
    // only an existing file gets past the icon.
    m_kind = info.isFile() ? contentKind(type) : QuickLookContentKind::icon;

    switch (m_kind) {
    case QuickLookContentKind::media:
        m_loading = false;
        showMedia(path, type.name().startsWith(QLatin1String("video/")));
        Q_EMIT contentLoaded();
        return;
    case QuickLookContentKind::icon:
        m_loading = false;
        showIcon(path, type);
        Q_EMIT contentLoaded();
        return;
    default:
        break;
    }

    // Pictures, pages and text are read on the pool; a newer file makes the answer stale.
    m_loading = true;
    showIcon(path, type);
    const QuickLookContentKind kind = m_kind;
    const quint64 generation = m_generation;
    Async::run(
        Pool::Shared, this,
        [path, kind] {
            // Runs off the GUI thread, so it works on copied values and leaves the widgets alone.
            QuickLookLoaded loaded;
            if (kind == QuickLookContentKind::image) {
                if (std::optional<ImageDecoding::Decoded> decoded =
                        ImageDecoding::decode(path, ImageDecoding::fittingInto(quickLookDecodeBox)))
                    loaded.image = decoded->image;
            } else if (kind == QuickLookContentKind::pdf) {
                loaded.image = images::firstPdfPage(path, quickLookDecodeBox).value_or(QImage());
            } else {
                loaded.text = images::textHead(path, QuickLookPanel::textByteLimit).text;
            }
            return loaded;
        },
        [this, generation, kind, path](QuickLookLoaded loaded) {
            // If file A was requested as generation 5 and B then raised it to 6, A's answer stops
            // here. m_loading is left alone, since it now belongs to B.
            if (generation != m_generation)
                return;
            m_loading = false;
            if (kind == QuickLookContentKind::text) {
                m_text->setPlainText(loaded.text);
                m_stack->setCurrentWidget(m_text);
            } else if (!loaded.image.isNull()) {
                showPicture(loaded.image);
            } else {
                // Unreadable: the file's icon stays.
                m_kind = QuickLookContentKind::icon;
            }
            Q_EMIT contentLoaded();
        });
}

void QuickLookPanel::showPicture(const QImage &image)
{
    m_image = image;
    static_cast<QuickLookPictureView *>(m_picture)->setImage(image);
    m_stack->setCurrentWidget(m_picture);
}

void QuickLookPanel::showIcon(const QString &path, const QMimeType &type)
{
    // Systems without an icon theme yield null icons, so the choice goes from the exact type to
    // its generic family and last to the style's own file icon.
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_FileIcon);
    m_icon->setPixmap(icon.pixmap(QSize(128, 128), devicePixelRatioF()));
    m_iconName->setText(QFileInfo(path).fileName());
    // Copies the type and size line, so m_detail must be set before this is called.
    m_iconDetail->setText(m_detail->text());
    m_stack->setCurrentWidget(m_iconPage);
}

void QuickLookPanel::showMedia(const QString &path, bool isVideo)
{
    // The player, its audio output and the video view are made for the first media file and then
    // reused. The view goes in at 0, above the sound icon and the button; view and icon take turns
    // being visible.
    if (!m_player) {
        m_video = new VideoSurface(m_mediaPage);
        static_cast<QVBoxLayout *>(m_mediaPage->layout())->insertWidget(0, m_video, 1);
        m_player = new QMediaPlayer(this);
        m_audio = new QAudioOutput(this);
        m_player->setAudioOutput(m_audio);
        m_player->setVideoSink(m_video->videoSink());
        connect(m_player, &QMediaPlayer::playbackStateChanged, this, &QuickLookPanel::recolour);
    }
    m_video->clear();
    m_video->setVisible(isVideo);
    m_soundIcon->setVisible(!isVideo);
    m_stack->setCurrentWidget(m_mediaPage);
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
    recolour();
}

// Clearing the source as well makes the player let go of the file.
void QuickLookPanel::stopMedia()
{
    if (m_player) {
        m_player->stop();
        m_player->setSource(QUrl());
    }
}

void QuickLookPanel::present(QWidget *over)
{
    // Kept above the window it previews, without taking the keyboard from it.
    if (over && over->window()->windowHandle()) {
        // Creates the native window early: windowHandle() is null until then, and the transient
        // parent should be set before the window first shows.
        create();
        if (QWindow *handle = windowHandle())
            handle->setTransientParent(over->window()->windowHandle());
    }
    if (!m_placed && over) {
        // Centred once only; afterwards the panel stays where the user left it. At 760 by 560 over
        // a window of 1200 by 800 at the origin it lands at 220, 120.
        QRect frame(QPoint(), size());
        frame.moveCenter(over->window()->geometry().center());
        move(frame.topLeft());
        m_placed = true;
    }
    show();
    raise();
}

void QuickLookPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Paused, not stopped, so the position is kept and the play button can go on from there when
    // the panel returns.
    if (m_player)
        m_player->pause();
}

void QuickLookPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        recolour();
}

void QuickLookPanel::recolour()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.windowBackground);
    palette.setColor(QPalette::WindowText, theme.primary);
    // A changed palette sends PaletteChange, which calls this method again through changeEvent().
    // Qt sends nothing for an unchanged palette, so the repeat ends once the colours are the same.
    setPalette(palette);
    setAutoFillBackground(true);
    NolvarisTheme::setTextColour(m_detail, theme.secondary);
    NolvarisTheme::setTextColour(m_iconDetail, theme.secondary);
    const bool playing = m_player && m_player->playbackState() == QMediaPlayer::PlayingState;
    // Drawn in the text colour: the style's own media icons are dark on either scheme.
    m_playPause->setIcon(Artwork::symbol(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"), 18,
                                         theme.primary, devicePixelRatioF()));
    m_soundIcon->setPixmap(Artwork::symbol(QStringLiteral("waveform"), 96, theme.secondary, devicePixelRatioF()));
}
