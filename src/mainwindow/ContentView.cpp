/*
 * Builds the main window's content and binds it to a library. Two workspaces share a stacked
 * layout, and the width chooses between them at construction, on resize and on show. setStore
 * replaces the objects that act on a library and wires their signals to prompts, focus and other
 * windows; with none set, the view still paints but refuses drops and installs no key monitor.
 * Showing and hiding the view drive that monitor, and confirmations run without blocking, with
 * their answer coming back through callbacks.
 */
#include "mainwindow/ContentView.h"

#include "ui/Appearance.h"
#include "ui/NolvarisPrompts.h"
#include "mainview/WindowCatalog.h"
#include "ui/BrowserPainting.h"
#include "mainwindow/BrowserView.h"
#include "mainwindow/DropIntake.h"
#include "mainwindow/HeaderBar.h"
#include "mainview/MainWindowActions.h"
#include "mainwindow/MainWindowKeyMonitor.h"
#include "mainview/MainWindowReactions.h"
#include "mainwindow/VeskQuickLookController.h"
#include "mainwindow/WorkspaceViews.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

ContentView::ContentView(MainViewState &state, WindowOpener openWindow, QWidget *parent)
    : QWidget(parent), m_state(state), m_openWindow(std::move(openWindow))
{
    setObjectName(QStringLiteral("ContentView"));
    setMinimumSize(340, 245);
    setAcceptDrops(true);
    m_stack = new QStackedLayout(this);
    const auto openNewMemory = [this] {
        if (m_openWindow)
            m_openWindow(WindowIDs::newMemory, std::nullopt);
    };
    m_full = new FullWorkspace(state, openNewMemory, this);
    m_compact = new CompactWorkspace(state, openNewMemory, this);
    connect(m_full->headerBar(), &HeaderBar::newNoteRequested, this, openNewMemory);
    m_stack->addWidget(m_full);
    m_stack->addWidget(m_compact);
    // The backdrop's tint depends on whether a search text is set, so a change in the library
    // repaints it.
    connect(&m_state, &MainViewState::libraryChanged, this, qOverload<>(&QWidget::update));
    chooseWorkspace();
}

ContentView::~ContentView()
{
    delete m_keyboardMonitor;
}

bool ContentView::isShowingCompactWorkspace() const
{
    return m_stack->currentWidget() == m_compact;
}

void ContentView::setStore(VeskStore *store)
{
    // What was handed the actions lets go of them before they are deleted: the key monitor, the
    // browser view and the header bar.
    delete m_keyboardMonitor;
    m_keyboardMonitor = nullptr;
    m_full->setBrowserView(nullptr);
    m_full->headerBar()->setActions(nullptr);
    delete m_actions;
    delete m_reactions;
    delete m_dropIntake;
    // handleAppear and the drop handlers take null here to mean that no library is set.
    m_actions = nullptr;
    m_reactions = nullptr;
    m_dropIntake = nullptr;
    if (!store)
        return;
    m_actions = new MainWindowActions(*store, m_state, this, &VeskQuickLookController::shared());
    m_reactions = new MainWindowReactions(*store, m_state, this);
    m_dropIntake = new DropIntake(*store, m_state, this);
    connect(m_actions, &MainWindowActions::deleteConfirmationRequested, this,
            &ContentView::presentDeleteConfirmation);
    connect(m_actions, &MainWindowActions::clearLibraryConfirmationRequested, this,
            &ContentView::presentClearLibraryConfirmation);
    m_full->setBrowserView(new BrowserView(*store, m_state, *m_actions));
    // The full workspace stays when the store changes. With m_actions as the receiver, this
    // connection ends when the actions are deleted, so a later click does not reach the earlier
    // store.
    connect(m_full->emptyLibraryView(), &EmptyLibraryView::startNewLibraryRequested, m_actions,
            [store] { store->startNewLibrary(); });
    m_full->headerBar()->setActions(m_actions);
    connectPrompts();
    connectKeyboard();
    // A view already on screen gets no further show event for a new store, so the work of
    // appearing is done here.
    if (isVisible())
        handleAppear();
}

