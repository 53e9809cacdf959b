#include "app/VeskApp.h"
#include "store/VeskStore.h"
#include "capture/views/VeskIntakeNoticeView.h"
#include "platform/ModelsInBackground.h"
#include "receipts/VeskReceiptRecognizer.h"
#include "receipts/views/VeskPurchasesView.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "app/MainWindowFramePersistence.h"
#include "ui/NolvarisWindow.h"
#include "ui/NoticeMotion.h"
#include "ui/ScreenGeometry.h"
#include "ui/SlimScrollBars.h"
#include "app/VeskHotKey.h"
#include "ui/VeskMainWindowChrome.h"
#include "app/VeskMenuAboutView.h"
#include "mainwindow/ContentView.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainview/PhoneSyncTasks.h"
#include "capture/VeskClipboardHotKey.h"
#include "platform/NotificationHub.h"
#include "platform/UserDefaults.h"
#include "ui/NolvarisPrompts.h"
#include "ui/ThemedWidgets.h"
#include "library/SQLiteDatabase.h"
#include "search/SearchState.h"
#include "store/FieldReportIntake.h"
#include "store/SearchStages.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

VeskApp::VeskApp(UserDefaults &defaults, std::shared_ptr<ScreenGeometrySource> screens, QObject *parent)
    : Shell(parent), m_defaults(defaults), m_screens(std::move(screens))
{
    if (!m_screens)
        m_screens = std::make_shared<QtScreenGeometrySource>();
    buildMenus();
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString &key) {
        if (key == QLatin1String(Appearance::modeKey))
            applyAppearance();
    });
    applyAppearance();
    // The main window captures the clipboard on the clipboard hot key's notification.
    connect(&NotificationHub::shared(), &NotificationHub::posted, this, [this](const QString &name) {
        if (name == VeskClipboardHotKey::notificationName && mainWindow() && m_store)
            m_store->captureClipboard();
    });
}

VeskApp::~VeskApp()
{
    qDeleteAll(m_framePersistence);
    m_framePersistence.clear();
    for (const QPointer<QObject> &window : m_windows)
        delete qobject_cast<NolvarisWindow *>(window.data());
}

namespace {

// Fusion with touches that keep controls visible on our palettes.
// Check boxes: Fusion outlines them in a shade darker than the window, which vanishes on a dark window.
// Text fields: the rounded bordered field, its border visible in either scheme and the accent while it
// has the focus (Fusion's square-cornered frame vanishes on a dark window).
// Scroll bars that ask for it: the program's slim bar (ui/SlimScrollBars).
class NolvarisStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;

