/*
 * Turns the cached faces and pools into counts and lists about people. One pass over the records
 * groups the faces by pool, and the pools are then walked in cache order and sorted, so the
 * records are not rescanned for each pool. personPoolSummary makes its own pass since it needs a
 * single pool, and summaryOf decides for both person queries whether a pool counts as a person at
 * all.
 */
#include "people/PeopleSummaries.h"

#include "people/PersonNames.h"
#include "values/VeskItem.h"

#include <QCollator>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <limits>

namespace {

// The confirmed faces of each pool, gathered in one pass over the records.
struct PoolFaces
{
    int faceCount = 0;
    QSet<QUuid> memories;
    QUuid firstFace;
};

QHash<QUuid, PoolFaces> facesByPool(const QVector<VeskFaceRecord> &records)
{
    QHash<QUuid, PoolFaces> pools;
    for (const VeskFaceRecord &face : records) {
        if (!face.clusterID)
            continue;
        PoolFaces &pool = pools[*face.clusterID];
        if (pool.faceCount++ == 0)
            pool.firstFace = face.id;
        // A set, so three faces from two memories count as 3 faces but 2 memories.
        pool.memories.insert(face.veskID);
    }
    return pools;
}

std::optional<VeskPersonPoolSummary> summaryOf(const VeskFaceClusterRecord &pool, const PoolFaces *faces)
{
    const QString name = PersonNames::trimmed(pool.name);
    if (name.isEmpty() || !faces || faces->faceCount == 0)
        return std::nullopt;
    return VeskPersonPoolSummary{pool.id, name, faces->faceCount, int(faces->memories.size()), faces->firstFace};
}

} // namespace

namespace PeopleSummaries {

// A face in a pool is confirmed even if it is also ignored; an ignored face without a pool appears
// only in the total. With 10 faces, 6 in pools and 1 of the others ignored, the summary says 6
// confirmed and 3 unassigned.
VeskFaceSummary faceSummary(const FaceSuggestions::Caches &caches)
{
    VeskFaceSummary summary;
    summary.totalFaceCount = int(caches.records.size());
    for (const VeskFaceRecord &face : caches.records) {
        if (face.clusterID)
            ++summary.confirmedFaceCount;
        else if (!caches.ignored.contains(face.id))
            ++summary.unassignedFaceCount;
    }
    const QHash<QUuid, PoolFaces> pools = facesByPool(caches.records);
    struct Sorted
    {
        VeskFaceClusterSummary cluster;
        QString idText;
    };
    QVector<Sorted> sorted;
    // Pools without faces are left out, but a pool with a blank name stays, unlike in the person
    // summaries.
    for (const VeskFaceClusterRecord &pool : caches.clusters) {
        const auto found = pools.constFind(pool.id);
        if (found == pools.cend())
            continue;
        sorted.append({VeskFaceClusterSummary{pool.id, pool.name, found->faceCount, int(found->memories.size())},
                       uuidText(pool.id)});
    }
    // Equal face counts fall back to the id text, which differs between pools, so the order is
    // settled without a stable sort.
    std::sort(sorted.begin(), sorted.end(), [](const Sorted &a, const Sorted &b) {
        if (a.cluster.faceCount != b.cluster.faceCount)
            return a.cluster.faceCount > b.cluster.faceCount;
        return a.idText < b.idText;
    });
    for (const Sorted &entry : std::as_const(sorted))
        summary.clusters.append(entry.cluster);
    return summary;
}

std::optional<VeskPersonPoolSummary> personPoolSummary(const FaceSuggestions::Caches &caches,
                                                       const VeskFaceClusterRecord &pool)
{
    PoolFaces faces;
    for (const VeskFaceRecord &face : caches.records) {
        // A face without a pool holds an empty optional, which is unequal to any id, so it is
        // skipped here as well.
        if (face.clusterID != pool.id)
            continue;
        if (faces.faceCount++ == 0)
            faces.firstFace = face.id;
        faces.memories.insert(face.veskID);
    }
    return summaryOf(pool, &faces);
}

QVector<VeskPersonPoolSummary> personPoolSummaries(const FaceSuggestions::Caches &caches)
{
    const QHash<QUuid, PoolFaces> pools = facesByPool(caches.records);
    QVector<VeskPersonPoolSummary> summaries;
    for (const VeskFaceClusterRecord &pool : caches.clusters) {
        const auto found = pools.constFind(pool.id);
        if (auto summary = summaryOf(pool, found == pools.cend() ? nullptr : &*found))
            summaries.append(std::move(*summary));
    }
    // Names that differ only in case compare as equal, and the stable sort then leaves them in
    // cache order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(summaries.begin(), summaries.end(),
                     [&](const VeskPersonPoolSummary &a, const VeskPersonPoolSummary &b) {
                         return collator.compare(a.name, b.name) < 0;
                     });
    return summaries;
}

QVector<QUuid> unassignedFaces(const FaceSuggestions::Caches &caches, int limit)
{
    // Times as numbers, so that the sort compares integers; a face without a time sorts last.
    struct Waiting
    {
        qint64 time;
        QUuid id;
    };
    QVector<Waiting> waiting;
    for (const VeskFaceRecord &face : caches.records)
        if (!face.clusterID && !caches.ignored.contains(face.id))
            waiting.append({face.createdAt.isValid() ? face.createdAt.toMSecsSinceEpoch()
                                                     : std::numeric_limits<qint64>::min(),
                            face.id});
    // Newest first; faces of the same millisecond keep their record order, and so do faces without
    // a time.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Waiting &a, const Waiting &b) { return a.time > b.time; });
    QVector<QUuid> ids;
    // A negative limit gives an empty list.
    const qsizetype count = std::min<qsizetype>(std::max(limit, 0), waiting.size());
    ids.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        ids.append(waiting.at(i).id);
    return ids;
}

} // namespace PeopleSummaries
