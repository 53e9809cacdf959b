#include "backup/VeskRecoverySnapshots.h"

#include "backup/RecoverySnapshotBuilder.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/DescribedError.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QFileInfo>
#include <atomic>
#include <QObject>
#include <QSemaphore>

VeskRecoverySnapshots::VeskRecoverySnapshots()
    : VeskRecoverySnapshots(Clock::system(), Paths::libraryFolder(), Paths::settingsFile())
{
}

VeskRecoverySnapshots::VeskRecoverySnapshots(Clock &clock, const QString &libraryFolder, const QString &settingsFile)
    : m_clock(clock), m_builder(std::make_unique<RecoverySnapshotBuilder>(clock, libraryFolder, settingsFile)),
      m_context(std::make_unique<QObject>())
{
}

VeskRecoverySnapshots::~VeskRecoverySnapshots()
{
    if (m_pendingWorkItem)
        m_pendingWorkItem->cancel();
    m_queue.reset(); // finishes what is already queued
}

namespace {
std::atomic<VeskRecoverySnapshots *> sharedService{nullptr};
}

VeskRecoverySnapshots &VeskRecoverySnapshots::shared()
{
    // Never destroyed: nothing runs at quit, and a snapshot in progress must not hold up the exit.
    static auto *service = [] {
        auto *created = new VeskRecoverySnapshots();
        sharedService = created;
        return created;
    }();
    return *service;
}

void VeskRecoverySnapshots::waitUntilSharedIdle()
{
    if (VeskRecoverySnapshots *service = sharedService)
        service->waitUntilIdle();
}

Async::SerialExecutor &VeskRecoverySnapshots::queue()
{
    if (!m_queue) {
        m_queue = std::make_unique<Async::SerialExecutor>(Pool::RecoverySnapshots);
    }
    return *m_queue;
}

double VeskRecoverySnapshots::secondsSinceNewestSnapshot(bool &hasDate) const
{
    hasDate = false;
    const QStringList folders = m_builder->snapshotFolders();
    if (folders.isEmpty())
        return 0;
    const auto date = RecoverySnapshotBuilder::folderNameFormatter().parse(QFileInfo(folders.first()).fileName());
    if (!date)
        return 0;
    hasDate = true;
    return double(date->msecsTo(m_clock.now())) / 1000.0;
}

void VeskRecoverySnapshots::runRoutine(const QString &reason, double interval, const QString &logPhrase)
{
    try {
        bool hasDate = false;
        const double age = secondsSinceNewestSnapshot(hasDate);
        if (hasDate && interval > age)
            return;
        m_builder->makeSnapshot(reason);
    } catch (const std::exception &error) {
        VeskLog(logPhrase + describe(error));
    }
}

void VeskRecoverySnapshots::scheduleLaunchSnapshot()
{
    queue().submit([this] {
        runRoutine(QStringLiteral("launch"), launchFreshnessInterval,
                   QStringLiteral("Vesk recovery launch snapshot error: "));
    });
}

void VeskRecoverySnapshots::noteChange()
{
    if (m_pendingWorkItem)
        m_pendingWorkItem->cancel();
    // Each save restarts the wait on the monotonic clock, so a burst yields one snapshot.
    m_pendingWorkItem = m_clock.schedule(qint64(changeDebounce * 1000), m_context.get(), [this] {
        queue().submit([this] {
            runRoutine(QStringLiteral("settled-change"), minimumRoutineInterval,
                       QStringLiteral("Vesk recovery scheduled snapshot error: "));
        });
    });
}

void VeskRecoverySnapshots::snapshotBeforeDestructiveChange(const QString &reason)
{
    if (m_pendingWorkItem) {
        m_pendingWorkItem->cancel();
        m_pendingWorkItem.reset();
    }
    // The caller waits for the snapshot to be in place; pruning older ones follows on the queue.
    const QString phrase = QStringLiteral("Vesk pre-destructive recovery snapshot error: ");
    auto written = std::make_shared<QSemaphore>();
    queue().submit([this, reason, phrase, written] {
        bool built = false;
        try {
            built = m_builder->buildSnapshot(reason);
        } catch (const std::exception &error) {
            VeskLog(phrase + describe(error));
        }
        written->release();
        try {
            if (built)
                m_builder->pruneSnapshots();
        } catch (const std::exception &error) {
            VeskLog(phrase + describe(error));
        }
    });
    written->acquire();
}

void VeskRecoverySnapshots::waitUntilIdle()
{
    if (m_queue)
        m_queue->waitForDone();
}

bool VeskRecoverySnapshots::hasPendingChange() const
{
    return m_pendingWorkItem && m_pendingWorkItem->isPending();
}
