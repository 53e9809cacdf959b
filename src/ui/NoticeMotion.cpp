#include "ui/NoticeMotion.h"

#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>

namespace NoticeMotion {
namespace {

constexpr int duration = 220;
constexpr int travel = 24;
const char *const leavingProperty = "noticeLeaving";

QParallelAnimationGroup *move(QWidget *view, const QPoint &to, qreal opacity, QEasingCurve curve)
{
    // A motion already under way gives way to the new one.
    for (QParallelAnimationGroup *running : view->findChildren<QParallelAnimationGroup *>(Qt::FindDirectChildrenOnly))
        running->stop();
    auto *fade = qobject_cast<QGraphicsOpacityEffect *>(view->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect(view);
        fade->setOpacity(1 - opacity);
        view->setGraphicsEffect(fade);
    }
    auto *group = new QParallelAnimationGroup(view);
    auto *slide = new QPropertyAnimation(view, "pos", group);
    slide->setDuration(duration);
    slide->setEasingCurve(curve);
    slide->setStartValue(view->pos());
    slide->setEndValue(to);
    auto *alpha = new QPropertyAnimation(fade, "opacity", group);
    alpha->setDuration(duration);
    alpha->setEasingCurve(curve);
    alpha->setEndValue(opacity);
    group->addAnimation(slide);
    group->addAnimation(alpha);
    return group;
}

} // namespace

void enter(QWidget *view, const QPoint &rest)
{
    view->move(rest.x(), rest.y() - travel);
    view->show();
    view->raise();
    QParallelAnimationGroup *group = move(view, rest, 1, QEasingCurve::OutCubic);
    // At rest the notice draws itself directly again.
    QObject::connect(group, &QAbstractAnimation::finished, view, [view] { view->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void settle(QWidget *view, const QPoint &rest)
{
    // A slide under way moves over with its place, start and end alike, so it keeps to the new place
    // sideways from now on and goes on sliding down into it; only the rest of the way is left to run.
    for (QPropertyAnimation *slide : view->findChildren<QPropertyAnimation *>()) {
        if (slide->propertyName() != "pos" || slide->state() != QAbstractAnimation::Running)
            continue;
        // Setting them puts the view where the slide now is.
        const QPoint shift = rest - slide->endValue().toPoint();
        slide->setStartValue(slide->startValue().toPoint() + shift);
        slide->setEndValue(rest);
        return;
    }
    view->move(rest);
}

bool isMoving(const QWidget *view)
{
    if (!view)
        return false;
    const QList<QParallelAnimationGroup *> groups =
        view->findChildren<QParallelAnimationGroup *>(Qt::FindDirectChildrenOnly);
    return std::any_of(groups.cbegin(), groups.cend(), [](const QParallelAnimationGroup *group) {
        return group->state() == QAbstractAnimation::Running;
    });
}

void leave(QWidget *view)
{
    if (!view || isLeaving(view))
        return;
    view->setProperty(leavingProperty, true);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    QParallelAnimationGroup *group = move(view, view->pos() - QPoint(0, travel), 0, QEasingCurve::InCubic);
    QObject::connect(group, &QAbstractAnimation::finished, view, &QObject::deleteLater);
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

bool isLeaving(const QWidget *view)
{
    return view && view->property(leavingProperty).toBool();
}

} // namespace NoticeMotion
