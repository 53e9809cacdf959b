/*
 * Carries out edits of person pools and decisions about faces in a fixed order: check the request,
 * write the database, then change the caches. A refused request or failed write returns an empty
 * Change before the caches are touched, while confirmFaces goes on with the next face. Edits that
 * can alter the names shown for a memory run their cache step inside renamingIn, which compares
 * the names before and after, so the cache change belongs in its callback and not ahead of it.
 */
#include "people/PeopleEdits.h"

#include "people/FaceCaches.h"
#include "people/PersonNames.h"
#include "search/VeskSearchIndex.h"
#include "library/DatabaseCall.h"
#include "library/Library.h"
#include "library/SQLiteDatabase.h"

namespace {

const QString poolCreateError = QStringLiteral("Vesk person pool create error: ");
const QString poolRenameError = QStringLiteral("Vesk person pool rename error: ");
const QString poolMergeError = QStringLiteral("Vesk person pool merge error: ");
const QString confirmationError = QStringLiteral("Vesk face confirmation error: ");
const QString bulkConfirmationError = QStringLiteral("Vesk bulk face confirmation error: ");
const QString rejectionError = QStringLiteral("Vesk face rejection error: ");
const QString ignoreError = QStringLiteral("Vesk ignore face error: ");

QHash<QUuid, QSet<QString>> peopleNamesOf(const FaceCaches &caches, const QSet<QUuid> &memories)
{
    QVector<VeskFaceRecord> faces;
    for (const VeskFaceRecord &face : caches.records())
        if (face.clusterID && memories.contains(face.veskID))
            faces.append(face);
    return peopleNamesByItem(faces, caches.clusters());
}

// The database side of confirming a face: its rejection for the pool goes, then it joins the pool.
void confirmInDatabase(SQLiteDatabase &db, const QUuid &faceID, const QUuid &poolID)
{
    db.removeRejection(faceID, poolID);
    db.setCluster(poolID, faceID);
}

PeopleEdits::Change applied(QSet<QUuid> renamed = {}, int count = 0)
{
    return PeopleEdits::Change{true, count, std::move(renamed)};
}

} // namespace

PeopleEdits::PeopleEdits(FaceCaches &caches, Library &library, QDateTime now)
    : m_caches(caches), m_library(library), m_now(std::move(now))
{
}

bool PeopleEdits::write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &steps)
{
    return !m_library
                .write(failurePhrase, [&](SQLiteDatabase &db) { db.transaction([&] { steps(db); }); },
                       DatabaseCall::OnLock::fail)
                .failed();
}

// A memory without names reads as an empty set, so it is reported only if it gains or loses one.
// Only the given memories are compared, so callers pass each memory that the step can affect.
QSet<QUuid> PeopleEdits::renamingIn(const QSet<QUuid> &memories, const std::function<void()> &cacheStep)
{
    const QHash<QUuid, QSet<QString>> before = peopleNamesOf(m_caches, memories);
    cacheStep();
    const QHash<QUuid, QSet<QString>> after = peopleNamesOf(m_caches, memories);
    QSet<QUuid> renamed;
    for (const QUuid &memory : memories)
        if (before.value(memory) != after.value(memory))
            renamed.insert(memory);
    return renamed;
}

qsizetype PeopleEdits::indexOfFaceWithoutPool(const QUuid &faceID) const
{
    const QVector<VeskFaceRecord> &records = m_caches.records();
    for (qsizetype i = 0; i < records.size(); ++i)
        if (records.at(i).id == faceID && !records.at(i).clusterID)
            return i;
    return -1;
}

// A name that matches an existing pool creates nothing and leaves that pool's spelling as it is;
// the first match in cache order wins. The face is confirmed in the transaction that creates the
// pool, so a failure does not leave a new pool behind without its face.
PeopleEdits::Change PeopleEdits::createPool(const QString &name, QUuid faceID)
{
    const QString trimmed = PersonNames::trimmed(name);
    if (trimmed.isEmpty())
        return {};
    const qsizetype faceIndex = m_caches.indexOfFace(faceID);
    if (faceIndex < 0)
        return {};
    const QString key = PersonNames::matchingKey(trimmed);
    const QVector<VeskFaceClusterRecord> &clusters = m_caches.clusters();
    const auto found = std::find_if(clusters.cbegin(), clusters.cend(), [&](const VeskFaceClusterRecord &cluster) {
        return PersonNames::matchingKey(PersonNames::trimmed(cluster.name)) == key;
    });
    const bool isNew = found == clusters.cend();
    // A copy, since `found` points into the cluster list that the cache step may change.
    const VeskFaceClusterRecord pool = isNew ? VeskFaceClusterRecord{QUuid::createUuid(), trimmed, m_now, m_now} : *found;
    if (!write(poolCreateError, [&](SQLiteDatabase &db) {
            if (isNew)
                db.upsert(pool);
            confirmInDatabase(db, faceID, pool.id);
        }))
        return {};
    return applied(renamingIn({m_caches.records().at(faceIndex).veskID}, [&] {
        if (isNew)
            m_caches.appendCluster(pool);
        m_caches.confirm(faceIndex, pool.id);
    }));
}

