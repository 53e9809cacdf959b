/*
 * Keeps the in-memory lists of faces, pools and rejections consistent with one another as faces
 * are loaded, replaced, confirmed, merged or forgotten. Similarity scores are remembered in
 * m_memo, which depends on the face records, so each method that changes those records also clears
 * or adjusts it. Apart from clear(), the changing methods leave the revision alone, and the caller
 * raises it once its changes are complete.
 */
#include "people/FaceCaches.h"

#include "library/DatabaseCall.h"
#include "library/SQLiteDatabase.h"

void FaceCaches::raiseRevision()
{
    // Raised before the callback, so listeners that ask for the revision get the new number.
    ++m_revision;
    m_revisionChanged();
}

// A position holds until records are removed: replaceFaces and forget can shift it, so look it up
// just before confirm.
qsizetype FaceCaches::indexOfFace(const QUuid &faceID) const
{
    for (qsizetype i = 0; i < m_records.size(); ++i)
        if (m_records.at(i).id == faceID)
            return i;
    return -1;
}

qsizetype FaceCaches::indexOfCluster(const QUuid &poolID) const
{
    for (qsizetype i = 0; i < m_clusters.size(); ++i)
        if (m_clusters.at(i).id == poolID)
            return i;
    return -1;
}

QSet<QUuid> FaceCaches::memoriesIn(const QUuid &poolID) const
{
    QSet<QUuid> memories;
    for (const VeskFaceRecord &face : m_records)
        if (face.clusterID == poolID)
            memories.insert(face.veskID);
    return memories;
}

void FaceCaches::load(SQLiteDatabase *database)
{
    // Used before reading and again after a failure. If the third read fails, the faces and pools
    // already assigned are dropped too, so no partial set remains.
    const auto emptyFour = [this] {
        m_records.clear();
        m_clusters.clear();
        m_rejections.clear();
        m_ignoredFaceIDs.clear();
    };
    emptyFour();
    m_memo.clear();
    if (!DatabaseCall::run(database, QStringLiteral("Vesk face cache load error: "), [&](SQLiteDatabase &db) {
            m_records = db.loadFaces();
            m_clusters = db.loadClusters();
            m_rejections = db.loadRejections();
            m_ignoredFaceIDs = db.loadIgnoredFaceIDs();
        }))
        emptyFour();
    m_previews.clear();
}

void FaceCaches::forget(const QSet<QUuid> &memoryIDs)
{
    QSet<QUuid> removed;
    m_records.removeIf([&](const VeskFaceRecord &face) {
        if (!memoryIDs.contains(face.veskID))
            return false;
        removed.insert(face.id);
        return true;
    });
    // Without a removed face the scores are still right, so the memo is kept.
    if (removed.isEmpty())
        return;
    m_memo.clear();
    m_rejections.removeIf([&](const VeskFaceRejectionRecord &rejection) { return removed.contains(rejection.faceID); });
    for (const QUuid &faceID : std::as_const(removed)) {
        m_ignoredFaceIDs.remove(faceID);
        m_previews.remove(faceID);
    }
}

void FaceCaches::clear()
{
    m_records.clear();
    m_clusters.clear();
    m_rejections.clear();
    m_ignoredFaceIDs.clear();
    m_previews.clear();
    m_memo.clear();
    raiseRevision();
}

void FaceCaches::replaceFaces(QUuid memoryID, const QVector<VeskFaceRecord> &faces)
{
    m_records.removeIf([&](const VeskFaceRecord &record) {
        if (record.veskID != memoryID)
            return false;
        m_ignoredFaceIDs.remove(record.id);
        m_previews.remove(record.id);
        return true;
    });
    m_records.append(faces);
    m_memo.clear();
}

void FaceCaches::appendCluster(const VeskFaceClusterRecord &cluster)
{
    // The memo stays, as scores are asked for by pool id and face records, not by the pool's own
    // record.
    m_clusters.append(cluster);
}

void FaceCaches::replaceCluster(qsizetype index, const VeskFaceClusterRecord &cluster)
{
    m_clusters[index] = cluster;
}

void FaceCaches::confirm(qsizetype faceIndex, QUuid poolID)
{
    VeskFaceRecord &face = m_records[faceIndex];
    // Read before it is overwritten, because the memo needs the pool the face left as well as the
    // one it joined.
    const std::optional<QUuid> previous = face.clusterID;
    face.clusterID = poolID;
    m_rejections.removeIf([&](const VeskFaceRejectionRecord &rejection) {
        return rejection.faceID == face.id && rejection.clusterID == poolID;
    });
    m_memo.faceJoined(m_records, faceIndex, previous);
}

void FaceCaches::addRejection(QUuid faceID, QUuid poolID)
{
    const VeskFaceRejectionRecord rejection{faceID, poolID};
    if (!m_rejections.contains(rejection))
        m_rejections.append(rejection);
}

void FaceCaches::merge(QUuid source, QUuid target)
{
    // Collected during the move, since afterwards moved faces look like those already in `target`.
    // If F1 moves and F2 does not, the rejections (F1, target) and (F2, source) go and (F2,
    // target) stays.
    QSet<QUuid> moved;
    for (VeskFaceRecord &face : m_records) {
        if (face.clusterID == source) {
            moved.insert(face.id);
            face.clusterID = target;
        }
    }
    m_clusters.removeIf([&](const VeskFaceClusterRecord &cluster) { return cluster.id == source; });
    m_rejections.removeIf([&](const VeskFaceRejectionRecord &rejection) {
        return rejection.clusterID == source || (rejection.clusterID == target && moved.contains(rejection.faceID));
    });
    m_memo.poolsMerged(source, target);
}

QVector<VeskFaceSuggestion> FaceCaches::suggestions(const QUuid &poolID, int limit, double minimum) const
{
    // The scores are passed as a callable, so they are worked out only if collect asks for them.
    return FaceSuggestions::collect(contents(), poolID, limit, minimum,
                                    [&] { return m_memo.scoresFor(poolID, m_records); });
}
