// Placeholders for the store's search and indexing operations: the real ones come with the search
// subsystem. Until then none of them changes anything; the search never filters and no vector,
// usage count or face analysis is made.
#include "store/VeskStore.h"

void VeskStore::rebuildSearchIndex() {}

void VeskStore::performSearch(const QString &) {}

void VeskStore::startDeepSearch(const QString &) {}

void VeskStore::refreshSearch() {}

void VeskStore::scheduleEmbeddingBackfill() {}

void VeskStore::startFaceBackfill() {}

void VeskStore::computeSentenceVector(const VeskItem &) {}

void VeskStore::recordSelection(const QUuid &) {}

void VeskStore::saveUsageSignals() {}

QStringList VeskStore::hashtags(const QString &)
{
    return {};
}

void VeskStore::analyzeItem(const QString &, const QUuid &) {}
