#pragma once
#include "phone/NolvarisMemoryPublisher.h"

#include <QObject>
#include <QPointer>
#include <memory>

class ScheduledCall;
class VeskStore;

// The running application's exchange with the paired phone: about every 12 s the phone's waiting
// edits are taken in, and 3 s after the window shows or after the last change of the library the
// memories are published, when a key is present.
class PhoneSyncTasks : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 publishDelayMs = 3000;
    static constexpr qint64 receiverIntervalMs = 12000;

    explicit PhoneSyncTasks(VeskStore &store, QObject *parent = nullptr);
    ~PhoneSyncTasks() override;

    // Starts both tasks; call once the main window is shown.
    void start();
    // (Re)starts the wait before the automatic publish.
    void schedulePublish();
    // Drops the waiting automatic publish (a publish asked for by hand runs instead).
    void cancelPendingPublish();

Q_SIGNALS:
    // A finished automatic publish, for whoever watches (tests).
    void published(const NolvarisPublishOutcome &outcome);

private:
    void publishNow();
    void receiveEdits();

    QPointer<VeskStore> m_store;
    std::shared_ptr<ScheduledCall> m_publish;
    std::shared_ptr<ScheduledCall> m_receiver;
};
