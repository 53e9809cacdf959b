/*
 * Exercises the global shortcuts from registration to the window they bring forward. Most tests
 * hand a fake service to the key objects: it answers with the statuses a test sets, records the
 * registrations and delivers presses. Two kinds of waiting are kept apart: settleEvents() runs
 * work queued for a later turn, while timers fire only when a test advances the manual clock. A
 * key has to be started before a delivered press can reach it, either directly or by showing the
 * main window.
 */
#include "app/VeskApp.h"
#include "app/VeskHotKey.h"
#include "capture/VeskClipboardHotKey.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "store/VeskStore.h"
#include "support/FakeHotKeyService.h"
#include "support/NotificationCounter.h"
#include "support/TestEnvironment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// One call of the alert presenter. Both fields are strings and are filled by position, so swapping
// them would still compile and mix up the two texts.
struct SummonAlert
{
    QString message;
    QString informativeText;
};


// Spells out the whole text, so wording and line breaks are compared exactly. Stage "shortcut"
// with status "-1" gives the lines "Registration stage: shortcut" and "Linux status: -1".
QString expectedSummonAlertText(const QString &stage, const QString &status)
{
    return "Vesk could not register Ctrl + Alt + T.\n\nRegistration stage: " + stage + "\nLinux status: " + status
        + "\n\nQuit any other running copy of Vesk and reopen this one.";
}

} // namespace

// Uses the real service, which cannot register a key here. The log line is written within start(),
// the alert follows on a later turn, and the failed start leaves no state that would stop the next
// one from trying.
TEST(SummonHotKey, WithoutX11EveryStartLogsAndAlertsAgain)
{
    // The expected -1 belongs to a run without X11, so under another platform plugin the rest of
    // the test would prove nothing.
    ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
    ManualClock clock;
    VeskHotKey hotKey(HotKeyService::system(), clock);
    QList<SummonAlert> alerts;
    hotKey.setAlertPresenter([&](const QString &message, const QString &text) { alerts.append({message, text}); });
    // Has to exist before start(), which logs during the call.
    LogCapture log;

    hotKey.start();
    EXPECT_EQ(log.lines(), QStringList{"Vesk global hotkey shortcut registration failed: -1"});
    EXPECT_TRUE(alerts.isEmpty()) << "the alert comes on a later turn";
    settleEvents();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first().message, "NOLVARIS shortcut unavailable");
    EXPECT_EQ(alerts.first().informativeText, expectedSummonAlertText("shortcut", "-1"));
    EXPECT_FALSE(hotKey.hasStarted());
    EXPECT_EQ(hotKey.eventHandlerRef(), 0u) << "the handler is removed after a failure";

    hotKey.start();
    settleEvents();
    EXPECT_EQ(alerts.size(), 2) << "the next start tries and reports again";
    EXPECT_EQ(log.count("Vesk global hotkey shortcut registration failed: -1"), 2);
}

