/*
 * Repaints the entries flagged as destructive in red, on top of the menu that Qt has just drawn.
 * The flag is a dynamic property on the QAction itself, so an entry can be marked without its menu
 * at hand and paintEvent finds the mark again at each repaint.
 */
#include "ui/NolvarisMenu.h"

#include "ui/Appearance.h"

#include <QPaintEvent>
#include <QStyleOptionMenuItem>
#include <QStylePainter>

namespace {

const char *const destructiveProperty = "destructive";

} // namespace

NolvarisMenu::NolvarisMenu(QWidget *parent) : QMenu(parent) {}

void NolvarisMenu::markDestructive(QAction *action)
{
    action->setProperty(destructiveProperty, true);
}

bool NolvarisMenu::isDestructive(const QAction *action)
{
    return action && action->property(destructiveProperty).toBool();
}

NolvarisMenu *NolvarisMenu::addSubmenu(QMenu &menu, const QString &title)
{
    auto *submenu = new NolvarisMenu(&menu);
    submenu->setTitle(title);
    menu.addMenu(submenu);
    return submenu;
}

// The menu draws itself as usual; its destructive entries are drawn again over their own place,
// on the menu's background, with their text in red.
void NolvarisMenu::paintEvent(QPaintEvent *event)
{
    QMenu::paintEvent(event);
    const QColor red = NolvarisTheme::of(this).destructive;
    QStylePainter painter(this);
    for (QAction *action : actions()) {
        if (!isDestructive(action) || !action->isVisible() || !action->isEnabled() || action->isSeparator())
            continue;
        const QRect place = actionGeometry(action);
        // An entry outside the exposed area was not touched by the first pass either, so it needs
        // no second one.
        if (!place.isValid() || !event->rect().intersects(place))
            continue;
        // The panel below takes the whole menu as its rectangle, so that its background lines up
        // with the first pass; the clip keeps it from wiping the other entries.
        painter.setClipRect(place);
        QStyleOptionMenuItem panel;
        panel.initFrom(this);
        panel.state = QStyle::State_None;
        panel.checkType = QStyleOptionMenuItem::NotCheckable;
        panel.maxIconWidth = 0;
        panel.reservedShortcutWidth = 0;
        painter.drawPrimitive(QStyle::PE_PanelMenu, panel);
        QStyleOptionMenuItem item;
        initStyleOption(&item, action);
        item.rect = place;
        // The roles are all set because styles differ in which one they read for an entry's text.
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            for (const QPalette::ColorRole role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
                item.palette.setColor(group, role, red);
        }
        painter.drawControl(QStyle::CE_MenuItem, item);
    }
}
