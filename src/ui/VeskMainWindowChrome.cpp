/*
 * Paints the titlebar inside its window and turns input on it into moving, zooming, minimising and
 * closing that window. Colours take one path: the mode gives the background, and applyColours
 * derives from it the foreground handed to the buttons and the menu bar, so it runs again when
 * either the mode or the menu bar changes. Whether the window is maximised is read from the window
 * itself, and an event filter on it keeps the zoom glyph in step.
 */
#include "ui/VeskMainWindowChrome.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

// One of the three window buttons at the trailing end of the titlebar.
class TitlebarButton : public QAbstractButton
{
public:
    enum class Role { minimise, zoom, close };

    TitlebarButton(Role role, QWidget *parent) : QAbstractButton(parent), m_role(role)
    {
        setFixedSize(34, 26);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // Repaints the button when the pointer enters or leaves; paintEvent reads underMouse() and
        // would otherwise keep a stale look.
        setAttribute(Qt::WA_Hover);
    }

    void setForeground(const QColor &colour)
    {
        m_foreground = colour;
        update();
    }
    void setZoomed(bool zoomed)
    {
        m_zoomed = zoomed;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        const bool pressed = isDown();
        QColor glyph = m_foreground;
        if (hovered || pressed) {
            QColor fill;
            // The close button turns red with a white glyph whatever the bar's colour; the others
            // tint their fill from the foreground, which contrasts with the bar.
            if (m_role == Role::close) {
                fill = pressed ? QColor(196, 43, 52) : QColor(229, 72, 77);
                glyph = Qt::white;
            } else {
                fill = NolvarisTheme::withOpacity(m_foreground, pressed ? 0.22 : 0.13);
            }
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
        } else {
            glyph = NolvarisTheme::withOpacity(glyph, 0.78);
        }
        QString name;
        switch (m_role) {
        case Role::minimise: name = QStringLiteral("window.minimize"); break;
        case Role::zoom: name = m_zoomed ? QStringLiteral("window.restore") : QStringLiteral("window.maximize"); break;
        case Role::close: name = QStringLiteral("xmark"); break;
        }
        // The glyph is centred: in the 34 by 26 button a 12-pixel symbol lands at (11, 7) and the
        // 13-pixel close mark at (10.5, 6.5).
        const double side = m_role == Role::close ? 13 : 12;
        const QPixmap pixmap = Artwork::symbol(name, side, glyph, devicePixelRatioF());
        painter.drawPixmap(QPointF((width() - side) / 2.0, (height() - side) / 2.0), pixmap);
    }

private:
    Role m_role;
    QColor m_foreground = Qt::white;
    bool m_zoomed = false;
};

VeskMainWindowChrome::VeskMainWindowChrome(QWidget *window) : QWidget(window), m_window(window)
{
    setObjectName(QStringLiteral("VeskTitlebar"));
    setFixedHeight(height);
    setAttribute(Qt::WA_StyledBackground, false);

    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 0, 8, 0);
    m_layout->setSpacing(4);

    auto *icon = new QLabel(this);
    icon->setPixmap(Artwork::image(QStringLiteral("AppIcon"), QSizeF(18, 18), true, devicePixelRatioF()));
    icon->setFixedSize(18, 18);
    // Presses on the icon fall through to the titlebar, so a drag can start there as well.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_layout->addWidget(icon);
    m_layout->addSpacing(6);
    m_layout->addStretch(1);

    m_minimise = new TitlebarButton(TitlebarButton::Role::minimise, this);
    m_minimise->setToolTip(tr("Minimize"));
    m_zoom = new TitlebarButton(TitlebarButton::Role::zoom, this);
    m_zoom->setToolTip(tr("Zoom"));
    m_close = new TitlebarButton(TitlebarButton::Role::close, this);
    m_close->setToolTip(tr("Close"));
    m_close->setObjectName(QStringLiteral("VeskTitlebarClose"));
    m_layout->addWidget(m_minimise);
    m_layout->addWidget(m_zoom);
    m_layout->addWidget(m_close);

    connect(m_minimise, &QAbstractButton::clicked, this, [this] { m_window->showMinimized(); });
    connect(m_zoom, &QAbstractButton::clicked, this, [this] { toggleZoom(); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { m_window->close(); });
    // Installed after the buttons are made, because eventFilter reaches m_zoom through
    // updateZoomButton.
    m_window->installEventFilter(this);
    applyColours();
}

