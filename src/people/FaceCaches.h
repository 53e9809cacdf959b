#pragma once
#include "store/StorePart.h"
#include "store/VeskFaceRecords.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <functional>

class SQLiteDatabase;

// The library's faces in memory: every face record in cache order, the person pools, the
// rejections, the ignored faces and the face crops already made (by face id), with the revision
// that tells views that face data changed.
class FaceCaches final : public StorePart
{
public:
    // `revisionChanged` runs after each raise of the revision.
    explicit FaceCaches(std::function<void()> revisionChanged) : m_revisionChanged(std::move(revisionChanged)) {}

    const QVector<VeskFaceRecord> &records() const { return m_records; }
    const QVector<VeskFaceClusterRecord> &clusters() const { return m_clusters; }
    const QVector<VeskFaceRejectionRecord> &rejections() const { return m_rejections; }
    const QSet<QUuid> &ignoredFaceIDs() const { return m_ignoredFaceIDs; }
    const QHash<QUuid, QImage> &previews() const { return m_previews; }
    int revision() const { return m_revision; }

    void insertPreview(const QUuid &faceID, const QImage &image) { m_previews.insert(faceID, image); }
    // The memory's records become `faces` (its earlier ones and their crops go), and the revision rises by one.
    void replaceFaces(const QUuid &memoryID, const QVector<VeskFaceRecord> &faces);

    // Reads faces, pools, rejections and ignored faces, in that order; without a database they stay
    // empty, and when one read fails (logged) all four are empty. The crops are emptied last. The
    // revision stays.
    void load(SQLiteDatabase *database);

    // The faces on these memories leave the records, and their rejections, ignore marks and crops
    // go with them; pools stay, also empty ones. The revision stays.
    void forget(const QSet<QUuid> &memoryIDs) override;
    // All five caches empty, and the revision rises by one.
    void clear() override;

private:
    std::function<void()> m_revisionChanged;
    QVector<VeskFaceRecord> m_records;
    QVector<VeskFaceClusterRecord> m_clusters;
    QVector<VeskFaceRejectionRecord> m_rejections;
    QSet<QUuid> m_ignoredFaceIDs;
    QHash<QUuid, QImage> m_previews;
    int m_revision = 0;
};
