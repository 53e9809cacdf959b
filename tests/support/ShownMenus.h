#pragma once
#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>

// What a menu shows, for widget tests: the menu is opened, drawn and closed again.
namespace ShownMenus {

// The menu as drawn.
inline QImage drawn(QMenu &menu)
{
    menu.popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    const QImage image = menu.grab().toImage();
    menu.hide();
    return image;
}

// How many pixels of `image` inside the entry of `action` are red (its text in the destructive colour).
inline int redPixels(const QMenu &menu, const QImage &image, const QAction *action)
{
    const QRect place = menu.actionGeometry(const_cast<QAction *>(action)).intersected(image.rect());
    int red = 0;
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            red += colour.red() > colour.green() + 70 && colour.red() > colour.blue() + 50;
        }
    }
    return red;
}

// The entry titled `title` (as set), or null.
inline QAction *entry(const QMenu &menu, const QString &title)
{
    for (QAction *action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

} // namespace ShownMenus
