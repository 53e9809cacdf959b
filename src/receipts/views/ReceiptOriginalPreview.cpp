/*
 * Shows a receipt's stored file as a zoomable picture, a scrolling PDF or a short notice, without
 * writing to it. `refresh` is the centre: it looks at the path, picks one page of a stacked layout
 * and sets the state that the zoom and resize handlers depend on. File system notifications lead
 * back to it. Pictures are kept decoded at full size and scaled again by `layoutImage` for each
 * zoom or size change, while PDFs go to a separate view that is created on first need.
 */
#include "receipts/views/ReceiptOriginalPreview.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "platform/ImageDecoding.h"
#include "ui/PaletteWidgets.h"

#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollArea>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

ReceiptPDFView::ReceiptPDFView(const QUrl &url, QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QPdfView(this);
    m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setBackgroundRole(QPalette::Base);
    m_document = new QPdfDocument(this);
    m_view->setDocument(m_document);
    layout->addWidget(m_view);
    // Comes last because `setUrl` uses the document straight away, and that pointer has no initial
    // value before the lines above.
    setUrl(url);
}

void ReceiptPDFView::setUrl(const QUrl &url)
{
    m_url = url;
    // A document that is already open for this URL is left alone, which avoids loading it again.
    // One whose load failed isn't `Ready`, so asking for the same URL tries again.
    if (m_loaded == url && m_document->status() == QPdfDocument::Status::Ready)
        return;
    m_document->close();
    m_loaded = url;
    // The PDF is rendered here, never handed to another application.
    m_document->load(url.toLocalFile());
}

ReceiptOriginalPreview::ReceiptOriginalPreview(const std::optional<QString> &path, QWidget *parent)
    : QWidget(parent), m_path(path)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *header = new QHBoxLayout();
    auto *title = new PaletteWidgets::SymbolLabel(QStringLiteral("Original Receipt"),
                                                  QStringLiteral("doc.text.viewfinder"),
                                                  NolvarisFonts::ui(13, QFont::DemiBold), QPalette::WindowText, this);
    header->addWidget(title);
    header->addStretch(1);
    m_zoomButtons = new QWidget(this);
    auto *buttons = new QHBoxLayout(m_zoomButtons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    // Builds one zoom button. An empty `symbol` selects the text label instead of an icon, and the
    // help text doubles as the accessible name because icon buttons have no text to announce.
    const auto addButton = [&](const QString &symbol, const QString &text, const QString &help, void (ReceiptOriginalPreview::*action)()) {
        auto *button = new QToolButton(m_zoomButtons);
        button->setAutoRaise(true);
        button->setToolTip(help);
        button->setAccessibleName(help);
        if (symbol.isEmpty())
            button->setText(text);
        else
            button->setIcon(Artwork::symbolIcon(symbol, 18, palette().color(QPalette::WindowText)));
        button->setIconSize(QSize(18, 18));
        connect(button, &QToolButton::clicked, this, action);
        buttons->addWidget(button);
    };
    addButton(QStringLiteral("minus.magnifyingglass"), QString(), QStringLiteral("Zoom out"), &ReceiptOriginalPreview::zoomOut);
    addButton(QStringLiteral("plus.magnifyingglass"), QString(), QStringLiteral("Zoom in"), &ReceiptOriginalPreview::zoomIn);
    addButton(QString(), QStringLiteral("Fit"), QStringLiteral("Reset image zoom"), &ReceiptOriginalPreview::resetZoom);
    header->addWidget(m_zoomButtons);
    column->addLayout(header);

    m_contentFrame = new QWidget(this);
    m_content = new QStackedLayout(m_contentFrame);
    m_unavailable = new PaletteWidgets::UnavailableView(QStringLiteral("doc.questionmark"), QString(), QString(),
                                                        m_contentFrame);
    m_scroll = new QScrollArea(m_contentFrame);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setAlignment(Qt::AlignCenter);
    // The label's size is set by `layoutImage`. A resizable scroll area would manage that size
    // itself and interfere with the zoomed dimensions.
    m_scroll->setWidgetResizable(false);
    m_scroll->viewport()->setBackgroundRole(QPalette::Base);
    m_scroll->viewport()->setAutoFillBackground(true);
    m_picture = new QLabel();
    m_picture->setAlignment(Qt::AlignCenter);
    m_picture->setBackgroundRole(QPalette::Base);
    // The label is created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(m_picture);
    m_content->addWidget(m_unavailable);
    m_content->addWidget(m_scroll);
    column->addWidget(m_contentFrame, 1);

    column->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Read-only preview. The original receipt is never changed."), NolvarisFonts::ui(11), this));
    // Needs the buttons and the stacked pages to exist already. It also records whether the file
    // is present, which the folder handler set up by `watch` compares against.
    refresh();
    watch();
}

void ReceiptOriginalPreview::watch()
{
    // Past this point the path is known to be set, so the handlers below can dereference it.
    if (!m_path || m_path->isEmpty())
        return;
    auto *watcher = new QFileSystemWatcher(this);
    // The folder is watched as well as the file, since a file that doesn't exist yet can't be
    // watched and its arrival would otherwise go unnoticed.
    watcher->addPath(QFileInfo(*m_path).absolutePath());
    if (QFileInfo::exists(*m_path))
        watcher->addPath(*m_path);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this] { refresh(); });
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, [this, watcher] {
        // Other files of the folder come and go too: only this one's arrival or departure counts.
        const bool present = QFileInfo::exists(*m_path);
        if (present == m_shownPresent)
            return;
        // The watcher drops a file's path once the file is deleted, so a file that appears again
        // has to be added again.
        if (present)
            watcher->addPath(*m_path);
        refresh();
    });
}

