/*
 * Supplies the colours and fonts the interface draws with. forScheme() fills a theme for dark or
 * light, and palette() spreads it over the roles and groups of a QPalette. of() goes the other
 * way: it takes the window colour from a widget's palette and rebuilds the theme from its
 * lightness, so no scheme is stored here. Fonts are given in design points and converted with the
 * primary screen's density each time one is made.
 */
#include "ui/Appearance.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace Appearance {

QColor titlebarColor(const QString &mode)
{
    return chromeUsesLightTitlebar(mode) ? QColor(224, 236, 249) : QColor(32, 35, 38);
}

QColor windowBorderColor()
{
    QColor colour(65, 71, 80);
    colour.setAlphaF(0.58f);
    return colour;
}

} // namespace Appearance

QColor NolvarisTheme::withOpacity(QColor colour, double opacity)
{
    // Multiplies rather than replaces, so a colour that is already translucent gets fainter still:
    // alpha 0.5 at opacity 0.5 ends at 0.25.
    colour.setAlphaF(float(colour.alphaF() * opacity));
    return colour;
}

NolvarisTheme NolvarisTheme::forScheme(bool dark)
{
    NolvarisTheme theme;
    theme.dark = dark;
    if (dark) {
        theme.windowBackground = QColor(29, 31, 35);
        theme.underPageBackground = QColor(19, 20, 23);
        theme.primary = QColor(236, 238, 242);
        theme.accent = QColor(110, 168, 254);
        theme.accentText = QColor(10, 18, 32);
        theme.controlFill = QColor(255, 255, 255, 18);
        theme.controlBorder = QColor(255, 255, 255, 30);
        theme.separator = QColor(255, 255, 255, 70);
        theme.destructive = QColor(255, 105, 97);
    } else {
        theme.windowBackground = QColor(246, 247, 250);
        theme.underPageBackground = QColor(226, 231, 238);
        theme.primary = QColor(27, 30, 35);
        theme.accent = QColor(40, 106, 216);
        theme.accentText = QColor(255, 255, 255);
        theme.controlFill = QColor(255, 255, 255, 210);
        theme.controlBorder = QColor(20, 30, 50, 40);
        theme.separator = QColor(20, 30, 50, 70);
        theme.destructive = QColor(215, 0, 21);
    }
    // Derived after the branches, since both quieter shades are the chosen primary with less
    // alpha.
    theme.secondary = withOpacity(theme.primary, 0.64);
    theme.tertiary = withOpacity(theme.primary, 0.42);
    return theme;
}

NolvarisTheme NolvarisTheme::of(const QWidget *widget)
{
    const QColor window = widget ? widget->palette().color(QPalette::Window) : QColor(Qt::black);
    return forScheme(window.lightness() < 128);
}

void NolvarisTheme::setTextColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    // Set without a colour group, this applies to all of them, so the text keeps the same colour
    // when the widget is disabled.
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QPalette NolvarisTheme::palette() const
{
    QPalette p;
    const QColor base = dark ? QColor(22, 24, 27) : QColor(255, 255, 255);
    const QColor alternate = dark ? QColor(33, 36, 40) : QColor(240, 242, 246);
    const QColor button = dark ? QColor(44, 47, 53) : QColor(252, 252, 253);
    const QColor disabledText = withOpacity(primary, 0.35);
    // Opaque, unlike secondary, because it also fills the selection of a disabled view, where
    // alpha would let the background through.
    const QColor opaqueSecondary = dark ? QColor(160, 164, 172) : QColor(96, 102, 112);
    // Active and inactive windows get identical colours, so losing focus changes nothing; disabled
    // differs in its three text roles and the highlight.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        p.setColor(group, QPalette::Window, windowBackground);
        p.setColor(group, QPalette::WindowText, disabled ? disabledText : primary);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, alternate);
        p.setColor(group, QPalette::Text, disabled ? disabledText : primary);
        p.setColor(group, QPalette::Button, button);
        p.setColor(group, QPalette::ButtonText, disabled ? disabledText : primary);
        p.setColor(group, QPalette::BrightText, QColor(255, 92, 92));
        p.setColor(group, QPalette::Highlight, disabled ? opaqueSecondary : accent);
        p.setColor(group, QPalette::HighlightedText, accentText);
        p.setColor(group, QPalette::Link, accent);
        p.setColor(group, QPalette::LinkVisited, accent.darker(115));
        p.setColor(group, QPalette::ToolTipBase, dark ? QColor(44, 47, 53) : QColor(255, 255, 255));
        p.setColor(group, QPalette::ToolTipText, primary);
        p.setColor(group, QPalette::PlaceholderText, opaqueSecondary);
        p.setColor(group, QPalette::Light, dark ? QColor(70, 74, 82) : QColor(255, 255, 255));
        p.setColor(group, QPalette::Midlight, dark ? QColor(56, 60, 66) : QColor(232, 235, 240));
        p.setColor(group, QPalette::Mid, dark ? QColor(46, 49, 55) : QColor(200, 205, 212));
        p.setColor(group, QPalette::Dark, dark ? QColor(14, 15, 17) : QColor(160, 166, 175));
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0, dark ? 160 : 60));
    }
    return p;
}

namespace NolvarisFonts {
namespace {
double pointsPerDesignPoint()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // Qt turns points back into pixels as points × dpi / 72, so this factor cancels the density.
    // At 96 dpi it is 0.75: 13 design points become 9.75 points, which are 13 pixels again. No
    // screen, or a density of zero, counts as 96.
    return 72.0 / (dpi > 0 ? dpi : 96.0);
}

QString uiFamily()
{
    // Looked up once and kept, so the first call needs a running QGuiApplication, and a family
    // added afterwards is not noticed. The order is the preference: with Cantarell and DejaVu Sans
    // installed but not Inter, Cantarell wins.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char *candidate : {"Inter", "Cantarell", "Noto Sans", "DejaVu Sans"}) {
            if (families.contains(QString::fromLatin1(candidate)))
                return QString::fromLatin1(candidate);
        }
        return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    }();
    return family;
}
} // namespace

QFont ui(double points, QFont::Weight weight)
{
    QFont font(uiFamily());
    font.setPointSizeF(points * pointsPerDesignPoint());
    font.setWeight(weight);
    return font;
}

// Making a QFont loads nothing yet; measuring a text forces the face to be opened. A weight
// missing from this list is opened at its first use instead.
void openFaces()
{
    for (const QFont::Weight weight : {QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
        QFontMetricsF(ui(13, weight)).horizontalAdvance(QStringLiteral("Ag"));
}

QFont sheetTitle()
{
    return ui(17, QFont::Bold);
}

QFont mono(double points, QFont::Weight weight)
{
    // Starts from the system's fixed-width font, so the family is the desktop's choice while size
    // and weight are set here.
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points * pointsPerDesignPoint());
    font.setWeight(weight);
    return font;
}
} // namespace NolvarisFonts
