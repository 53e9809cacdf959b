#pragma once
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSizeF>
#include <QString>

// The application's own drawn artwork from the resources: symbols tinted to a colour, the
// application icon and the wordmarks in a dark- and a light-background variant.
namespace Artwork {

// A symbol ("xmark", "lock", …) drawn in `colour`, `size` points square, for `devicePixelRatio`.
QPixmap symbol(const QString &name, double size, const QColor &colour, qreal devicePixelRatio = 1.0);
// The same as an image, which any thread may draw with (cards are drawn off the GUI thread too).
QImage symbolImage(const QString &name, double size, const QColor &colour, qreal devicePixelRatio = 1.0);
QIcon symbolIcon(const QString &name, double size, const QColor &colour);
bool hasSymbol(const QString &name);

// An image asset ("AppIcon", "NolvarisWordmarkDark", "NolvarisWordmarkZenthar") fitted into
// `box` with its aspect kept; `forDarkBackground` picks the variant drawn for the scheme.
QPixmap image(const QString &name, const QSizeF &box, bool forDarkBackground, qreal devicePixelRatio = 1.0);
bool hasImage(const QString &name);
// The application icon in eight sizes, 16 to 512 pixels. prepareApplicationIcon() starts drawing them on a
// thread of their own; the icon is made on the GUI thread once they are drawn.
void prepareApplicationIcon();
QIcon applicationIcon();

} // namespace Artwork
