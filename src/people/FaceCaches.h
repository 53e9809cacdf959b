#pragma once
#include "people/FaceSuggestions.h"
#include "people/VeskPeopleRecords.h"
#include "library/StorePart.h"
#include "values/VeskFaceRecords.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QUuid>
#include <QVector>
#include <functional>
#include <optional>

class SQLiteDatabase;

// The library's faces in memory: every face record in cache order, the person pools, the
// rejections, the ignored faces and the face crops already made (by face id), with the revision
// that tells views that face data changed. Only the cache side: callers write the database first.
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
    void raiseRevision();

    // Positions of the first face and the first pool with the id; -1 when there is none.
    qsizetype indexOfFace(const QUuid &faceID) const;
    qsizetype indexOfCluster(const QUuid &poolID) const;
    // The memories that hold a face confirmed for the pool.
    QSet<QUuid> memoriesIn(const QUuid &poolID) const;

    void insertPreview(const QUuid &faceID, const QImage &image) { m_previews.insert(faceID, image); }
    // The memory's records become `faces`, appended after all others; the old faces' ignore marks
    // and crops go. Pools stay, also those left without faces. The revision stays.
    void replaceFaces(QUuid memoryID, const QVector<VeskFaceRecord> &faces);

    // Reads faces, pools, rejections and ignored faces, in that order; without a database they stay
    // empty, and when one read fails (logged) all four are empty. The crops are emptied last. The
    // revision stays.
    void load(SQLiteDatabase *database);

    // The faces on these memories leave the records, and their rejections, ignore marks and crops
    // go with them; pools stay, also empty ones. The revision stays.
    void forget(const QSet<QUuid> &memoryIDs) override;
    // All five caches empty, and the revision rises by one.
    void clear() override;

    // Decisions, on the caches only; none raises the revision. Ids by value, as they may come from
    // the lists being changed.
    void appendCluster(const VeskFaceClusterRecord &cluster);
    void replaceCluster(qsizetype index, const VeskFaceClusterRecord &cluster);
    // The face at `faceIndex` is confirmed for the pool, and its rejections for that pool are gone.
    void confirm(qsizetype faceIndex, QUuid poolID);
    // Appended unless the pair is there already.
    void addRejection(QUuid faceID, QUuid poolID);
    void ignore(QUuid faceID) { m_ignoredFaceIDs.insert(faceID); }
    // The faces of `source` move to `target`, which loses its rejections of them; `source` and its
    // own rejections go.
    void merge(QUuid source, QUuid target);

    // Suggestions for the pool (see FaceSuggestions), from similarities remembered between calls.
    QVector<VeskFaceSuggestion> suggestions(const QUuid &poolID, int limit, double minimum) const;
    FaceSuggestions::Caches contents() const { return {m_records, m_clusters, m_rejections, m_ignoredFaceIDs}; }
    bool remembersSimilaritiesOf(const QUuid &poolID) const { return m_memo.holds(poolID); }

private:
    std::function<void()> m_revisionChanged;
    QVector<VeskFaceRecord> m_records;
    QVector<VeskFaceClusterRecord> m_clusters;
    QVector<VeskFaceRejectionRecord> m_rejections;
    QSet<QUuid> m_ignoredFaceIDs;
    QHash<QUuid, QImage> m_previews;
    int m_revision = 0;
    mutable FaceSuggestionMemo m_memo;
};
