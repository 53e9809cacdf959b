// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"
#include "store/SearchStages.h"

#include "platform/Clock.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskRelatedItems.h"
#include "search/VeskUsageSignals.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskVersions.h"
#include "search/VersionIndex.h"
#include "capture/FileNameTitles.h"

#include <QPointer>

// Usage is one of the inputs to the related ranking, so the answers kept so far are out of date
// once a selection is recorded.
void VeskStore::recordSelection(const QUuid &id)
{
    m_parts.usage.record(id, m_clock->now());
    m_searchStages->state().clearRelated();
}

QVector<VeskItem> VeskStore::relatedItems(const VeskItem &item, int limit)
{
    if (!m_searchStages->state().hasIndex())
        m_searchStages->rebuildSearchIndex();
    return m_searchStages->itemsWithIDs(m_searchStages->state().related(item, limit, m_parts.usage.usage(), m_clock->now()));
}

// The answer may come before this returns (no background search, an index being built, or a kept
// answer) or later from the background. It may also not come at all, when the store is gone or the
// ranking went stale, so callers must not count on done being called.
void VeskStore::relatedItemsThen(const VeskItem &item, int limit, QObject *context,
                                 std::function<void(const QVector<VeskItem> &)> done)
{
    if (!m_searchStages->searchesInBackground() || m_searchStages->state().isBuilding()) {
        done(relatedItems(item, limit));
        return;
    }
    if (!m_searchStages->state().hasIndex())
        m_searchStages->rebuildSearchIndex();
    const SearchState::Reading reading = m_searchStages->state().reading();
    if (const std::optional<QVector<QUuid>> kept = m_searchStages->state().relatedItems().cached(*reading.index, item.id, limit)) {
        done(m_searchStages->itemsWithIDs(*kept));
        return;
    }
    // The worker gets its own copy of the usage, moved into the task, so selections recorded
    // meanwhile do not touch what it reads. slotTable is called on that copy here, before the task
    // starts.
    VeskUsageSignals usage = m_parts.usage.usage();
    usage.slotTable(*reading.index);
    // Taken before the work starts and compared when it ends: if it was 7 here and is 8 on
    // arrival, the ranking is dropped.
    const quint64 generation = m_searchStages->state().relatedItems().generation();
    QPointer<VeskStore> store(this);
    m_searchStages->state().readInBackground<QVector<QUuid>>(
        reading, context, Async::CancellationToken(),
        [item, limit, usage = std::move(usage), now = m_clock->now()](const SearchState::Reading &read) {
            return VeskRelatedItems::rank(*read.index, item, limit, *read.vectors, usage, now);
        },
        [store, id = item.id, limit, generation, done = std::move(done)](const QVector<QUuid> &ranked) {
            // An answer scored before the usage or the memories changed is not kept, nor shown.
            if (!store || store->m_searchStages->state().relatedItems().generation() != generation)
                return;
            // The ranking is kept as it came and cut only for this caller. A negative limit
            // becomes 0, because mid would read a length of -1 as everything to the end.
            store->m_searchStages->state().relatedItems().remember(id, ranked);
            done(store->m_searchStages->itemsWithIDs(ranked.mid(0, std::max(0, limit))));
        });
}

// Uses the version index when it is ready and otherwise compares against all of m_items, which
// costs more as the library grows.
QVector<VeskItem> VeskStore::versions(const VeskItem &item, int limit) const
{
    if (m_versionIndex->isReady())
        return m_searchStages->itemsWithIDs(m_versionIndex->versions(item, limit));
    return VeskVersions::versions(item, m_items, limit, &FileNameTitles::hasNoReadableName);
}

// Answers at once when there is no file, when the index is ready, or when the library is small
// enough to scan. Only a large library waits for the index.
void VeskStore::versionsThen(const VeskItem &item, int limit, QObject *context,
                             std::function<void(const QVector<VeskItem> &)> done)
{
    if (!item.filePath) {
        done({});
        return;
    }
    if (m_versionIndex->isReady() || m_items.size() < versionsIndexFrom) {
        done(versions(item, limit));
        return;
    }
    QPointer<VeskStore> store(this);
    // Both the store and the asker can be destroyed during the wait. A context must be given,
    // since done is called only while it is alive.
    QPointer<QObject> asked(context);
    m_versionIndex->whenReady(context, [store, asked, item, limit, done = std::move(done)] {
        if (store && asked)
            done(store->versions(item, limit));
    });
}
