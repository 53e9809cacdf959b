#pragma once
#include "platform/HotKeyService.h"

#include <QObject>
#include <QString>
#include <functional>

class Clock;
class QWindow;

// Ctrl+Alt+T anywhere brings the application forward with its main window in front and then posts
// "VeskSummonSearch", on which the main window focuses its search field. A failed registration is
// logged at once and shown in an alert on the next turn of the event loop; the next start tries again.
// GUI thread only.
class VeskHotKey : public QObject
{
    Q_OBJECT
public:
    static constexpr quint32 identifier = 1;
    static constexpr quint16 modifiers = HotKeyService::controlMask | HotKeyService::altMask;
    static const QString summonSearchNotification; // "VeskSummonSearch"

    // Shows the failure alert and returns once it is dismissed.
    using AlertPresenter = std::function<void(const QString &message, const QString &informativeText)>;

    VeskHotKey(HotKeyService &service, Clock &clock, QObject *parent = nullptr);

    // The one instance of the process, on the system's hot-key service and clock.
    static VeskHotKey &shared();

    // Registers the key unless that already succeeded; failures are reported and retried next time.
    void start();
    // Queues the summon for this key's own id; every event counts as handled (status 0).
    int handleHotKeyEvent(const HotKeyService::HotKeyID &id);
    // Brings the window forward, then posts the summon notification a moment later.
    void summon();
    void postSummonSearch();
    void reportRegistrationFailure(const QString &stage, qint32 status);

    // The window the summon brings forward among `windows` (in the application's order): the
    // focused one, else a minimised one, else a visible one, else the first; dialogs, popups, tool
    // windows and the About window are never chosen.
    static QWindow *windowToBringForward(const QList<QWindow *> &windows);

    void setAlertPresenter(AlertPresenter presenter) { m_presentAlert = std::move(presenter); }
    bool hasStarted() const { return m_hasStarted; }
    HotKeyService::Ref hotKeyRef() const { return m_hotKeyRef; }
    HotKeyService::Ref eventHandlerRef() const { return m_eventHandlerRef; }

private:
    void clearRegistration();

    HotKeyService &m_service;
    Clock &m_clock;
    AlertPresenter m_presentAlert;
    HotKeyService::Ref m_hotKeyRef = 0;
    HotKeyService::Ref m_eventHandlerRef = 0;
    bool m_hasStarted = false;
    quint32 m_signature;
};
