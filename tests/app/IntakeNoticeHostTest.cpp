#include "app/VeskApp.h"
#include "capture/views/VeskIntakeNoticeView.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(IntakeNoticeHost, TheMainWindowShowsTheNoticeAndClearsItAfterItsTime)
{
    ManualClock clock;
    VeskStoreServices services;
    services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
    services.clock = &clock;
    VeskStore store(services);
    VeskApp app(UserDefaults::standard());
    app.setStore(&store);
    NolvarisWindow *window = app.showMainWindow();
    const auto views = [&] { return window->findChildren<VeskIntakeNoticeView *>(); };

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(views().isEmpty());
}