void VeskMainWindowChrome::setAppearanceMode(const QString &mode)
{
    m_mode = mode;
    applyColours();
}

QColor VeskMainWindowChrome::titlebarColor() const
{
    return Appearance::titlebarColor(m_mode);
}

// `menuBar` must not be null. It becomes a child of the titlebar, which then owns it, and stays in
// this row instead of a platform's global menu bar. The colours come last because applyColours
// skips the menu bar until m_menuBar is set.
void VeskMainWindowChrome::setMenuBar(QMenuBar *menuBar)
{
    m_menuBar = menuBar;
    menuBar->setParent(this);
    menuBar->setNativeMenuBar(false);
    // After the icon and its spacing, before the stretch.
    m_layout->insertWidget(2, menuBar, 0, Qt::AlignVCenter);
    applyColours();
}

void VeskMainWindowChrome::applyColours()
{
    const QColor background = titlebarColor();
    // Lightness runs from 0 to 255: a background of (240, 240, 240) gives 240 and the dark
    // foreground, one of (30, 30, 30) gives 30 and the light one.
    const bool lightBar = background.lightness() >= 128;
    const QColor foreground = lightBar ? QColor(27, 30, 35) : QColor(232, 235, 240);
    for (TitlebarButton *button : {m_minimise, m_zoom, m_close})
        button->setForeground(foreground);
    if (m_menuBar) {
        const QColor hover = NolvarisTheme::withOpacity(foreground, 0.12);
        // HexArgb writes #AARRGGBB, so the opacity survives in the style sheet text; plain #RRGGBB
        // would drop it.
        m_menuBar->setStyleSheet(
            QStringLiteral("QMenuBar { background: transparent; color: %1; spacing: 2px; }"
                           "QMenuBar::item { background: transparent; padding: 4px 10px; border-radius: 6px; }"
                           "QMenuBar::item:selected, QMenuBar::item:pressed { background: %2; }")
                .arg(NolvarisTheme::withOpacity(foreground, 0.86).name(QColor::HexArgb), hover.name(QColor::HexArgb)));
        QFont font = NolvarisFonts::ui(13, QFont::Medium);
        m_menuBar->setFont(font);
    }
    update();
}

void VeskMainWindowChrome::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), titlebarColor());
}

void VeskMainWindowChrome::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_manualMove = false;
    QWindow *handle = m_window->windowHandle();
    // A maximised window is moved neither way. The handle is null until the window has a native
    // one, and startSystemMove answers false where the platform does not support it; both lead to
    // the manual move below.
    if (handle && !(m_window->windowState() & Qt::WindowMaximized) && handle->startSystemMove()) {
        event->accept();
        return;
    }
    // No window manager to hand the move to: move the window from our own mouse events.
    m_manualMove = !(m_window->windowState() & Qt::WindowMaximized);
    // Keeps the grabbed point under the pointer: a press at (500, 310) on a window at (400, 300)
    // stores (100, 10), and a pointer at (520, 330) then puts the window at (420, 320).
    m_dragOffset = event->globalPosition().toPoint() - m_window->pos();
    event->accept();
}

void VeskMainWindowChrome::mouseMoveEvent(QMouseEvent *event)
{
    if (m_manualMove && (event->buttons() & Qt::LeftButton)) {
        m_window->move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void VeskMainWindowChrome::mouseReleaseEvent(QMouseEvent *event)
{
    m_manualMove = false;
    QWidget::mouseReleaseEvent(event);
}

void VeskMainWindowChrome::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        toggleZoom();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

bool VeskMainWindowChrome::eventFilter(QObject *watched, QEvent *event)
{
    // Also catches state changes that did not come from toggleZoom, such as the window manager's
    // own. The event is only observed and still reaches the window.
    if (watched == m_window && event->type() == QEvent::WindowStateChange)
        updateZoomButton();
    return QWidget::eventFilter(watched, event);
}

void VeskMainWindowChrome::toggleZoom()
{
    if (m_window->windowState() & Qt::WindowMaximized)
        m_window->showNormal();
    else
        m_window->showMaximized();
    updateZoomButton();
}

void VeskMainWindowChrome::updateZoomButton()
{
    m_zoom->setZoomed(m_window->windowState() & Qt::WindowMaximized);
}
