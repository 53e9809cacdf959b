/*
 * Computes, hit-tests and paints the parts of a slim scroll bar from a style option alone, without
 * touching the bar itself. A scroll area opts in through apply, which marks its bars with a
 * property that isSlim reads back. subControlRect is the one source of geometry: hitTest and draw
 * both go through it, so what is seen and what answers the mouse agree.
 */
#include "ui/SlimScrollBars.h"

#include "ui/Appearance.h"
#include "ui/ThemedWidgets.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace {

const char *const slimProperty = "nolvarisSlimScrollBar";

// The handle's track: the bar less 4 points at either end and 2 beside the edge of the area.
QRect track(const QStyleOptionSlider &bar)
{
    const QRect r = bar.rect;
    return bar.orientation == Qt::Vertical ? r.adjusted(0, 4, -2, -4) : r.adjusted(4, 0, -4, -2);
}

bool scrolls(const QStyleOptionSlider &bar)
{
    return bar.maximum > bar.minimum;
}

} // namespace

namespace SlimScrollBars {

void apply(QAbstractScrollArea *area)
{
    for (QScrollBar *bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
        bar->setProperty(slimProperty, true);
        // The look may change the bar's size as well as its painting, so the layout is told before
        // the repaint is asked for.
        bar->updateGeometry();
        bar->update();
    }
}

bool isSlim(const QWidget *widget)
{
    return widget && widget->property(slimProperty).toBool();
}

QRect subControlRect(const QStyleOptionSlider &bar, QStyle::SubControl part)
{
    const QRect groove = track(bar);
    const bool vertical = bar.orientation == Qt::Vertical;
    const int length = vertical ? groove.height() : groove.width();
    QRect handle;
    // With nothing to scroll the handle stays null. The page parts then come out empty, hitTest
    // finds nothing and draw paints nothing.
    if (scrolls(bar) && length > 0) {
        // Taken in 64 bits, since the distance between two int limits, or a length times a page
        // step, can overflow an int.
        const qint64 range = qint64(bar.maximum) - bar.minimum;
        // The handle is to the track as a page is to the whole content. A track of 200 with a
        // range of 0 to 900 and a page of 100 wants 200 * 100 / 1000 = 20, which the next line
        // raises to 32.
        const int wanted = int(qint64(length) * bar.pageStep / std::max<qint64>(1, range + bar.pageStep));
        // The lower bound is itself held to the track's length, because std::clamp needs its
        // bounds in order and a track may be shorter than the least handle.
        const int size = std::clamp(wanted, std::min(shortestHandle, length), length);
        // The handle travels only the length it leaves free: in that example position 450 of 900
        // puts it at 84 of 168.
        const int offset = QStyle::sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition,
                                                           length - size, bar.upsideDown);
        handle = vertical ? QRect(groove.left(), groove.top() + offset, groove.width(), size)
                          : QRect(groove.left() + offset, groove.top(), size, groove.height());
    }
    switch (part) {
    case QStyle::SC_ScrollBarGroove:
        return groove;
    case QStyle::SC_ScrollBarSlider:
        return handle;
    case QStyle::SC_ScrollBarSubPage:
        if (handle.isNull())
            return {};
        return vertical ? QRect(groove.topLeft(), QPoint(groove.right(), handle.top() - 1))
                        : QRect(groove.topLeft(), QPoint(handle.left() - 1, groove.bottom()));
    case QStyle::SC_ScrollBarAddPage:
        if (handle.isNull())
            return {};
        return vertical ? QRect(QPoint(groove.left(), handle.bottom() + 1), groove.bottomRight())
                        : QRect(QPoint(handle.right() + 1, groove.top()), groove.bottomRight());
    default: // no arrow buttons, no first or last
        return {};
    }
}

QStyle::SubControl hitTest(const QStyleOptionSlider &bar, const QPoint &point)
{
    // The three parts do not overlap and together fill the track. The groove is not tried, as it
    // would cover them all; a point in the margins hits nothing.
    for (const QStyle::SubControl part :
         {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubPage, QStyle::SC_ScrollBarAddPage}) {
        if (subControlRect(bar, part).contains(point))
            return part;
    }
    return QStyle::SC_None;
}

void draw(const QStyleOptionSlider &bar, QPainter &painter)
{
    const QRect handle = subControlRect(bar, QStyle::SC_ScrollBarSlider);
    if (handle.isEmpty())
        return;
    const bool dark = bar.palette.color(QPalette::Window).lightness() < 128;
    // Being under the mouse is not enough: the handle itself must be the active part, so hovering
    // over the track leaves it faint.
    const bool active = (bar.activeSubControls & QStyle::SC_ScrollBarSlider)
                        && (bar.state & (QStyle::State_MouseOver | QStyle::State_Sunken));
    const QColor fill = NolvarisTheme::withOpacity(NolvarisTheme::forScheme(dark).primary, active ? 0.42 : 0.24);
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // A tall handle is drawn from kept corners: a fill of many spans would wait on the global pool.
    painter.save();
    // drawRoundedFrame paints from the origin, so the painter is moved to the handle first.
    painter.translate(handle.topLeft());
    ThemedWidgets::drawRoundedFrame(painter, handle.size(), ratio, 4, fill, Qt::transparent, 0);
    painter.restore();
}

} // namespace SlimScrollBars
