#pragma once
#include "platform/Async.h"
#include "search/VeskLexicalSearch.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>

class SentenceVectorTable;
class VeskUsageSignals;

// What the deep stage publishes: the memories in order and the hints of the first six.
struct VeskDeepResult
{
    QVector<QUuid> ids;
    QHash<QUuid, QString> hints;
    // The final score of each result, in the order of ids.
    QVector<double> scores;
    // Of each result hinted "Related to …", the memory whose title the hint names.
    QHash<QUuid, QUuid> relatedTo;
    double score(const QUuid &id) const { return scores.value(ids.indexOf(id), 0.0); }
};

// The slow half of the search: the lexical ranking's best matches and the memories of highest prior,
// weighed again by meaning (cosine with the query's sentence vector), association with the four best
// results, recency and usage. A memory found by meaning alone needs a similarity of at least
// meaningAloneMinimum; in a query of several terms, one holding only some of them stays only when near in meaning.
class VeskDeepSearch
{
public:
    static constexpr int candidateLimit = 240;
    static constexpr int semanticFallbackThreshold = 24;
    static constexpr int safetyCandidateCount = 24;
    static constexpr int seedCount = 4;
    static constexpr double associationCap = 2.2;
    // The least similarity at which a memory no word of the query found surfaces by meaning alone: unrelated texts
    // reach the lower bands now and then, and a library of hundreds gives every query some.
    static constexpr double meaningAloneMinimum = 0.46;

    struct Input
    {
        const VeskSearchIndex &index;
        const VeskLexicalSnapshot &snapshot;
        // The query's vector, or none.
        const std::optional<QVector<double>> &queryVector;
        // The memories' sentence vectors.
        const SentenceVectorTable &table;
        const VeskUsageSignals &usage;
        QDateTime now;
        // A memory's title, for "Related to " hints; without one they end there, and `relatedTo` names the memory.
        std::function<QString(const QUuid &)> titleOf;
        // The run ends without a result once this is cancelled.
        std::optional<Async::CancellationToken> cancellation;
    };

    // None when cancelled.
    static std::optional<VeskDeepResult> rank(const Input &input);

    // Similarity to the query times its weight (15 from 0.46, 9 from 0.32, 4.5 from 0.24), else 0.
    static double semanticScore(double cosine);
    // What one seed adds to a candidate's association: shared tokens over the smaller set, plus 1.5 times
    // the vectors' cosine from 0.36, scaled by the seed's deep score up to 18.
    static double associationValue(size_t sharedTokens, size_t seedTokens, size_t candidateTokens,
                                   double vectorCosine, double seedScore);
};
