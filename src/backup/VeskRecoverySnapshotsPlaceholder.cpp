#include "backup/VeskRecoverySnapshots.h"

// Placeholder service: the real snapshots come with the backup subsystem; until then nothing is written.

VeskRecoverySnapshots &VeskRecoverySnapshots::shared()
{
    static VeskRecoverySnapshots service;
    return service;
}

void VeskRecoverySnapshots::scheduleLaunchSnapshot() {}

void VeskRecoverySnapshots::noteChange() {}

void VeskRecoverySnapshots::snapshotBeforeDestructiveChange(const QString &) {}
