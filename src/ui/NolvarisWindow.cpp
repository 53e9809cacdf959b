/*
 * Puts a top-level window together from its spec and, when it carries the chrome, does the work a
 * window manager's frame would otherwise do. Such a window has the titlebar above the content
 * area, a border laid over both, and a filter on its native window that watches the pointer near
 * the edges. A press there first asks the system to resize; if that is refused, the filter resizes
 * the window itself until the release.
 */
#include "ui/NolvarisWindow.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/VeskMainWindowChrome.h"
#include "ui/BrowserPainting.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWindow>

// The thin grey-blue line around the whole window, drawn over the content.
class WindowBorder : public QWidget
{
public:
    explicit WindowBorder(QWidget *parent) : QWidget(parent)
    {
        // The border covers the whole window, so without this it would take every click meant for
        // the content.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setPen(QPen(Appearance::windowBorderColor(), 1.0));
        painter.setBrush(Qt::NoBrush);
        // Two spans a row (the left and right edges): in bands low enough to stay on this thread.
        BrowserPainting::paintInBands(painter, event->rect(), devicePixelRatioF(), [&] {
            // A pen one unit wide is centred on its path, so the half-unit inset keeps it inside:
            // in a window 800 wide the right line runs at 799.5 and covers 799 to 800.
            painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }, 32);
    }
};

namespace {
constexpr int resizeMargin = 6;
}

NolvarisWindow::NolvarisWindow(const WindowSpec &windowSpec, QWidget *parent)
    : QWidget(parent, Qt::Window), m_spec(windowSpec)
{
    // Closing the window destroys it, so a pointer kept elsewhere must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(windowSpec.title.isEmpty() ? QStringLiteral("NOLVARIS") : windowSpec.title);
    setWindowIcon(Artwork::applicationIcon());
    setAutoFillBackground(true);
    setObjectName(windowSpec.identifier.isEmpty() ? QStringLiteral("nolvaris-main") : windowSpec.identifier);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (windowSpec.carriesChrome) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        m_chrome = new VeskMainWindowChrome(this);
        layout->addWidget(m_chrome);
    }
    m_contentArea = new QWidget(this);
    m_contentArea->setObjectName(QStringLiteral("NolvarisWindowContent"));
    auto *contentLayout = new QVBoxLayout(m_contentArea);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    if (windowSpec.minimumContentSize.isValid())
        m_contentArea->setMinimumSize(windowSpec.minimumContentSize);
    layout->addWidget(m_contentArea, 1);

    if (windowSpec.carriesChrome) {
        m_border = new WindowBorder(this);
        m_border->raise();
    }
    // The spec's size is the content's alone; the titlebar's height is added so that it takes
    // nothing from it.
    const int titlebar = m_chrome ? VeskMainWindowChrome::height : 0;
    resize(windowSpec.defaultContentSize.width(), windowSpec.defaultContentSize.height() + titlebar);
    // Comes last because it hands the mode to the chrome, which must exist by then. Dark holds
    // until a caller applies another mode.
    applyAppearance(QStringLiteral("dark"));
}

void NolvarisWindow::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or it would be scheduled for deletion and then
    // put back.
    if (m_content == content)
        return;
    // Deletion waits for the event loop, since the call may come from a handler of the old
    // content. The pointer is a QPointer, so content destroyed elsewhere reads as null here.
    if (m_content)
        m_content->deleteLater();
    m_content = content;
    if (content) {
        content->setParent(m_contentArea);
        m_contentArea->layout()->addWidget(content);
        content->show();
    }
    if (m_border)
        m_border->raise();
}

void NolvarisWindow::applyAppearance(const QString &mode)
{
    m_mode = mode;
    const NolvarisTheme theme = NolvarisTheme::forScheme(Appearance::prefersDarkScheme(mode));
    setPalette(theme.palette());
    if (m_chrome)
        m_chrome->setAppearanceMode(mode);
    update();
}

bool NolvarisWindow::prefersDarkScheme() const
{
    return Appearance::prefersDarkScheme(m_mode);
}

void NolvarisWindow::present()
{
    // Clears the minimized bit alone, so a window that was maximized before comes back maximized.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void NolvarisWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_border) {
        m_border->setGeometry(rect());
        m_border->raise();
    }
}

void NolvarisWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The native window exists only once the widget has been created on screen, hence not in the
    // constructor. Filtering there sees the pointer before the child widgets that cover the edges
    // do.
    if (m_chrome && !m_filteringHandle && windowHandle()) {
        windowHandle()->installEventFilter(this);
        m_filteringHandle = true;
    }
}

// Answers in window coordinates, with two edges in a corner: (3, 2) is left and top. In a window
// 800 wide the right edge spans 794 to 799. Maximized and full-screen windows have no edges to
// drag.
Qt::Edges NolvarisWindow::edgesAt(const QPoint &pos) const
{
    Qt::Edges edges;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return edges;
    if (pos.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (pos.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (pos.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (pos.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void NolvarisWindow::updateEdgeCursor(Qt::Edges edges)
{
    // Runs on each pointer move, so the cursor is touched only when the edges change.
    if (edges == m_hoverEdges)
        return;
    m_hoverEdges = edges;
    if (!edges) {
        unsetCursor();
        return;
    }
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool mainDiagonal = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        setCursor(mainDiagonal ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
        setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
}

bool NolvarisWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != windowHandle())
        return QWidget::eventFilter(watched, event);

    switch (event->type()) {
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (m_manualEdges) {
            // No window manager to resize for us: follow the pointer ourselves.
            const QPoint delta = mouse->globalPosition().toPoint() - m_pressGlobal;
            QRect geometry = m_pressGeometry;
            // Each move applies the whole distance since the press to the geometry at the press,
            // so rounding and clamping never add up. QRect's right is left plus width minus 1,
            // hence the ones below: with left 100, right 499 and a minimum width of 300, left
            // stops at 200, and 200 to 499 is exactly 300.
            const QSize minimum = minimumSizeHint().expandedTo(minimumSize());
            if (m_manualEdges & Qt::LeftEdge)
                geometry.setLeft(std::min(geometry.left() + delta.x(), geometry.right() - minimum.width() + 1));
            if (m_manualEdges & Qt::RightEdge)
                geometry.setRight(std::max(geometry.right() + delta.x(), geometry.left() + minimum.width() - 1));
            if (m_manualEdges & Qt::TopEdge)
                geometry.setTop(std::min(geometry.top() + delta.y(), geometry.bottom() - minimum.height() + 1));
            if (m_manualEdges & Qt::BottomEdge)
                geometry.setBottom(std::max(geometry.bottom() + delta.y(), geometry.top() + minimum.height() - 1));
            setGeometry(geometry);
            return true;
        }
        // While a button is held the cursor stays as it is, so dragging in the content past an
        // edge does not change it.
        if (mouse->buttons() == Qt::NoButton)
            updateEdgeCursor(edgesAt(mouse->position().toPoint()));
        break;
    }
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const Qt::Edges edges = edgesAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && edges) {
            // False means the platform cannot resize for us. The start values are then kept for
            // the moves that follow.
            if (!windowHandle()->startSystemResize(edges)) {
                m_manualEdges = edges;
                m_pressGlobal = mouse->globalPosition().toPoint();
                m_pressGeometry = geometry();
            }
            // The press is consumed either way, so content under the margin gets no click.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_manualEdges) {
            m_manualEdges = {};
            return true;
        }
        break;
    case QEvent::Leave:
        // Forgets the edges too, so the cursor is set afresh when the pointer returns.
        updateEdgeCursor({});
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
