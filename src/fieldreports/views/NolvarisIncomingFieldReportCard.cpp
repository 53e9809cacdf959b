/*
 * Paints one report tile straight through a QPainter, with no widget and nothing kept per report.
 * paint finds the tile with tileRect, lays down the shared image from tileBackground, then places
 * the header from the top and the remaining text from the bottom edge upwards, so a missing client
 * line lets the title sink instead of leaving a gap. The background images live in a static cache,
 * keyed by the inputs that decide their pixels. The caller's painter state is saved and restored
 * around the drawing.
 */
#include "fieldreports/views/NolvarisIncomingFieldReportCard.h"

#include "fieldreports/NolvarisReportWorkingDraft.h"
#include "ui/BrowserPainting.h"
#include "platform/LocalizedText.h"

#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

QString NolvarisIncomingFieldReportCard::attachmentCountText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" attachment") + (count == 1 ? QString() : QStringLiteral("s"));
}

// A cell lower than the tile gets no negative offset: the tile then starts at the cell's top and
// overhangs below. A cell 200 high puts the tile 12 down; one 150 high puts it at 0 with 26
// overhanging.
QRectF NolvarisIncomingFieldReportCard::tileRect(const QRectF &cell)
{
    return QRectF(cell.left(), cell.top() + std::max(0.0, (cell.height() - height) / 2), cell.width(), height);
}

// The static cache has no lock, so calls must not overlap from several threads.
QImage NolvarisIncomingFieldReportCard::tileBackground(const QSizeF &size, bool selected, const QColor &accent,
                                                       qreal devicePixelRatio)
{
    // Every card of a grid shares one of two backgrounds: filling a large translucent shape is the
    // costly part of a card, drawing a kept image is not.
    static QCache<QString, QImage> backgrounds(8);
    // Any new input that changes the drawing has to join this key, or cards would be handed an
    // image made for another look.
    const QString key = QStringLiteral("%1x%2|%3|%4|%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(int(selected))
                            .arg(accent.rgba())
                            .arg(devicePixelRatio);
    if (const QImage *kept = backgrounds.object(key))
        return *kept;
    // Rounding up keeps the last partial pixel: 200.5 wide at ratio 1.5 is 300.75, so 301 pixels.
    // The 1x1 minimum matters for an empty size, since a painter cannot begin on a null image.
    const QSize pixels(int(std::ceil(size.width() * devicePixelRatio)), int(std::ceil(size.height() * devicePixelRatio)));
    QImage image(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds undefined pixels, and those outside the rounded corners are never
    // painted.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is copied into the cache.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile(QPointF(0, 0), size);
        const Look shown = look(selected);
        painter.fillPath(BrowserPainting::roundedPath(tile, cornerRadius),
                         NolvarisTheme::withOpacity(accent, shown.fillOpacity));
        // A stroke runs centred on its path, so half its width would fall outside the image.
        // Selected, the width 1.5 gives an inset of 0.75 and a radius of 16.25, which keeps the
        // outline's corners concentric with the fill's.
        const double inset = shown.outlineWidth / 2;
        painter.strokePath(BrowserPainting::roundedPath(tile.adjusted(inset, inset, -inset, -inset), cornerRadius - inset),
                           QPen(NolvarisTheme::withOpacity(accent, shown.outlineOpacity), shown.outlineWidth));
    }
    // The cache owns the new copy and may delete it on a later insert; the caller gets its own
    // QImage sharing the same pixels.
    backgrounds.insert(key, new QImage(image));
    return image;
}

void NolvarisIncomingFieldReportCard::paint(QPainter &painter, const QRectF &cell,
                                            const NolvarisReceivedFieldReport &report, bool selected,
                                            const NolvarisTheme &theme, qreal devicePixelRatio)
{
    const QRectF tile = tileRect(cell);
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // On whole device pixels the kept image is copied, not resampled.
    const QPointF corner(std::round(tile.left() * devicePixelRatio) / devicePixelRatio,
                         std::round(tile.top() * devicePixelRatio) / devicePixelRatio);
    painter.drawImage(corner, tileBackground(tile.size(), selected, theme.accent, devicePixelRatio));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    const QRectF content = tile.adjusted(padding, padding, -padding, -padding);
    // Header: the symbol at the leading edge, the words at the trailing edge.
    const double headerHeight = 25;
    BrowserPainting::drawSymbol(painter, QStringLiteral("doc.text.image"), 25, symbolColour(),
                                QPointF(content.left() + 12.5, content.top() + headerHeight / 2), devicePixelRatio);
    const QFont label = BrowserPainting::font(9, QFont::Bold, 1.0);
    painter.setFont(label);
    painter.setPen(theme.secondary);
    painter.drawText(QRectF(content.left(), content.top(), content.width(), headerHeight),
                     Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("FIELD REPORT"));

    // The rest stands on the bottom edge, 11 apart, from the date upwards.
    const double spacing = 11;
    const QFont caption = BrowserPainting::font(BrowserPainting::TextStyle::caption);
    const QFont caption2 = BrowserPainting::font(BrowserPainting::TextStyle::caption2);
    const QFont titleFont = BrowserPainting::font(15, QFont::DemiBold);
    const QFontMetricsF caption2Metrics(caption2);
    double bottom = content.bottom();

    painter.setFont(caption2);
    painter.setPen(theme.tertiary);
    const double dateHeight = caption2Metrics.height();
    painter.drawText(QRectF(content.left(), bottom - dateHeight, content.width(), dateHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, LocalizedText::abbreviatedDate(report.reportDate));
    bottom -= dateHeight + spacing;

    // The symbol takes 0.9 of the line height. The text starts 5 after it, and the same amount
    // comes off the width used for eliding, so the text ends at the content's edge.
    const double clipSide = caption2Metrics.height() * 0.9;
    BrowserPainting::drawSymbol(painter, QStringLiteral("paperclip"), clipSide, theme.secondary,
                                QPointF(content.left() + clipSide / 2, bottom - dateHeight / 2), devicePixelRatio);
    painter.setPen(theme.secondary);
    painter.drawText(QRectF(content.left() + clipSide + 5, bottom - dateHeight, content.width() - clipSide - 5,
                            dateHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     caption2Metrics.elidedText(attachmentCountText(report.attachments.size()), Qt::ElideRight,
                                                content.width() - clipSide - 5));
    bottom -= dateHeight + spacing;

    // Without a client the edge stays put and the title takes this place. The text uses the
    // secondary pen set for the attachment count.
    if (!report.clientProject.isEmpty()) {
        const QFontMetricsF metrics(caption);
        painter.setFont(caption);
        painter.drawText(QRectF(content.left(), bottom - metrics.height(), content.width(), metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(report.clientProject, Qt::ElideRight, content.width()));
        bottom -= metrics.height() + spacing;
    }

    const QStringList lines = BrowserPainting::wrappedLines(NolvarisReportWorkingDraft::titleFor(report), titleFont,
                                                            content.width(), 2);
    const QFontMetricsF titleMetrics(titleFont);
    painter.setFont(titleFont);
    painter.setPen(theme.primary);
    // The block ends on the running edge and grows upwards: at a line spacing of 18, one line
    // starts 18 above it and two start 36 above.
    double y = bottom - lines.size() * titleMetrics.lineSpacing();
    for (const QString &line : lines) {
        painter.drawText(QRectF(content.left(), y, content.width(), titleMetrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += titleMetrics.lineSpacing();
    }
    painter.restore();
}
