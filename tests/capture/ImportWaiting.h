#pragma once
#include "store/VeskStore.h"
#include "support/TestEnvironment.h"

#include <QFuture>

// Imports and deliveries finish on the event loop: these wait for them while it turns.

// The import's answer; false when it never came.
inline bool finished(QFuture<bool> answer)
{
    waitUntil([&] { return answer.isFinished(); }, 30000);
    return answer.isFinished() && answer.resultCount() > 0 && answer.result();
}

inline bool imported(VeskStore &store, const QString &path)
{
    return finished(store.importFile(path));
}

inline void waitForDeliveries(VeskStore &store)
{
    waitUntil([&] { return !store.hasDeliveriesInProgress(); }, 30000);
}

inline void deliverInbox(VeskStore &store, const QStringList &paths)
{
    store.importInboxFiles(paths);
    waitForDeliveries(store);
}

inline void deliverCloud(VeskStore &store, const QStringList &paths)
{
    store.importCloudInboxFiles(paths);
    waitForDeliveries(store);
}
