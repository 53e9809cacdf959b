/*
 * Keeps row widgets in step with the scroll position. Scrolling, resizing, moving and showing lead
 * to follow(), which searches the row tops for the indexes near the view, calls place() for those
 * and release() for the far ones. Heights, tops and widgets are parallel vectors: setRows() sizes
 * them and relayout() fills the first two, which must come before place() reads a row's geometry.
 * The column's fixed height covers unmade rows as well, so the scroll range is right without them.
 */
#include "ui/LazyRows.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

LazyRows::LazyRows(QScrollArea &scroll, int spacing, QWidget *parent)
    : QWidget(parent), m_scroll(scroll), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(m_scroll.verticalScrollBar(), &QScrollBar::valueChanged, this, &LazyRows::follow);
    m_scroll.viewport()->installEventFilter(this);
}

void LazyRows::setRows(int count, RowHeight height, MakeRow make)
{
    // The old rows go while the vectors still hold them, focused or not, because their indexes
    // mean nothing in the new list.
    for (int index = 0; index < m_rows.size(); ++index)
        release(index, true);
    m_height = std::move(height);
    m_make = std::move(make);
    m_rows = QVector<QPointer<QWidget>>(std::max(0, count));
    m_heights = QVector<int>(std::max(0, count));
    m_tops = QVector<int>(std::max(0, count));
    relayout();
    // Done regardless of visibility, since follow() makes nothing while the column is hidden.
    for (int index = 0; index < std::min(count, int(madeAtOnce)); ++index)
        place(index);
    follow();
}

void LazyRows::relayout()
{
    int top = 0;
    for (int index = 0; index < m_tops.size(); ++index) {
        m_heights[index] = m_height ? m_height(index) : 0;
        m_tops[index] = top;
        top += m_heights[index] + m_spacing;
    }
    // The spacing after the last row is taken off: heights 20, 30 and 40 with spacing 5 give tops
    // 0, 25 and 60 and a total of 100.
    m_total = m_tops.isEmpty() ? 0 : top - m_spacing;
    setFixedHeight(m_total);
    updateGeometry();
    for (int index = 0; index < m_rows.size(); ++index)
        if (m_rows[index])
            m_rows[index]->setGeometry(0, m_tops[index], width(), m_heights[index]);
}

QWidget *LazyRows::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index].data() : nullptr;
}

QSize LazyRows::sizeHint() const
{
    return {QWidget::sizeHint().width(), m_total};
}

QRect LazyRows::inView() const
{
    QWidget *viewport = m_scroll.viewport();
    if (!isVisible() || !viewport->isVisible())
        return {};
    // mapFrom() needs the viewport to be an ancestor, so the column must sit inside the scroll
    // area's content.
    const QRect shown(mapFrom(viewport, QPoint(0, 0)), viewport->size());
    return shown.intersected(rect());
}

void LazyRows::follow()
{
    if (m_following || m_rows.isEmpty())
        return;
    // Making and showing rows runs callbacks and signal handlers that may scroll or resize and so
    // call back in here; the flag turns those calls away.
    m_following = true;
    const QRect view = inView();
    if (!view.isEmpty()) {
        // A screen more on either side is made ahead of need; beyond three screens rows are let go of.
        const int screen = std::max(1, m_scroll.viewport()->height());
        const auto firstBelow = [this](int y) {
            // The last row whose top is at or above `y`: with tops 0, 25 and 60, 30 gives row 1.
            // Above the first row it gives -1, hence the limits below.
            return int(std::upper_bound(m_tops.cbegin(), m_tops.cend(), y) - m_tops.cbegin()) - 1;
        };
        const int makeFrom = std::max(0, firstBelow(view.top() - screen));
        const int makeTo = std::min(int(m_rows.size()) - 1, firstBelow(view.bottom() + screen));
        // The wider band stops small scrolls back and forth from remaking rows. A view of 3000 to
        // 3599 makes rows from 2400 to 4199 and keeps those from 1200 to 5399.
        const int keepFrom = std::max(0, firstBelow(view.top() - 3 * screen));
        const int keepTo = std::min(int(m_rows.size()) - 1, firstBelow(view.bottom() + 3 * screen));
        for (int index = makeFrom; index <= makeTo; ++index)
            place(index);
        for (int index = 0; index < m_rows.size(); ++index)
            if (m_rows[index] && (index < keepFrom || index > keepTo))
                release(index);
    }
    m_following = false;
}

void LazyRows::place(int index)
{
    if (m_rows[index] || !m_make)
        return;
    QWidget *made = m_make(index, this);
    if (!made)
        return;
    m_rows[index] = made;
    made->setGeometry(0, m_tops[index], width(), m_heights[index]);
    made->show();
    Q_EMIT rowMade(index, made);
}

void LazyRows::release(int index, bool evenWithFocus)
{
    QWidget *made = m_rows[index];
    if (!made)
        return;
    // The row being typed into stays while it is scrolled away.
    if (QWidget *focus = QApplication::focusWidget();
        !evenWithFocus && focus && (focus == made || made->isAncestorOf(focus)))
        return;
    // Cleared first, so row() already gives null in handlers of rowReleased. Deletion waits for
    // the event loop because the row may be handling an event itself.
    m_rows[index] = nullptr;
    made->hide();
    made->deleteLater();
    Q_EMIT rowReleased(index);
}

void LazyRows::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width())
        for (int index = 0; index < m_rows.size(); ++index)
            if (m_rows[index])
                m_rows[index]->setGeometry(0, m_tops[index], width(), m_heights[index]);
    follow();
}

void LazyRows::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    follow();
}

void LazyRows::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Laid out once the event loop turns.
    QMetaObject::invokeMethod(this, &LazyRows::follow, Qt::QueuedConnection);
}

bool LazyRows::eventFilter(QObject *watched, QEvent *event)
{
    // A larger viewport uncovers rows without the scroll bar's value changing.
    if (watched == m_scroll.viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        follow();
    return QWidget::eventFilter(watched, event);
}
