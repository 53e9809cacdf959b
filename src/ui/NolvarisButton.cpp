/*
 * Sizes and paints a button by hand, leaving clicks and the pressed state to QAbstractButton.
 * sizeHint() and paintEvent() measure the title and symbol by the same rules, so a change to the
 * gap, symbol side or font in one has to be made in the other. Painting first settles fill, border
 * and text colour from style and state, then draws from back to front.
 */
#include "ui/NolvarisButton.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"

#include <QFontMetrics>
#include <QPainter>
#include <QFocusEvent>
#include <QPainterPath>

NolvarisButton::NolvarisButton(const QString &title, const QString &symbol, Style style, Size size, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_style(style), m_size(size)
{
    setText(title);
    setCursor(Qt::PointingHandCursor);
    // Repaints the button as the pointer enters and leaves, which the hover colours depend on.
    setAttribute(Qt::WA_Hover);
    // A click does not take the focus, so it stays in the field being edited.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont NolvarisButton::titleFont() const
{
    if (m_titleFont)
        return *m_titleFont;
    switch (m_size) {
    case Size::small: return NolvarisFonts::ui(12, QFont::Medium);
    case Size::regular: return NolvarisFonts::ui(13, QFont::Medium);
    case Size::large: return NolvarisFonts::ui(14, QFont::DemiBold);
    }
    return NolvarisFonts::ui(13);
}

int NolvarisButton::controlHeight() const
{
    int height = 30;
    switch (m_size) {
    case Size::small: height = 26; break;
    case Size::regular: height = 30; break;
    case Size::large: height = 38; break;
    }
    // A title font set by the caller can only make the button taller: a small button is 26 high,
    // but a font 20 high raises it to 32.
    if (m_titleFont)
        height = std::max(height, QFontMetrics(*m_titleFont).height() + 12);
    return height;
}

QSize NolvarisButton::sizeHint() const
{
    const QFontMetrics metrics(titleFont());
    const double symbolSide = m_symbolSize > 0 ? m_symbolSize : metrics.height() * 0.8;
    int width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    // A regular button with a title 60 wide and a font 16 high has a symbol side of 12.8, counted
    // as 13, plus a gap of 7. That makes 80, and 108 with the padding of 14 on both sides.
    if (!m_symbol.isEmpty())
        width += int(std::ceil(symbolSide)) + (text().isEmpty() ? 0 : 7);
    if (m_style == Style::borderless)
        return QSize(width + 4, controlHeight() - 4);
    const int padding = m_size == Size::large ? 18 : (m_size == Size::small ? 10 : 14);
    return QSize(width + padding * 2, controlHeight());
}

void NolvarisButton::focusInEvent(QFocusEvent *event)
{
    // Remembered so that the focus ring appears only when the focus came by Tab or Shift+Tab.
    m_keyboardFocus = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

void NolvarisButton::focusOutEvent(QFocusEvent *event)
{
    m_keyboardFocus = false;
    QAbstractButton::focusOutEvent(event);
}

void NolvarisButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const bool hovered = underMouse() && isEnabled();
    const bool pressed = isDown();
    // The half pixel inset centres the one pixel border on whole pixels, so it stays sharp and
    // inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(frame.height() / 2.0, m_size == Size::large ? 10.0 : 7.0);

    // A prominent button that cannot be used looks like any other unusable button, not like the default action.
    const Style look = m_style == Style::prominent && !isEnabled() ? Style::bordered : m_style;
    QColor fill;
    QColor border;
    QColor foreground;
    if (look == Style::prominent) {
        fill = theme.accent;
        if (hovered)
            fill = theme.dark ? fill.lighter(110) : fill.darker(108);
        // Applied on top of the hover shade, while the bordered look below replaces its hover fill
        // when pressed.
        if (pressed)
            fill = fill.darker(115);
        border = Qt::transparent;
        foreground = theme.accentText;
    } else if (look == Style::borderless) {
        fill = Qt::transparent;
        border = Qt::transparent;
        foreground = hovered || pressed ? theme.primary : theme.secondary;
    } else {
        fill = theme.controlFill;
        if (hovered)
            fill = NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.12 : 0.07);
        if (pressed)
            fill = NolvarisTheme::withOpacity(theme.primary, theme.dark ? 0.18 : 0.12);
        if (!theme.dark && !hovered && !pressed)
            fill = QColor(255, 255, 255);
        border = theme.controlBorder;
        foreground = theme.primary;
        if (m_tinted) {
            fill = NolvarisTheme::withOpacity(theme.accent, hovered || pressed ? 0.24 : 0.16);
            border = NolvarisTheme::withOpacity(theme.accent, 0.35);
            foreground = theme.accent;
        }
        // Comes after the tint, so a button that is both keeps the accent fill and border but has
        // the destructive text colour.
        if (m_destructive)
            foreground = theme.destructive;
    }
    // Faded last, whichever branch chose the colour; title and symbol both use it.
    if (!isEnabled())
        foreground = NolvarisTheme::withOpacity(foreground, 0.4);

    QPainterPath path;
    path.addRoundedRect(frame, radius, radius);
    if (look == Style::bordered && !theme.dark) {
        // A faint shadow 0.6 lower, painted before the fill so that only its bottom edge shows.
        painter.fillPath(path.translated(0, 0.6), QColor(0, 0, 0, 14));
    }
    painter.fillPath(path, fill);
    if (border.alpha() > 0) {
        painter.setPen(QPen(border, 1.0));
        painter.drawPath(path);
    }
    if (hasFocus() && m_keyboardFocus) {
        painter.setPen(QPen(NolvarisTheme::withOpacity(theme.accent, 0.8), 2.0));
        painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }

    const QFont font = titleFont();
    const QFontMetrics metrics(font);
    const double symbolSide = m_symbolSize > 0 ? m_symbolSize : metrics.height() * 0.8;
    const double textWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
    const double gap = (!m_symbol.isEmpty() && !text().isEmpty()) ? 7 : 0;
    const double contentWidth = textWidth + (m_symbol.isEmpty() ? 0 : symbolSide) + gap;
    // Symbol, gap and title are centred as one block: 79.8 of content in 108 starts at 14.1. If
    // the button is narrower than its content, `x` is negative and both ends are cut equally.
    double x = (width() - contentWidth) / 2.0;
    const double centreY = height() / 2.0;

    auto drawSymbol = [&](double left) {
        const QPixmap pixmap = Artwork::symbol(m_symbol, symbolSide, foreground, devicePixelRatioF());
        painter.drawPixmap(QPointF(left, centreY - symbolSide / 2.0), pixmap);
    };
    if (!m_symbol.isEmpty() && !m_symbolAfter) {
        drawSymbol(x);
        x += symbolSide + gap;
    }
    if (!text().isEmpty()) {
        painter.setFont(font);
        painter.setPen(foreground);
        // One unit wider than measured, because the measured width is a whole number and could
        // clip the last letter.
        painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += textWidth + gap;
    }
    // By now `x` has moved past the title and the gap.
    if (!m_symbol.isEmpty() && m_symbolAfter)
        drawSymbol(x);
}
