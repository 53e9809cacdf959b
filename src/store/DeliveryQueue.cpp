// Entries of the two watched folders, one at a time. Each is looked at before its import and again
// before it is removed: an entry written to meanwhile stays and comes round again.
#include "store/DeliveryQueue.h"

#include "capture/DeliveredEntries.h"
#include "library/Library.h"
#include "platform/Async.h"
#include "platform/Clock.h"
#include "platform/FileNames.h"
#include "platform/VeskLog.h"
#include "library/SQLiteDatabase.h"
#include "library/DatabaseCall.h"
#include "values/VeskItem.h"

#include <QPointer>

namespace {

// What became of a delivered entry after its import.
struct Cleanup
{
    bool kept = false;             // changed since it was looked at
    std::optional<QString> error;  // the removal failed
};

} // namespace

DeliveryQueue::DeliveryQueue(Library &library, StartImport startImport, QObject *parent)
    : QObject(parent), m_library(library), m_startImport(std::move(startImport)),
      m_inFlight(std::make_shared<EntriesInFlight>())
{
}

DeliveryQueue::~DeliveryQueue() = default;

void DeliveryQueue::startInboxWatcher(const MakeInboxWatcher &make)
{
    QPointer<DeliveryQueue> weak(this);
    m_inboxWatcher = make([weak](const QStringList &paths) {
        if (weak)
            weak->importInboxFiles(paths);
    });
    if (m_inboxWatcher)
        m_inboxWatcher->setEntriesInFlight(m_inFlight);
}

void DeliveryQueue::startCloudInboxWatcher(const MakeCloudInboxWatcher &make)
{
    QPointer<DeliveryQueue> weak(this);
    m_cloudInboxWatcher = make([weak](const QStringList &paths) {
        if (weak)
            weak->importCloudInboxFiles(paths);
    });
    if (m_cloudInboxWatcher)
        m_cloudInboxWatcher->setEntriesInFlight(m_inFlight);
}

void DeliveryQueue::importInboxFiles(const QStringList &paths)
{
    for (const QString &path : paths)
        queueDelivery(path, false);
}

void DeliveryQueue::importCloudInboxFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    for (const QString &path : DeliveredEntries::packageFolders(paths))
        queueDelivery(path, true);
}

void DeliveryQueue::queueDelivery(const QString &path, bool cloud)
{
    // The watchers offer an entry again while it is still there; one delivery of it at a time. An
    // entry offered while its delivery runs may have changed since it was looked at: it goes round
    // once more after this delivery.
    if (m_queuedDeliveries.contains(path)) {
        m_deliveriesOfferedAgain.insert(path);
        return;
    }
    m_queuedDeliveries.insert(path);
    m_inFlight->add(path);
    m_deliveryQueue.push_back({path, cloud});
    if (!m_delivering)
        deliverNext();
}

void DeliveryQueue::deliverNext()
{
    const bool was = m_delivering;
    m_delivering = !m_deliveryQueue.empty();
    if (!m_delivering) {
        if (was)
            Q_EMIT idle();
        return;
    }
    const QueuedDelivery delivery = std::move(m_deliveryQueue.front());
    m_deliveryQueue.pop_front();
    Async::run(
        Pool::Shared, this,
        [path = delivery.path]() -> std::optional<QString> {
            if (!DeliveredEntries::exists(path))
                return std::nullopt;
            return DeliveredEntries::fingerprint(path);
        },
        [this, delivery](const std::optional<QString> &fingerprint) { deliverLookedAt(delivery, fingerprint); });
}

void DeliveryQueue::deliverLookedAt(const QueuedDelivery &delivery, const std::optional<QString> &fingerprint)
{
    // Removed or moved meanwhile: skipped without a count.
    if (!fingerprint) {
        finishDelivery(delivery, false, false);
        return;
    }
    // A cloud entry that failed stays in the folder and is offered at every poll: it is tried again
    // only once it has changed, and its failure is logged once.
    if (delivery.cloud) {
        const auto failed = m_failedCloudDeliveries.constFind(delivery.path);
        if (failed != m_failedCloudDeliveries.constEnd() && *failed == *fingerprint) {
            finishDelivery(delivery, false, false);
            return;
        }
    }
    int &counter = delivery.cloud ? m_cloudImportCount : m_inboxImportCount;
    ++counter;
    Q_EMIT countsChanged();
    const QString looked = *fingerprint;
    m_startImport(delivery.path, [this, delivery, looked](const ImportOutcome &outcome) {
        // A new memory whose row waits for another connection's lock: the entry goes once the row is written,
        // and the deliveries after it wait meanwhile.
        const QString copied = outcome.sourceFingerprint.value_or(looked);
        if (!outcome.result && outcome.memoryID
            && m_library.whenRowWritten(*outcome.memoryID, [this, delivery, looked, copied](bool written) {
                   if (written) {
                       removeDelivered(delivery, copied);
                       return;
                   }
                   failDelivery(delivery, looked, true);
               }))
            return;
        if (!outcome.result) {
            failDelivery(delivery, looked, outcome.libraryFailed, outcome.passing);
            return;
        }
        // The entry goes only while it is still the file whose bytes the memory holds.
        removeOnceStored(delivery, copied, outcome);
    });
}

