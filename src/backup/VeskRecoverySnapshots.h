#pragma once
#include <QString>

// The recovery-snapshot service: every saved change marks it, destructive changes wait for a snapshot.
// Its methods are virtual so the store can be driven with a recording stand-in.
class VeskRecoverySnapshots
{
public:
    virtual ~VeskRecoverySnapshots() = default;

    // The one service of the process, created on first use.
    static VeskRecoverySnapshots &shared();

    // Queues the launch-snapshot decision and returns at once.
    virtual void scheduleLaunchSnapshot();
    // Queues a change mark and returns at once.
    virtual void noteChange();
    // Takes one snapshot with the reason and returns when it is written; failures are logged by the service.
    virtual void snapshotBeforeDestructiveChange(const QString &reason);
};
