#pragma once
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// A left click at `point` of `target`, as the user makes it: a press and a release in place.
inline void leftClick(QWidget *target, const QPoint &point)
{
    QMouseEvent press(QEvent::MouseButtonPress, point, target->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, target->mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}