PeopleEdits::Change PeopleEdits::renamePool(QUuid poolID, const QString &name)
{
    const QString trimmed = PersonNames::trimmed(name);
    if (trimmed.isEmpty())
        return {};
    const qsizetype index = m_caches.indexOfCluster(poolID);
    if (index < 0)
        return {};
    // A copy is edited, so the cached pool keeps its old name if the write fails.
    VeskFaceClusterRecord renamed = m_caches.clusters().at(index);
    renamed.name = trimmed;
    renamed.modifiedAt = m_now;
    if (!write(poolRenameError, [&](SQLiteDatabase &db) { db.upsert(renamed); }))
        return {};
    return applied(renamingIn(m_caches.memoriesIn(poolID), [&] { m_caches.replaceCluster(index, renamed); }));
}

PeopleEdits::Change PeopleEdits::mergePools(QUuid source, QUuid target)
{
    if (source == target || m_caches.indexOfCluster(source) < 0 || m_caches.indexOfCluster(target) < 0)
        return {};
    // One transaction of its own.
    if (m_library.write(poolMergeError, [&](SQLiteDatabase &db) { db.mergeClusters(source, target); },
                        DatabaseCall::OnLock::fail)
            .failed())
        return {};
    // Only memories with faces of the source can see a name change, and they have to be gathered
    // before the merge moves those faces to the target.
    return applied(renamingIn(m_caches.memoriesIn(source), [&] { m_caches.merge(source, target); }));
}

PeopleEdits::Change PeopleEdits::confirmFace(QUuid faceID, QUuid poolID)
{
    // The face may already be in another pool, unlike in confirmFaces, which looks only among
    // faces without one.
    const qsizetype faceIndex = m_caches.indexOfFace(faceID);
    if (faceIndex < 0)
        return {};
    if (!write(confirmationError, [&](SQLiteDatabase &db) { confirmInDatabase(db, faceID, poolID); }))
        return {};
    return applied(renamingIn({m_caches.records().at(faceIndex).veskID}, [&] { m_caches.confirm(faceIndex, poolID); }));
}

PeopleEdits::Change PeopleEdits::confirmFaces(QVector<QUuid> faceIDs, QUuid poolID)
{
    Change change;
    QSet<QUuid> seen;
    for (const QUuid &faceID : faceIDs) {
        if (seen.contains(faceID))
            continue;
        seen.insert(faceID);
        // The lookup is repeated for each id because it reads the caches as the earlier
        // confirmations left them. Of five ids with one repeated and one face already in a pool,
        // three are written, and `count` is 3 if those writes succeed.
        const qsizetype faceIndex = indexOfFaceWithoutPool(faceID);
        if (faceIndex < 0)
            continue;
        if (!write(bulkConfirmationError, [&](SQLiteDatabase &db) { confirmInDatabase(db, faceID, poolID); }))
            continue;
        change.renamedMemories +=
            renamingIn({m_caches.records().at(faceIndex).veskID}, [&] { m_caches.confirm(faceIndex, poolID); });
        ++change.count;
    }
    change.applied = change.count > 0;
    return change;
}

// Neither the face nor the pool is looked up first. A rejection moves no face into or out of a
// pool, so no memory is renamed and the Change carries an empty set.
PeopleEdits::Change PeopleEdits::rejectFace(QUuid faceID, QUuid poolID)
{
    if (!write(rejectionError, [&](SQLiteDatabase &db) { db.addRejection(faceID, poolID); }))
        return {};
    m_caches.addRejection(faceID, poolID);
    return applied();
}

PeopleEdits::Change PeopleEdits::ignoreFace(QUuid faceID)
{
    // A face in a pool is refused just like an unknown one; both give -1.
    if (indexOfFaceWithoutPool(faceID) < 0)
        return {};
    if (!write(ignoreError, [&](SQLiteDatabase &db) { db.ignoreFace(faceID); }))
        return {};
    m_caches.ignore(faceID);
    return applied();
}
