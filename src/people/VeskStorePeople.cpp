// The store's face-cache operations; the caches themselves live in FaceCaches.
#include "store/VeskStore.h"

void VeskStore::loadFaceCaches()
{
    m_faces.load(m_database.get());
}

void VeskStore::purgeFaces(const QSet<QUuid> &itemIDs)
{
    m_faces.forget(itemIDs);
}

void VeskStore::replaceCachedFaces(const QVector<VeskFaceRecord> &faces, const QUuid &id)
{
    m_faces.replaceFaces(id, faces);
}
