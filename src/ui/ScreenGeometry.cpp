/*
 * Asks Qt afresh at each call, so screens added or removed since are reflected.
 */
#include "ui/ScreenGeometry.h"

#include <QGuiApplication>
#include <QScreen>

QList<QRectF> QtScreenGeometrySource::visibleFrames() const
{
    QList<QRectF> frames;
    for (const QScreen *screen : QGuiApplication::screens())
        frames.append(QRectF(screen->availableGeometry()));
    return frames;
}
