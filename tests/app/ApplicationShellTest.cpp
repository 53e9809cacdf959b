/*
 * Runs the application shell in one process and checks its windows, menus, phone tasks and look.
 * Most tests build a VeskApp on a made-up screen, open windows through it, let the event loop turn
 * with settleEvents, and then read widgets or grabbed pixels. The order matters: starting, closing
 * and restyling finish partly on later turns, so a check made too early sees the earlier state.
 * Appearance tests write to the shared UserDefaults::standard(), and those that need the
 * application's style call VeskApp::configureApplication first.
 */
#include "ui/Appearance.h"
#include "ui/NolvarisPrompts.h"
#include "ui/Artwork.h"
#include "ui/NolvarisWindow.h"
#include "ui/NolvarisMenu.h"
#include "ui/ScreenGeometry.h"
#include "ui/SlimScrollBars.h"
#include "app/VeskApp.h"
#include "ui/VeskMainWindowChrome.h"
#include "app/VeskHotKey.h"
#include "app/VeskMenuAboutView.h"
#include "capture/VeskClipboardHotKey.h"
#include "mainwindow/ContentView.h"
#include "mainwindow/HeaderBar.h"
#include "mainwindow/WorkspaceViews.h"
#include "app/MainWindowFramePersistence.h"
#include "mainview/MainViewState.h"
#include "mainview/MainWindowActions.h"
#include "mainview/PhoneSyncTasks.h"
#include "platform/Clock.h"
#include "platform/Keychain.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "support/FakeHotKeyService.h"
#include "support/MouseClicks.h"
#include "support/ShownMenus.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateEdit>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

// Measures the content area, so the expected sizes leave out whatever the window puts around it.
QSize contentSize(NolvarisWindow *window)
{
    return window->contentArea()->size();
}

class ApplicationShellTest : public ::testing::Test
{
protected:
    // The fixed 1920 by 1200 screen makes the expected positions independent of the machine's
    // displays; its centre is (960, 600).
    std::unique_ptr<VeskApp> makeApp()
    {
        return std::make_unique<VeskApp>(UserDefaults::standard(),
                                         std::make_shared<FixedScreenGeometrySource>(QList<QRectF>{QRectF(0, 0, 1920, 1200)}));
    }
};

TEST_F(ApplicationShellTest, WindowsOpenWithTheirIdentifiersTitlesAndSizes)
{
    struct Case
    {
        QString identifier;
        QString title;
        QSize content;
        // Also decides whether chrome is expected: in these cases a frameless window has its own,
        // and a framed one has none.
        bool frameless;
    };
    const Case cases[] = {
        {WindowIDs::original, QStringLiteral("Original"), QSize(950, 730), true},
        {WindowIDs::newMemory, QStringLiteral("New Memory"), QSize(860, 620), true},
        {WindowIDs::receipts, QStringLiteral("Receipts"), QSize(990, 680), false},
        {WindowIDs::about, QStringLiteral("About NOLVARIS"), QSize(680, 690), true},
    };
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    ASSERT_NE(main, nullptr);
    // The main window is told apart from the others by its empty identifier.
    EXPECT_EQ(main->identifier(), QString());
    EXPECT_EQ(contentSize(main), QSize(1400, 820));
    EXPECT_TRUE(main->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_NE(main->chrome(), nullptr);

    for (const Case &c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        // Only the Original window is opened for a value, here a file path; the others get none.
        NolvarisWindow *window = app->openWindow(c.identifier, c.identifier == WindowIDs::original
                                                                   ? std::optional<QString>(QStringLiteral("/tmp/a.png"))
                                                                   : std::nullopt);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->identifier(), c.identifier);
        EXPECT_EQ(window->windowTitle(), c.title);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(contentSize(window), c.content);
        EXPECT_EQ(bool(window->windowFlags() & Qt::FramelessWindowHint), c.frameless);
        EXPECT_EQ(window->chrome() != nullptr, c.frameless);
    }
    // An unknown identifier gives null, not an empty window.
    EXPECT_EQ(app->openWindow(QStringLiteral("no-such-window")), nullptr);
}

