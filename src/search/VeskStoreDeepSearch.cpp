// The store's deep search stage: the query's sentence vector from the engine, then the ranking on the
// GUI thread, published only while the search text still asks for it.
#include "store/VeskStore.h"

#include "search/SemanticEmbeddingEngine.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskSearchText.h"

void VeskStore::startDeepSearch(const QString &text)
{
    if (m_deepSearchTask)
        m_deepSearchTask->cancel();
    if (publishBlankOrderWhileBuilding(text))
        return;
    if (!m_search.hasIndex())
        rebuildSearchIndex();
    auto snapshot = std::make_shared<const VeskLexicalSnapshot>(VeskLexicalSearch::snapshot(m_search.index(), text));
    if (snapshot->query.isEmpty()) {
        publishSearchResult(VeskLexicalSearch::blankOrder(m_search.index(), m_bringBack.broughtBackIDs()), {});
        return;
    }
    const Async::CancellationToken token;
    m_deepSearchTask = token;
    const quint64 revision = m_search.index().revision();
    m_embeddings->vector(snapshot->query, this,
                         [this, snapshot, token, revision](SemanticEmbeddingEngine::Vector vector) {
                             if (token.isCancelled())
                                 return;
                             // The index moved on while the vector was made: score the query afresh.
                             if (m_search.index().revision() != revision)
                                 deepRank(VeskLexicalSearch::snapshot(m_search.index(), snapshot->query), vector, token);
                             else
                                 deepRank(*snapshot, vector, token);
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
