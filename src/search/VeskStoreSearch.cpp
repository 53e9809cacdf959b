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

#include <QPointer>

#include <atomic>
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

void VeskStore::setListedItems(QVector<VeskItem> listed)
{
    m_ranked.reset();
    m_filteredItems = std::move(listed);
}

qsizetype VeskStore::filteredCount() const
{
    return m_filteredItems.isEmpty() && m_ranked ? m_ranked->ids.size() : m_filteredItems.size();
}

const VeskItem *VeskStore::rankedItem(qsizetype row) const
{
    const QUuid &id = m_ranked->ids.at(row);
    uint32_t &place = m_ranked->places[size_t(row)];
    if (place >= m_items.size() || m_items.at(place).id != id) {
        const qsizetype found = placeOf(id);
        if (found < 0)
            return nullptr;
        place = uint32_t(found);
    }
    return &m_items.at(place);
}

const VeskItem &VeskStore::filteredItem(qsizetype row) const
{
    if (!m_filteredItems.isEmpty() || !m_ranked)
        return m_filteredItems.at(row);
    if (const VeskItem *item = rankedItem(row))
        return *item;
    // Gone since it was ranked, until the store publishes again after the change: an empty memory of its id.
    static VeskItem gone;
    gone.id = m_ranked->ids.at(row);
    return gone;
}

qsizetype VeskStore::placeOf(const QUuid &id) const
{
    auto found = m_placeOf.constFind(id);
    const bool moved = m_placeOfItems != std::pair(m_items.constData(), m_items.size());
    if (moved || (found != m_placeOf.cend() && (*found >= m_items.size() || m_items.at(*found).id != id))) {
        m_placeOf.clear();
        m_placeOf.reserve(m_items.size());
        for (qsizetype i = 0; i < m_items.size(); ++i)
            m_placeOf.insert(m_items.at(i).id, i);
        m_placeOfItems = {m_items.constData(), m_items.size()};
        found = m_placeOf.constFind(id);
    }
    return found == m_placeOf.cend() ? -1 : *found;
}

const QVector<VeskItem> &VeskStore::filteredItems() const
{
    if (m_filteredItems.isEmpty() && m_ranked && !m_ranked->ids.isEmpty()) {
        m_filteredItems.reserve(m_ranked->ids.size());
        for (qsizetype row = 0; row < m_ranked->ids.size(); ++row)
            if (const VeskItem *item = rankedItem(row))
                m_filteredItems.append(*item);
    }
    return m_filteredItems;
}

