// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"

#include "platform/Clock.h"
#include "search/VeskLexicalSearch.h"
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
    QHash<QUuid, qsizetype> position;
    position.reserve(m_items.size());
    for (qsizetype i = 0; i < m_items.size(); ++i)
        position.insert(m_items.at(i).id, i);
    QVector<VeskItem> shown;
    shown.reserve(ids.size());
    for (const QUuid &id : ids) {
        const auto at = position.constFind(id);
        if (at != position.cend())
            shown.append(m_items.at(*at));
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
