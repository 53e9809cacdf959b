/*
 * Hashes the face records over the same fields their equality compares, handing each result on as
 * the next seed, so equal records hash alike.
 */
#include "values/VeskFaceRecords.h"

#include <QHash>

namespace {
// Hashes validity beside the time, so an invalid date, entered as 0, stays apart from a valid
// 1970-01-01T00:00:00Z.
size_t hashDate(const QDateTime &date, size_t seed)
{
    return qHashMulti(seed, date.isValid(), date.isValid() ? date.toMSecsSinceEpoch() : 0);
}
} // namespace

size_t qHash(const VeskFaceRecord &record, size_t seed)
{
    seed = qHashMulti(seed, record.id, record.veskID);
    seed = qHashOptional(record.clusterID, seed);
    seed = qHashMulti(seed, record.faceIndex, record.x, record.y, record.width, record.height, record.confidence,
                      record.featureModel);
    seed = qHashRange(record.featureVector.begin(), record.featureVector.end(), seed);
    return hashDate(record.createdAt, seed);
}

size_t qHash(const VeskFaceClusterRecord &record, size_t seed)
{
    seed = qHash(record.id, seed);
    seed = qHashOptional(record.name, seed);
    seed = hashDate(record.createdAt, seed);
    return hashDate(record.modifiedAt, seed);
}

size_t qHash(const VeskFaceRejectionRecord &record, size_t seed)
{
    return qHashMulti(seed, record.faceID, record.clusterID);
}
