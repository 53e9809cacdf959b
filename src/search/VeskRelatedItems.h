#pragma once
#include "search/VeskSearchIndex.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QVector>

#include <optional>

class SentenceVectorTable;
class VeskUsageSignals;

// Cosine similarity of two vectors, in double precision; 0 for an empty vector, unequal lengths or a zero vector.
double veskCosineSimilarity(const QVector<double> &a, const QVector<double> &b);

// The memories a shown memory calls to mind, by shared relatedness terms, title words, sentence
// vectors, capture time, recency and usage. Answers are cached per memory until clear().
class VeskRelatedItems
{
public:
    // At most `limit` other memories, best first. `shown` is the memory as in `items`.
    QVector<QUuid> relatedItems(const VeskSearchIndex &index, const VeskItem &shown, int limit,
                                const SentenceVectorTable &vectors, const VeskUsageSignals &usage,
                                const QDateTime &now);

    // The answer for `shown` while cached, cut to `limit` and to memories still in the index; none otherwise.
    std::optional<QVector<QUuid>> cached(const VeskSearchIndex &index, const QUuid &shown, int limit) const;
    // Scores every other memory without the cache, as relatedItems does: the best max(limit, 6), which `remember`
    // keeps. Only reads, so it may run on another thread while nothing changes what it reads.
    static QVector<QUuid> rank(const VeskSearchIndex &index, const VeskItem &shown, int limit,
                               const SentenceVectorTable &vectors, const VeskUsageSignals &usage,
                               const QDateTime &now);
    void remember(const QUuid &shown, const QVector<QUuid> &ranked) { m_cache.insert(shown, ranked); }

    void clear()
    {
        m_cache.clear();
        ++m_generation;
    }
    // Raised by each clear: an answer scored before one is not kept.
    quint64 generation() const { return m_generation; }
    bool isEmpty() const { return m_cache.isEmpty(); }
    const QHash<QUuid, QVector<QUuid>> &cache() const { return m_cache; }

private:
    QHash<QUuid, QVector<QUuid>> m_cache;
    quint64 m_generation = 0;
};
