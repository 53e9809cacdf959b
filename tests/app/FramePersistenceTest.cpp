/*
 * Checks how a window frame is kept between runs, from the smallest piece up: the text form of a
 * rectangle, the fitting of a saved rectangle to the screens, the object that ties both to a
 * widget, and the whole application. The widget tests share one pattern: put text under the key,
 * attach a window, activate it, then compare its geometry or the stored text. Activation is the
 * turning point, since the saved frame is applied then and moves are written only afterwards.
 */
#include "app/MainWindowFramePersistence.h"
#include "ui/ScreenGeometry.h"
#include "app/VeskApp.h"
#include "platform/UserDefaults.h"
#include "support/TestEnvironment.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

const QString key = NolvarisMainWindowFramePersistence::frameKey;

// Frameless, like the main window, so the geometry is the whole frame.
void showAt(QWidget &window, const QRect &geometry)
{
    // Changing a window flag hides a widget that is already visible, so this has to come before
    // show().
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(geometry);
    settleEvents();
    window.show();
    settleEvents();
}

TEST(FrameRectText, FormatsAndReadsTheRectangleForm)
{
    // The key is spelled out because frames already stored under it would no longer be found if it
    // changed.
    EXPECT_EQ(key, QStringLiteral("Nolvaris.MainBrowser.SavedFrame.v2"));
    EXPECT_EQ(FrameRectText::format(QRectF(120, 80, 1400, 820)), QStringLiteral("{{120, 80}, {1400, 820}}"));
    EXPECT_EQ(FrameRectText::format(QRectF(-12.5, 0, 340, 245)), QStringLiteral("{{-12.5, 0}, {340, 245}}"));

    struct Case
    {
        const char *text;
        QRectF rect;
    };
    // Spaces are optional. A missing size pair keeps the position and gives a zero size, and text
    // that can't be read gives the null rectangle. Both are below the minimum size, so
    // fitSavedFrame rejects them later.
    const Case cases[] = {
        {"{{120, 80}, {1400, 820}}", QRectF(120, 80, 1400, 820)},
        {"{{-1920.5, 40}, {800, 600}}", QRectF(-1920.5, 40, 800, 600)},
        {"{{1,2},{3,4}}", QRectF(1, 2, 3, 4)},
        {"{{10, 20}}", QRectF(10, 20, 0, 0)},
        {"not a rectangle", QRectF()},
        {"", QRectF()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FrameRectText::parse(QString::fromUtf8(c.text)), c.rect);
    }
}

TEST(FitSavedFrame, FitsTheFrameIntoTheScreenShowingMostOfIt)
{
    // The screens stand side by side: x = 1920 is where the left one ends and the right one
    // begins.
    const QRectF left(0, 0, 1920, 1080);
    const QRectF right(1920, 0, 1280, 1024);
    struct Case
    {
        const char *name;
        QRectF saved;
        QList<QRectF> screens;
        std::optional<QRectF> expected;
    };
    // Frames under 340 by 245 are refused, as is an empty screen list. Otherwise the screen with
    // the largest overlap is chosen, the size is cut to it and the position is shifted inside. A
    // frame from x = 1800 to 2600 shows 120 on the left screen and 680 on the right, so it moves
    // to x = 1920. With 400 on each, or no overlap at all, the first screen wins, and a width of
    // 800 then ends up at x = 1920 - 800 = 1120.
    const Case cases[] = {
        {"too narrow", QRectF(10, 10, 339, 600), {left}, std::nullopt},
        {"too low", QRectF(10, 10, 800, 244), {left}, std::nullopt},
        {"zero rectangle", QRectF(), {left}, std::nullopt},
        {"exact minimum", QRectF(10, 10, 340, 245), {left}, QRectF(10, 10, 340, 245)},
        {"no screens", QRectF(10, 10, 800, 600), {}, std::nullopt},
        {"fits as it is", QRectF(120, 80, 1400, 820), {left}, QRectF(120, 80, 1400, 820)},
        {"larger than the screen", QRectF(-50, -50, 3000, 2000), {left}, QRectF(0, 0, 1920, 1080)},
        {"partly off the right and bottom", QRectF(1500, 700, 800, 600), {left}, QRectF(1120, 480, 800, 600)},
        {"partly off the left and top", QRectF(-300, -200, 800, 600), {left}, QRectF(0, 0, 800, 600)},
        {"mostly on the second screen", QRectF(1800, 100, 800, 600), {left, right}, QRectF(1920, 100, 800, 600)},
        {"on a display no longer there", QRectF(5000, 3000, 800, 600), {left, right}, QRectF(1120, 480, 800, 600)},
        {"equal overlap keeps the first screen", QRectF(1520, 100, 800, 600), {left, QRectF(1920, 0, 1920, 1080)},
         QRectF(1120, 100, 800, 600)},
        {"work area offset by a panel", QRectF(0, 0, 1000, 700), {QRectF(0, 32, 1920, 1048)}, QRectF(0, 32, 1000, 700)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fitSavedFrame(c.saved, c.screens), c.expected);
    }
}

