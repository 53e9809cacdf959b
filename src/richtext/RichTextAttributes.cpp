/*
 * Finds the point size a run is displayed at by trying its own size, then its resolved font, and
 * last a pixel size converted at the screen's resolution.
 */
#include "richtext/RichTextAttributes.h"

#include <QGuiApplication>
#include <QScreen>

namespace RichTextAttributes {

qreal shownPointSize(const QTextCharFormat &format)
{
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0)
        return format.fontPointSize();
    const QFont shown = format.font();
    if (shown.pointSizeF() > 0)
        return shown.pointSizeF();
    if (shown.pixelSize() <= 0)
        return 0;
    const QScreen *screen = QGuiApplication::primaryScreen();
    const qreal dpi = screen && screen->logicalDotsPerInchY() > 0 ? screen->logicalDotsPerInchY() : 96.0;
    // At 96 dpi a 16 pixel font gives 16 * 72 / 96 = 12 points.
    return shown.pixelSize() * 72.0 / dpi;
}

} // namespace RichTextAttributes
