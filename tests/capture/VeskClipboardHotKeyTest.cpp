/*
 * Drives the clipboard hot key through a fake service, which records registrations and delivers
 * presses without a real keyboard. Starting registers one key under a signature and number; a
 * press with that pair posts a notification once the event loop runs, so tests call settleEvents
 * before counting. The last test uses the shared instance on the offscreen platform.
 */
#include "capture/VeskClipboardHotKey.h"
#include "support/FakeHotKeyService.h"
#include "support/NotificationCounter.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

TEST(ClipboardHotKey, RegistersCtrlAltVOnceEvenWhenThatFails)
{
    FakeHotKeyService service;
    // The non-zero status makes registration fail. started() must still turn true, so the second
    // start neither tries again nor installs another handler.
    service.registerStatus = 10;
    VeskClipboardHotKey hotKey(service);
    LogCapture log;
    hotKey.start();
    hotKey.start();
    EXPECT_TRUE(hotKey.started());
    EXPECT_EQ(service.handlerInstalls, 1);
    ASSERT_EQ(service.registrations.size(), 1);
    const FakeHotKeyService::Registration registration = service.registrations.first();
    EXPECT_EQ(registration.keysym, HotKeyService::keysymV);
    EXPECT_EQ(registration.modifiers, HotKeyService::controlMask | HotKeyService::altMask);
    EXPECT_EQ(registration.id, (HotKeyService::HotKeyID{VeskClipboardHotKey::fourCharCode("VESK"), 2}));
    EXPECT_TRUE(log.lines().isEmpty()) << "a failed clipboard key stays silent";
}

TEST(ClipboardHotKey, ItsOwnPressPostsTheNotificationOnALaterTurn)
{
    FakeHotKeyService service;
    VeskClipboardHotKey hotKey(service);
    hotKey.start();
    NotificationCounter counter("Vesk.CaptureClipboard");
    const quint32 vesk = VeskClipboardHotKey::fourCharCode("VESK");

    service.deliver({vesk, 2});
    service.deliver({vesk, 2});
    EXPECT_EQ(counter.count(), 0) << "never inside the key handler";
    settleEvents();
    EXPECT_EQ(counter.count(), 2) << "two presses, two captures";

    // One id has the right signature with another number, the other the right number with another
    // signature, so both parts must be compared. The handler still returns 0 for them.
    for (const HotKeyService::HotKeyID other : {HotKeyService::HotKeyID{vesk, 1}, HotKeyService::HotKeyID{vesk + 1, 2}}) {
        EXPECT_EQ(hotKey.handleHotKeyEvent(other), 0);
        service.deliver(other);
    }
    settleEvents();
    EXPECT_EQ(counter.count(), 2) << "other hot keys are ignored";
}

TEST(ClipboardHotKey, OnTheOffscreenPlatformTheSystemKeyStartsWithoutEffect)
{
    VeskClipboardHotKey &hotKey = VeskClipboardHotKey::shared();
    hotKey.start();
    EXPECT_TRUE(hotKey.started());
    EXPECT_EQ(hotKey.hotKeyRef(), 0u) << "nothing registered without X11";
}