    // Alerts show the program's own symbols, not the toolkit's bitmaps, and dialog buttons are plain titles.
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override
    {
        const std::optional<QMessageBox::Icon> kind = NolvarisPrompts::alertKind(icon);
        return kind ? NolvarisPrompts::alertIcon(*kind, widget) : QProxyStyle::standardIcon(icon, option, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }


    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_PanelLineEdit && drawTextField(option, painter, widget))
            return;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox || option->palette.color(QPalette::Window).lightness() >= 128)
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(option->palette.color(QPalette::PlaceholderText), 1));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter->restore();
    }

    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override
    {
        const QRect rect = QProxyStyle::subElementRect(element, option, widget);
        // The text keeps clear of the rounded corners.
        if (element == SE_LineEditContents && isTextField(option, widget))
            return rect.adjusted(4, 0, -4, 0);
        return rect;
    }

    static bool isTextField(const QStyleOption *option, const QWidget *widget)
    {
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        // A field inside a spin box or combo box is drawn with its control.
        return frame && frame->lineWidth > 0 && qobject_cast<const QLineEdit *>(widget)
            && !(widget->parentWidget() && (qobject_cast<const QAbstractSpinBox *>(widget->parentWidget())
                                            || qobject_cast<const QComboBox *>(widget->parentWidget())));
    }

    // The rounded field: base fill, a border visible in either scheme, the accent while focused; a control
    // that opens something on a click also darkens its border under the pointer.
    static void drawFieldFrame(const QStyleOption *option, QPainter *painter, bool showsHover)
    {
        const bool dark = option->palette.color(QPalette::Window).lightness() < 128;
        const bool enabled = option->state & State_Enabled;
        const bool focused = (option->state & State_HasFocus) && enabled;
        QColor border = option->palette.color(dark ? QPalette::Light : QPalette::Mid);
        if (focused)
            border = option->palette.color(QPalette::Highlight);
        else if (showsHover && (option->state & State_MouseOver) && enabled)
            border = option->palette.color(QPalette::PlaceholderText);
        const double width = focused ? 1.5 : 1.0;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(border, width));
        painter->setBrush(option->palette.brush(QPalette::Base));
        const double inset = width / 2;
        painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 6, 6);
        painter->restore();
    }

    bool drawTextField(const QStyleOption *option, QPainter *painter, const QWidget *widget) const
    {
        if (!isTextField(option, widget))
            return false;
        drawFieldFrame(option, painter, false);
        return true;
    }

    // Pop-up menus and date fields with a calendar are drawn as the rounded field, their arrow on the field
    // itself rather than on a grey square of its own.
    bool drawComboField(const QStyleOptionComplex *option, QPainter *painter) const
    {
        const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option);
        if (!combo || !combo->frame)
            return false;
        drawFieldFrame(option, painter, true);
        const bool enabled = option->state & State_Enabled;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (combo->subControls & SC_ComboBoxArrow) {
            const QRectF arrow = QProxyStyle::subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, nullptr);
            QColor colour = option->palette.color(QPalette::Text);
            colour.setAlphaF(enabled ? 0.6f : 0.3f);
            const double side = 11;
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            const QPixmap chevron = Artwork::symbol(QStringLiteral("chevron.down"), side, colour, ratio);
            const QSizeF drawn = QSizeF(chevron.size()) / ratio;
            painter->drawPixmap(QRectF(QPointF(arrow.center().x() - drawn.width() / 2 - 2,
                                               arrow.center().y() - drawn.height() / 2),
                                       drawn),
                                chevron, QRectF(chevron.rect()));
        }
        painter->restore();
        return true;
    }

    static const QStyleOptionSlider *slimBar(ComplexControl control, const QStyleOptionComplex *option,
                                             const QWidget *widget)
    {
        return control == CC_ScrollBar && SlimScrollBars::isSlim(widget)
                   ? qstyleoption_cast<const QStyleOptionSlider *>(option)
                   : nullptr;
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_MessageBoxIconSize)
            return NolvarisPrompts::alertIconSize;
        if (SlimScrollBars::isSlim(widget)) {
            if (metric == PM_ScrollBarExtent)
                return SlimScrollBars::extent;
            if (metric == PM_ScrollBarSliderMin)
                return SlimScrollBars::shortestHandle;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                         const QWidget *widget) const override
    {
        if (const QStyleOptionSlider *bar = slimBar(control, option, widget))
            return SlimScrollBars::subControlRect(*bar, part);
        return QProxyStyle::subControlRect(control, option, part, widget);
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                     const QWidget *widget) const override
    {
        if (const QStyleOptionSlider *bar = slimBar(control, option, widget))
            return SlimScrollBars::hitTest(*bar, point);
        return QProxyStyle::hitTestComplexControl(control, option, point, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        if (control == CC_ComboBox && drawComboField(option, painter))
            return;
        if (const QStyleOptionSlider *bar = slimBar(control, option, widget)) {
            SlimScrollBars::draw(*bar, *painter);
            return;
        }
        if (control != CC_ScrollBar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        // Redrawn on every scroll step. Qt's raster engine hands a fill of about a hundred spans or
        // more (a tall groove or handle) to the global thread pool and waits for it, behind whatever
        // the pool decodes; drawn in bands, every fill is made on this thread.
        const bool light = option->palette.color(QPalette::Window).lightness() >= 128;
        const QRect handle = light ? subControlRect(control, option, SC_ScrollBarSlider, widget) : QRect();
        const bool active = (option->activeSubControls & SC_ScrollBarSlider)
            && (option->state & (State_MouseOver | State_Sunken));
        const int scale = int(std::ceil(painter->device() ? painter->device()->devicePixelRatioF() : 1.0));
        // Fusion sets clips of its own, so each band of its drawing is made on an image that high and
        // then copied; a groove or handle line gives a span a row.
        const QRect bar = option->rect;
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int rows = std::max(1, std::min(80 / scale, bar.height()));
        QImage band((QSizeF(bar.width(), rows) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        band.setDevicePixelRatio(ratio);
        const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        for (int top = bar.top(); top <= bar.bottom(); top += rows) {
            band.fill(Qt::transparent);
            QPainter onBand(&band);
            onBand.translate(-bar.left(), -top);
            QProxyStyle::drawComplexControl(control, option, &onBand, widget);
            onBand.end();
            painter->drawImage(QPointF(bar.left(), top), band);
        }
        painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        if (handle.isEmpty())
            return;
        // On a light window Fusion's scroll bar handle is nearly white on a nearly white groove; it gets a
        // grey pill, copied from kept corners.
        const QRect pill = handle.adjusted(2, 2, -2, -2);
        painter->save();
        painter->translate(pill.topLeft());
        ThemedWidgets::drawRoundedFrame(*painter, pill.size(), ratio, 3,
                                        option->palette.color(active ? QPalette::Dark : QPalette::Mid), Qt::transparent,
                                        0);
        painter->restore();
    }
};

} // namespace

void VeskApp::configureApplication(QApplication &app)
{
    SQLiteDatabase::configureEngine();
    QApplication::setOrganizationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationName(QStringLiteral("Nolvaris"));
    QApplication::setApplicationDisplayName(QStringLiteral("NOLVARIS"));
#ifdef NOLVARIS_DEBUG_BUILD
    // A Debug build runs under the development identifier, which keeps its keyring items apart.
    QApplication::setDesktopFileName(QStringLiteral(NOLVARIS_DEV_APP_ID));
#else
    QApplication::setDesktopFileName(QStringLiteral(NOLVARIS_APP_ID));
#endif
#ifdef NOLVARIS_VERSION
    QApplication::setApplicationVersion(QStringLiteral(NOLVARIS_VERSION));
#endif
    // Palettes reach every widget although the application carries a style sheet, so that a change
    // of appearance repaints whole windows and not just their frames.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles, true);
    // A video surface needs a window of its own; its neighbours stay drawn in their parent, or the
    // window's overlays would become windows that cover the cards and take their clicks.
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings, true);
    if (QStyle *style = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new NolvarisStyle(style));
    app.setFont(NolvarisFonts::ui(13));
    NolvarisFonts::openFaces();
    // The icon is drawn while the library loads; the application carries it from the first turn of its
    // event loop, and each window from its making.
    Artwork::prepareApplicationIcon();
    QTimer::singleShot(0, &app, [&app] { app.setWindowIcon(Artwork::applicationIcon()); });
    app.setStyleSheet(QStringLiteral(
        "QMenu { padding: 6px; border: 1px solid palette(mid); }"
        "QMenu::item { padding: 5px 26px 5px 22px; border-radius: 5px; }"
        "QMenu::item:disabled { color: palette(placeholder-text); }"
        "QMenu::separator { height: 1px; margin: 5px 8px; background: palette(mid); }"
        "QToolTip { padding: 4px 6px; border: 1px solid palette(mid); }"));
}

void VeskApp::setGlobalHotKeys(VeskHotKey *summon, VeskClipboardHotKey *clipboard)
{
    m_summonHotKey = summon;
    m_clipboardHotKey = clipboard;
}

void VeskApp::setPhoneSyncTasks(PhoneSyncTasks *tasks)
{
    m_phoneSyncTasks = tasks;
}

void VeskApp::startGlobalHotKeys()
{
    if (m_summonHotKey)
        m_summonHotKey->start();
    if (m_clipboardHotKey)
        m_clipboardHotKey->start();
}

void VeskApp::setContentFactory(const QString &identifier, ContentFactory factory)
{
    m_factories.insert(identifier, std::move(factory));
}

void VeskApp::setStore(VeskStore *store)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (!store)
        return;
    const auto sync = [this] { syncMainViewLibrary(); };
    connect(store, &VeskStore::itemsChanged, this, sync);
    connect(store, &VeskStore::filteredItemsChanged, this, sync);
    connect(store, &VeskStore::groupsChanged, this, sync);
    connect(store, &VeskStore::selectionChanged, this, sync);
    connect(store, &VeskStore::searchTextChanged, this, sync);
    connect(store, &VeskStore::fieldReportsChanged, this, sync);
    connect(store, &VeskStore::libraryOpenChanged, this, sync);
    connect(store, &VeskStore::libraryTroubleChanged, this, sync);
    connect(store, &VeskStore::intakeNoticeChanged, this, [this] { showIntakeNotice(); });
    syncMainViewLibrary();
}

