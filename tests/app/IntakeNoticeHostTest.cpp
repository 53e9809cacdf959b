#include "ui/NoticeMotion.h"
#include "app/VeskApp.h"
#include "capture/views/VeskIntakeNoticeView.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

// A shown main window over a store on a manual clock.
class IntakeNoticeHost : public ::testing::Test
{
protected:
    IntakeNoticeHost()
    {
        app.setStore(&store);
        window = app.showMainWindow();
    }
    static VeskStoreServices hostServices(Clock *clock)
    {
        VeskStoreServices services;
        services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
        services.clock = clock;
        return services;
    }

    ManualClock clock;
    VeskStore store{hostServices(&clock)};
    VeskApp app{UserDefaults::standard()};
    NolvarisWindow *window = nullptr;
};

} // namespace

TEST_F(IntakeNoticeHost, TheMainWindowShowsTheNoticeAndClearsItAfterItsTime)
{
    // The notices shown; one on its way out fades away on its own.
    const auto views = [&] {
        QList<VeskIntakeNoticeView *> shown = window->findChildren<VeskIntakeNoticeView *>();
        shown.removeIf([](const VeskIntakeNoticeView *view) { return NoticeMotion::isLeaving(view); });
        return shown;
    };

    store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::duplicate, "Already in NOLVARIS"));
    ASSERT_EQ(views().size(), 1);
    clock.advance(2000);
    const VeskIntakeNotice newer = VeskIntakeNotice::make(VeskIntakeNoticeKind::version, "Looks like another version");
    store.setIntakeNotice(newer); // replaces the first: one view, and the first's clearing does nothing
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(views().size(), 1);
    clock.advance(2599);
    ASSERT_TRUE(store.intakeNotice().has_value());
    EXPECT_EQ(store.intakeNotice()->id, newer.id);
    clock.advance(1);
    EXPECT_FALSE(store.intakeNotice().has_value());
    EXPECT_TRUE(views().isEmpty());
    // It slides up as it fades, and is then gone.
    EXPECT_TRUE(waitUntil([&] { return window->findChildren<VeskIntakeNoticeView *>().isEmpty(); }));
}

// The notice keeps to the trailing edge, 18 points in, from its first frame: also when the window changes
// size while it slides down, and at rest 84 points below the top.
TEST_F(IntakeNoticeHost, TheNoticeRestsInTheTopTrailingCorner)
{
    QWidget *host = window->content();
    host->window()->resize(1400, 900);
    settleEvents();

    store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "Captured"));
    const QList<VeskIntakeNoticeView *> views = window->findChildren<VeskIntakeNoticeView *>();
    ASSERT_EQ(views.size(), 1);
    VeskIntakeNoticeView *view = views.first();
    const auto trailing = [&] { return view->x() + view->width() == host->width() - 18; };
    ASSERT_TRUE(NoticeMotion::isMoving(view));
    EXPECT_TRUE(trailing());

    host->window()->resize(1300, 900);
    bool keptTrailing = true;
    ASSERT_TRUE(waitUntil([&] {
        keptTrailing = keptTrailing && trailing();
        return !NoticeMotion::isMoving(view);
    }));
    EXPECT_TRUE(keptTrailing) << "the notice left the trailing edge while it slid in";
    EXPECT_EQ(view->y(), 84);

    host->window()->resize(1200, 900);
    settleEvents();
    EXPECT_TRUE(trailing());
    EXPECT_EQ(view->y(), 84);
}

// A long burst's count after a count is told where the card stands, without sliding in again; what follows a
// count (the burst's end) slides in as any notice does.
TEST_F(IntakeNoticeHost, ACountAfterACountIsToldInPlace)
{
    window->content()->window()->resize(1400, 900);
    settleEvents();
    store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::progress, "Adding 1 of 300", "first"));
    QList<VeskIntakeNoticeView *> views = window->findChildren<VeskIntakeNoticeView *>();
    ASSERT_EQ(views.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return !NoticeMotion::isMoving(views.first()); }));

    store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::progress, "Adding 120 of 300", "second"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    views = window->findChildren<VeskIntakeNoticeView *>();
    ASSERT_EQ(views.size(), 1);
    EXPECT_EQ(views.first()->notice().title, "Adding 120 of 300");
    EXPECT_FALSE(NoticeMotion::isMoving(views.first()));
    EXPECT_FALSE(NoticeMotion::isLeaving(views.first()));
    EXPECT_EQ(views.first()->y(), 84);
    EXPECT_TRUE(views.first()->isVisible());

    store.setIntakeNotice(VeskIntakeNotice::make(VeskIntakeNoticeKind::captured, "300 memories added", "last"));
    views = window->findChildren<VeskIntakeNoticeView *>();
    VeskIntakeNoticeView *end = nullptr;
    for (VeskIntakeNoticeView *view : views)
        if (!NoticeMotion::isLeaving(view))
            end = view;
    ASSERT_TRUE(end);
    EXPECT_EQ(end->notice().title, "300 memories added");
    EXPECT_TRUE(NoticeMotion::isMoving(end));
}
