/*
 * Checks hot key registration without X11, delivery of key presses to handlers, the packing of
 * four-character codes, and the posting of named notifications. Registration runs against the real
 * system service, while delivery uses a fake that lets the test trigger presses itself.
 */
#include "platform/HotKeyService.h"
#include "platform/NotificationHub.h"
#include "support/FakeHotKeyService.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

TEST(HotKeyService, WithoutAnX11DisplayRegistrationFails)
{
    // The result below depends on this platform; under a real X11 session the key could actually
    // be registered.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    HotKeyService &service = HotKeyService::system();
    // Starts at a value other than 0, so the check below proves that a failed registration clears
    // it.
    HotKeyService::Ref ref = 99;
    EXPECT_EQ(service.registerHotKey(HotKeyService::keysymT, HotKeyService::controlMask | HotKeyService::altMask,
                                     {HotKeyService::fourCharCode("VESK"), 1}, &ref),
              HotKeyService::noX11Status);
    EXPECT_EQ(ref, 0u);
    EXPECT_NE(HotKeyService::noX11Status, 0);
}

TEST(HotKeyService, PressesReachEveryHandlerInOrderUntilRemoved)
{
    FakeHotKeyService service;
    QStringList seen;
    HotKeyService::Ref first = 0;
    HotKeyService::Ref second = 0;
    ASSERT_EQ(service.installHandler([&](const HotKeyService::HotKeyID &id) { seen << QString("first %1").arg(id.id); },
                                     &first),
              0);
    ASSERT_EQ(service.installHandler([&](const HotKeyService::HotKeyID &id) { seen << QString("second %1").arg(id.id); },
                                     &second),
              0);
    EXPECT_NE(first, second);
    // The second number is the id the handlers record, so this press is noted as 2 by both, in the
    // order they were installed.
    service.deliver({1, 2});
    service.removeHandler(first);
    service.deliver({1, 1});
    EXPECT_EQ(seen, (QStringList{"first 2", "second 2", "second 1"}));
}

TEST(HotKeyService, FourCharacterCodes)
{
    // The first character takes the highest byte: V, E, S, K are 56, 45, 53, 4B. Fewer characters
    // fill only the low bytes, and an empty code is 0.
    EXPECT_EQ(HotKeyService::fourCharCode("VESK"), 0x5645534Bu);
    EXPECT_EQ(HotKeyService::fourCharCode("keyb"), 0x6B657962u);
    EXPECT_EQ(HotKeyService::fourCharCode(""), 0u);
    EXPECT_EQ(HotKeyService::fourCharCode("\xff"), 0xFFu) << "bytes count as unsigned";
}

TEST(NotificationHub, ObserversHearEveryPostByName)
{
    QStringList heard;
    // Serves as the connection's context. It is declared after the list and so destroyed before
    // it, which ends the connection while the list the lambda refers to still exists.
    QObject observer;
    QObject::connect(&NotificationHub::shared(), &NotificationHub::posted, &observer,
                     [&](const QString &name) { heard << name; });
    NotificationHub::shared().post("one");
    NotificationHub::shared().post("two");
    EXPECT_EQ(heard, (QStringList{"one", "two"}));
}