// The current intake notice floats in the front main window's top-trailing corner, 84 points
// below the top and 18 from the trailing edge, sliding in from above; the window's reactions
// dismiss it.
void VeskApp::showIntakeNotice()
{
    const std::optional<VeskIntakeNotice> notice = m_store ? m_store->intakeNotice() : std::nullopt;
    NolvarisWindow *front = mainWindow();
    QWidget *host = front ? front->content() : nullptr;
    // A count that follows a count on screen is told where it stands, without sliding in again.
    const auto *shown = qobject_cast<VeskIntakeNoticeView *>(m_intakeNoticeView.data());
    const bool counting = notice && host && shown && shown->parentWidget() == host
        && notice->kind == VeskIntakeNoticeKind::progress && shown->notice().kind == VeskIntakeNoticeKind::progress;
    if (counting)
        m_intakeNoticeView->deleteLater();
    else
        NoticeMotion::leave(m_intakeNoticeView);
    m_intakeNoticeView = nullptr;
    if (!notice || !host)
        return;
    auto *view = new VeskIntakeNoticeView(*notice, host);
    view->adjustSize();
    if (counting) {
        view->move(intakeNoticePosition(*view));
        view->show();
        view->raise();
    } else {
        NoticeMotion::enter(view, intakeNoticePosition(*view));
    }
    m_intakeNoticeView = view;
    if (m_intakeNoticeHost != host) {
        if (m_intakeNoticeHost)
            m_intakeNoticeHost->removeEventFilter(this);
        m_intakeNoticeHost = host;
        host->installEventFilter(this);
    }
}