class FramePersistenceTest : public ::testing::Test
{
protected:
    // This store is shared by the tests, so each one sets or removes the key, or writes a new
    // frame, before relying on its value.
    UserDefaults &defaults = UserDefaults::standard();
    // The frames restored in these tests fit this screen whole, so fitting leaves them unchanged.
    FixedScreenGeometrySource screens{{QRectF(0, 0, 1920, 1200)}};

    // Sends the activation event straight to the widget, so the tests don't depend on the platform
    // granting focus. Settling afterwards lets queued work finish before the caller checks
    // anything.
    static void activate(QWidget *window)
    {
        QEvent event(QEvent::WindowActivate);
        QCoreApplication::sendEvent(window, &event);
        settleEvents();
    }
};

TEST_F(FramePersistenceTest, NothingIsSavedBeforeTheRestoreAttempt)
{
    defaults.setString(key, QStringLiteral("{{200, 150}, {900, 600}}"));
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setGeometry(10, 10, 1400, 820);
    NolvarisMainWindowFramePersistence persistence(defaults, screens);
    persistence.attachIfNeeded(&window);
    // The position the system gives the new window is not saved.
    QMoveEvent move(QPoint(40, 40), QPoint(10, 10));
    QCoreApplication::sendEvent(&window, &move);
    QResizeEvent resize(QSize(1000, 700), QSize(1400, 820));
    QCoreApplication::sendEvent(&window, &resize);
    // An explicit save is held back too; otherwise the starting geometry would replace the stored
    // frame before it was read.
    persistence.saveFrame();
    EXPECT_EQ(defaults.string(key), QStringLiteral("{{200, 150}, {900, 600}}"));
    EXPECT_FALSE(persistence.hasRestored());

    activate(&window);
    EXPECT_TRUE(persistence.hasRestored());
    EXPECT_EQ(window.geometry(), QRect(200, 150, 900, 600));

    // From now on every move and resize is saved at once.
    window.show();
    settleEvents();
    window.move(300, 250);
    settleEvents();
    EXPECT_EQ(defaults.string(key), QStringLiteral("{{300, 250}, {900, 600}}"));
    window.resize(1000, 640);
    settleEvents();
    EXPECT_EQ(defaults.string(key), QStringLiteral("{{300, 250}, {1000, 640}}"));
}

TEST_F(FramePersistenceTest, RestoresOnlyOnce)
{
    defaults.setString(key, QStringLiteral("{{200, 150}, {900, 600}}"));
    QWidget window;
    showAt(window, QRect(10, 10, 1400, 820));
    NolvarisMainWindowFramePersistence persistence(defaults, screens);
    persistence.attachIfNeeded(&window);
    activate(&window);
    window.setGeometry(500, 400, 800, 500);
    settleEvents();
    // Written after the move has settled, because that move saves its own frame under the same
    // key. A second restore would now be visible as a jump to 0, 0.
    defaults.setString(key, QStringLiteral("{{0, 0}, {1000, 1000}}"));
    activate(&window);
    EXPECT_EQ(window.geometry(), QRect(500, 400, 800, 500));

    // Attaching the same window again registers nothing new and keeps the restore done.
    persistence.attachIfNeeded(&window);
    EXPECT_TRUE(persistence.hasRestored());
}

