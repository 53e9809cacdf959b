#pragma once
#include <QPoint>

class QWidget;

// How a floating notice arrives and goes: down 24 points from above into place while it fades in, and
// back up while it fades out.
namespace NoticeMotion {

// Shows `view` sliding into `rest`.
void enter(QWidget *view, const QPoint &rest);
// Puts `view` at `rest` now, its host having changed size; a slide under way is moved over with it and
// ends there instead.
void settle(QWidget *view, const QPoint &rest);
// Whether `view` is sliding in or out.
bool isMoving(const QWidget *view);
// Takes `view` away, deleting it once faded; it no longer answers the pointer meanwhile. Null is ignored.
void leave(QWidget *view);
// Whether `view` is on its way out.
bool isLeaving(const QWidget *view);

} // namespace NoticeMotion
