// The search stages: the index kept in step with the library, the fast lexical stage, the deep stage once
// the query's sentence vector is there, and the list they publish, only while the search text still asks for it.
#include "store/SearchStages.h"

#include "people/FaceCaches.h"
#include "platform/Clock.h"
#include "search/SelectionHistory.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskSearchIndex.h"
#include "search/VeskSearchText.h"
#include "search/VeskUsageSignals.h"
#include "store/BringBackReminders.h"
#include "search/ManualTags.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <tuple>
#include <vector>

SearchStages::SearchStages(Links links, QObject *parent) : QObject(parent), m_links(std::move(links)) {}

SearchStages::~SearchStages() = default;

void SearchStages::subscribe()
{
    QPointer<SearchStages> weak(this);
    m_fastSearchStream = std::make_unique<Async::DebouncedStream<QString>>(
        m_links.clock, fastSearchDelayMs, this, [weak](const QString &text) {
            if (!weak)
                return;
            weak->m_links.trace(QStringLiteral("performSearch:") + text);
            weak->startLexicalSearch(text);
        });
    m_deepSearchStream = std::make_unique<Async::DebouncedStream<QString>>(
        m_links.clock, deepSearchDelayMs, this, [weak](const QString &text) {
            if (!weak)
                return;
            weak->m_links.trace(QStringLiteral("startDeepSearch:") + text);
            weak->startDeepSearch(text);
        });
    m_fastSearchStream->send(m_searchText);
    m_deepSearchStream->send(m_searchText);
}

void SearchStages::clearRetrievalHints()
{
    m_retrievalHints.clear();
    Q_EMIT retrievalHintsChanged();
}

bool SearchStages::releaseSharedList()
{
    const bool listsAll = !m_ranked && m_filteredItems.isSharedWith(m_links.items);
    if (listsAll)
        m_filteredItems = {};
    return listsAll;
}

void SearchStages::shareItemsAgain()
{
    m_filteredItems = m_links.items;
}

void SearchStages::rebuildSearchIndex()
{
    m_search.update(m_links.items, m_links.tags, m_links.faces.records(), m_links.faces.clusters());
}

// A memory's place in a blank search's list after the brought-back ones: newest first, undated last.
int64_t SearchStages::blankOrderDate(const VeskItem &item)
{
    return item.createdAt.isValid() ? item.createdAt.toMSecsSinceEpoch() : 0;
}

void SearchStages::setListedItems(QVector<VeskItem> listed)
{
    m_ranked.reset();
    m_filteredItems = std::move(listed);
}

qsizetype SearchStages::filteredCount() const
{
    return m_filteredItems.isEmpty() && m_ranked ? m_ranked->ids.size() : m_filteredItems.size();
}

const VeskItem *SearchStages::rankedItem(qsizetype row) const
{
    const QUuid &id = m_ranked->ids.at(row);
    uint32_t &place = m_ranked->places[size_t(row)];
    if (place >= m_links.items.size() || m_links.items.at(place).id != id) {
        const qsizetype found = placeOf(id);
        if (found < 0)
            return nullptr;
        place = uint32_t(found);
    }
    return &m_links.items.at(place);
}

const VeskItem &SearchStages::filteredItem(qsizetype row) const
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

qsizetype SearchStages::placeOf(const QUuid &id) const
{
    auto found = m_placeOf.constFind(id);
    const bool moved = m_placeOfItems != std::pair(m_links.items.constData(), m_links.items.size());
    if (moved || (found != m_placeOf.cend() && (*found >= m_links.items.size() || m_links.items.at(*found).id != id))) {
        m_placeOf.clear();
        m_placeOf.reserve(m_links.items.size());
        for (qsizetype i = 0; i < m_links.items.size(); ++i)
            m_placeOf.insert(m_links.items.at(i).id, i);
        m_placeOfItems = {m_links.items.constData(), m_links.items.size()};
        found = m_placeOf.constFind(id);
    }
    return found == m_placeOf.cend() ? -1 : *found;
}

const QVector<VeskItem> &SearchStages::filteredItems() const
{
    if (m_filteredItems.isEmpty() && m_ranked && !m_ranked->ids.isEmpty()) {
        m_filteredItems.reserve(m_ranked->ids.size());
        for (qsizetype row = 0; row < m_ranked->ids.size(); ++row)
            if (const VeskItem *item = rankedItem(row))
                m_filteredItems.append(*item);
    }
    return m_filteredItems;
}

void SearchStages::publishBlankList(QVector<VeskItem> shown)
{
    setListedItems(std::move(shown));
    Q_EMIT filteredItemsChanged();
    m_retrievalHints.clear();
    Q_EMIT retrievalHintsChanged();
}