TEST_F(ApplicationShellTest, OtherWindowsOpenCentredOnTheScreen)
{
    auto app = makeApp();
    app->showMainWindow();
    for (const QString &identifier : {WindowIDs::about, WindowIDs::receipts, WindowIDs::newMemory}) {
        SCOPED_TRACE(identifier.toStdString());
        const QRect frame = app->openWindow(identifier)->geometry();
        // The tolerance covers whole-pixel centres: 680 points centred on 1920 run from 620 to
        // 1299, and QRect gives their centre as 959.
        EXPECT_NEAR(frame.center().x(), 960, 2);
        EXPECT_NEAR(frame.center().y(), 600, 2);
    }
    // A window taller than the screen keeps its title bar on it.
    auto small = std::make_unique<VeskApp>(UserDefaults::standard(),
                                           std::make_shared<FixedScreenGeometrySource>(QList<QRectF>{QRectF(0, 30, 1024, 600)}));
    // Centring a 690-point content on this screen would put its top at 30 + 300 - 345 = -15, above
    // the screen's first row at 30. The window has to start at 30 instead, while it stays centred
    // across at 512.
    const QRect about = small->openWindow(WindowIDs::about)->geometry();
    EXPECT_NEAR(about.center().x(), 512, 2);
    EXPECT_EQ(about.top(), 30);
}

TEST_F(ApplicationShellTest, MinimumContentSizesHold)
{
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    // Asks for far less than the minimum, so the size that results is the limit itself or more.
    main->resize(10, 10);
    settleEvents();
    EXPECT_GE(main->contentArea()->width(), 340);
    EXPECT_GE(main->contentArea()->height(), 245);
    EXPECT_EQ(main->contentArea()->minimumSize(), QSize(340, 245));

    NolvarisWindow *about = app->openWindow(WindowIDs::about);
    about->resize(10, 10);
    settleEvents();
    // The About window stops exactly at its limit, which is also the minimum size
    // VeskMenuAboutView sets for itself.
    EXPECT_EQ(about->contentArea()->size(), QSize(560, 580));
}

TEST_F(ApplicationShellTest, SingleWindowsAreRaisedNotDuplicated)
{
    auto app = makeApp();
    for (const QString &identifier : {WindowIDs::about, WindowIDs::receipts, WindowIDs::newMemory}) {
        SCOPED_TRACE(identifier.toStdString());
        NolvarisWindow *first = app->openWindow(identifier);
        // Minimised first, so the second opening has to restore the window as well as find it.
        first->showMinimized();
        NolvarisWindow *second = app->openWindow(identifier);
        EXPECT_EQ(first, second);
        EXPECT_FALSE(second->isMinimized());
        EXPECT_EQ(app->windows(identifier).size(), 1);

        // Closing it and opening again builds a fresh window.
        first->close();
        // Gives the closing a turn of the event loop before the list of windows is read.
        settleEvents();
        EXPECT_TRUE(app->windows(identifier).isEmpty());
        NolvarisWindow *third = app->openWindow(identifier);
        // The pointer is not compared with the first one, since a new window may be given the same
        // address.
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(app->windows(identifier).size(), 1);
    }
}

TEST_F(ApplicationShellTest, OriginalWindowsAreOnePerValueAndEmptyWithoutOne)
{
    auto app = makeApp();
    // Counts the factory's calls: three openings with two different values must build only two
    // contents.
    int built = 0;
    app->setContentFactory(WindowIDs::original, [&built](const std::optional<QString> &value) {
        ++built;
        auto *label = new QWidget;
        // The value is kept as the object name, so the test can read back which value a content
        // was built for.
        label->setObjectName(value.value_or(QString()));
        return label;
    });
    NolvarisWindow *a = app->openWindow(WindowIDs::original, QStringLiteral("/library/a.png"));
    NolvarisWindow *b = app->openWindow(WindowIDs::original, QStringLiteral("/library/b.png"));
    NolvarisWindow *again = app->openWindow(WindowIDs::original, QStringLiteral("/library/a.png"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, again);
    EXPECT_EQ(app->windows(WindowIDs::original).size(), 2);
    ASSERT_NE(a->content(), nullptr);
    EXPECT_EQ(a->content()->objectName(), QStringLiteral("/library/a.png"));
    EXPECT_EQ(built, 2);

    // Without a value the window opens empty and the factory is not asked, so the count stays at
    // 2.
    NolvarisWindow *empty = app->openWindow(WindowIDs::original);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->content(), nullptr);
    EXPECT_EQ(built, 2);
}

TEST_F(ApplicationShellTest, MenusOpenTheAboutAndReceiptsWindows)
{
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    QMenuBar *bar = main->chrome()->menuBar();
    ASSERT_NE(bar, nullptr);
    QStringList titles;
    for (QAction *action : bar->actions())
        titles << action->text();
    // Compares the whole list, so an added, missing or reordered menu fails.
    EXPECT_EQ(titles, (QStringList{QStringLiteral("NOLVARIS"), QStringLiteral("File"), QStringLiteral("Receipts")}));

    EXPECT_EQ(app->applicationMenu()->actions().first()->text(), QStringLiteral("About NOLVARIS"));
    QStringList receipts;
    for (QAction *action : app->receiptsMenu()->actions())
        receipts << action->text();
    EXPECT_EQ(receipts, QStringList{QStringLiteral("Open Receipts")});
    EXPECT_TRUE(app->openReceiptsAction()->shortcut().isEmpty());
    EXPECT_TRUE(app->aboutAction()->shortcut().isEmpty());

    app->aboutAction()->trigger();
    ASSERT_EQ(app->windows(WindowIDs::about).size(), 1);
    // The cast gives null for any other widget, so this checks that the real About view fills the
    // window.
    EXPECT_NE(qobject_cast<VeskMenuAboutView *>(app->windows(WindowIDs::about).first()->content()), nullptr);
    // The second trigger must come back to the open window, so the count stays at 1.
    app->aboutAction()->trigger();
    EXPECT_EQ(app->windows(WindowIDs::about).size(), 1);

    app->openReceiptsAction()->trigger();
    EXPECT_EQ(app->windows(WindowIDs::receipts).size(), 1);
}

