/*
 * Paints the shared background of the picture views in theme colours, with an optional symbol in
 * the middle.
 */
#include "images/views/ViewPainting.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"

#include <QPainter>
#include <QWidget>

namespace images {

void paintPlaceholder(QPainter &painter, const QWidget &view, double opacity, const QString &symbol, double points)
{
    const NolvarisTheme theme = NolvarisTheme::of(&view);
    painter.fillRect(view.rect(), NolvarisTheme::withOpacity(theme.primary, opacity));
    if (symbol.isEmpty())
        return;
    // Rendered at the view's pixel ratio for sharpness, then centred by its size in view units.
    const QPixmap pixmap = Artwork::symbol(symbol, points, theme.secondary, view.devicePixelRatioF());
    const QSizeF size = pixmap.deviceIndependentSize();
    painter.drawPixmap(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), pixmap);
}

} // namespace images