// While the first index is still being built, a blank search text lists the memories from `items`
// in the index's blank order: brought-back ones first, then newest first, ties in the order of `items`.
bool SearchStages::publishBlankOrderWhileBuilding(const QString &text)
{
    if (!m_search.isBuilding() || !VeskSearchText::trimmedWhitespace(text).isEmpty())
        return false;
    const QSet<QUuid> &back = m_links.bringBack.broughtBackIDs();
    // Keys: brought back first, then newest first; the stable sort keeps the order of `items` on ties.
    std::vector<std::tuple<bool, int64_t, qsizetype>> order;
    order.reserve(size_t(m_links.items.size()));
    for (qsizetype i = 0; i < m_links.items.size(); ++i) {
        const VeskItem &item = m_links.items.at(i);
        order.emplace_back(!back.isEmpty() && back.contains(item.id), blankOrderDate(item), i);
    }
    const auto before = [](const auto &a, const auto &b) {
        if (std::get<0>(a) != std::get<0>(b))
            return std::get<0>(a);
        return std::get<1>(a) > std::get<1>(b);
    };
    QVector<VeskItem> shown;
    if (std::is_sorted(order.begin(), order.end(), before)) {
        shown = m_links.items;
    } else {
        std::stable_sort(order.begin(), order.end(), before);
        shown.reserve(m_links.items.size());
        for (const auto &entry : order)
            shown.append(m_links.items.at(std::get<2>(entry)));
    }
    publishBlankList(std::move(shown));
    return true;
}

namespace {

std::atomic<qsizetype> backgroundSearchFrom{20000};

} // namespace

void SearchStages::setBackgroundSearchFrom(qsizetype memories)
{
    backgroundSearchFrom.store(memories, std::memory_order_relaxed);
}

bool SearchStages::searchesInBackground() const
{
    return m_links.items.size() >= backgroundSearchFrom.load(std::memory_order_relaxed);
}

void SearchStages::startLexicalSearch(const QString &text)
{
    if (!searchesInBackground() || VeskSearchText::trimmedWhitespace(text).isEmpty() || m_search.isBuilding()) {
        performSearch(text);
        return;
    }
    if (m_lexicalSearchTask)
        m_lexicalSearchTask->cancel();
    const SearchState::Reading reading = m_search.reading();
    // The usage signals as they are now, with their table by slot made here for the index read.
    VeskUsageSignals usage = m_links.usage.usage();
    usage.slotTable(*reading.index);
    const Async::CancellationToken token;
    m_lexicalSearchTask = token;
    m_search.readInBackground<VeskLexicalResult>(
        reading, this, token,
        [text, usage = std::move(usage), now = m_links.clock.now(),
         back = m_links.bringBack.broughtBackIDs()](const SearchState::Reading &read) {
            return VeskLexicalSearch::perform(*read.index, text, usage, now, back);
        },
        [this, text](VeskLexicalResult result) {
            m_lexicalSearchTask.reset();
            // A ranking for a text no longer in the search field is dropped.
            if (text == m_searchText)
                publishSearchResult(std::move(result.ids), result.hints, std::move(result.itemsRanks));
        });
}

