/*
 * Shows a file's picture in a fixed box, with a symbol painted until the picture arrives or when
 * none comes. The constructor starts the decoding on a shared pool; coveringPicture works from its
 * arguments alone and never touches the widget. The callback then stores the result, repaints and
 * emits loaded. The job holds its own share of m_gone, so it can still read the flag after the
 * widget is destroyed.
 */
#include "fieldreports/views/FieldReportThumbnail.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/BrowserPainting.h"
#include "platform/Async.h"
#include "platform/ImageDecoding.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

FieldReportThumbnail::FieldReportThumbnail(const std::optional<QString> &path, QSize box, double cornerRadius,
                                           QString symbol, double symbolPoints, QWidget *parent)
    : QWidget(parent), m_path(path), m_box(box), m_radius(cornerRadius), m_symbol(std::move(symbol)), m_symbolPoints(symbolPoints)
{
    setFixedSize(box);
    // Without a path the symbol stays, and loaded is never emitted.
    if (!path)
        return;
    m_loading = true;
    // Device pixels: a box 64 wide on a screen with ratio 2 asks for 128.
    const QSize pixels = box * std::max(1.0, devicePixelRatioF());
    // A row scrolled past before its turn came decodes nothing.
    Async::run(
        Pool::Shared, this,
        [file = *path, pixels, gone = m_gone] { return gone->load() ? QImage() : coveringPicture(file, pixels); },
        [this](const QImage &picture) {
            m_loading = false;
            m_picture = picture;
            update();
            Q_EMIT loaded();
        });
}

QImage FieldReportThumbnail::coveringPicture(const QString &path, const QSize &pixels)
{
    // Gives the smallest size that still covers the box, and never more than the picture's own. A
    // picture of 4000 by 2000 for 250 by 250 pixels takes the larger of 0.0625 and 0.125, so 500
    // by 250.
    const auto covering = [pixels](const QSize &upright) {
        if (upright.isEmpty())
            return upright;
        const double scale = std::min(1.0, std::max(double(pixels.width()) / upright.width(),
                                                    double(pixels.height()) / upright.height()));
        return QSize(std::max(1, int(std::ceil(upright.width() * scale))),
                     std::max(1, int(std::ceil(upright.height() * scale))));
    };
    const std::optional<ImageDecoding::Decoded> decoded = ImageDecoding::decode(path, covering);
    if (!decoded || decoded->image.isNull())
        return {};
    const QImage &image = decoded->image;
    // A picture smaller than the box is enlarged here, as the decoding size stops at a scale of 1.
    const QSize shown = image.size().scaled(pixels, Qt::KeepAspectRatioByExpanding);
    const QImage scaled = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Cuts the overhang evenly from both sides: 500 by 250 for a box of 250 loses 125 on the left
    // and on the right.
    return scaled.copy((scaled.width() - pixels.width()) / 2, (scaled.height() - pixels.height()) / 2, pixels.width(),
                       pixels.height());
}

FieldReportThumbnail::~FieldReportThumbnail()
{
    // A job that starts after this sees the flag and returns a null picture without opening the
    // file.
    m_gone->store(true);
}

void FieldReportThumbnail::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const QRectF frame(QPointF(0, 0), QSizeF(m_box));
    if (!m_picture.isNull()) {
        painter.setClipPath(BrowserPainting::roundedPath(frame, m_radius));
        painter.drawImage(frame, m_picture);
        return;
    }
    const NolvarisTheme theme = NolvarisTheme::of(this);
    BrowserPainting::drawSymbol(painter, m_symbol, m_symbolPoints, theme.secondary, frame.center(),
                                devicePixelRatioF());
}