TEST_F(ApplicationShellTest, ArchiveCommandsTakeTheirPlaceInTheFileMenu)
{
    auto app = makeApp();
    QAction exportArchive(QStringLiteral("Export Complete Archive…"));
    QAction restoreArchive(QStringLiteral("Restore from Archive…"));
    app->setArchiveCommands({&exportArchive, &restoreArchive});
    const QList<QAction *> actions = app->fileMenu()->actions();
    // Asserted before indexing: New Window, a separator, the two archive commands in the given
    // order and a closing separator make five.
    ASSERT_GE(actions.size(), 5);
    EXPECT_EQ(actions[0], app->newWindowAction());
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2], &exportArchive);
    EXPECT_EQ(actions[3], &restoreArchive);
    EXPECT_TRUE(actions[4]->isSeparator());
}

TEST_F(ApplicationShellTest, NewWindowOpensAnotherMainWindowOnTheSameLibrary)
{
    VeskStoreServices services;
    services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
    // Thumbnail work is replaced by a function that does nothing.
    services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
    // Declared before the app, so the store is destroyed after it.
    VeskStore store(services);
    auto app = makeApp();
    app->setStore(&store);
    NolvarisWindow *first = app->showMainWindow();

    QAction *newWindow = app->newWindowAction();
    ASSERT_NE(newWindow, nullptr);
    EXPECT_EQ(newWindow->text(), QStringLiteral("New Window"));
    EXPECT_EQ(newWindow->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
    EXPECT_EQ(app->fileMenu()->actions().first(), newWindow);
    // No entry of these three menus may claim Ctrl+N, which belongs to the New Memory command.
    for (QMenu *menu : {app->applicationMenu(), app->fileMenu(), app->receiptsMenu()})
        for (QAction *action : menu->actions())
            EXPECT_NE(action->shortcut(), QKeySequence(QStringLiteral("Ctrl+N"))) << "Ctrl+N stays New Memory's";

    newWindow->trigger();
    newWindow->trigger();
    const QList<NolvarisWindow *> mains = app->mainWindows();
    // The first window and two triggers make three.
    ASSERT_EQ(mains.size(), 3);
    NolvarisWindow *third = mains.last();
    // With several open, mainWindow() gives the one opened last.
    EXPECT_EQ(app->mainWindow(), third);
    // A set drops repeated pointers, so three entries prove that no two windows share a state.
    QSet<MainViewState *> states;
    for (NolvarisWindow *window : mains) {
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(contentSize(window), QSize(1400, 820));
        ASSERT_NE(window->chrome(), nullptr);
        ASSERT_NE(window->chrome()->menuBar(), nullptr);
        auto *content = qobject_cast<ContentView *>(window->content());
        ASSERT_NE(content, nullptr);
        states.insert(&content->state());
    }
    EXPECT_EQ(states.size(), 3) << "each window has a view of its own";

    // Every open main window follows the one library.
    store.addText("A note seen in every window");
    for (MainViewState *state : std::as_const(states))
        EXPECT_EQ(state->memoryCount(), 1);

    // Closing windows leaves the others; showing the main window then raises one that is open.
    third->close();
    // The last and the first are closed, so the middle one remains, and mainWindow() has to move
    // on to it.
    first->close();
    settleEvents();
    ASSERT_EQ(app->mainWindows().size(), 1);
    NolvarisWindow *left = app->mainWindows().first();
    EXPECT_EQ(app->mainWindow(), left);
    EXPECT_EQ(app->showMainWindow(), left);
    EXPECT_EQ(app->mainWindows().size(), 1);
    ASSERT_NE(app->framePersistence(), nullptr);
    // The saved frame must follow the window that is left, not one that has closed.
    EXPECT_EQ(app->framePersistence()->trackedWindow(), left);
}

// A keychain without a paired phone's key, so the test never reaches the secret service.
class ShellUnpairedKeychain final : public Keychain
{
public:
    void deleteGenericPassword(const QString &, const QString &) override {}
    std::optional<QByteArray> readGenericPassword(const QString &, const QString &) override { return std::nullopt; }
};

// A store on a manual clock without a paired phone, and its phone tasks.
struct PhoneShell
{
    // Static, because it runs in the initializer of store, while the struct is still being built.
    static VeskStoreServices services(ManualClock &clock, Keychain &keychain)
    {
        VeskStoreServices services;
        services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
        services.prewarmThumbnails = [](const QVector<VeskItem> &) {};
        services.clock = &clock;
        services.keychain = &keychain;
        return services;
    }
    // The order of these members counts: store takes the addresses of clock and keychain, and
    // tasks refers to store. Members are built from the top down and destroyed from the bottom up,
    // so each outlives its users.
    ManualClock clock;
    ShellUnpairedKeychain keychain;
    VeskStore store{services(clock, keychain)};
    PhoneSyncTasks tasks{store};
};

TEST_F(ApplicationShellTest, PublishingByHandDropsTheWaitingAutomaticPublish)
{
    PhoneShell shell;
    ManualClock &clock = shell.clock;
    PhoneSyncTasks &tasks = shell.tasks;
    auto app = makeApp();
    app->setStore(&shell.store);
    app->setPhoneSyncTasks(&tasks);
    auto *content = qobject_cast<ContentView *>(app->showMainWindow()->content());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->actions(), nullptr);

    tasks.scheduleMemoryAutoPublish();
    // Read after scheduling, so the automatic publish is part of the count.
    const int waiting = clock.pendingCount();
    int arrived = 0;
    QObject::connect(content->actions(), &MainWindowActions::publishMessageArrived, [&] { ++arrived; });
    content->actions()->publishMemoriesNow();
    // The test does not advance the clock, so one entry less means the waiting publish was
    // cancelled, not that it came due.
    EXPECT_EQ(clock.pendingCount(), waiting - 1);
    // The result may come on a later turn, so the test waits for it; the count must be exactly
    // one.
    ASSERT_TRUE(waitUntil([&] { return arrived == 1; }));
}