QPoint VeskApp::intakeNoticePosition(const QWidget &view)
{
    const QWidget *host = view.parentWidget();
    const int width = host ? host->width() : view.width();
    return {width - intakeNoticeTrailingInset - view.width(), intakeNoticeTopInset};
}

void VeskApp::syncMainViewLibrary()
{
    for (NolvarisWindow *window : mainWindows()) {
        if (auto *content = qobject_cast<ContentView *>(window->content()))
            syncMainViewLibrary(content->state());
    }
}

void VeskApp::syncMainViewLibrary(MainViewState &state)
{
    if (!m_store)
        return;
    MainViewLibrary library;
    library.itemCount = int(m_store->items().size());
    library.groups = m_store->groups();
    library.selectedIDs = m_store->selectedIDs();
    library.searchText = m_store->search().searchText();
    library.fieldReportCount = int(m_store->fieldReportIntake().reports().size());
    library.libraryOpen = m_store->isLibraryOpen();
    library.trouble = m_store->libraryTrouble();
    state.setLibrary(std::move(library));
}

MainViewState *VeskApp::mainViewState() const
{
    NolvarisWindow *front = mainWindow();
    auto *content = front ? qobject_cast<ContentView *>(front->content()) : nullptr;
    return content ? &content->state() : nullptr;
}

