#pragma once
#include <QString>
#include <memory>

class Clock;
class QObject;
class RecoverySnapshotBuilder;
class ScheduledCall;
namespace Async {
class SerialExecutor;
}

// The recovery-snapshot service: a snapshot at launch when the newest is 6 hours old, one 90 s after
// the last of a burst of saves when the newest is 30 minutes old, and one before every destructive
// change. All snapshot work runs in order on one worker thread; failures are logged, never raised.
// Its methods are virtual so the store can be driven with a recording stand-in.
class VeskRecoverySnapshots
{
public:
    static constexpr double changeDebounce = 90;
    static constexpr double minimumRoutineInterval = 1800;
    static constexpr double launchFreshnessInterval = 21600;

    // The application's clock, library folder and settings file.
    VeskRecoverySnapshots();
    VeskRecoverySnapshots(Clock &clock, const QString &libraryFolder, const QString &settingsFile);
    virtual ~VeskRecoverySnapshots();
    VeskRecoverySnapshots(const VeskRecoverySnapshots &) = delete;
    VeskRecoverySnapshots &operator=(const VeskRecoverySnapshots &) = delete;

    // The one service of the process, created on first use and kept until the process ends.
    static VeskRecoverySnapshots &shared();

    // Queues the launch-snapshot decision and returns at once.
    virtual void scheduleLaunchSnapshot();
    // Restarts the 90-second wait for a settled-change snapshot and returns at once.
    virtual void noteChange();
    // Takes one snapshot with the reason and returns when it is written or has failed; cancels a
    // waiting settled-change snapshot. Never call it from the worker.
    virtual void snapshotBeforeDestructiveChange(const QString &reason);

    // Blocks until the worker has run everything queued so far.
    void waitUntilIdle();
    // The same for the process's service, when it has been created.
    static void waitUntilSharedIdle();
    // Whether a settled-change snapshot is waiting for its 90 seconds.
    bool hasPendingChange() const;

private:
    Async::SerialExecutor &queue();
    double secondsSinceNewestSnapshot(bool &hasDate) const;
    void runRoutine(const QString &reason, double interval, const QString &logPhrase);

    Clock &m_clock;
    std::unique_ptr<RecoverySnapshotBuilder> m_builder;
    std::unique_ptr<QObject> m_context; // the settled-change timer lives on the caller's thread
    std::shared_ptr<ScheduledCall> m_pendingWorkItem;
    std::unique_ptr<Async::SerialExecutor> m_queue; // started on first use
};
