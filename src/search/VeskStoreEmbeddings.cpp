// The store's sentence vectors: the launch backfill, the vector of one memory after it changed, and
// what is embedded of a memory.
#include "store/VeskStore.h"

#include "search/SemanticEmbeddingEngine.h"
#include "search/VeskRelatedItems.h"
#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

QString VeskStore::embeddingText(const VeskItem &item)
{
    return item.title + QLatin1Char('\n') + item.note + QLatin1Char('\n') + item.text.value_or(QString())
        + QLatin1Char('\n') + item.searchableText;
}

double VeskStore::cosineSimilarity(const QVector<double> &a, const QVector<double> &b)
{
    return veskCosineSimilarity(a, b);
}

void VeskStore::loadSemanticVectors()
{
    std::optional<SearchState::VectorModel> model;
    if (m_embeddings->isAvailable())
        model = SearchState::VectorModel{m_embeddings->modelIdentifier(), m_embeddings->dimensions()};
    m_search.loadSentenceVectors(m_database.get(), model);
}

void VeskStore::raiseIndexingCount()
{
    ++m_indexingCount;
    Q_EMIT activityCountsChanged();
}

void VeskStore::lowerIndexingCount()
{
    m_indexingCount = std::max(0, m_indexingCount - 1);
    Q_EMIT activityCountsChanged();
}

void VeskStore::storeSentenceVector(const QUuid &id, const QVector<double> &vector)
{
    m_search.setSentenceVector(id, vector);
    DatabaseCall::run(m_database.get(), QStringLiteral("Vesk embedding save error: "),
                      [&](SQLiteDatabase &db) { db.updateEmbedding(m_embeddings->modelIdentifier(), vector, id); });
}

void VeskStore::scheduleEmbeddingBackfill()
{
    // Only ids are taken now: each memory is read again at its turn, so an edit made meanwhile is what
    // gets embedded and a memory deleted meanwhile gets no vector.
    QVector<QUuid> pending;
    const auto &vectors = m_search.sentenceVectors();
    for (const VeskItem &item : std::as_const(m_items))
        if (!vectors.contains(item.id))
            pending.append(item.id);
    if (pending.isEmpty())
        return;
    QPointer<VeskStore> weak(this);
    Async::onMain(this, [weak, pending] {
        if (weak)
            weak->embedNextPending(pending, 0);
    });
}

void VeskStore::embedNextPending(QVector<QUuid> pending, qsizetype next)
{
    const VeskItem *item = nullptr;
    while (next < pending.size() && !item) {
        const QUuid id = pending.at(next);
        const auto found = std::find_if(m_items.cbegin(), m_items.cend(),
                                        [&](const VeskItem &candidate) { return candidate.id == id; });
        if (found != m_items.cend())
            item = &*found;
        else
            ++next;
    }
    if (!item) {
        m_search.clearRelated();
        performSearch(m_searchText);
        startDeepSearch(m_searchText);
        return;
    }
    raiseIndexingCount();
    const QUuid id = item->id;
    m_embeddings->vector(embeddingText(*item), this,
                         [this, id, pending = std::move(pending), next](SemanticEmbeddingEngine::Vector vector) mutable {
                             if (vector && std::any_of(m_items.cbegin(), m_items.cend(),
                                                       [&](const VeskItem &item) { return item.id == id; }))
                                 storeSentenceVector(id, *vector);
                             lowerIndexingCount();
                             embedNextPending(std::move(pending), next + 1);
                         });
}

void VeskStore::embedItemVector(const VeskItem &item)
{
    raiseIndexingCount();
    const QUuid id = item.id;
    m_embeddings->vector(embeddingText(item), this, [this, id](SemanticEmbeddingEngine::Vector vector) {
        // A memory deleted while it was embedded keeps no vector.
        if (vector && std::any_of(m_items.cbegin(), m_items.cend(),
                                  [&](const VeskItem &item) { return item.id == id; }))
            storeSentenceVector(id, *vector);
        m_search.clearRelated();
        lowerIndexingCount();
        performSearch(m_searchText);
        startDeepSearch(m_searchText);
    });
}
