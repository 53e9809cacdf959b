#include "capture/VeskClipboardHotKey.h"

#include "platform/NotificationHub.h"

#include <QCoreApplication>
#include <QTimer>

const QString VeskClipboardHotKey::notificationName = QStringLiteral("Vesk.CaptureClipboard");

VeskClipboardHotKey::VeskClipboardHotKey(HotKeyService &service) : m_service(service) {}

VeskClipboardHotKey &VeskClipboardHotKey::shared()
{
    static auto *hotKey = new VeskClipboardHotKey(HotKeyService::system());
    return *hotKey;
}

void VeskClipboardHotKey::start()
{
    if (m_started)
        return;
    // Set first: a failure below is never retried.
    m_started = true;
    m_service.installHandler([this](const HotKeyService::HotKeyID &id) { handleHotKeyEvent(id); }, &m_handlerRef);
    const HotKeyService::HotKeyID id{HotKeyService::fourCharCode("VESK"), hotKeyIdentifier};
    m_service.registerHotKey(HotKeyService::keysymV, modifiers, id, &m_hotKeyRef);
}

int VeskClipboardHotKey::handleHotKeyEvent(const HotKeyService::HotKeyID &id)
{
    if (id.signature != HotKeyService::fourCharCode("VESK") || id.id != hotKeyIdentifier)
        return 0;
    // The capture runs on a later turn of the event loop, never inside the key handler.
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [] { NotificationHub::shared().post(notificationName); });
    return 0;
}
