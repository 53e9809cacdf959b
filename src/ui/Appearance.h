#pragma once
#include "platform/AppearanceMode.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QWidget;

// The two colour schemes every window follows (the setting itself is in platform/AppearanceMode.h).
namespace Appearance {

QColor titlebarColor(const QString &mode);
QColor windowBorderColor();

} // namespace Appearance

// Colours of one scheme.
struct NolvarisTheme
{
    bool dark = true;
    QColor windowBackground;
    QColor underPageBackground;
    QColor primary;   // foreground text
    QColor secondary; // quieter text
    QColor tertiary;  // quietest text
    QColor accent;
    QColor accentText; // text drawn on the accent colour
    QColor controlFill;
    QColor controlBorder;
    QColor separator;
    QColor destructive; // the text of a choice that removes something

    static NolvarisTheme forScheme(bool dark);
    // The scheme of the window `widget` is in, read from its palette.
    static NolvarisTheme of(const QWidget *widget);
    QPalette palette() const;
    // `colour` with its alpha multiplied by `opacity`.
    static QColor withOpacity(QColor colour, double opacity);
    // Draws the text of `widget` (a label) in `colour`.
    static void setTextColour(QWidget *widget, const QColor &colour);
};

// Fonts sized in design points (one point is one device-independent pixel).
namespace NolvarisFonts {
QFont ui(double points, QFont::Weight weight = QFont::Normal);
QFont mono(double points, QFont::Weight weight = QFont::Normal);
// The bold title of a sheet ("People", "Edit Image", "Markup").
QFont sheetTitle();
// Reads the interface family's faces of every weight the views use, once at start-up, so that the
// first view to show a weight does not wait on the GUI thread for its font file.
void openFaces();
} // namespace NolvarisFonts
