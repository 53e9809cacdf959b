#pragma once
#include "phone/NolvarisMemoryPublisher.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <functional>
#include <memory>

class ScheduledCall;
class VeskStore;
namespace phone {
struct WaitingEdits;
}

// The main window's exchange with the paired phone. While a main window is shown a receiver loop
// marks the memories with waiting phone edits, applies the edits 0.8 s later and passes again 12 s
// after; 3 s after the window shows, after the last change of the library and after applied edits,
// the memories are published when a key is present. Every wait runs on the store's clock. GUI thread;
// the phone's files are read on the pool.
class PhoneSyncTasks : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 publishDelayMs = 3000;
    static constexpr qint64 receiverIntervalMs = 12000;
    static constexpr qint64 applyDelayMs = 800;

    explicit PhoneSyncTasks(VeskStore &store, QObject *parent = nullptr);
    ~PhoneSyncTasks() override;

    // A main window came on screen: a fresh publish wait, then a fresh receiver loop.
    void start();
    // Ends the running loop and starts another whose first pass runs on the next turn.
    void startMobileEditReceiver();
    // Ends the receiver loop.
    void stopMobileEditReceiver();
    // The main window went away: the loop ends and changes of the library no longer start a publish wait;
    // a waiting publish still runs.
    void stop();
    // (Re)starts the wait before the automatic publish.
    void scheduleMemoryAutoPublish();
    // Drops the waiting automatic publish (a publish asked for by hand runs instead).
    void cancelPendingPublish();

    bool isReceiving() const { return m_receiver != nullptr; }
    bool isPublishPending() const;
    // The memories with a phone edit still waiting for its answer.
    const QSet<QUuid> &pendingMobileMemoryIDs() const { return m_pendingMobileMemoryIDs; }

Q_SIGNALS:
    // A finished automatic publish, for whoever watches (tests).
    void published(const NolvarisPublishOutcome &outcome);
    // Every time a pass writes the marks, also when they stay the same.
    void pendingMobileMemoryIDsChanged(const QSet<QUuid> &ids);

private:
    struct ReceiverRun;
    void publishNow();
    // Reads the waiting requests on the pool and goes on with `next` here; a failed read logs its
    // retry and waits for the next pass.
    void readEditsThen(const std::shared_ptr<ReceiverRun> &run, std::function<void(const phone::WaitingEdits &)> next);
    void receiverPass(const std::shared_ptr<ReceiverRun> &run);
    void receiverApply(const std::shared_ptr<ReceiverRun> &run);
    void waitForNextPass(const std::shared_ptr<ReceiverRun> &run);
    void setPendingMobileMemoryIDs(const QSet<QUuid> &ids);

    QPointer<VeskStore> m_store;
    std::shared_ptr<ScheduledCall> m_publish;
    std::shared_ptr<ReceiverRun> m_receiver;
    QSet<QUuid> m_pendingMobileMemoryIDs;
    // Between start() and stop(): only then does a change of the library start a publish wait.
    bool m_windowShown = false;
};