NolvarisWindow *VeskApp::mainWindow() const
{
    if (m_frontMainWindow)
        return m_frontMainWindow;
    const QList<NolvarisWindow *> open = mainWindows();
    return open.isEmpty() ? nullptr : open.last();
}

NolvarisMainWindowFramePersistence *VeskApp::framePersistence() const
{
    return m_framePersistence.value(mainWindow(), nullptr);
}

QString VeskApp::appearanceMode() const
{
    return Appearance::effectiveMode(m_defaults);
}

bool VeskApp::prefersDarkScheme() const
{
    return Appearance::prefersDarkScheme(appearanceMode());
}

NolvarisWindow *VeskApp::showMainWindow()
{
    NolvarisWindow *window = mainWindow();
    if (!window)
        window = createMainWindow();
    window->present();
    return window;
}

NolvarisWindow *VeskApp::openNewMainWindow()
{
    NolvarisWindow *window = createMainWindow();
    window->present();
    return window;
}

NolvarisWindow *VeskApp::createMainWindow()
{
    NolvarisWindow *window = createWindow(*WindowCatalog::windowSpec(WindowIDs::main), std::nullopt);
    auto *persistence = new NolvarisMainWindowFramePersistence(m_defaults, *m_screens);
    persistence->attachIfNeeded(window);
    m_framePersistence.insert(window, persistence);
    connect(window, &QObject::destroyed, this, [this, window] { delete m_framePersistence.take(window); });
    // The window activated last is the front one: it shows the intake notice.
    window->installEventFilter(this);
    // The first frame is drawn before the search index is built beside it; a window that is never drawn
    // holds the build for a second at most.
    if (m_store && !m_firstFrameDrawn) {
        m_store->search().state().holdBuild(true);
        QTimer::singleShot(1000, this, [this] { firstFrameDrawn(); });
    }
    m_frontMainWindow = window;
    if (auto *content = qobject_cast<ContentView *>(window->content()))
        syncMainViewLibrary(content->state());
    return window;
}

bool VeskApp::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && watched == m_intakeNoticeHost.data() && m_intakeNoticeView) {
        NoticeMotion::settle(m_intakeNoticeView, intakeNoticePosition(*m_intakeNoticeView));
    }
    if (event->type() == QEvent::WindowActivate) {
        if (auto *window = qobject_cast<NolvarisWindow *>(watched); window && window->identifier() == WindowIDs::main)
            m_frontMainWindow = window;
    }
    // Once the frame being drawn is done.
    if (event->type() == QEvent::Paint && !m_firstFrameDrawn && qobject_cast<NolvarisWindow *>(watched))
        QTimer::singleShot(0, this, [this] { firstFrameDrawn(); });
    return QObject::eventFilter(watched, event);
}

void VeskApp::firstFrameDrawn()
{
    if (m_firstFrameDrawn)
        return;
    m_firstFrameDrawn = true;
    if (m_store)
        m_store->search().state().holdBuild(false);
}

NolvarisWindow *VeskApp::openWindow(const QString &identifier, const std::optional<QString> &value)
{
    const std::optional<WindowSpec> windowSpec = WindowCatalog::windowSpec(identifier);
    if (!windowSpec)
        return nullptr;
    if (windowSpec->kind == WindowKind::main)
        return showMainWindow();
    for (NolvarisWindow *open : windows(identifier)) {
        if (windowSpec->kind == WindowKind::single || open->value() == value) {
            open->present();
            return open;
        }
    }
    NolvarisWindow *window = createWindow(*windowSpec, value);
    centreOnScreen(window);
    window->present();
    return window;
}

