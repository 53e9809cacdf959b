// The store's delivery roads: the phone's packages come in through the import queue, the watched folders'
// entries through the delivery queue.
#include "store/VeskStore.h"

#include "capture/DeliveredEntries.h"

QStringList VeskStore::packageFolders(const QStringList &paths)
{
    return DeliveredEntries::packageFolders(paths);
}