void ContentView::connectKeyboard()
{
    connect(m_actions, &MainWindowActions::searchFieldFocusRequested, this, &ContentView::focusSearchField);
    // After Return no view holds the keyboard, so the next Space reaches the window's keys.
    connect(m_actions, &MainWindowActions::keyboardReleased, this, &ContentView::holdKeyboard);
    connect(m_actions, &MainWindowActions::searchFieldFocusReleased, this, &ContentView::holdKeyboard);
    connect(m_actions, &MainWindowActions::originalWindowRequested, this, [this](const QString &path) {
        if (m_openWindow)
            m_openWindow(WindowIDs::original, path);
    });
}

void ContentView::focusSearchField()
{
    if (!isShowingCompactWorkspace())
        m_full->headerBar()->searchField()->setFocused(true);
}

void ContentView::holdKeyboard()
{
    // Qt would remember a focus request made to a hidden view and grant it at the next show.
    if (isVisible())
        setFocus(Qt::OtherFocusReason);
}

bool ContentView::event(QEvent *event)
{
    // Activated without a view holding the keyboard (after a dialog, a prompt, a menu, another
    // window): the window keeps it.
    if (event->type() == QEvent::WindowActivate) {
        // The focus widget can be a field on the workspace that is now hidden; that counts as no
        // holder.
        const QWidget *focus = window()->focusWidget();
        if (!focus || !focus->isVisible())
            holdKeyboard();
    }
    return QWidget::event(event);
}

void ContentView::handleAppear()
{
    if (!m_reactions)
        return;
    m_reactions->windowShown();
    if (!m_keyboardMonitor)
        m_keyboardMonitor = new MainWindowKeyMonitor(this, *m_actions);
    Q_EMIT appeared();
}

void ContentView::handleDisappear()
{
    // The monitor was built with the present actions and is made anew at the next show. The signal
    // below goes out also when no library is set.
    delete m_keyboardMonitor;
    m_keyboardMonitor = nullptr;
    VeskQuickLookController::shared().close();
    Q_EMIT disappeared();
}

void ContentView::presentDeleteConfirmation()
{
    MainWindowActions *actions = m_actions;
    presentConfirmation(actions->pendingDeleteTitle(), MainWindowActions::deleteConfirmationMessage(), tr("Delete"),
                        [actions] { actions->confirmDelete(); }, [actions] { actions->cancelDelete(); });
}

void ContentView::presentClearLibraryConfirmation()
{
    MainWindowActions *actions = m_actions;
    presentConfirmation(MainWindowActions::clearLibraryConfirmationTitle(),
                        MainWindowActions::clearLibraryConfirmationMessage(), tr("Clear Library"),
                        [actions] { actions->confirmClearLibrary(); },
                        [actions] { actions->cancelClearLibrary(); });
}

void ContentView::presentConfirmation(const QString &title, const QString &message, const QString &destructive,
                                      std::function<void()> confirm, std::function<void()> cancel)
{
    // One confirmation at a time: a request that comes while one is open is dropped, and neither
    // callback runs.
    if (m_confirmation)
        return;
    QPushButton *confirmButton = nullptr;
    QMessageBox *box = NolvarisPrompts::confirmation(title, message, destructive, QMessageBox::DestructiveRole,
                                                     window(), &confirmButton);
    box->setWindowModality(Qt::WindowModal);
    NolvarisPrompts::markDestructive(confirmButton);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    // Escape and closing the box end here too and count as cancel. m_confirmation is cleared
    // before the callbacks run, so a callback can bring up the next confirmation.
    connect(box, &QMessageBox::finished, this, [this, box, confirmButton, confirm, cancel] {
        if (m_confirmation == box)
            m_confirmation = nullptr;
        if (box->clickedButton() == confirmButton)
            confirm();
        else
            cancel();
    });
    box->open();
}

void ContentView::chooseWorkspace()
{
    const double width = this->width();
    QWidget *chosen = MainViewState::isCompactWidth(width) ? static_cast<QWidget *>(m_compact) : m_full;
    if (QWidget *shown = m_stack->currentWidget(); shown != chosen) {
        // A page that goes would hand the keyboard to the first field of the other, the search field: the
        // window keeps it instead, so its keys go on working.
        if (shown && shown->isAncestorOf(window()->focusWidget()))
            holdKeyboard();
        m_stack->setCurrentWidget(chosen);
    }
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
    // Spontaneous events come from the window system, as when the window is minimized and
    // restored; they leave the key monitor as it is. hideEvent makes the same distinction.
    if (!event->spontaneous())
        handleAppear();
}

