// The store's search operations: the index kept in step with the library, the lexical stage,
// usage signals, related memories and versions.
#include "store/VeskStore.h"

#include "platform/Clock.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskVersions.h"

#include <tuple>
#include <vector>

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

// A memory's place in a blank search's list after the brought-back ones: newest first, undated last.
int64_t VeskStore::blankOrderDate(const VeskItem &item)
{
    return item.createdAt.isValid() ? item.createdAt.toMSecsSinceEpoch() : 0;
}

void VeskStore::publishBlankList(QVector<VeskItem> shown)
{
    m_filteredItems = std::move(shown);
    Q_EMIT filteredItemsChanged();
    m_retrievalHints.clear();
    Q_EMIT retrievalHintsChanged();
}

// While the first index is still being built, a blank search text lists the memories from `items`
// in the index's blank order: brought-back ones first, then newest first, ties in the order of `items`.
bool VeskStore::publishBlankOrderWhileBuilding(const QString &text)
{
    if (!m_search.isBuilding() || !VeskSearchText::trimmedWhitespace(text).isEmpty())
        return false;
    const QSet<QUuid> &back = m_bringBack.broughtBackIDs();
    // Keys: brought back first, then newest first; the stable sort keeps the order of `items` on ties.
    std::vector<std::tuple<bool, int64_t, qsizetype>> order;
    order.reserve(size_t(m_items.size()));
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const VeskItem &item = m_items.at(i);
        order.emplace_back(!back.isEmpty() && back.contains(item.id), blankOrderDate(item), i);
    }
    const auto before = [](const auto &a, const auto &b) {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a);
        return std::get<1>(a) > std::get<1>(b);
    };
    QVector<VeskItem> shown;
    if (std::is_sorted(order.begin(), order.end(), before)) {
        shown = m_items;
    } else {
        std::stable_sort(order.begin(), order.end(), before);
        shown.reserve(m_items.size());
        for (const auto &entry : order)
            shown.append(m_items.at(std::get<2>(entry)));
    }
    publishBlankList(std::move(shown));
    return true;
}

bool VeskStore::performSearch(const QString &text)
{
    bool blank = true;
    if (m_insertKeepsBlankOrder && VeskSearchText::trimmedWhitespace(text).isEmpty()) {
        publishBlankList(m_items);
    } else if (!publishBlankOrderWhileBuilding(text)) {
        if (!m_search.hasIndex())
            rebuildSearchIndex();
        const VeskLexicalResult result = VeskLexicalSearch::perform(m_search.index(), text, m_usage.usage(),
                                                                    m_clock->now(), m_bringBack.broughtBackIDs());
        publishSearchResult(result.ids, result.hints);
        blank = result.blank;
    }
    // A blank text's list is final: a deep stage still running for an earlier text has nothing to add.
    if (blank && m_deepSearchTask) {
        m_deepSearchTask->cancel();
        m_deepSearchTask.reset();
    }
    return blank;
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
            if (rank < m_itemIDs.size() && m_itemIDs.at(rank) == id)
                return rank;
        }
        if (position.isEmpty()) {
            position.reserve(m_itemIDs.size());
            for (qsizetype i = 0; i < m_itemIDs.size(); ++i)
                position.insert(m_itemIDs.at(i), i);
        }
        return position.value(id, -1);
    };
    // Every memory in the order of `items` (a blank search of a library listed newest first) shares it.
    QVector<VeskItem> shown;
    if (ids == m_itemIDs) {
        shown = m_items;
    } else {
        shown.reserve(ids.size());
        for (const QUuid &id : ids) {
            const qsizetype at = positionOf(id);
            if (at >= 0 && at < m_items.size())
                shown.append(m_items.at(at));
        }
    }
    m_filteredItems = std::move(shown);
    Q_EMIT filteredItemsChanged();
    m_retrievalHints = hints;
    Q_EMIT retrievalHintsChanged();
}

void VeskStore::refreshSearch()
{
    rebuildSearchIndex();
    searchAgain();
}

void VeskStore::searchAgain()
{
    // The deep stage would only publish a blank text's list again.
    if (!performSearch(m_searchText))
        startDeepSearch(m_searchText);
}

void VeskStore::searchAgainForText()
{
    if (!VeskSearchText::trimmedWhitespace(m_searchText).isEmpty())
        searchAgain();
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