// As the main view comes on screen the hot keys start first, on the next turn, and the phone tasks
// right after them, already running while the hot keys' failure alert waits for its answer. Hiding the
// view ends the receiver only.
TEST_F(ApplicationShellTest, PhoneTasksFollowTheHotKeysWhileTheMainWindowIsShown)
{
    PhoneShell shell;
    ManualClock &clock = shell.clock;
    PhoneSyncTasks &tasks = shell.tasks;
    auto app = makeApp();
    app->setStore(&shell.store);
    app->setPhoneSyncTasks(&tasks);
    FakeHotKeyService service;
    // Given to the fake so that the failure alert comes up, the moment at which the test looks at
    // the phone tasks.
    service.registerStatus = 10;
    VeskHotKey summon(service, clock);
    VeskClipboardHotKey clipboard(service);
    // Has three states: empty means no alert came, false that it came before the phone tasks ran,
    // true that they were already running.
    std::optional<bool> tasksRanAtTheAlert;
    summon.setAlertPresenter([&](const QString &, const QString &) {
        tasksRanAtTheAlert = tasks.isReceiving() || tasks.isPublishPending();
    });
    app->setGlobalHotKeys(&summon, &clipboard);

    NolvarisWindow *main = app->showMainWindow();
    // Showing the window only queues the start; nothing may be receiving before the event loop
    // turns.
    EXPECT_FALSE(tasks.isReceiving());
    settleEvents();
    // Checks only that the alert came; the value inside is checked next.
    ASSERT_TRUE(tasksRanAtTheAlert);
    EXPECT_TRUE(*tasksRanAtTheAlert) << "the phone tasks waited for the alert's answer";
    EXPECT_TRUE(tasks.isReceiving());
    EXPECT_TRUE(tasks.isPublishPending());

    main->hide();
    // Checked without settling events, so hiding must stop the receiver at once. The pending
    // publish stays.
    EXPECT_FALSE(tasks.isReceiving());
    EXPECT_TRUE(tasks.isPublishPending());
    // Cleared so that the check after the second showing cannot pass on the first alert's value.
    tasksRanAtTheAlert.reset();
    main->show();
    settleEvents();
    EXPECT_TRUE(tasksRanAtTheAlert) << "each showing tries the summon key again";
    EXPECT_TRUE(tasks.isReceiving());
}