void ContentView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        handleDisappear();
}

void ContentView::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored enter event keeps the later move and drop events away, which is why dragMoveEvent
    // does not look at the data again.
    if (!m_dropIntake || !event->mimeData() || !DropIntake::accepts(*event->mimeData())) {
        event->ignore();
        return;
    }
    // Dropped files are copied into the library; the originals stay where they are.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    m_state.setTargeted(true);
}

void ContentView::dragMoveEvent(QDragMoveEvent *event)
{
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ContentView::dragLeaveEvent(QDragLeaveEvent *event)
{
    QWidget::dragLeaveEvent(event);
    m_state.setTargeted(false);
}

void ContentView::dropEvent(QDropEvent *event)
{
    // A drop brings no leave event, so the targeted mark has to be cleared here, whatever comes of
    // the drop.
    m_state.setTargeted(false);
    if (!m_dropIntake || !event->mimeData()
        || !m_dropIntake->performDrop(DropIntake::providers(*event->mimeData()))) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void ContentView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Made before the bands are painted, so the bands only copy pixels.
    const QImage &image = backdrop();
    // In bands, so that copying a large area stays on this thread.
    BrowserPainting::paintInBands(painter, event->rect(), devicePixelRatioF(), [&] {
        painter.drawImage(QPointF(0, 0), image);
    }, 64);
}

const QImage &ContentView::backdrop()
{
    const NolvarisTheme theme = NolvarisTheme::of(this);
    const bool searching = !m_state.library().searchText.isEmpty();
    const qreal ratio = devicePixelRatioF();
    // Whatever the drawing below reads has to be part of this key, or an old picture would be
    // shown after it changes.
    const size_t key = qHashMulti(size_t(0), width(), height(), ratio, searching, theme.windowBackground.rgba(),
                                  theme.underPageBackground.rgba(), theme.accent.rgba(), theme.primary.rgba());
    QImage &kept = m_backdrops[searching ? 1 : 0];
    size_t &keptKey = m_backdropKeys[searching ? 1 : 0];
    // The null test covers the first call and also a picture that could not be made, which is
    // tried again at the next paint.
    if (key == keptKey && !kept.isNull())
        return kept;
    // A view of 1200 by 800 at a ratio of 1.5 gets 1800 by 1200 pixels; with the ratio set on the
    // image, the drawing below stays in view coordinates.
    kept = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    kept.setDevicePixelRatio(ratio);
    keptKey = key;
    if (kept.isNull())
        return kept;
    QPainter painter(&kept);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();

    // Window background to under-page background, top to bottom.
    QLinearGradient background(area.topLeft(), area.bottomLeft());
    background.setColorAt(0, theme.windowBackground);
    QColor underPage = theme.underPageBackground;
    underPage.setAlphaF(0.94f);
    background.setColorAt(1, underPage);
    // A new QImage holds undefined pixels, and the gradient is partly transparent towards the
    // bottom, so the plain colour goes down first.
    painter.fillRect(area, theme.windowBackground);
    painter.fillRect(area, background);

    // An accent glow from the top-trailing corner.
    QRadialGradient glow(area.topRight(), 620);
    // The colour is full out to 40 of the 620 points and fades to nothing from there; a search
    // raises its opacity from 0.015 to 0.055.
    glow.setColorAt(40.0 / 620.0, NolvarisTheme::withOpacity(theme.accent, searching ? 0.055 : 0.015));
    glow.setColorAt(1.0, Qt::transparent);
    painter.fillRect(area, glow);

    // A shade from the bottom-leading corner.
    QRadialGradient shade(area.bottomLeft(), 540);
    shade.setColorAt(30.0 / 540.0, NolvarisTheme::withOpacity(theme.primary, searching ? 0.018 : 0.008));
    shade.setColorAt(1.0, Qt::transparent);
    painter.fillRect(area, shade);
    return kept;
}
