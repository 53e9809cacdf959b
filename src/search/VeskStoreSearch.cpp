// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"

#include "platform/Clock.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskVersions.h"

const VeskSearchIndex &VeskStore::searchIndex() const
{
    return m_search.index();
}

void VeskStore::noteSearchChange(const QUuid &id)
{
    m_search.noteChange(id);
}

void VeskStore::rebuildSearchIndex()
{
    m_search.update(m_items, m_tags, m_faces.records(), m_faces.clusters());
}

void VeskStore::loadUsageSignals()
{
    m_usage.load();
}

void VeskStore::performSearch(const QString &text)
{
    if (!m_search.hasIndex())
        rebuildSearchIndex();
    const VeskLexicalResult result = VeskLexicalSearch::perform(m_search.index(), text, m_usage.usage(),
                                                                m_clock->now(), m_bringBack.broughtBackIDs());
    if (result.blank && m_deepSearchTask) {
        m_deepSearchTask->cancel();
        m_deepSearchTask.reset();
    }
    publishSearchResult(result.ids, result.hints);
}

void VeskStore::publishSearchResult(const QVector<QUuid> &ids, const QHash<QUuid, QString> &hints)
{
    // The index keeps the order of items, so a memory's position is its rank there; a table of positions is
    // built only when the index and items disagree.
    const VeskSearchIndex &index = m_search.index();
    QHash<QUuid, qsizetype> position;
    const auto positionOf = [&](const QUuid &id) -> qsizetype {
        const VeskSearchIndex::Slot slot = index.slotOf(id);
        if (slot != VeskSearchIndex::noSlot) {
            const qsizetype rank = qsizetype(index.itemsRank(slot));
            if (rank < m_items.size() && m_items.at(rank).id == id)
                return rank;
        }
        if (position.isEmpty()) {
            position.reserve(m_items.size());
            for (qsizetype i = 0; i < m_items.size(); ++i)
                position.insert(m_items.at(i).id, i);
        }
        return position.value(id, -1);
    };
    QVector<VeskItem> shown;
    shown.reserve(ids.size());
    for (const QUuid &id : ids) {
        const qsizetype at = positionOf(id);
        if (at >= 0)
            shown.append(m_items.at(at));
    }
    m_filteredItems = std::move(shown);
    Q_EMIT filteredItemsChanged();
    m_retrievalHints = hints;
    Q_EMIT retrievalHintsChanged();
}

void VeskStore::refreshSearch()
{
    rebuildSearchIndex();
    performSearch(m_searchText);
    startDeepSearch(m_searchText);
}

void VeskStore::recordSelection(const QUuid &id)
{
    m_usage.record(id, m_clock->now());
    m_search.clearRelated();
}

void VeskStore::saveUsageSignals()
{
    m_usage.save();
}

QStringList VeskStore::hashtags(const QString &text)
{
    return VeskSearchText::hashtags(text);
}

QVector<VeskItem> VeskStore::relatedItems(const VeskItem &item, int limit)
{
    if (!m_search.hasIndex())
        rebuildSearchIndex();
    const QVector<QUuid> ids = m_search.related(item, limit, m_usage.usage(), m_clock->now());
    QVector<VeskItem> related;
    for (const QUuid &id : ids) {
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                        [&](const VeskItem &candidate) { return candidate.id == id; });
        if (found != m_items.cend())
            related.append(*found);
    }
    return related;
}

QVector<VeskItem> VeskStore::versions(const VeskItem &item, int limit) const
{
    return VeskVersions::versions(item, m_items, limit);
}
