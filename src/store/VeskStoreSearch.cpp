// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"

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

const VeskSearchIndex &VeskStore::searchIndex() const
{
    return searchState().index();
}

void VeskStore::noteSearchChange(const QUuid &id)
{
    searchState().noteChange(id);
}

void VeskStore::loadUsageSignals()
{
    m_parts.usage.load();
}

void VeskStore::recordSelection(const QUuid &id)
{
    m_parts.usage.record(id, m_clock->now());
    searchState().clearRelated();
}

void VeskStore::saveUsageSignals()
{
    m_parts.usage.save();
}

QStringList VeskStore::hashtags(const QString &text)
{
    return VeskSearchText::hashtags(text);
}

QVector<VeskItem> VeskStore::relatedItems(const VeskItem &item, int limit)
{
    if (!searchState().hasIndex())
        rebuildSearchIndex();
    return itemsWithIDs(searchState().related(item, limit, m_parts.usage.usage(), m_clock->now()));
}

void VeskStore::relatedItemsThen(const VeskItem &item, int limit, QObject *context,
                                 std::function<void(const QVector<VeskItem> &)> done)
{
    if (!searchesInBackground() || searchState().isBuilding()) {
        done(relatedItems(item, limit));
        return;
    }
    if (!searchState().hasIndex())
        rebuildSearchIndex();
    const SearchState::Reading reading = searchState().reading();
    if (const std::optional<QVector<QUuid>> kept = searchState().relatedItems().cached(*reading.index, item.id, limit)) {
        done(itemsWithIDs(*kept));
        return;
    }
    VeskUsageSignals usage = m_parts.usage.usage();
    usage.slotTable(*reading.index);
    const quint64 generation = searchState().relatedItems().generation();
    QPointer<VeskStore> store(this);
    searchState().readInBackground<QVector<QUuid>>(
        reading, context, Async::CancellationToken(),
        [item, limit, usage = std::move(usage), now = m_clock->now()](const SearchState::Reading &read) {
            return VeskRelatedItems::rank(*read.index, item, limit, *read.vectors, usage, now);
        },
        [store, id = item.id, limit, generation, done = std::move(done)](const QVector<QUuid> &ranked) {
            // An answer scored before the usage or the memories changed is not kept, nor shown.
            if (!store || store->searchState().relatedItems().generation() != generation)
                return;
            store->searchState().relatedItems().remember(id, ranked);
            done(store->itemsWithIDs(ranked.mid(0, std::max(0, limit))));
        });
}

QVector<VeskItem> VeskStore::versions(const VeskItem &item, int limit) const
{
    if (m_versionIndex->isReady())
        return itemsWithIDs(m_versionIndex->versions(item, limit));
    return VeskVersions::versions(item, m_items, limit, &FileNameTitles::hasNoReadableName);
}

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
    QPointer<QObject> asked(context);
    m_versionIndex->whenReady(context, [store, asked, item, limit, done = std::move(done)] {
        if (store && asked)
            done(store->versions(item, limit));
    });
}
