/*
 * Lays out numbered cells in a scrolling grid and paints the rows in view, leaving each cell's
 * look to a callback that gets the index, rectangle and mouse state. Nothing about a cell is
 * stored: columns() and cellWidth() derive the layout from the viewport, cellRect() turns an index
 * into a scrolled rectangle, and painting, hit testing and clicks all go through it. A change of
 * count or size must therefore be followed by updateScrollRange(). While painting, the callback
 * can call paintThumbnail(), which notes that a placeholder was drawn, and paintEvent() then runs
 * or stops the spinner timer accordingly.
 */
#include "timelines/views/TimelinePhotoGrid.h"

#include <QFontMetricsF>
#include "timelines/views/TimelinePreviewRequests.h"
#include "timelines/views/VeskTimelineThumbnail.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace timelines {

// Lets QTextLayout break the text line by line and copies out each piece. With a limit of 2 the
// first line is an ordinary wrapped one, and the second takes all the remaining text, shortened
// with an ellipsis if it is too wide.
QStringList wrappedTextLines(const QString &text, const QFont &font, double width, int limit)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how many characters the line takes, so it must be set before
        // textLength() is read or the next line is created.
        line.setLineWidth(width);
        if (limit > 0 && lines.size() == limit - 1) {
            // Line breaks and runs of spaces in the rest become single spaces, as it is now drawn
            // as one line.
            const QString rest = text.mid(line.textStart()).simplified();
            lines.append(QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

TimelinePhotoGrid::TimelinePhotoGrid(Metrics metrics, VeskTimelineMediaCache &cache, CellPainter painter, QWidget *parent)
    : QAbstractScrollArea(parent), m_metrics(metrics), m_painter(std::move(painter)), m_spinner(new QTimer(this))
{
    // Arriving previews repaint the viewport, which is where the cells are drawn, not the
    // surrounding scroll area.
    m_previews = std::make_unique<TimelinePreviewRequests>(cache, viewport());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar shown at all times, the viewport's width does not depend on the content's
    // height, so a changed scroll range cannot change the column count in turn.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without tracking, move events would come only while a button is held, and hovering would go
    // unnoticed.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    m_spinner->setInterval(80);
    connect(m_spinner, &QTimer::timeout, this, [this] {
        // The step runs from 0 to 11 and wraps, so a full cycle takes 12 ticks of 80 ms, 960 ms.
        // The timer is started by paintEvent(), not here.
        m_spinnerStep = (m_spinnerStep + 1) % 12;
        viewport()->update();
    });
}

// Defined here because the header only forward-declares TimelinePreviewRequests, and unique_ptr
// needs the complete type to delete it.
TimelinePhotoGrid::~TimelinePhotoGrid() = default;

// Meant to be called from the cell painter during paintEvent(), which clears m_placeholderPainted
// before the cells and reads it after them.
void TimelinePhotoGrid::paintThumbnail(QPainter &painter, const std::optional<QString> &path, const QRectF &frame,
                                       const QColor &primary)
{
    const std::optional<QImage> preview = m_previews->fitted(
        path, frame.size().boundedTo(QSizeF(VeskTimelineThumbnail::maxWidth, VeskTimelineThumbnail::maxHeight)),
        devicePixelRatioF());
    if (!preview)
        m_placeholderPainted = true;
    VeskTimelineThumbnail::paint(painter, frame, preview, m_spinnerStep, primary);
}

void TimelinePhotoGrid::setCount(int count)
{
    m_count = count;
    if (m_hovered && *m_hovered >= count)
        m_hovered.reset();
    // The index may stand for another item after the change, so a press begun before it must not
    // end as a click.
    m_pressed.reset();
    updateScrollRange();
    viewport()->update();
}

// n columns need n widths and n - 1 gaps; adding one gap to the available width makes that a plain
// division. With the default metrics and a 900 wide viewport, 860 is available and 876 / 216 gives
// 4 columns. A viewport too narrow for one still gets one.
int TimelinePhotoGrid::columns() const
{
    const double available = viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right();
    return std::max(1, int(std::floor((available + m_metrics.columnSpacing) / (m_metrics.minimumWidth + m_metrics.columnSpacing))));
}

double TimelinePhotoGrid::cellWidth() const
{
    const double available = viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right();
    const int count = columns();
    const double width = (available - (count - 1) * m_metrics.columnSpacing) / count;
    // In the 900 wide example each cell gets (860 - 48) / 4 = 203. A single column can fall
    // outside the limits: 400 available is cut to 280, and 150 is raised to 200, wider than the
    // space.
    return std::clamp(width, double(m_metrics.minimumWidth), double(m_metrics.maximumWidth));
}

double TimelinePhotoGrid::contentHeight() const
{
    // Rounds up to whole rows: 9 cells in 4 columns make 3 rows, 672 high with the default
    // metrics. Without cells only the padding remains.
    const int rows = m_count == 0 ? 0 : (m_count + columns() - 1) / columns();
    return m_metrics.padding.top() + m_metrics.padding.bottom() + rows * m_metrics.cellHeight
           + std::max(0, rows - 1) * m_metrics.rowSpacing;
}

QRectF TimelinePhotoGrid::cellRect(int index) const
{
    const int count = columns();
    const double width = cellWidth();
    const double block = count * width + (count - 1) * m_metrics.columnSpacing;
    const double available = viewport()->width() - m_metrics.padding.left() - m_metrics.padding.right();
    // Centres what the width limit leaves over, and stays at the padding when the block is wider
    // than the space.
    const double left = m_metrics.padding.left() + std::max(0.0, (available - block) / 2);
    const int row = index / count;
    const int column = index % count;
    return QRectF(left + column * (width + m_metrics.columnSpacing),
                  m_metrics.padding.top() + row * (m_metrics.cellHeight + m_metrics.rowSpacing)
                      - verticalScrollBar()->value(),
                  width, m_metrics.cellHeight);
}

std::optional<int> TimelinePhotoGrid::indexAt(const QPoint &position) const
{
    const int count = columns();
    const double y = position.y() + verticalScrollBar()->value() - m_metrics.padding.top();
    if (y < 0)
        return std::nullopt;
    // The row found includes the gap below it; cellRect() then rejects points in gaps, and the
    // index check rejects the blank places after the last cell.
    const int row = int(y / (m_metrics.cellHeight + m_metrics.rowSpacing));
    for (int column = 0; column < count; ++column) {
        const int index = row * count + column;
        if (index < m_count && cellRect(index).contains(position))
            return index;
    }
    return std::nullopt;
}

void TimelinePhotoGrid::updateScrollRange()
{
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Content 672 high in a viewport of 500 scrolls from 0 to 172; content that fits gives an
    // empty range.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewport()->height()));
}

void TimelinePhotoGrid::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    m_placeholderPainted = false;
    const QRect dirty = event->rect();
    const int count = columns();
    const double rowHeight = m_metrics.cellHeight + m_metrics.rowSpacing;
    // The dirty area's top, measured from the first row. Scrolled by 300 with a padding of 20, an
    // area 500 high from the top starts at 280, and rows 216 apart give rows 1 to 3.
    const double top = dirty.top() + verticalScrollBar()->value() - m_metrics.padding.top();
    const int firstRow = std::max(0, int(std::floor(top / rowHeight)));
    const int lastRow = int(std::floor((top + dirty.height()) / rowHeight));
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 0; column < count; ++column) {
            const int index = row * count + column;
            if (index >= m_count)
                break;
            const QRectF cell = cellRect(index);
            CellState state;
            state.hovered = m_hovered == index;
            // A pressed cell looks pressed only while the pointer is still over it, the same
            // condition under which a release counts as a click.
            state.pressed = m_pressed == index && state.hovered;
            if (state.hovered && m_pointer)
                state.pointer = *m_pointer - cell.topLeft();
            // Keeps a pen, clip or transform set for one cell from reaching the next.
            painter.save();
            m_painter(painter, index, cell, state);
            painter.restore();
        }
    // Starting an active timer would restart its interval, so it is started only when idle.
    if (m_placeholderPainted && !m_spinner->isActive())
        m_spinner->start();
    else if (!m_placeholderPainted)
        m_spinner->stop();
}

void TimelinePhotoGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void TimelinePhotoGrid::scrollContentsBy(int, int)
{
    viewport()->update();
}

void TimelinePhotoGrid::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : std::nullopt;
    viewport()->update();
}

void TimelinePhotoGrid::mouseMoveEvent(QMouseEvent *event)
{
    m_hovered = indexAt(event->position().toPoint());
    m_pointer = event->position();
    viewport()->update();
}

void TimelinePhotoGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // Copied and cleared before the signal goes out, so a slot that changes the grid finds no
    // press left over.
    const std::optional<int> pressed = m_pressed;
    m_pressed.reset();
    viewport()->update();
    if (event->button() != Qt::LeftButton || !pressed || indexAt(event->position().toPoint()) != pressed)
        return;
    Q_EMIT cellClicked(*pressed, event->position() - cellRect(*pressed).topLeft());
}

void TimelinePhotoGrid::leaveEvent(QEvent *event)
{
    m_hovered.reset();
    m_pointer.reset();
    viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}

bool TimelinePhotoGrid::viewportEvent(QEvent *event)
{
    // The viewport gets its own Leave event, for instance when the pointer moves onto the scroll
    // bar while still inside the scroll area. leaveEvent() covers leaving the area itself.
    if (event->type() == QEvent::Leave) {
        m_hovered.reset();
        m_pointer.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace timelines
