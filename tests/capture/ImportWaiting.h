#pragma once
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"
#include "store/DeliveryQueue.h"
#include "store/ImportQueue.h"

#include <QFuture>

// Imports and deliveries finish on the event loop: these wait for them while it turns.

// The import's answer; false when it never came.
inline bool finished(QFuture<bool> answer)
{
    waitUntil([&] { return answer.isFinished(); }, 30000);
    return answer.isFinished() && answer.resultCount() > 0 && answer.result();
}

// A derived version's answer, once its file is written and its memory made on the event loop.
inline std::optional<VeskItem> derivedVersion(QFuture<std::optional<VeskItem>> saving)
{
    waitUntil([&] { return saving.isFinished(); }, 30000);
    return saving.isFinished() && saving.resultCount() > 0 ? saving.result() : std::nullopt;
}

inline bool imported(VeskStore &store, const QString &path)
{
    return finished(store.imports().importFile(path));
}

inline void waitForDeliveries(VeskStore &store)
{
    waitUntil([&] { return !store.deliveries().hasDeliveriesInProgress(); }, 30000);
}

inline void deliverInbox(VeskStore &store, const QStringList &paths)
{
    store.deliveries().importInboxFiles(paths);
    waitForDeliveries(store);
}

inline void deliverCloud(VeskStore &store, const QStringList &paths)
{
    store.deliveries().importCloudInboxFiles(paths);
    waitForDeliveries(store);
}
