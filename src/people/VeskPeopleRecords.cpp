/*
 * Hashes the People values by carrying the seed from one field to the next, over the same fields
 * their equality compares. A field added to a record has to be added here too, or values that
 * differ only in it will share a hash. The sheet's summary goes through its lists with the element
 * overloads above it.
 */
#include "people/VeskPeopleRecords.h"

#include "values/VeskFaceRecords.h"

#include <QHash>

size_t qHash(const VeskFaceClusterSummary &summary, size_t seed)
{
    seed = qHash(summary.id, seed);
    seed = qHashOptional(summary.name, seed);
    return qHashMulti(seed, summary.faceCount, summary.veskCount);
}

size_t qHash(const VeskPersonPoolSummary &summary, size_t seed)
{
    seed = qHashMulti(seed, summary.id, summary.name, summary.faceCount, summary.veskCount);
    return qHashOptional(summary.representativeFaceID, seed);
}

size_t qHash(const VeskFaceSuggestion &suggestion, size_t seed)
{
    seed = qHashMulti(seed, suggestion.id, suggestion.faceID, suggestion.poolID, suggestion.poolName);
    seed = qHashOptional(suggestion.representativeFaceID, seed);
    return qHash(suggestion.similarity, seed);
}

size_t qHash(const VeskFaceSimilarityPair &pair, size_t seed)
{
    return qHashMulti(seed, pair.id, pair.leftFaceID, pair.rightFaceID, pair.leftFaceIndex, pair.rightFaceIndex,
                      pair.leftVeskID, pair.rightVeskID, pair.similarity);
}

size_t qHash(const VeskFaceSummary &summary, size_t seed)
{
    seed = qHashMulti(seed, summary.totalFaceCount, summary.confirmedFaceCount, summary.unassignedFaceCount);
    // The elements are chained in order, matching QVector equality, for which the same clusters in
    // another order are unequal.
    seed = qHashRange(summary.clusters.begin(), summary.clusters.end(), seed);
    return qHashRange(summary.similarityPairs.begin(), summary.similarityPairs.end(), seed);
}