bool SearchStages::performSearch(const QString &text)
{
    // This text's ranking is published now: one still being made in the background has nothing to add.
    if (m_lexicalSearchTask) {
        m_lexicalSearchTask->cancel();
        m_lexicalSearchTask.reset();
    }
    bool blank = true;
    if (m_insertKeepsBlankOrder && VeskSearchText::trimmedWhitespace(text).isEmpty()) {
        publishBlankList(m_links.items);
    } else if (!publishBlankOrderWhileBuilding(text)) {
        if (!m_search.hasIndex())
            rebuildSearchIndex();
        VeskLexicalResult result = VeskLexicalSearch::perform(m_search.index(), text, m_links.usage.usage(),
                                                              m_links.clock.now(), m_links.bringBack.broughtBackIDs());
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

void SearchStages::publishSearchResult(QVector<QUuid> ids, const QHash<QUuid, QString> &hints,
                                    std::vector<uint32_t> ranks)
{
    // Every memory in the order of `items` (a blank search of a library listed newest first) shares it.
    if (ids == m_links.itemIDs) {
        setListedItems(m_links.items);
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

void SearchStages::refreshSearch()
{
    rebuildSearchIndex();
    searchAgain();
}

void SearchStages::searchAgain()
{
    // The deep stage would only publish a blank text's list again.
    if (!performSearch(m_searchText))
        startDeepSearch(m_searchText);
}

void SearchStages::searchAgainForText()
{
    if (!VeskSearchText::trimmedWhitespace(m_searchText).isEmpty())
        searchAgain();
}

QVector<VeskItem> SearchStages::itemsWithIDs(const QVector<QUuid> &ids) const
{
    QVector<VeskItem> found;
    for (const QUuid &id : ids) {
        const qsizetype at = m_links.itemIDs.indexOf(id);
        if (at >= 0 && at < m_links.items.size() && m_links.items.at(at).id == id)
            found.append(m_links.items.at(at));
    }
    return found;
}

void SearchStages::startDeepSearch(const QString &text)
{
    if (m_deepSearchTask)
        m_deepSearchTask->cancel();
    if (publishBlankOrderWhileBuilding(text))
        return;
    if (!m_search.hasIndex())
        rebuildSearchIndex();
    // In the background the query's lexical ranking is made on the search thread once its vector is there.
    const bool background = searchesInBackground();
    std::shared_ptr<const VeskLexicalSnapshot> snapshot;
    if (!background)
        snapshot = std::make_shared<const VeskLexicalSnapshot>(VeskLexicalSearch::snapshot(m_search.index(), text));
    const QString query = snapshot ? snapshot->query : VeskSearchText::lowercased(VeskSearchText::trimmedWhitespace(text));
    if (query.isEmpty()) {
        publishSearchResult(VeskLexicalSearch::blankOrder(m_search.index(), m_links.bringBack.broughtBackIDs()), {});
        return;
    }
    const Async::CancellationToken token;
    m_deepSearchTask = token;
    const quint64 revision = m_search.index().revision();
    m_links.embeddings.vector(query, this, [this, snapshot, query, token, revision](SemanticEmbeddingEngine::Vector vector) {
        if (token.isCancelled())
            return;
        if (!snapshot)
            deepRankInBackground(query, vector, token);
        // The index moved on while the vector was made: score the query afresh.
        else if (m_search.index().revision() != revision)
            deepRank(VeskLexicalSearch::snapshot(m_search.index(), query), vector, token);
        else
            deepRank(*snapshot, vector, token);
    });
}

void SearchStages::deepRankInBackground(const QString &query, const std::optional<QVector<double>> &vector,
                                     const Async::CancellationToken &cancellation)
{
    const SearchState::Reading reading = m_search.reading();
    VeskUsageSignals usage = m_links.usage.usage();
    usage.slotTable(*reading.index);
    m_search.readInBackground<std::optional<VeskDeepResult>>(
        reading, this, cancellation,
        [query, vector, usage = std::move(usage), now = m_links.clock.now(),
         cancellation](const SearchState::Reading &read) {
            const VeskLexicalSnapshot snapshot = VeskLexicalSearch::snapshot(*read.index, query);
            return VeskDeepSearch::rank({*read.index, snapshot, vector, *read.vectors, usage, now, {}, cancellation});
        },
        [this, query](std::optional<VeskDeepResult> result) {
            if (!result || VeskSearchText::lowercased(VeskSearchText::trimmedWhitespace(m_searchText)) != query)
                return;
            // The titles its "Related to" hints name are read here, from `items`.
            for (auto related = result->relatedTo.cbegin(); related != result->relatedTo.cend(); ++related) {
                const QVector<VeskItem> seed = itemsWithIDs({related.value()});
                result->hints.insert(related.key(),
                                     QStringLiteral("Related to ") + (seed.isEmpty() ? QString() : seed.first().title));
            }
            publishSearchResult(result->ids, result->hints);
        });
}

void SearchStages::deepRank(const VeskLexicalSnapshot &snapshot, const std::optional<QVector<double>> &vector,
                         const Async::CancellationToken &cancellation)
{
    const VeskDeepSearch::Input input{
        m_search.index(),
        snapshot,
        vector,
        m_search.sentenceVectors(),
        m_links.usage.usage(),
        m_links.clock.now(),
        [this](const QUuid &id) {
            const auto found = std::find_if(m_links.items.cbegin(), m_links.items.cend(),
                                            [&](const VeskItem &item) { return item.id == id; });
            return found == m_links.items.cend() ? QString() : found->title;
        },
        cancellation,
    };
    const std::optional<VeskDeepResult> result = VeskDeepSearch::rank(input);
    if (!result || cancellation.isCancelled())
        return;
    // A result for a text no longer in the search field is dropped.
    if (VeskSearchText::lowercased(VeskSearchText::trimmedWhitespace(m_searchText)) != snapshot.query)
        return;
    publishSearchResult(result->ids, result->hints);
}

void SearchStages::refreshSearchNow()
{
    m_links.trace(QStringLiteral("refreshSearch"));
    refreshSearch();
}

QVector<VeskItem> SearchStages::newestFirst(QVector<VeskItem> items)
{
    const auto newer = [](const VeskItem &a, const VeskItem &b) { return a.createdAt > b.createdAt; };
    // Memories come from the database newest first: then there is nothing to move.
    if (std::is_sorted(std::as_const(items).begin(), std::as_const(items).end(), newer))
        return items;
    std::stable_sort(items.begin(), items.end(), newer);
    return items;
}

void SearchStages::showAllItemsNewestFirst()
{
    setListedItems(newestFirst(m_links.items));
    Q_EMIT filteredItemsChanged();
}

void SearchStages::setSearchText(const QString &text)
{
    if (text != m_searchText) {
        m_searchText = text;
        Q_EMIT searchTextChanged();
    }
    if (m_fastSearchStream)
        m_fastSearchStream->send(text);
    if (m_deepSearchStream)
        m_deepSearchStream->send(text);
}

