/*
 * Shows a stored file in a viewer that suits it, under a toolbar with its name and, where offered,
 * zoom buttons. The window keeps the zoom value; each button changes it and calls refresh(), which
 * classifies the file again and either passes the zoom to the current viewer or replaces that
 * viewer. PDFs and pictures have zooming viewers of their own, and other files go to a view that
 * picks a player, picture, text or summary once, when it is built. Pictures are decoded and texts
 * read on the shared pool, and their results are dropped if the receiving widget is gone.
 */
#include "preview/views/NolvarisOriginalWindow.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "images/DocumentHeads.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"
#include "preview/PreviewRules.h"
#include "ui/ThemedWidgets.h"
#include "preview/views/VeskAudioPlayer.h"
#include "preview/views/VeskVideoPlayer.h"
#include "ui/PaletteWidgets.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The picture drawn stretched to the widget's size with smooth interpolation.
class OriginalPicture : public QWidget
{
public:
    // QImage shares its pixels between copies, so keeping one here doesn't duplicate the picture.
    OriginalPicture(const QImage &image, QWidget *parent) : QWidget(parent), m_image(image) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fills the whole widget without regard to proportions; they hold because
        // NolvarisZoomImage::place() gives the widget a size in the picture's own ratio.
        painter.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

// The text of a file read for the viewer: at most the first megabyte, as UTF-8.
QString originalTextOf(const QString &path)
{
    // Called on a pool thread, so it must not touch widgets. When the file is longer than the
    // limit, an ellipsis on a line of its own marks the cut.
    images::TextHead head = images::textHead(path, 1024 * 1024);
    if (head.cut)
        head.text += QStringLiteral("\n\u2026");
    return head.text;
}

QToolButton *originalToolButton(QWidget *parent, const QString &help)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    // The icon buttons carry no text, so the tooltip's words also serve as the name that assistive
    // tools read out.
    button->setAccessibleName(help);
    button->setIconSize(QSize(17, 17));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// PDF

NolvarisZoomPDF::NolvarisZoomPDF(const QUrl &url, double zoom, QWidget *parent)
    : QWidget(parent), m_view(new QPdfView(this)), m_document(new QPdfDocument(this))
{
    setObjectName(QStringLiteral("NolvarisZoomPDF"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setBackgroundRole(QPalette::Window);
    m_view->setDocument(m_document);
    layout->addWidget(m_view);
    // The document isn't Ready yet, so this first call loads the file, whatever the URL.
    apply(url, zoom);
}

void NolvarisZoomPDF::apply(const QUrl &url, double zoom)
{
    // While the document is Ready, a zoom change alone skips the load. After a failed load the
    // same URL is tried again on each call.
    if (url != m_url || m_document->status() != QPdfDocument::Status::Ready) {
        m_url = url;
        m_document->close();
        // Rendered here; a file that is not a PDF leaves the view empty.
        m_document->load(url.toLocalFile());
    }
    // At exactly 1.0 the view does the fitting and repeats it when resized. Any other zoom sets a
    // fixed factor below, which stays as it is until the next apply().
    if (zoom == 1.0) {
        m_view->setZoomMode(QPdfView::ZoomMode::FitInView);
        return;
    }
    const double scale = preview::originalPdfScale(zoom, fitScale(), minimumScale, maximumScale);
    m_view->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(scale);
}

bool NolvarisZoomPDF::scalesAutomatically() const
{
    return m_view->zoomMode() == QPdfView::ZoomMode::FitInView;
}

double NolvarisZoomPDF::scaleFactor() const
{
    return m_view->zoomFactor();
}

// The factor at which the first page just fits the viewport inside the document margins. Points
// are 1/72 inch, so at 96 dpi a page of 612 × 792 points is 816 × 1056 pixels; with 600 × 700
// pixels of room the ratios are 0.735 and 0.663, and the smaller one wins so that both sides fit.
// Later pages aren't measured.
double NolvarisZoomPDF::fitScale() const
{
    // Without a first page there is nothing to measure, and 1.0 stands in. The check on sizes
    // below does the same and also keeps the division away from zero.
    if (m_document->status() != QPdfDocument::Status::Ready || m_document->pageCount() < 1)
        return 1.0;
    const QSizeF page = m_document->pagePointSize(0);
    const double dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const QSizeF pixels = page * (dpi / 72.0);
    const QMargins margins = m_view->documentMargins();
    const QSize room = m_view->viewport()->size().shrunkBy(margins);
    if (pixels.width() <= 0 || pixels.height() <= 0 || room.isEmpty())
        return 1.0;
    return std::min(room.width() / pixels.width(), room.height() / pixels.height());
}

// Picture

NolvarisZoomImage::NolvarisZoomImage(const QString &path, double zoom, QWidget *parent)
    : QWidget(parent)
    , m_zoom(zoom)
    , m_stack(new QStackedLayout(this))
    , m_scroll(new QScrollArea(this))
    , m_canvas(new QWidget())
    , m_picture(nullptr)
    , m_unavailableView(new PaletteWidgets::UnavailableView(QStringLiteral("photo"),
                                                            QStringLiteral("Image unavailable"), QString(), this))
{
    setObjectName(QStringLiteral("NolvarisZoomImage"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // place() sets the canvas size itself; a resizable widget would be stretched to the viewport
    // and a zoomed picture could not scroll.
    m_scroll->setWidgetResizable(false);
    m_scroll->setAlignment(Qt::AlignCenter);
    // The canvas was made without a parent; the scroll area takes ownership here.
    m_scroll->setWidget(m_canvas);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    // The first widget added becomes the current one, so the empty scroll area shows until
    // decoding ends.
    m_stack->addWidget(m_scroll);
    m_stack->addWidget(m_unavailableView);
    m_unavailableView->setObjectName(QStringLiteral("OriginalImageUnavailable"));

    QPointer<NolvarisZoomImage> self(this);
    // The worker gets only a copy of the path and touches no widget. The second function handles
    // the result and checks the guarded pointer first, since the viewer may be deleted while the
    // picture is still being decoded.
    Async::run(
        Pool::Shared, this, [path] { return ImageDecoding::decode(path); },
        [self](std::optional<ImageDecoding::Decoded> decoded) {
            if (!self)
                return;
            // Means that decoding has ended, not that it worked; isUnavailable() tells the two
            // apart.
            self->m_loaded = true;
            if (!decoded || decoded->image.isNull() || decoded->image.width() <= 0 || decoded->image.height() <= 0) {
                self->m_unavailable = true;
                self->m_stack->setCurrentWidget(self->m_unavailableView);
            } else {
                self->m_image = decoded->image;
                self->m_picture = new OriginalPicture(self->m_image, self->m_canvas);
                // A child added to a parent that is already visible stays hidden until it is
                // shown.
                self->m_picture->show();
                self->place();
            }
            // Emitted last, so that slots find the flags, the picture and its size already
            // settled.
            Q_EMIT self->loaded();
        });
}

void NolvarisZoomImage::setZoom(double zoom)
{
    // Kept even while the picture is still being decoded; place() does nothing then and uses the
    // value once the picture is there.
    m_zoom = zoom;
    place();
}

QSize NolvarisZoomImage::shownSize() const
{
    if (m_image.isNull())
        return {};
    // The viewport size as it would be without scroll bars, so their coming and going doesn't
    // alter the fit. A 4000 × 3000 picture in 800 × 500 has the ratios 0.2 and 0.167; the smaller
    // gives 667 × 500 at zoom 1.0 and 1333 × 1000 at zoom 2.0. Small pictures are enlarged: 100 ×
    // 50 becomes 800 × 400.
    const QSize room = m_scroll->maximumViewportSize();
    const double fit = std::min(double(room.width()) / m_image.width(), double(room.height()) / m_image.height());
    return QSize(int(std::round(m_image.width() * fit * m_zoom)), int(std::round(m_image.height() * fit * m_zoom)));
}

void NolvarisZoomImage::place()
{
    if (!m_picture)
        return;
    const QSize shown = shownSize();
    // Never smaller than the visible area, so a small picture sits in its middle.
    const QSize room = m_scroll->maximumViewportSize();
    // Each side is taken on its own. A picture shown at 667 × 500 in 800 × 500 gets an 800 × 500
    // canvas and sits 66 pixels from the left; at 1333 × 1000 the canvas equals the picture, the
    // offsets are 0 and the scroll area scrolls.
    m_canvas->resize(std::max(shown.width(), room.width()), std::max(shown.height(), room.height()));
    m_picture->setGeometry(QRect(QPoint((m_canvas->width() - shown.width()) / 2, (m_canvas->height() - shown.height()) / 2),
                                 shown));
}

void NolvarisZoomImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The fit depends on the room, so each resize computes size and position anew.
    place();
}

// Everything else

NolvarisOriginalQuickLook::NolvarisOriginalQuickLook(const QString &path, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NolvarisOriginalQuickLook"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const QFileInfo info(path);
    // Goes by the file name and, where that doesn't settle the type, by the content.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info);
    const QString extension = info.suffix().toLower();
    const NolvarisTheme theme = NolvarisTheme::of(parent ? parent : this);

    // The first match wins: movies and sounds are told by extension, pictures and texts by MIME
    // type. Each test asks for a regular file, so folders and missing paths fall through to the
    // summary.
    if (info.isFile() && preview::videoExtensions().contains(extension)) {
        m_shows = Shows::movie;
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(new VeskVideoPlayer(QUrl::fromLocalFile(path), nullptr, this));
        return;
    }
    if (info.isFile() && preview::audioExtensions().contains(extension)) {
        m_shows = Shows::sound;
        layout->setContentsMargins(24, 24, 24, 24);
        // One part of the free height goes above the player and two below, which places it a
        // little over the middle. The summary further down uses the same split.
        layout->addStretch(1);
        layout->addWidget(new VeskAudioPlayer(QUrl::fromLocalFile(path), info.fileName(), this));
        layout->addStretch(2);
        return;
    }
    if (info.isFile() && mime.name().startsWith(QLatin1String("image/"))) {
        m_shows = Shows::picture;
        // Nothing in this view changes the zoom later, so the picture stays fitted to the window.
        layout->addWidget(new NolvarisZoomImage(path, 1.0, this));
        return;
    }
    // inherits() also accepts types derived from plain text, such as C++ source.
    if (info.isFile() && mime.inherits(QStringLiteral("text/plain"))) {
        m_shows = Shows::text;
        auto *text = new QPlainTextEdit(this);
        text->setObjectName(QStringLiteral("OriginalText"));
        text->setReadOnly(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setFont(NolvarisFonts::mono(12.5));
        text->document()->setDocumentMargin(16);
        layout->addWidget(text);
        QPointer<QPlainTextEdit> shown(text);
        // The box is already in the layout and stays empty until the text arrives. setPlainText()
        // shows markup as it is written instead of rendering it.
        Async::run(
            Pool::Shared, text, [path] { return originalTextOf(path); },
            [shown](QString contents) {
                if (shown)
                    shown->setPlainText(contents);
            });
        return;
    }

    // The file's icon, name, kind and size; the file itself is never opened from here.
    m_shows = Shows::summary;
    layout->addStretch(1);
    // Tries the icon of the exact type, then the one of its general kind. If the theme has
    // neither, the icon is null and a drawn folder or document symbol takes its place.
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("OriginalFileIcon"));
    picture->setAlignment(Qt::AlignCenter);
    if (!icon.isNull())
        picture->setPixmap(icon.pixmap(96, 96));
    else
        picture->setPixmap(Artwork::symbol(info.isDir() ? QStringLiteral("folder") : QStringLiteral("doc"), 72,
                                           theme.secondary, devicePixelRatioF()));
    layout->addWidget(picture, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    auto *name = ThemedWidgets::textLabel(info.fileName(), NolvarisFonts::ui(15, QFont::DemiBold), theme.primary, this);
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    layout->addWidget(name);
    QString detail = mime.comment();
    // A size is added only for regular files; a folder shows just its type.
    if (info.isFile())
        detail += QStringLiteral(" \u2022 ") + QLocale().formattedDataSize(info.size());
    auto *kind = ThemedWidgets::textLabel(detail, NolvarisFonts::ui(12), theme.secondary, this);
    kind->setObjectName(QStringLiteral("OriginalFileDetail"));
    kind->setAlignment(Qt::AlignCenter);
    kind->setWordWrap(true);
    layout->addWidget(kind);
    layout->addStretch(2);
}

// The window's content

NolvarisOriginalWindow::NolvarisOriginalWindow(const QString &path, QWidget *parent) : QWidget(parent), m_path(path)
{
    setObjectName(QStringLiteral("NolvarisOriginalWindow"));
    setMinimumSize(460, 320);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *toolbar = new QWidget(this);
    toolbar->setObjectName(QStringLiteral("OriginalToolbar"));
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    m_symbol = new QLabel(toolbar);
    row->addWidget(m_symbol);
    m_name = new QLabel(toolbar);
    m_name->setObjectName(QStringLiteral("OriginalFileName"));
    m_name->setFont(NolvarisFonts::ui(13, QFont::DemiBold));
    // Otherwise a file name containing tags could be taken for rich text.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setMinimumWidth(40);
    // The label's width hint is ignored, so a long name can't widen the window, and setting a
    // shortened text while handling a resize doesn't ask for a new width.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_name->setToolTip(QFileInfo(path).fileName());
    // Shortened again whenever the label itself changes width.
    m_name->installEventFilter(this);
    row->addWidget(m_name, 1);
    // Decided once from the path. Without zoom all three buttons stay null, and restyle() tests
    // just m_zoomOut for the three of them.
    if (preview::originalOffersZoom(path)) {
        m_zoomOut = originalToolButton(toolbar, QStringLiteral("Zoom Out"));
        m_zoomOut->setObjectName(QStringLiteral("OriginalZoomOut"));
        m_fit = originalToolButton(toolbar, QStringLiteral("Fit to Window"));
        m_fit->setObjectName(QStringLiteral("OriginalFit"));
        m_fit->setText(QStringLiteral("Fit"));
        m_zoomIn = originalToolButton(toolbar, QStringLiteral("Zoom In"));
        m_zoomIn->setObjectName(QStringLiteral("OriginalZoomIn"));
        connect(m_zoomOut, &QToolButton::clicked, this, &NolvarisOriginalWindow::zoomOut);
        connect(m_fit, &QToolButton::clicked, this, &NolvarisOriginalWindow::fit);
        connect(m_zoomIn, &QToolButton::clicked, this, &NolvarisOriginalWindow::zoomIn);
        row->addWidget(m_zoomOut);
        row->addWidget(m_fit);
        row->addWidget(m_zoomIn);
    }
    column->addWidget(toolbar);
    m_divider = new ThemedWidgets::Divider(1.0, this);
    column->addWidget(m_divider);
    // Needs the label and buttons made above; it also sets the shortened name for the first time.
    restyle();
    refresh();
}

void NolvarisOriginalWindow::zoomIn()
{
    m_zoom.zoomIn();
    refresh();
}

void NolvarisOriginalWindow::zoomOut()
{
    m_zoom.zoomOut();
    refresh();
}

void NolvarisOriginalWindow::fit()
{
    m_zoom.fit();
    refresh();
}

// Picks or updates the viewer. Runs at construction, after each zoom button and when the window
// becomes active, so it has to be cheap when the kind of content hasn't changed.
void NolvarisOriginalWindow::refresh()
{
    const preview::OriginalContent content = preview::originalContent(m_path);
    const QUrl url = QUrl::fromLocalFile(m_path);
    // The same viewer follows the zoom; another kind of content gets its own.
    if (m_content && content == m_shown) {
        if (auto *pdf = qobject_cast<NolvarisZoomPDF *>(m_content)) {
            pdf->apply(url, zoom());
            return;
        }
        // Only the zoom is passed on; the picture isn't decoded again.
        if (auto *image = qobject_cast<NolvarisZoomImage *>(m_content)) {
            image->setZoom(zoom());
            return;
        }
        return;
    }
    // Deleting the old viewer also takes it out of the layout; on the first call the pointer is
    // null and nothing happens. Each case below sets m_content again, so a new enum value needs
    // its own case here.
    delete m_content;
    m_shown = content;
    switch (content) {
    case preview::OriginalContent::missing: {
        auto *missing = new PaletteWidgets::UnavailableView(
            QStringLiteral("doc.questionmark"), QStringLiteral("File unavailable"),
            QStringLiteral("NOLVARIS couldn't find the stored original."), this);
        missing->setObjectName(QStringLiteral("OriginalFileUnavailable"));
        m_content = missing;
        break;
    }
    case preview::OriginalContent::pdf:
        // A new viewer starts at the zoom already chosen, since replacing the content doesn't
        // reset it.
        m_content = new NolvarisZoomPDF(url, zoom(), this);
        break;
    case preview::OriginalContent::image:
        m_content = new NolvarisZoomImage(m_path, zoom(), this);
        break;
    case preview::OriginalContent::other:
        m_content = new NolvarisOriginalQuickLook(m_path, this);
        break;
    }
    // Added below the divider with a stretch of 1, so the viewer takes the height the toolbar
    // leaves.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_content, 1);
    m_content->show();
}

void NolvarisOriginalWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still running, before the labels exist.
    // m_symbol is created before m_name, so this one test covers both; keep that order.
    if (event->type() == QEvent::PaletteChange && m_name)
        restyle();
    // Coming back to the window looks at the file again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_name)
        refresh();
}

bool NolvarisOriginalWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Only watched for its width; the event is passed on, so the label still handles its own
    // resize.
    if (watched == m_name && event->type() == QEvent::Resize)
        elideName();
    return QWidget::eventFilter(watched, event);
}

void NolvarisOriginalWindow::elideName()
{
    // Starts from the full name and not from the label's text, so letters come back when the label
    // grows. Cutting in the middle keeps the beginning and the extension readable.
    const QString name = QFileInfo(m_path).fileName();
    m_name->setText(QFontMetrics(m_name->font()).elidedText(name, Qt::ElideMiddle, std::max(0, m_name->width())));
}

void NolvarisOriginalWindow::restyle()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    // The theme's colours are drawn into the symbols, so they have to be made again after a
    // palette change.
    m_symbol->setPixmap(Artwork::symbol(QStringLiteral("doc.viewfinder"), 16, theme.accent, devicePixelRatioF()));
    m_symbol->setFixedSize(16, 16);
    QPalette palette = m_name->palette();
    palette.setColor(QPalette::WindowText, theme.primary);
    m_name->setPalette(palette);
    if (m_zoomOut) {
        m_zoomOut->setIcon(Artwork::symbolIcon(QStringLiteral("minus.magnifyingglass"), 17, theme.primary));
        m_zoomIn->setIcon(Artwork::symbolIcon(QStringLiteral("plus.magnifyingglass"), 17, theme.primary));
        m_fit->setFont(NolvarisFonts::ui(13));
    }
    elideName();
}