void VeskStore::publishBlankList(QVector<VeskItem> shown)
{
    setListedItems(std::move(shown));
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

namespace {

std::atomic<qsizetype> backgroundSearchFrom{20000};

} // namespace

void VeskStore::setBackgroundSearchFrom(qsizetype memories)
{
    backgroundSearchFrom.store(memories, std::memory_order_relaxed);
}

bool VeskStore::searchesInBackground() const
{
    return m_items.size() >= backgroundSearchFrom.load(std::memory_order_relaxed);
}

void VeskStore::startLexicalSearch(const QString &text)
{
    if (!searchesInBackground() || VeskSearchText::trimmedWhitespace(text).isEmpty() || m_search.isBuilding()) {
        performSearch(text);
        return;
    }
    if (m_lexicalSearchTask)
        m_lexicalSearchTask->cancel();
    const SearchState::Reading reading = m_search.reading();
    // The usage signals as they are now, with their table by slot made here for the index read.
    VeskUsageSignals usage = m_usage.usage();
    usage.slotTable(*reading.index);
    const Async::CancellationToken token;
    m_lexicalSearchTask = token;
    m_search.readInBackground<VeskLexicalResult>(
        reading, this, token,
        [text, usage = std::move(usage), now = m_clock->now(),
         back = m_bringBack.broughtBackIDs()](const SearchState::Reading &read) {
            return VeskLexicalSearch::perform(*read.index, text, usage, now, back);
        },
        [this, text](VeskLexicalResult result) {
            m_lexicalSearchTask.reset();
            // A ranking for a text no longer in the search field is dropped.
            if (text == m_searchText)
                publishSearchResult(std::move(result.ids), result.hints, std::move(result.itemsRanks));
        });
}

bool VeskStore::performSearch(const QString &text)
{
    // This text's ranking is published now: one still being made in the background has nothing to add.
    if (m_lexicalSearchTask) {
        m_lexicalSearchTask->cancel();
        m_lexicalSearchTask.reset();
    }
    bool blank = true;
    if (m_insertKeepsBlankOrder && VeskSearchText::trimmedWhitespace(text).isEmpty()) {
        publishBlankList(m_items);
    } else if (!publishBlankOrderWhileBuilding(text)) {
        if (!m_search.hasIndex())
            rebuildSearchIndex();
        VeskLexicalResult result = VeskLexicalSearch::perform(m_search.index(), text, m_usage.usage(),
                                                              m_clock->now(), m_bringBack.broughtBackIDs());
        publishSearchResult(std::move(result.ids), result.hints, std::move(result.itemsRanks));
        blank = result.blank;
    }
    // A blank text's list is final: a deep stage still running for an earlier text has nothing to add.
    if (blank && m_deepSearchTask) {
        m_deepSearchTask->cancel();
        m_deepSearchTask.reset();
    }
    return blank;
}

void VeskStore::publishSearchResult(QVector<QUuid> ids, const QHash<QUuid, QString> &hints,
                                    std::vector<uint32_t> ranks)
{
    // Every memory in the order of `items` (a blank search of a library listed newest first) shares it.
    if (ids == m_itemIDs) {
        setListedItems(m_items);
    } else {
        // The index keeps the order of items, so a memory's rank there is its place; each place is checked
        // against its id when the memory is read.
        if (ranks.size() != size_t(ids.size())) {
            const VeskSearchIndex &index = m_search.index();
            ranks.resize(size_t(ids.size()));
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const VeskSearchIndex::Slot slot = index.slotOf(ids.at(i));
                ranks[size_t(i)] = slot == VeskSearchIndex::noSlot ? UINT32_MAX : index.itemsRank(slot);
            }
        }
        m_filteredItems = {};
        m_ranked = RankedList{std::move(ids), std::move(ranks)};
    }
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
    return itemsWithIDs(m_search.related(item, limit, m_usage.usage(), m_clock->now()));
}

QVector<VeskItem> VeskStore::itemsWithIDs(const QVector<QUuid> &ids) const
{
    QVector<VeskItem> found;
    for (const QUuid &id : ids) {
        const qsizetype at = m_itemIDs.indexOf(id);
        if (at >= 0 && at < m_items.size() && m_items.at(at).id == id)
            found.append(m_items.at(at));
    }
    return found;
}

void VeskStore::relatedItemsThen(const VeskItem &item, int limit, QObject *context,
                                 std::function<void(const QVector<VeskItem> &)> done)
{
    if (!searchesInBackground() || m_search.isBuilding()) {
        done(relatedItems(item, limit));
        return;
    }
    if (!m_search.hasIndex())
        rebuildSearchIndex();
    const SearchState::Reading reading = m_search.reading();
    if (const std::optional<QVector<QUuid>> kept = m_search.relatedItems().cached(*reading.index, item.id, limit)) {
        done(itemsWithIDs(*kept));
        return;
    }
    VeskUsageSignals usage = m_usage.usage();
    usage.slotTable(*reading.index);
    const quint64 generation = m_search.relatedItems().generation();
    QPointer<VeskStore> store(this);
    m_search.readInBackground<QVector<QUuid>>(
        reading, context, Async::CancellationToken(),
        [item, limit, usage = std::move(usage), now = m_clock->now()](const SearchState::Reading &read) {
            return VeskRelatedItems::rank(*read.index, item, limit, *read.vectors, usage, now);
        },
        [store, id = item.id, limit, generation, done = std::move(done)](const QVector<QUuid> &ranked) {
            // An answer scored before the usage or the memories changed is not kept, nor shown.
            if (!store || store->m_search.relatedItems().generation() != generation)
                return;
            store->m_search.relatedItems().remember(id, ranked);
            done(store->itemsWithIDs(ranked.mid(0, std::max(0, limit))));
        });
}

QVector<VeskItem> VeskStore::versions(const VeskItem &item, int limit) const
{
    return VeskVersions::versions(item, m_items, limit);
}
