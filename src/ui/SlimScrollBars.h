#pragma once
#include <QRect>
#include <QStyle>

class QAbstractScrollArea;
class QPainter;
class QStyleOptionSlider;
class QWidget;

// The program's scroll bar, as the receipts list shows it: a slim rounded handle in the window's
// text colour, faint and stronger under the mouse, with no arrow buttons and no groove, and nothing
// at all while nothing scrolls. A scroll area asks for it; the application's style draws it.
namespace SlimScrollBars {

inline constexpr int extent = 10;          // the bar's breadth
inline constexpr int shortestHandle = 32;  // the handle's least length

// Gives both bars of `area` the slim look.
void apply(QAbstractScrollArea *area);
// Whether `widget` is a scroll bar that asked for the slim look.
bool isSlim(const QWidget *widget);

// The style's part: where each part of a slim bar lies, which part a point hits, and its drawing.
QRect subControlRect(const QStyleOptionSlider &bar, QStyle::SubControl part);
QStyle::SubControl hitTest(const QStyleOptionSlider &bar, const QPoint &point);
void draw(const QStyleOptionSlider &bar, QPainter &painter);

} // namespace SlimScrollBars
