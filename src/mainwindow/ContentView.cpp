#include "mainwindow/ContentView.h"

#include "app/Appearance.h"
#include "app/WindowCatalog.h"
#include "mainwindow/WorkspaceViews.h"

#include <QPainter>
#include <QStackedLayout>

ContentView::ContentView(MainViewState &state, std::function<void(const QString &)> openWindow, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("ContentView"));
    setMinimumSize(340, 245);
    m_stack = new QStackedLayout(this);
    m_full = new FullWorkspace(state, this);
    m_compact = new CompactWorkspace(state, [openWindow] {
        if (openWindow)
            openWindow(WindowIDs::newMemory);
    }, this);
    m_stack->addWidget(m_full);
    m_stack->addWidget(m_compact);
    connect(&m_state, &MainViewState::libraryChanged, this, qOverload<>(&QWidget::update));
    chooseWorkspace();
}

bool ContentView::isShowingCompactWorkspace() const
{
    return m_stack->currentWidget() == m_compact;
}

void ContentView::chooseWorkspace()
{
    const double width = this->width();
    m_stack->setCurrentWidget(MainViewState::isCompactWidth(width) ? static_cast<QWidget *>(m_compact) : m_full);
    m_state.setMeasuredContentWidth(width);
}

void ContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    chooseWorkspace();
}

void ContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    chooseWorkspace();
}

void ContentView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const QRectF area = rect();
    const bool searching = !m_state.library().searchText.isEmpty();

    // Window background to under-page background, top to bottom.
    QLinearGradient background(area.topLeft(), area.bottomLeft());
    background.setColorAt(0, theme.windowBackground);
    QColor underPage = theme.underPageBackground;
    underPage.setAlphaF(0.94f);
    background.setColorAt(1, underPage);
    painter.fillRect(area, theme.windowBackground);
    painter.fillRect(area, background);

    // An accent glow from the top-trailing corner.
    QRadialGradient glow(area.topRight(), 620);
    glow.setColorAt(40.0 / 620.0, NolvarisTheme::withOpacity(theme.accent, searching ? 0.055 : 0.015));
    glow.setColorAt(1.0, Qt::transparent);
    painter.fillRect(area, glow);

    // A shade from the bottom-leading corner.
    QRadialGradient shade(area.bottomLeft(), 540);
    shade.setColorAt(30.0 / 540.0, NolvarisTheme::withOpacity(theme.primary, searching ? 0.018 : 0.008));
    shade.setColorAt(1.0, Qt::transparent);
    painter.fillRect(area, shade);
}
