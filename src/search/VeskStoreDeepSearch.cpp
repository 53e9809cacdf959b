// The store's deep search stage: the query's sentence vector from the engine, then the ranking on the
// GUI thread, published only while the search text still asks for it.
#include "store/VeskStore.h"

#include "search/SemanticEmbeddingEngine.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskSearchText.h"
#include "search/VeskUsageSignals.h"

void VeskStore::startDeepSearch(const QString &text)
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
        publishSearchResult(VeskLexicalSearch::blankOrder(m_search.index(), m_bringBack.broughtBackIDs()), {});
        return;
    }
    const Async::CancellationToken token;
    m_deepSearchTask = token;
    const quint64 revision = m_search.index().revision();
    m_embeddings->vector(query, this, [this, snapshot, query, token, revision](SemanticEmbeddingEngine::Vector vector) {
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

void VeskStore::deepRankInBackground(const QString &query, const std::optional<QVector<double>> &vector,
                                     const Async::CancellationToken &cancellation)
{
    const SearchState::Reading reading = m_search.reading();
    VeskUsageSignals usage = m_usage.usage();
    usage.slotTable(*reading.index);
    m_search.readInBackground<std::optional<VeskDeepResult>>(
        reading, this, cancellation,
        [query, vector, usage = std::move(usage), now = m_clock->now(),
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

void VeskStore::deepRank(const VeskLexicalSnapshot &snapshot, const std::optional<QVector<double>> &vector,
                         const Async::CancellationToken &cancellation)
{
    const VeskDeepSearch::Input input{
        m_search.index(),
        snapshot,
        vector,
        m_search.sentenceVectors(),
        m_usage.usage(),
        m_clock->now(),
        [this](const QUuid &id) {
            const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                            [&](const VeskItem &item) { return item.id == id; });
            return found == m_items.cend() ? QString() : found->title;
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