// A video surface needs a window of its own; the widgets beside it stay drawn in their parent, so an
// overlay over the cards never turns into a window that hides them and takes their clicks.
TEST_F(ApplicationShellTest, AWindowedChildLeavesItsNeighboursDrawnInTheirParent)
{
    VeskApp::configureApplication(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    QWidget window;
    auto *surface = new QWidget(&window);
    auto *overlay = new QWidget(&window);
    window.show();
    // Asking for winId() makes the widget native. By default Qt then makes its siblings native
    // too, which the application's setup has to prevent.
    surface->winId();
    EXPECT_TRUE(surface->testAttribute(Qt::WA_NativeWindow));
    EXPECT_FALSE(overlay->testAttribute(Qt::WA_NativeWindow));
}

TEST_F(ApplicationShellTest, AboutCloseButtonClosesItsWindow)
{
    auto app = makeApp();
    NolvarisWindow *about = app->openWindow(WindowIDs::about);
    // Found by object name, so the name is part of what the view must keep.
    auto *close = about->findChild<QAbstractButton *>(QStringLiteral("AboutCloseButton"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(close->size(), QSize(54, 42));
    close->click();
    // Lets the closing finish before the list of windows is read.
    settleEvents();
    EXPECT_TRUE(app->windows(WindowIDs::about).isEmpty());
}

TEST_F(ApplicationShellTest, MainWindowShowsTheMainViewWithFreshStateEachTime)
{
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    auto *content = qobject_cast<ContentView *>(main->content());
    ASSERT_NE(content, nullptr);
    ASSERT_NE(app->mainViewState(), nullptr);
    // Marks the first state, so a state carried over to the next window would show itself.
    app->mainViewState()->showingDeleteConfirmation = true;
    main->close();
    settleEvents();
    // The state goes with its window: after the closing there is none to ask for.
    EXPECT_EQ(app->mainViewState(), nullptr);
    app->showMainWindow();
    ASSERT_NE(app->mainViewState(), nullptr);
    EXPECT_FALSE(app->mainViewState()->showingDeleteConfirmation);
}

// --- Appearance ---------------------------------------------------------------------------

TEST(AppearanceRule, SchemeAndTitlebarFollowTheirOwnTests)
{
    struct Case
    {
        QString mode;
        bool darkScheme;
        bool lightTitlebar;
    };
    const Case cases[] = {
        {QStringLiteral("dark"), true, false},
        {QStringLiteral("light"), false, true},
        {QString(), false, false},
        {QStringLiteral("Dark"), false, false},
        {QStringLiteral("sepia"), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode.toStdString());
        EXPECT_EQ(Appearance::prefersDarkScheme(c.mode), c.darkScheme);
        EXPECT_EQ(Appearance::chromeUsesLightTitlebar(c.mode), c.lightTitlebar);
        EXPECT_EQ(Appearance::titlebarColor(c.mode), c.lightTitlebar ? QColor(224, 236, 249) : QColor(32, 35, 38));
    }
    // rgb() leaves out the alpha, which the next line checks with a tolerance, since QColor stores
    // it as an integer.
    EXPECT_EQ(Appearance::windowBorderColor().rgb(), QColor(65, 71, 80).rgb());
    EXPECT_NEAR(Appearance::windowBorderColor().alphaF(), 0.58, 0.005);
}

TEST_F(ApplicationShellTest, AppearanceAppliesToEveryWindowAndIsNeverWrittenUnlessChosen)
{
    UserDefaults &defaults = UserDefaults::standard();
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    NolvarisWindow *about = app->openWindow(WindowIDs::about);
    NolvarisWindow *receipts = app->openWindow(WindowIDs::receipts);
    // Brings pending writes to the file, so a default written by mistake would be found in it.
    defaults.sync();

    // Dark by default, and reading the default writes nothing.
    EXPECT_FALSE(defaults.contains(QString::fromLatin1(Appearance::modeKey)));
    QFile ini(defaults.filePath());
    // A file that cannot be opened, for instance because none exists yet, passes: nothing was
    // written there.
    if (ini.open(QIODevice::ReadOnly))
        EXPECT_FALSE(ini.readAll().contains("nolvarisAppearanceMode"));
    for (NolvarisWindow *window : {main, about, receipts}) {
        EXPECT_TRUE(window->prefersDarkScheme());
        // Lightness runs from 0 to 255, so below 128 is the dark half; the check does not depend
        // on the exact colour.
        EXPECT_LT(window->palette().color(QPalette::Window).lightness(), 128);
    }
    EXPECT_EQ(main->chrome()->titlebarColor(), QColor(32, 35, 38));

    struct Step
    {
        QString mode;
        bool dark;
        QColor titlebar;
    };
    // The empty mode is not the same as no mode: it gives a light scheme under the dark title bar,
    // while removing the key further down brings the dark scheme back.
    const Step steps[] = {
        {QStringLiteral("light"), false, QColor(224, 236, 249)},
        {QString(), false, QColor(32, 35, 38)},
        {QStringLiteral("dark"), true, QColor(32, 35, 38)},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.mode.toStdString());
        Appearance::chooseMode(defaults, step.mode);
        // The same three windows stay open through the steps, so each change has to reach windows
        // that already exist.
        for (NolvarisWindow *window : {main, about, receipts}) {
            EXPECT_EQ(window->prefersDarkScheme(), step.dark);
            EXPECT_EQ(window->palette().color(QPalette::Window).lightness() < 128, step.dark);
        }
        EXPECT_EQ(main->chrome()->titlebarColor(), step.titlebar);
        // A second window's chrome is checked too, so the colour cannot be set on the main window
        // alone.
        EXPECT_EQ(about->chrome()->titlebarColor(), step.titlebar);
    }

    // Removing the setting returns every window to dark.
    Appearance::chooseMode(defaults, QStringLiteral("light"));
    defaults.remove(QString::fromLatin1(Appearance::modeKey));
    for (NolvarisWindow *window : {main, about, receipts})
        EXPECT_TRUE(window->prefersDarkScheme());

    // A window opened later takes the scheme in effect.
    Appearance::chooseMode(defaults, QStringLiteral("light"));
    // This window was not open when the mode was chosen, so it has to read the mode as it is
    // built.
    EXPECT_FALSE(app->openWindow(WindowIDs::newMemory)->prefersDarkScheme());
}

} // namespace

namespace {

TEST(AboutWindow, VersionLineAndTexts)
{
    using V = VeskMenuAboutView;
    struct Case
    {
        QVariantMap info;
        QString line;
    };
    // The last two cases both give the fallback "1.0" and "1": one has no values, the other a
    // number and a byte array where strings are expected.
    const Case cases[] = {
        {{{V::shortVersionKey, QStringLiteral("2.3")}, {V::buildKey, QStringLiteral("41")}},
         QStringLiteral("Version 2.3  \u2022  Build 41")},
        {{}, QStringLiteral("Version 1.0  \u2022  Build 1")},
        {{{V::shortVersionKey, 7}, {V::buildKey, QByteArray("9")}}, QStringLiteral("Version 1.0  \u2022  Build 1")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(V::versionLine(c.info), c.line);

    VeskMenuAboutView view;
    QStringList texts;
    for (QLabel *label : view.findChildren<QLabel *>())
        texts << label->text();
    for (const char *expected :
         {"Your brain makes associations.", "NOLVARIS makes associations retrievable.",
          "Capture notes, ideas, images, links, files, and fragments. Find them again from whatever you remember.",
          "Local-first", "Private", "Associative"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    // Uses the program's real information, so the label in the view and the function must agree
    // whatever the version is.
    EXPECT_TRUE(texts.contains(V::versionLine(V::bundleInfo())));
    EXPECT_EQ(view.minimumSize(), QSize(560, 580));
    // Asks for the icon at a side of 92 and a pixel ratio of 1.
    EXPECT_FALSE(V::applicationIcon(92, 1.0).isNull());
}

// Every window carries the application icon; it is drawn once, in its eight sizes.
TEST_F(ApplicationShellTest, TheApplicationIconIsDrawnOnceInEightSizes)
{
    const QIcon icon = Artwork::applicationIcon();
    QList<QSize> sizes;
    for (int side : {16, 24, 32, 48, 64, 128, 256, 512})
        sizes << QSize(side, side);
    // Compares the lists in order, so the sizes must also be listed from small to large.
    EXPECT_EQ(icon.availableSizes(), sizes);
    // Equal cache keys mean both icons share the same data, so the second call has not drawn
    // anything anew.
    EXPECT_EQ(Artwork::applicationIcon().cacheKey(), icon.cacheKey());
    NolvarisWindow window(WindowSpec{});
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

// The icon is drawn away from the GUI thread while the application starts; the application carries it from the
// first turn of the event loop.
TEST_F(ApplicationShellTest, TheApplicationCarriesTheIconOnceTheEventLoopTurns)
{
    VeskApp::configureApplication(*qApp);
    // Before this turn the application may not carry the icon yet, and the comparison below would
    // fail.
    settleEvents();
    EXPECT_EQ(QApplication::windowIcon().cacheKey(), Artwork::applicationIcon().cacheKey());
    EXPECT_EQ(QApplication::windowIcon().availableSizes().size(), 8);
}

TEST_F(ApplicationShellTest, ChoosingAnAppearanceReachesEveryWidgetUnderTheApplicationStyleSheet)
{
    VeskApp::configureApplication(*qApp);
    auto app = makeApp();
    NolvarisWindow *main = app->showMainWindow();
    auto *content = qobject_cast<ContentView *>(main->content());
    ASSERT_NE(content, nullptr);
    // A widget far down the tree, since a style sheet can keep a new palette from reaching nested
    // widgets.
    QWidget *deep = content->fullWorkspace()->headerBar()->searchField();
    // A menu kept by the window and shown in each scheme in turn.
    auto *libraryButton = content->findChild<QToolButton *>(QStringLiteral("LibraryActionsMenuButton"));
    ASSERT_NE(libraryButton, nullptr);
    QMenu *kept = libraryButton->menu();
    ASSERT_NE(kept, nullptr);
    // Light comes twice, so the menu goes through both changes, light to dark and back, and cannot
    // pass by keeping the palette of its first showing.
    for (const QString &mode : {QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(mode.toStdString());
        Appearance::chooseMode(UserDefaults::standard(), mode);
        settleEvents();
        const bool dark = mode == QLatin1String("dark");
        EXPECT_EQ(content->palette().color(QPalette::Window).lightness() < 128, dark);
        EXPECT_EQ(deep->palette().color(QPalette::Window).lightness() < 128, dark);
        // Shown before the grab, because the picture has to be of the menu as it appears in the
        // current scheme.
        kept->popup(QPoint(0, 0));
        settleEvents();
        const QImage shown = kept->grab().toImage();
        kept->hide();
        // Inside its frame, in the padding: the menu's own background.
        EXPECT_EQ(QColor(shown.pixel(4, 4)).lightness() < 128, dark);
    }
}

// Alerts carry the program's own symbols, drawn in the scheme of the window, and their buttons are plain
// titles without the toolkit's icons, the standard ones included.
TEST_F(ApplicationShellTest, AlertsShowTheProgramsOwnSymbolsAndPlainButtons)
{
    VeskApp::configureApplication(*qApp);
    // Asks the style itself, which is where standard buttons learn whether to carry icons.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons), 0);
    for (const QString &mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
        Appearance::chooseMode(UserDefaults::standard(), mode);
        settleEvents();
        for (const QMessageBox::Icon icon :
             {QMessageBox::Information, QMessageBox::Warning, QMessageBox::Critical, QMessageBox::Question}) {
            SCOPED_TRACE(mode.toStdString() + " " + std::to_string(int(icon)));
            QMessageBox box(icon, QStringLiteral("Title"), QStringLiteral("Text"),
                            QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
            // Adds a button made from a title beside the three standard ones, so both ways of
            // making one are checked for icons.
            box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
            const QImage shown = box.iconPixmap().toImage();
            ASSERT_FALSE(shown.isNull());
            // The pixmap is measured in device pixels: at a ratio of 2 it is twice alertIconSize
            // on each side.
            EXPECT_EQ(shown.size(), QSize(NolvarisPrompts::alertIconSize, NolvarisPrompts::alertIconSize)
                                        * box.devicePixelRatio());
            const QImage own = NolvarisPrompts::alertIcon(icon, &box)
                                   .pixmap(QSize(NolvarisPrompts::alertIconSize, NolvarisPrompts::alertIconSize),
                                           box.devicePixelRatio())
                                   .toImage();
            // Images in different formats do not compare equal, so both are brought to one format
            // and then compared pixel by pixel.
            EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32), own.convertToFormat(QImage::Format_ARGB32));
            for (QAbstractButton *button : box.buttons())
                EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        }
    }
}

// Pop-up menus and date fields with a calendar are the rounded field of the text fields in either scheme:
// the window shows at their rounded corners, and their arrow sits on the field's own fill.
TEST_F(ApplicationShellTest, PopUpMenusAndCalendarDateFieldsAreRoundedFields)
{
    VeskApp::configureApplication(*qApp);
    for (const QString &mode : {QStringLiteral("dark"), QStringLiteral("light")}) {
        SCOPED_TRACE(mode.toStdString());
        Appearance::chooseMode(UserDefaults::standard(), mode);
        settleEvents();
        QWidget window;
        // Fills the window with its palette colour, which the corner checks below expect to find.
        window.setAutoFillBackground(true);
        window.resize(260, 120);
        auto *picker = new QComboBox(&window);
        picker->addItems({QStringLiteral("All"), QStringLiteral("Business")});
        picker->setGeometry(10, 10, 200, 30);
        auto *date = new QDateEdit(QDate(2026, 3, 2), &window);
        // Gives the date field the drop-down arrow that is checked beside the pop-up menu's.
        date->setCalendarPopup(true);
        date->setGeometry(10, 60, 200, 30);
        const QImage shown = window.grab().toImage();
        const QColor background = window.palette().color(QPalette::Window);
        const QColor base = window.palette().color(QPalette::Base);
        // The element type is spelled out because the two pointers have different types, from
        // which none could be deduced.
        for (const QWidget *field : std::initializer_list<const QWidget *>{picker, date}) {
            const QPoint at = field->pos();
            // For the pop-up menu at (10, 10) this is pixel (11, 11), outside the rounded corner,
            // where a square field would show its own fill. The check beside the arrow reads (205,
            // 15), since 10 + 200 - 5 = 205.
            EXPECT_EQ(QColor(shown.pixel(at + QPoint(1, 1))), background) << field->metaObject()->className();
            // Beside the arrow, inside the field: the field's fill, not a button of its own.
            EXPECT_EQ(QColor(shown.pixel(at + QPoint(field->width() - 5, 5))), base) << field->metaObject()->className();
        }
    }
}

// Under the application's style sheet, in either scheme, an entry that removes something reads in red and the
// others do not; a disabled one stays greyed.
TEST_F(ApplicationShellTest, DestructiveMenuEntriesReadRedInEitherScheme)
{
    VeskApp::configureApplication(*qApp);
    for (const bool dark : {false, true}) {
        NolvarisMenu menu;
        // Sets the scheme on the menu directly, so this test does not touch the saved appearance
        // mode.
        menu.setPalette(NolvarisTheme::forScheme(dark).palette());
        QAction *keep = menu.addAction(QStringLiteral("Keep"));
        QAction *remove = menu.addAction(QStringLiteral("Delete\u2026"));
        NolvarisMenu::markDestructive(remove);
        QAction *off = menu.addAction(QStringLiteral("Clear Library\u2026"));
        NolvarisMenu::markDestructive(off);
        // Marked destructive and then disabled: the greyed look has to win, so no red pixel may be
        // left.
        off->setEnabled(false);
        const QImage shown = ShownMenus::drawn(menu);
        // Asks for more than ten pixels, so a few stray reddish ones at the edges of the letters
        // are not enough.
        EXPECT_GT(ShownMenus::redPixels(menu, shown, remove), 10) << dark;
        EXPECT_EQ(ShownMenus::redPixels(menu, shown, keep), 0) << dark;
        EXPECT_EQ(ShownMenus::redPixels(menu, shown, off), 0) << dark;
    }
}

// The slim bar: ten points across, a rounded handle without arrows or groove, and nothing drawn while nothing
// scrolls; a click beside the handle still pages.
TEST_F(ApplicationShellTest, SlimScrollBarsShowAHandleOnlyWhileThereIsSomethingToScroll)
{
    VeskApp::configureApplication(*qApp);
    QScrollArea area;
    area.setPalette(NolvarisTheme::forScheme(false).palette());
    // Keeps the bar in place while nothing scrolls, so its idle look can be grabbed.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SlimScrollBars::apply(&area);
    auto *content = new QWidget;
    // Fits within the 200 by 300 area, so at first there is nothing to scroll.
    content->setFixedSize(150, 150);
    area.setWidget(content);
    area.resize(200, 300);
    area.show();
    settleEvents();
    QScrollBar *bar = area.verticalScrollBar();
    EXPECT_EQ(bar->width(), SlimScrollBars::extent);
    // Counts the different colours in a rectangle. A count of 1 means a plain surface; a handle,
    // groove or arrow would add more.
    const auto colours = [](const QImage &image, const QRect &rows) {
        QSet<QRgb> found;
        for (int y = rows.top(); y <= rows.bottom(); ++y)
            for (int x = rows.left(); x <= rows.right(); ++x)
                found.insert(image.pixel(x, y));
        return found.size();
    };
    const QImage idle = bar->grab().toImage();
    EXPECT_EQ(colours(idle, idle.rect()), 1) << "nothing drawn while nothing scrolls";

    content->setFixedSize(150, 3000);
    settleEvents();
    ASSERT_GT(bar->maximum(), 0);
    const QImage scrolling = bar->grab().toImage();
    // The handle starts 4 points down, and its length is the page's share of the track, but at
    // least shortestHandle. With a bar 300 high, a page of 300 and a maximum of 2700, the share is
    // 292 * 300 / 3000 = 29, so the handle ends at 33 unless the shortest length is greater.
    const int handleEnd = 4 + std::max(SlimScrollBars::shortestHandle, (bar->height() - 8) * bar->pageStep() /
                                                                            (bar->maximum() + bar->pageStep()));
    EXPECT_GT(colours(scrolling, QRect(0, 4, 8, handleEnd - 4)), 1) << "the handle at the top";
    // Starts two rows below the computed end, so the handle's soft edge is not counted as a
    // groove.
    EXPECT_EQ(colours(scrolling, QRect(0, handleEnd + 2, scrolling.width(), scrolling.height() - handleEnd - 2)), 1)
        << "no groove and no arrow below it";
    leftClick(bar, QPoint(4, bar->height() - 6)); // below the handle
    // The bar stood at 0, so one click must move it by exactly one page, not to the place clicked.
    EXPECT_EQ(bar->value(), bar->pageStep());
}

} // namespace
