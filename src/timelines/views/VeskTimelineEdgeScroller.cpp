/*
 * Moves a scroll area's vertical bar on a repeating timer while the left button stays down. Each
 * tick hands the viewport's global rectangle, the pointer and the bar's value and maximum to
 * edgeScrollOffset, and sets the bar when an offset comes back. The timer exists only between
 * start() and stop(), and a tick that finds the button up ends the run itself.
 */
#include "timelines/views/VeskTimelineEdgeScroller.h"

#include "timelines/TimelineEdgeScroll.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QGuiApplication>
#include <QScrollBar>
#include <QTimer>

VeskTimelineEdgeScroller::VeskTimelineEdgeScroller(QObject *parent)
    : QObject(parent), m_pointer([] { return QCursor::pos(); }),
      m_buttonDown([] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); })
{
}

VeskTimelineEdgeScroller::~VeskTimelineEdgeScroller()
{
    stop();
}

void VeskTimelineEdgeScroller::start()
{
    stop();
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(1000 / timelines::edgeScrollTicksPerSecond);
    connect(m_timer, &QTimer::timeout, this, &VeskTimelineEdgeScroller::tick);
    m_timer->start();
}

void VeskTimelineEdgeScroller::stop()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // tick() can get here from inside the timer's own timeout signal, so the timer must outlive
    // this call.
    m_timer->deleteLater();
    m_timer = nullptr;
}

QRect VeskTimelineEdgeScroller::visibleArea(const QAbstractScrollArea &scrollView)
{
    const QWidget *viewport = scrollView.viewport();
    return QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
}

void VeskTimelineEdgeScroller::tick()
{
    if (!m_buttonDown()) {
        stop();
        return;
    }
    // Without a list nothing moves, but the timer runs on until the button is up.
    if (!m_scrollView || !m_scrollView->window())
        return;
    QScrollBar *bar = m_scrollView->verticalScrollBar();
    const QRect area = visibleArea(*m_scrollView);
    const std::optional<double> next = timelines::edgeScrollOffset(
        QRectF(area.x(), area.y(), area.width(), area.height()), QPointF(m_pointer()), bar->value(), bar->maximum());
    if (next)
        bar->setValue(qRound(*next));
}