TEST_F(FramePersistenceTest, MissingOrTooSmallValuesLeaveTheWindowWhereItIs)
{
    for (const std::optional<QString> &saved :
         {std::optional<QString>(), std::optional<QString>(QStringLiteral("{{5, 5}, {339, 600}}")),
          std::optional<QString>(QStringLiteral("garbage"))}) {
        SCOPED_TRACE(saved.value_or(QStringLiteral("<none>")).toStdString());
        // Clears what an earlier test or round left behind, which the case without a value needs.
        defaults.remove(key);
        if (saved)
            defaults.setString(key, *saved);
        QWidget window;
        showAt(window, QRect(10, 20, 1400, 820));
        NolvarisMainWindowFramePersistence persistence(defaults, screens);
        persistence.attachIfNeeded(&window);
        activate(&window);
        // The attempt counts as done even when nothing was applied; without that, the move below
        // would never be saved.
        EXPECT_TRUE(persistence.hasRestored());
        EXPECT_EQ(window.geometry(), QRect(10, 20, 1400, 820));
        // The first move afterwards writes the frame.
        window.move(30, 40);
        settleEvents();
        EXPECT_EQ(defaults.string(key), QStringLiteral("{{30, 40}, {1400, 820}}"));
    }
}

TEST_F(FramePersistenceTest, AWindowAlreadyActiveRestoresOnTheNextTurn)
{
    defaults.setString(key, QStringLiteral("{{100, 100}, {800, 600}}"));
    QWidget window;
    showAt(window, QRect(10, 10, 1400, 820));

    window.activateWindow();
    // Real activation is needed here, because the window must already be active when it is
    // attached and no further activation event will follow.
    if (!waitUntil([&] { return window.isActiveWindow(); }, 2000))
        GTEST_SKIP() << "the platform does not activate windows";
    NolvarisMainWindowFramePersistence persistence(defaults, screens);
    persistence.attachIfNeeded(&window);
    // Attaching does not restore within the call; the restore happens once the event loop runs in
    // the wait below.
    EXPECT_FALSE(persistence.hasRestored());
    EXPECT_TRUE(waitUntil([&] { return persistence.hasRestored(); }, 2000));
    EXPECT_EQ(window.geometry(), QRect(100, 100, 800, 600));
}

TEST_F(FramePersistenceTest, MovingToAnotherWindowStartsOver)
{
    defaults.setString(key, QStringLiteral("{{100, 100}, {800, 600}}"));
    QWidget first;
    QWidget second;
    showAt(first, QRect(0, 0, 1400, 820));
    showAt(second, QRect(0, 0, 1400, 820));
    NolvarisMainWindowFramePersistence persistence(defaults, screens);
    persistence.attachIfNeeded(&first);
    activate(&first);
    persistence.attachIfNeeded(&second);
    // Attaching a different window clears the restored state, so the second window gets its own
    // restore from the text that is still stored.
    EXPECT_FALSE(persistence.hasRestored());
    first.move(700, 300);
    settleEvents(); // no longer tracked
    EXPECT_EQ(defaults.string(key), QStringLiteral("{{100, 100}, {800, 600}}"));
    activate(&second);
    EXPECT_EQ(second.geometry(), QRect(100, 100, 800, 600));
}

TEST_F(FramePersistenceTest, TheApplicationRestoresTheMainWindowAfterARestart)
{
    auto screensSource = std::make_shared<FixedScreenGeometrySource>(QList<QRectF>{QRectF(0, 0, 1920, 1200)});
    {
        VeskApp app(defaults, screensSource);
        NolvarisWindow *main = app.showMainWindow();
        // Activation comes first because the geometry set next is saved only after the restore
        // attempt.
        activate(main);
        main->setGeometry(150, 90, 1200, 760);
        settleEvents();
    }
    EXPECT_EQ(defaults.string(key), QStringLiteral("{{150, 90}, {1200, 760}}"));
    // The order matters: the first application is gone, the value is synced, and only then is the
    // shared instance reset, so the second application works from a newly fetched store.
    defaults.sync();
    UserDefaults::resetStandard();
    UserDefaults &reread = UserDefaults::standard();
    VeskApp app(reread, screensSource);
    NolvarisWindow *main = app.showMainWindow();
    activate(main);
    EXPECT_EQ(main->geometry(), QRect(150, 90, 1200, 760));
}

} // namespace
