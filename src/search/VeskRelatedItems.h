#pragma once
#include "search/VeskSearchIndex.h"

#include <QDateTime>
#include <QHash>
#include <QUuid>
#include <QVector>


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

    void clear() { m_cache.clear(); }
    bool isEmpty() const { return m_cache.isEmpty(); }
    const QHash<QUuid, QVector<QUuid>> &cache() const { return m_cache; }

private:
    QHash<QUuid, QVector<QUuid>> m_cache;
};
