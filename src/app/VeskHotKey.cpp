/*
 * Claims a system-wide key through the hot-key service and turns its press into a raised window
 * and a posted notification. Control runs from start, which installs the handler and then the key,
 * to handleHotKeyEvent, which queues summon, and from there through the clock to postSummonSearch.
 * The two refs and m_hasStarted carry the registration state: a failure at either step goes
 * through reportRegistrationFailure and clearRegistration, so a later start begins from nothing.
 */
#include "app/VeskHotKey.h"

#include "platform/Clock.h"
#include "platform/NotificationHub.h"
#include "platform/VeskLog.h"
#include "ui/NolvarisPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>

const QString VeskHotKey::summonSearchNotification = QStringLiteral("VeskSummonSearch");

namespace {

// The box has no parent to delete it, so the unique_ptr frees it once exec, which blocks in its
// own event loop, returns.
void showShortcutAlert(const QString &message, const QString &informativeText)
{
    const std::unique_ptr<QMessageBox> alert(
        NolvarisPrompts::messageBox(QMessageBox::Warning, message, informativeText, 360, nullptr));
    alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    alert->exec();
}

// Dialogs, popups and tool windows play the part of panels: never the window to summon.
bool isPanelWindow(const QWindow *window)
{
    switch (window->type()) {
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Drawer:
    case Qt::Popup:
    case Qt::Tool:
    case Qt::ToolTip:
    case Qt::SplashScreen:
        return true;
    default:
        return false;
    }
}

// Finds the widget behind a native window by comparing handles; null means the window was not made
// by a top-level widget, and summon then works on the QWindow itself.
QWidget *widgetOfWindow(const QWindow *window)
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowHandle() == window)
            return widget;
    }
    return nullptr;
}

} // namespace

// The service and clock are kept as references, so both must outlive this object.
VeskHotKey::VeskHotKey(HotKeyService &service, Clock &clock, QObject *parent)
    : QObject(parent), m_service(service), m_clock(clock), m_presentAlert(showShortcutAlert),
      m_signature(HotKeyService::fourCharCode("VESK"))
{
}

VeskHotKey &VeskHotKey::shared()
{
    static auto *hotKey = new VeskHotKey(HotKeyService::system(), Clock::system());
    return *hotKey;
}

// A ref of 0 means nothing is held, and each ref is zeroed after release, so repeated calls or a
// half-finished registration are harmless.
void VeskHotKey::clearRegistration()
{
    if (m_hotKeyRef) {
        m_service.unregisterHotKey(m_hotKeyRef);
        m_hotKeyRef = 0;
    }
    if (m_eventHandlerRef) {
        m_service.removeHandler(m_eventHandlerRef);
        m_eventHandlerRef = 0;
    }
}

void VeskHotKey::start()
{
    if (m_hasStarted)
        return;
    clearRegistration();
    m_hasStarted = false;

    // The handler goes in before the key, so a press cannot arrive with nothing to receive it.
    const auto handler = [this](const HotKeyService::HotKeyID &id) { handleHotKeyEvent(id); };
    if (const int status = m_service.installHandler(handler, &m_eventHandlerRef); status != 0) {
        reportRegistrationFailure(QStringLiteral("event handler"), status);
        clearRegistration();
        return;
    }
    if (const int status =
            m_service.registerHotKey(HotKeyService::keysymT, modifiers, {m_signature, identifier}, &m_hotKeyRef);
        status != 0) {
        reportRegistrationFailure(QStringLiteral("shortcut"), status);
        // The handler from the first step is already installed here and has to be taken out again.
        clearRegistration();
        return;
    }
    m_hasStarted = true;
}

int VeskHotKey::handleHotKeyEvent(const HotKeyService::HotKeyID &id)
{
    // Both signature and id must match. The zero timer lets the service's callback return before
    // windows are touched, and is dropped if this object is destroyed first.
    if (id.signature == m_signature && id.id == identifier)
        QTimer::singleShot(0, this, [this] { summon(); });
    return 0;
}

QWindow *VeskHotKey::windowToBringForward(const QList<QWindow *> &windows)
{
    QList<QWindow *> candidates;
    for (QWindow *window : windows) {
        if (window && !isPanelWindow(window) && window->title() != QLatin1String("About NOLVARIS"))
            candidates.append(window);
    }
    const QWindow *focused = QGuiApplication::focusWindow();
    const std::function<bool(QWindow *)> tests[] = {
        [focused](QWindow *window) { return window == focused; },
        [](QWindow *window) { return bool(window->windowStates() & Qt::WindowMinimized); },
        [](QWindow *window) { return window->isVisible(); },
    };
    // The tests form the outer loop, so a stronger test beats list order: with a visible A before
    // a minimised B and neither focused, B is chosen.
    for (const auto &test : tests) {
        for (QWindow *window : candidates) {
            if (test(window))
                return window;
        }
    }
    return candidates.isEmpty() ? nullptr : candidates.first();
}

void VeskHotKey::summon()
{
    // Read before the window is activated, since activation would change the answer; an inactive
    // application gets the longer delay, 80 instead of 20.
    const bool wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    if (QWindow *window = windowToBringForward(QGuiApplication::topLevelWindows())) {
        if (QWidget *widget = widgetOfWindow(window)) {
            if (widget->isMinimized())
                widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
            widget->show();
            widget->raise();
            widget->activateWindow();
        } else {
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
            window->show();
            window->raise();
            window->requestActivate();
        }
    }
    m_clock.schedule(wasActive ? 20 : 80, this, [this] { postSummonSearch(); });
}

void VeskHotKey::postSummonSearch()
{
    NotificationHub::shared().post(summonSearchNotification);
}

void VeskHotKey::reportRegistrationFailure(const QString &stage, qint32 status)
{
    VeskLog(QStringLiteral("Vesk global hotkey ") + stage + QStringLiteral(" registration failed: ")
            + QString::number(status));
    // The alert waits for its answer on a later turn: whatever starts after the keys (the phone
    // tasks) runs meanwhile.
    const QString text = QStringLiteral("Vesk could not register Ctrl + Alt + T.\n\nRegistration stage: ") + stage
        + QStringLiteral("\nLinux status: ") + QString::number(status)
        + QStringLiteral("\n\nQuit any other running copy of Vesk and reopen this one.");
    // The presenter is checked when the timer fires, so one set in the meantime is used and an
    // empty one shows nothing.
    QTimer::singleShot(0, this, [this, text] {
        if (m_presentAlert)
            m_presentAlert(QStringLiteral("NOLVARIS shortcut unavailable"), text);
    });
}