void VeskApp::centreOnScreen(NolvarisWindow *window) const
{
    // The screen of the front main window, else the first one; the title bar stays on the screen.
    const QList<QRectF> frames = m_screens->visibleFrames();
    if (frames.isEmpty())
        return;
    QRectF screen = frames.first();
    if (const NolvarisWindow *main = mainWindow(); main && main->isVisible()) {
        for (const QRectF &frame : frames)
            if (frame.contains(QRectF(main->geometry()).center()))
                screen = frame;
    }
    QRectF placed(QPointF(), QSizeF(window->size()));
    placed.moveCenter(screen.center());
    window->move(int(std::lround(std::max(placed.left(), screen.left()))),
                 int(std::lround(std::max(placed.top(), screen.top()))));
}

QList<NolvarisWindow *> VeskApp::windows(const QString &identifier) const
{
    QList<NolvarisWindow *> result;
    for (NolvarisWindow *window : allWindows()) {
        if (window->identifier() == identifier)
            result.append(window);
    }
    return result;
}

QList<NolvarisWindow *> VeskApp::allWindows() const
{
    QList<NolvarisWindow *> result;
    for (const QPointer<QObject> &object : m_windows) {
        if (auto *window = qobject_cast<NolvarisWindow *>(object.data()))
            result.append(window);
    }
    return result;
}

NolvarisWindow *VeskApp::createWindow(const WindowSpec &windowSpec, const std::optional<QString> &value)
{
    m_windows.removeAll(QPointer<QObject>());
    auto *window = new NolvarisWindow(windowSpec);
    window->setValue(value);
    if (windowSpec.kind == WindowKind::main && window->chrome())
        window->chrome()->setMenuBar(makeMenuBar());
    window->setContent(makeContent(windowSpec, value, window));
    window->applyAppearance(appearanceMode());
    m_windows.append(window);
    Q_EMIT windowOpened(window);
    return window;
}

QWidget *VeskApp::makeContent(const WindowSpec &windowSpec, const std::optional<QString> &value, NolvarisWindow *window)
{
    if (const auto factory = m_factories.constFind(windowSpec.identifier); factory != m_factories.constEnd() && *factory) {
        // An Original window opened without a value shows no content.
        if (windowSpec.kind == WindowKind::valueGroup && !value)
            return nullptr;
        return (*factory)(value);
    }
    if (windowSpec.identifier == WindowIDs::main) {
        // The main view's state starts afresh with every main view.
        auto *state = new MainViewState(m_defaults);
        auto *content = new ContentView(*state, [this](const QString &identifier, const std::optional<QString> &value) {
            openWindow(identifier, value);
        });
        state->setParent(content);
        content->setStore(m_store);
        if (MainWindowActions *actions = content->actions()) {
            connect(actions, &MainWindowActions::publishingNow, this, [this] {
                if (m_phoneSyncTasks)
                    m_phoneSyncTasks->cancelPendingPublish();
            });
        }
        // Each time the main view comes on screen: on the next turn, so that a failure alert comes
        // up over the shown window, the hot keys, and right after them the phone tasks, afresh (the
        // alert waits for its answer on a later turn). The receiver ends with the last shown main view.
        connect(content, &ContentView::appeared, this, [this, content] {
            QTimer::singleShot(0, content, [this, content] {
                if (!content->isVisible())
                    return;
                startGlobalHotKeys();
                if (m_phoneSyncTasks)
                    m_phoneSyncTasks->start();
            });
        });
        connect(content, &ContentView::disappeared, this, [this, window] {
            const QList<NolvarisWindow *> mains = windows(WindowIDs::main);
            const bool anotherShown = std::any_of(mains.begin(), mains.end(), [window](NolvarisWindow *other) {
                return other != window && other->isVisible();
            });
            if (!anotherShown && m_phoneSyncTasks)
                m_phoneSyncTasks->stop();
        });
        // Cards and the preview mark the memories whose phone edits wait for their answers.
        if (m_phoneSyncTasks) {
            state->pendingMobileMemoryIDs = m_phoneSyncTasks->pendingMobileMemoryIDs();
            connect(m_phoneSyncTasks, &PhoneSyncTasks::pendingMobileMemoryIDsChanged, state, [state](const QSet<QUuid> &ids) {
                if (state->pendingMobileMemoryIDs == ids)
                    return;
                state->pendingMobileMemoryIDs = ids;
                Q_EMIT state->syncMarksChanged();
            });
        }
        return content;
    }
    if (windowSpec.identifier == WindowIDs::receipts) {
        PurchasesState::Services services;
        if (m_store)
            services.libraryFolder = m_store->libraryFolder();
        // The text recognizer starts with the first receipt read, not with the window.
        services.recognize = [](const QString &path) {
            static const VeskReceiptRecognizer recognizer(textRecognizerOnFirstUse());
            return recognizer.recognize(path);
        };
        return new VeskPurchasesView(m_store, services);
    }
    if (windowSpec.identifier == WindowIDs::about) {
        auto *about = new VeskMenuAboutView();
        connect(about, &VeskMenuAboutView::dismissRequested, window, &QWidget::close);
        return about;
    }
    // Windows whose content is provided later open as empty frames.
    return nullptr;
}

