#include "people/FaceCaches.h"

#include "store/DatabaseCall.h"
#include "store/SQLiteDatabase.h"

void FaceCaches::load(SQLiteDatabase *database)
{
    const auto emptyFour = [this] {
        m_records.clear();
        m_clusters.clear();
        m_rejections.clear();
        m_ignoredFaceIDs.clear();
    };
    emptyFour();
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
    if (removed.isEmpty())
        return;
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
    ++m_revision;
    m_revisionChanged();
}

void FaceCaches::replaceFaces(const QUuid &memoryID, const QVector<VeskFaceRecord> &faces)
{
    m_records.removeIf([&](const VeskFaceRecord &record) {
        if (record.veskID != memoryID)
            return false;
        m_previews.remove(record.id);
        return true;
    });
    m_records.append(faces);
    ++m_revision;
    m_revisionChanged();
}
