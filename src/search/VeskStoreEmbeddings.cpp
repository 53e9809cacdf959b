// The store's sentence vectors: the launch backfill, the vector of one memory after it changed, and
// what is embedded of a memory.
#include "store/VeskStore.h"

#include "platform/SentenceEmbedder.h"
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
    const std::shared_ptr<const SentenceEmbedder> embedder = m_services.models.sentenceEmbedder;
    if (!m_database || !embedder) {
        std::optional<SearchState::VectorModel> model;
        if (m_embeddings->isAvailable())
            model = SearchState::VectorModel{m_embeddings->modelIdentifier(), m_embeddings->dimensions()};
        searchState().loadSentenceVectors(m_database.get(), model);
        return;
    }
    // The model may still be loading: the vectors are read on the engine's thread once it answers, and
    // the backfill starts when they are in.
    searchState().loadSentenceVectorsInBackground(
        m_database->filePath(), m_items.size(),
        [embedder]() -> std::optional<SearchState::VectorModel> {
            if (!embedder->isAvailable())
                return std::nullopt;
            return SearchState::VectorModel{embedder->modelIdentifier(), embedder->dimensions()};
        },
        m_embeddings->executor(), this, [this] {
            if (m_backfillAfterVectors) {
                m_backfillAfterVectors = false;
                scheduleEmbeddingBackfill();
            }
        });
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
    searchState().setSentenceVector(id, vector);
    m_waitingVectors.remove(id);
    const DatabaseCall::Attempt attempt =
        DatabaseCall::attempt(m_database.get(), QStringLiteral("Vesk embedding save error: "),
                              [&](SQLiteDatabase &db) { db.updateEmbedding(m_embeddings->modelIdentifier(), vector, id); });
    // Written a moment later when another connection holds the lock.
    if (attempt.result == DatabaseCall::Attempt::Result::busy) {
        m_waitingVectors.insert(id, vector);
        scheduleSaveRetry();
    }
}

void VeskStore::scheduleEmbeddingBackfill()
{
    // Waits for no stored vectors still being read: it runs again once they are in.
    if (searchState().isLoadingSentenceVectors()) {
        m_backfillAfterVectors = true;
        return;
    }
    // Only ids are taken now: each memory is read again when its run starts, so an edit made meanwhile is
    // what gets embedded and a memory deleted meanwhile gets no vector.
    QVector<QUuid> pending;
    const auto &vectors = searchState().sentenceVectors();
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

// The position of a memory in `items`, looked for from `hint` on (where it usually is) and then from the
// start; -1 when it is gone.
qsizetype VeskStore::itemPositionNear(const QUuid &id, qsizetype hint) const
{
    const qsizetype count = m_items.size();
    for (qsizetype i = std::clamp<qsizetype>(hint, 0, count); i < count; ++i)
        if (m_items.at(i).id == id)
            return i;
    for (qsizetype i = 0; i < std::min(hint, count); ++i)
        if (m_items.at(i).id == id)
            return i;
    return -1;
}

// The backfill goes in runs: the next memories still in the library are read now, embedded one after
// another on the engine's thread, and their vectors come back together, so a long backfill costs the GUI
// thread one turn (and one change of the indexing count) per run rather than per memory.
void VeskStore::embedNextPending(QVector<QUuid> pending, qsizetype next)
{
    QVector<QUuid> ids;
    QVector<qsizetype> positions;
    QStringList texts;
    qsizetype characters = 0;
    while (next < pending.size() && ids.size() < kBackfillRunMemories && characters < kBackfillRunCharacters) {
        const qsizetype at = itemPositionNear(pending.at(next), m_backfillHint);
        ++next;
        if (at < 0)
            continue;
        m_backfillHint = at;
        const VeskItem &item = m_items.at(at);
        ids.append(item.id);
        positions.append(at);
        texts.append(embeddingText(item));
        characters += texts.last().size();
    }
    if (ids.isEmpty()) {
        searchState().clearRelated();
        searchAgain();
        return;
    }
    raiseIndexingCount();
    m_embeddings->vectors(
        texts, this,
        [this, ids = std::move(ids), positions = std::move(positions), pending = std::move(pending),
         next](QVector<SemanticEmbeddingEngine::Vector> vectors) mutable {
            // A memory deleted meanwhile keeps no vector.
            for (qsizetype i = 0; i < ids.size(); ++i)
                if (vectors.at(i) && itemPositionNear(ids.at(i), positions.at(i)) >= 0)
                    storeSentenceVector(ids.at(i), *vectors.at(i));
            lowerIndexingCount();
            embedNextPending(std::move(pending), next);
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
        searchState().clearRelated();
        lowerIndexingCount();
        searchAgainForText();
    });
}
