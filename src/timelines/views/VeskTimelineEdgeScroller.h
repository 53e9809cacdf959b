#pragma once
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <functional>

class QAbstractScrollArea;
class QTimer;

// Scrolls a timeline list by itself while a row is dragged near the top or bottom edge of its
// visible area: from `start()` a timer ticks 30 times a second, and each tick reads the pointer and
// the primary button itself, since a drag reports no positions of its own.
class VeskTimelineEdgeScroller : public QObject
{
    Q_OBJECT
public:
    using PointerPosition = std::function<QPoint()>;
    using ButtonDown = std::function<bool()>;

    explicit VeskTimelineEdgeScroller(QObject *parent = nullptr);
    ~VeskTimelineEdgeScroller() override;

    // The scroll area whose vertical bar moves; none until set, or after it is gone.
    void setScrollView(QAbstractScrollArea *scrollView) { m_scrollView = scrollView; }
    QAbstractScrollArea *scrollView() const { return m_scrollView; }
    // Global pointer and button state; the cursor and the application's buttons unless replaced.
    void setPointerPosition(PointerPosition pointer) { m_pointer = std::move(pointer); }
    void setButtonDown(ButtonDown buttonDown) { m_buttonDown = std::move(buttonDown); }

    // Replaces a running timer, so there is never more than one.
    void start();
    void stop();
    bool isRunning() const { return m_timer != nullptr; }
    QTimer *timer() const { return m_timer; }
    // One step: stops once the button is up; otherwise scrolls when the pointer is in a band.
    void tick();

    // The scroll area's viewport in global coordinates.
    static QRect visibleArea(const QAbstractScrollArea &scrollView);

private:
    QPointer<QAbstractScrollArea> m_scrollView;
    QTimer *m_timer = nullptr;
    PointerPosition m_pointer;
    ButtonDown m_buttonDown;
};