TEST(SummonHotKey, FailuresNameTheirStageAndSuccessRegistersOnce)
{
    struct Case {
        const char *name;
        int handlerStatus;
        int registerStatus;
        QString logLine;
        QString alertText;
        // Registrations recorded during the failing start. A refused handler ends the start before
        // the key is asked for, hence 0; a refused key has been asked for once, hence 1.
        int registrations;
    };
    const Case cases[] = {
        {"handler refused", -9874, 0, "Vesk global hotkey event handler registration failed: -9874",
         expectedSummonAlertText("event handler", "-9874"), 0},
        {"key held by another client", 0, 10, "Vesk global hotkey shortcut registration failed: 10",
         expectedSummonAlertText("shortcut", "10"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHotKeyService service;
        service.handlerStatus = c.handlerStatus;
        service.registerStatus = c.registerStatus;
        ManualClock clock;
        VeskHotKey hotKey(service, clock);
        QStringList alertTexts;
        hotKey.setAlertPresenter([&](const QString &, const QString &text) { alertTexts << text; });
        LogCapture log;
        hotKey.start();
        settleEvents();
        EXPECT_EQ(log.lines(), QStringList{c.logLine});
        EXPECT_EQ(alertTexts, QStringList{c.alertText});
        EXPECT_EQ(service.registrations.size(), c.registrations);
        EXPECT_FALSE(hotKey.hasStarted());
        EXPECT_EQ(hotKey.eventHandlerRef(), 0u);
        EXPECT_EQ(hotKey.hotKeyRef(), 0u);

        // The conflict is gone by the next appearance of the main window.
        service.handlerStatus = 0;
        service.registerStatus = 0;
        hotKey.start();
        // The second call finds the key already started and must not register again: the first
        // case goes from 0 registrations to 1, the second from 1 to 2.
        hotKey.start();
        settleEvents();
        EXPECT_TRUE(hotKey.hasStarted());
        EXPECT_EQ(service.registrations.size(), c.registrations + 1) << "registered once after success";
        const FakeHotKeyService::Registration last = service.registrations.last();
        EXPECT_EQ(last.keysym, HotKeyService::keysymT);
        EXPECT_EQ(last.modifiers, HotKeyService::controlMask | HotKeyService::altMask);
        // Presses are matched by this pair. The clipboard key shares the "VESK" part and uses 2,
        // so the number tells the two keys apart.
        EXPECT_EQ(last.id, (HotKeyService::HotKeyID{HotKeyService::fourCharCode("VESK"), 1}));
        EXPECT_EQ(alertTexts.size(), 1);
    }
}

// A press passes through two waits: the handler returns 0 at once and queues the summon, and the
// summon then starts the timer after which the notification is posted.
TEST(SummonHotKey, ThePressSummonsOnALaterTurnAndPostsAfterTheDelay)
{
    FakeHotKeyService service;
    ManualClock clock;
    VeskHotKey hotKey(service, clock);
    hotKey.start();
    NotificationCounter counter("VeskSummonSearch");
    const quint32 vesk = HotKeyService::fourCharCode("VESK");

    // Each of these is wrong in one half only: the right code with number 2, then another code
    // with number 1.
    service.deliver({vesk, 2});
    service.deliver({vesk + 1, 1});
    settleEvents();
    // Longer than either delay, so a summon started by mistake would have posted by now.
    clock.advance(1000);
    EXPECT_EQ(counter.count(), 0) << "other hot keys are ignored";

    // Read before the press, because the delay depends on this state and the test has not forced
    // it yet. If inactive, nothing may be posted at 79 and the post is due at 80.
    const bool active = QGuiApplication::applicationState() == Qt::ApplicationActive;
    EXPECT_EQ(hotKey.handleHotKeyEvent({vesk, 1}), 0);
    EXPECT_EQ(clock.pendingCount(), 0) << "the summon itself waits for a later turn";
    settleEvents();
    const qint64 delay = active ? 20 : 80;
    clock.advance(delay - 1);
    EXPECT_EQ(counter.count(), 0);
    clock.advance(1);
    EXPECT_EQ(counter.count(), 1);

    // While the application is active the wait is shorter.
    QWindow shown;
    shown.setVisible(true);
    shown.requestActivate();
    ASSERT_TRUE(waitUntil([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
    // Called directly, the summon skips the queued turn, so its 20 start running inside this call
    // and no events need settling.
    hotKey.summon();
    clock.advance(19);
    EXPECT_EQ(counter.count(), 1);
    clock.advance(1);
    EXPECT_EQ(counter.count(), 2);
}

// The choice goes by rank: the focused window, then a minimised one, then a visible one, then the
// first in the list. The About window, dialogs and tool windows do not take part, even when
// nothing else is left.
TEST(SummonHotKey, TheWindowBroughtForward)
{
    const auto window = [](const QString &title, Qt::WindowType type, const char *state) {
        auto *made = new QWindow();
        made->setTitle(title);
        made->setFlags(type);
        // The state "hidden" matches neither branch, which leaves the window as made, never shown.
        if (QByteArray(state) == "minimised")
            made->setWindowStates(Qt::WindowMinimized);
        if (QByteArray(state) == "visible")
            made->setVisible(true);
        return made;
    };
    QWindow *hidden = window("Hidden", Qt::Window, "hidden");
    QWindow *hidden2 = window("Hidden too", Qt::Window, "hidden");
    QWindow *minimised = window("Minimised", Qt::Window, "minimised");
    QWindow *visible = window("Receipts", Qt::Window, "visible");
    // Differs from Receipts only in its title, so it is the title that must keep it out.
    QWindow *about = window("About NOLVARIS", Qt::Window, "visible");
    QWindow *dialog = window("Dialog", Qt::Dialog, "visible");
    // Minimised on purpose: it stands first in the third case and would win by its state if tool
    // windows were not left out beforehand.
    QWindow *tool = window("Tool", Qt::Tool, "minimised");
    struct Case {
        const char *name;
        QList<QWindow *> windows;
        QWindow *expected;
    };
    const Case cases[] = {
        {"minimised beats visible", {hidden, visible, minimised}, minimised},
        {"visible beats the first", {hidden, about, dialog, visible}, visible},
        {"else the first", {tool, hidden, hidden2}, hidden},
        {"only the About window and panels", {about, dialog, tool}, nullptr},
        {"no windows", {}, nullptr},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VeskHotKey::windowToBringForward(c.windows), c.expected) << c.name;

    QWindow *focused = window("Main", Qt::Window, "visible");
    focused->requestActivate();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == focused; }));
    EXPECT_EQ(VeskHotKey::windowToBringForward({minimised, visible, focused}), focused) << "the focused window first";
    // The windows have no parent to delete them.
    for (QWindow *made : {hidden, hidden2, minimised, visible, about, dialog, tool, focused})
        delete made;
}

TEST(SummonHotKey, TheMainWindowStartsBothKeysAndCapturesOnTheClipboardKey)
{
    TestEnvironment::resetFolders();
    ManualClock clock;
    VeskStoreServices services;
    services.libraryFolder = TestEnvironment::dataHome() + "/Vesk";
    // Nothing advances this clock here, so the notice of the capture cannot run out before it is
    // read.
    services.clock = &clock;
    VeskStore store(services);
    FakeHotKeyService service;
    VeskHotKey summon(service, clock);
    VeskClipboardHotKey clipboard(service);
    VeskApp app(UserDefaults::standard());
    app.setStore(&store);
    // Handed over before the window is shown, since showing it is what starts the keys; nothing
    // here calls start().
    app.setGlobalHotKeys(&summon, &clipboard);

    NolvarisWindow *window = app.showMainWindow();
    settleEvents();
    ASSERT_EQ(service.registrations.size(), 2);
    EXPECT_EQ(service.registrations[0].keysym, HotKeyService::keysymT) << "the summon key first";
    EXPECT_EQ(service.registrations[1].keysym, HotKeyService::keysymV);
    window->hide();
    app.showMainWindow();
    settleEvents();
    EXPECT_EQ(service.registrations.size(), 2) << "each key registers once";

    QGuiApplication::clipboard()->setText("https://example.com/x");
    service.deliver({HotKeyService::fourCharCode("VESK"), 2});
    settleEvents();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().first().kind, VeskKind::url);
    EXPECT_EQ(store.items().first().title, "example.com");
    ASSERT_TRUE(store.intakeNotice());
    EXPECT_EQ(store.intakeNotice()->title, "Saved from Clipboard");

    // Ctrl+Alt+T restores the minimised main window.
    window->showMinimized();
    settleEvents();
    ASSERT_TRUE(window->isMinimized());
    // The window comes back without the clock moving, so restoring it does not wait for the
    // delayed post.
    service.deliver({HotKeyService::fourCharCode("VESK"), 1});
    settleEvents();
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(window->isVisible());
}
