/*
 * Drops the kept digests of given memories, by UUID text.
 */
#include "capture/FileHashCache.h"

#include "values/VeskItem.h"

void FileHashCache::forget(const QSet<QUuid> &ids)
{
    for (const QUuid &id : ids)
        m_digests.remove(uuidText(id));
}