void VeskApp::buildMenus()
{
    m_applicationMenu = std::make_unique<QMenu>(QStringLiteral("NOLVARIS"));
    m_aboutAction = m_applicationMenu->addAction(QStringLiteral("About NOLVARIS"));
    connect(m_aboutAction, &QAction::triggered, this, [this] { openWindow(WindowIDs::about); });
    m_applicationMenu->addSeparator();
    QAction *quit = m_applicationMenu->addAction(tr("Quit NOLVARIS"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::NoRole);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    m_fileMenu = std::make_unique<QMenu>(tr("File"));
    // Ctrl+N belongs to the main view's New Memory window.
    m_newWindowAction = m_fileMenu->addAction(tr("New Window"));
    m_newWindowAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(m_newWindowAction, &QAction::triggered, this, [this] { openNewMainWindow(); });
    m_fileMenu->addSeparator();
    m_archivePlace = m_fileMenu->addSeparator();
    QAction *closeWindow = m_fileMenu->addAction(tr("Close Window"));
    closeWindow->setShortcut(QKeySequence::Close);
    connect(closeWindow, &QAction::triggered, this, [] {
        if (QWidget *active = QApplication::activeWindow())
            active->close();
    });

    m_receiptsMenu = std::make_unique<QMenu>(QStringLiteral("Receipts"));
    m_openReceiptsAction = m_receiptsMenu->addAction(QStringLiteral("Open Receipts"));
    connect(m_openReceiptsAction, &QAction::triggered, this, [this] { openWindow(WindowIDs::receipts); });
}

QMenuBar *VeskApp::makeMenuBar()
{
    auto *bar = new QMenuBar();
    bar->addMenu(m_applicationMenu.get());
    bar->addMenu(m_fileMenu.get());
    bar->addMenu(m_receiptsMenu.get());
    return bar;
}

void VeskApp::setArchiveCommands(const QList<QAction *> &actions)
{
    for (QAction *action : std::as_const(m_archiveActions))
        m_fileMenu->removeAction(action);
    m_archiveActions = actions;
    m_fileMenu->insertActions(m_archivePlace, actions);
}

void VeskApp::applyAppearance()
{
    const QString mode = appearanceMode();
    const NolvarisTheme theme = NolvarisTheme::forScheme(Appearance::prefersDarkScheme(mode));
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::setPalette(theme.palette());
    for (QMenu *menu : {m_applicationMenu.get(), m_fileMenu.get(), m_receiptsMenu.get()}) {
        if (menu)
            menu->setPalette(theme.palette());
    }
    for (NolvarisWindow *window : allWindows())
        window->applyAppearance(mode);
    // The application's style sheet fixes a kept menu's colours when the menu is first polished: every menu
    // takes the new scheme's again.
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
        for (QWidget *widget : QApplication::allWidgets()) {
            if (qobject_cast<QMenu *>(widget)) {
                widget->style()->unpolish(widget);
                widget->style()->polish(widget);
            }
        }
    }
}