std::optional<QUrl> ReceiptOriginalPreview::originalURL() const
{
    // Checks the disk on each call, so the answer can change between calls; `refresh` asks once
    // and works from that single result.
    if (!m_path || m_path->isEmpty() || !QFileInfo::exists(*m_path))
        return std::nullopt;
    return QUrl::fromLocalFile(*m_path);
}

void ReceiptOriginalPreview::refresh()
{
    const std::optional<QUrl> url = originalURL();
    m_shownPresent = url.has_value();
    // The kind is decided by the file name's suffix, ignoring case, so `scan.PDF` counts as a PDF.
    // Anything else is tried as a picture.
    const bool pdf = url && QFileInfo(url->toLocalFile()).suffix().toLower() == QLatin1String("pdf");
    m_zoomButtons->setVisible(url && !pdf);
    // Dropped before a page is chosen, so that while a PDF or a notice is showing, `layoutImage`
    // finds no picture and zooming or resizing does nothing.
    m_decoded.reset();
    if (!url) {
        m_unavailable->setContent(QStringLiteral("doc.questionmark"), QStringLiteral("Original Not Found"),
                                  QStringLiteral("The receipt details remain available, but its original file could "
                                                 "not be located."));
        m_content->setCurrentWidget(m_unavailable);
        return;
    }
    if (pdf) {
        // The PDF view is created once and then reused, so the stacked layout gains only one such
        // page however often this runs.
        if (!m_pdf) {
            m_pdf = new ReceiptPDFView(*url, m_contentFrame);
            m_content->addWidget(m_pdf);
        } else {
            m_pdf->setUrl(*url);
        }
        m_content->setCurrentWidget(m_pdf);
        return;
    }
    if (const std::optional<ImageDecoding::Decoded> decoded = ImageDecoding::decode(url->toLocalFile())) {
        m_decoded = std::make_unique<QImage>(decoded->image);
        m_content->setCurrentWidget(m_scroll);
        // The zoom factor isn't reset here, so a picture that is loaded again keeps the zoom the
        // person had chosen.
        layoutImage();
        return;
    }
    m_unavailable->setContent(QStringLiteral("doc.questionmark"), QStringLiteral("Preview Unavailable"),
                              QStringLiteral("This receipt format cannot be previewed here."));
    m_content->setCurrentWidget(m_unavailable);
}

void ReceiptOriginalPreview::zoomOut()
{
    // Clamped at both ends by the two zoom methods: from 1.0, two steps out reach 0.5 and twelve
    // steps in reach 4.0. The step of 0.25 is exact in binary, so repeated steps don't drift.
    m_imageZoom = std::max(m_imageZoom - zoomStep, smallestZoom);
    layoutImage();
}

void ReceiptOriginalPreview::zoomIn()
{
    m_imageZoom = std::min(m_imageZoom + zoomStep, largestZoom);
    layoutImage();
}

void ReceiptOriginalPreview::resetZoom()
{
    m_imageZoom = startZoom;
    layoutImage();
}

bool ReceiptOriginalPreview::showsZoomButtons() const
{
    // `isHidden` reflects the explicit show or hide made by `refresh`. `isVisible` would also be
    // false whenever the preview's own window isn't on screen.
    return !m_zoomButtons->isHidden();
}

QString ReceiptOriginalPreview::unavailableTitle() const
{
    return m_content->currentWidget() == m_unavailable ? m_unavailable->title() : QString();
}

bool ReceiptOriginalPreview::showsImage() const
{
    return m_content->currentWidget() == m_scroll;
}

void ReceiptOriginalPreview::layoutImage()
{
    // Also covers the calls that arrive while no picture is loaded, such as a resize with a PDF
    // showing.
    if (!m_decoded || m_decoded->isNull())
        return;
    // The picture fits W × zoom by H × zoom with its proportions kept, centred in at least the visible area.
    const QSize area = m_contentFrame->size();
    const QSizeF box(area.width() * m_imageZoom, area.height() * m_imageZoom);
    // With an area of 400 by 300, zoom 1.0 and a picture of 1000 by 500, the result is 400 by 200.
    // At zoom 2.0 it is 800 by 400, and the scroll area lets the person move around it.
    const QSizeF fitted = QSizeF(m_decoded->size()).scaled(box, Qt::KeepAspectRatio);
    const qreal ratio = devicePixelRatioF();
    // Scaled from the full-size decoded image each time, so repeated zooming doesn't add up
    // losses. The size is in device pixels: at a ratio of 2, the 400 by 200 picture becomes 800 by
    // 400.
    QPixmap pixmap = QPixmap::fromImage(m_decoded->scaled((fitted * ratio).toSize(), Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation));
    // Without this the label would treat device pixels as layout units and show the picture too
    // large on a high-density screen.
    pixmap.setDevicePixelRatio(ratio);
    m_picture->setPixmap(pixmap);
    // The label is never smaller than about the visible area, so its centre alignment places a
    // small picture in the middle. In the example above it becomes 400 by 298.
    m_picture->resize(std::max(int(fitted.width()), area.width() - 2), std::max(int(fitted.height()), area.height() - 2));
}

void ReceiptOriginalPreview::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The fitted size derives from the frame's size, so the picture has to be scaled again
    // whenever the widget changes size.
    layoutImage();
}

void ReceiptOriginalPreview::paintEvent(QPaintEvent *)
{
    // The content sits on the control background in a rounded rectangle.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Base));
    // The frame is a direct child, so its geometry is already in this widget's coordinates.
    painter.drawRoundedRect(QRectF(m_contentFrame->geometry()), 12, 12);
}
