#pragma once
#include "platform/HotKeyService.h"

#include <QString>

// Ctrl+Alt+V anywhere posts "Vesk.CaptureClipboard" in this process; the main window answers by
// capturing the clipboard. Registered once per process; a failed registration leaves the key silent.
// GUI thread only.
class VeskClipboardHotKey
{
public:
    static constexpr quint32 hotKeyIdentifier = 2;
    static constexpr quint16 modifiers = HotKeyService::controlMask | HotKeyService::altMask;
    static const QString notificationName; // "Vesk.CaptureClipboard"

    explicit VeskClipboardHotKey(HotKeyService &service);

    // The one instance of the process, on the system's hot-key service.
    static VeskClipboardHotKey &shared();

    // Installs the handler and registers the key the first time; later calls return at once.
    void start();
    // Queues the notification for this key's own id; every event counts as handled (status 0).
    int handleHotKeyEvent(const HotKeyService::HotKeyID &id);

    static quint32 fourCharCode(const QByteArray &text) { return HotKeyService::fourCharCode(text); }

    bool started() const { return m_started; }
    HotKeyService::Ref hotKeyRef() const { return m_hotKeyRef; }
    HotKeyService::Ref handlerRef() const { return m_handlerRef; }

private:
    HotKeyService &m_service;
    HotKeyService::Ref m_hotKeyRef = 0;
    HotKeyService::Ref m_handlerRef = 0;
    bool m_started = false;
};