void DeliveryQueue::removeOnceStored(const QueuedDelivery &delivery, const QString &looked, const ImportOutcome &outcome)
{
    // A recognised duplicate or earlier package is selected: its row must be in the database too.
    bool stored = false;
    const DatabaseCall::Attempt read =
        outcome.memoryID ? m_library.read(QStringLiteral("Vesk delivery row look error: "),
                                          [&](SQLiteDatabase &db) { stored = db.hasItem(*outcome.memoryID); })
                         : DatabaseCall::Attempt{};
    if (read.result == DatabaseCall::Attempt::Result::busy) {
        // Another connection's lock says nothing of the row: asked again a moment later, the deliveries
        // after this one waiting meanwhile.
        m_library.clock().schedule(rowLookRetryMs, this,
                                   [this, delivery, looked, outcome] { removeOnceStored(delivery, looked, outcome); });
        return;
    }
    if (!read.done() || !stored) {
        failDelivery(delivery, looked, outcome.libraryFailed);
        return;
    }
    removeDelivered(delivery, looked);
}

void DeliveryQueue::failDelivery(const QueuedDelivery &delivery, const QString &looked, bool libraryFailed,
                                 bool passing)
{
    // A failure that may pass by itself is offered again later as well, without waiting for a change.
    libraryFailed = libraryFailed || passing;
    if (delivery.cloud)
        m_failedCloudDeliveries.insert(delivery.path, looked);
    // Not the entry's fault: it is offered again once the library may take it.
    if (libraryFailed) {
        if (delivery.cloud)
            m_cloudDeliveriesWaitingForLibrary.insert(delivery.path);
        retryDeliveriesLater();
    }
    finishDelivery(delivery, true, false, libraryFailed);
}

void DeliveryQueue::removeDelivered(const QueuedDelivery &delivery, const QString &looked)
{
    Async::run(
        Pool::Shared, this,
        [path = delivery.path, looked] {
            Cleanup cleanup;
            cleanup.kept = DeliveredEntries::fingerprint(path) != looked;
            if (!cleanup.kept)
                cleanup.error = DeliveredEntries::remove(path);
            return cleanup;
        },
        [this, delivery](const Cleanup &cleanup) {
            if (cleanup.error)
                VeskLog((delivery.cloud ? QStringLiteral("Vesk cloud Inbox cleanup error for ")
                                        : QStringLiteral("Vesk Inbox cleanup error for "))
                        + FileNames::readableName(delivery.path) + QStringLiteral(": ") + *cleanup.error);
            finishDelivery(delivery, true, true);
        });
}

void DeliveryQueue::finishDelivery(const QueuedDelivery &delivery, bool counted, bool imported, bool libraryFailed)
{
    if (counted) {
        int &counter = delivery.cloud ? m_cloudImportCount : m_inboxImportCount;
        counter = std::max(counter - 1, 0);
        Q_EMIT countsChanged();
        if (imported)
            m_deliveryRetryMs = deliveryRetryFirstMs;
        if (delivery.cloud && imported) {
            m_failedCloudDeliveries.remove(delivery.path);
        } else if (delivery.cloud && !libraryFailed) {
            VeskLog(QStringLiteral("Vesk cloud Inbox import failed for ") + FileNames::readableName(delivery.path)
                    + QStringLiteral("; it is tried again once it changes."));
        }
    }
    m_queuedDeliveries.remove(delivery.path);
    if (m_deliveriesOfferedAgain.remove(delivery.path)) {
        m_queuedDeliveries.insert(delivery.path);
        m_deliveryQueue.push_back(delivery);
    } else {
        m_inFlight->remove(delivery.path);
    }
    deliverNext();
}

void DeliveryQueue::retryDeliveriesLater()
{
    if (m_deliveryRetry && m_deliveryRetry->isPending())
        return;
    m_deliveryRetry = m_library.clock().schedule(m_deliveryRetryMs, this, [this] { retryDeliveriesNow(); });
    m_deliveryRetryMs = std::min(m_deliveryRetryMs * 2, deliveryRetryLongestMs);
}

void DeliveryQueue::retryDeliveriesNow()
{
    if (m_deliveryRetry)
        m_deliveryRetry->cancel();
    for (const QString &path : std::as_const(m_cloudDeliveriesWaitingForLibrary))
        m_failedCloudDeliveries.remove(path);
    m_cloudDeliveriesWaitingForLibrary.clear();
    // Files that stayed in the Inbox bring no event of their own: it is looked at again.
    if (m_inboxWatcher)
        m_inboxWatcher->scheduleScan(0);
}
