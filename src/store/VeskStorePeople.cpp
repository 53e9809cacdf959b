// The store's People operations: face-cache upkeep, summaries, suggestions, pool edits, face
// decisions, crops and person photos. The logic lives in the GUI-free classes of this folder.
#include "store/VeskStore.h"

#include "people/FaceCropLoader.h"
#include "people/FaceCrops.h"
#include "people/PeopleEdits.h"
#include "people/PeopleSummaries.h"
#include "platform/Clock.h"

#include <QFileInfo>

void VeskStore::loadFaceCaches()
{
    m_parts.faces.load(m_database.get());
}

void VeskStore::purgeFaces(const QSet<QUuid> &itemIDs)
{
    m_parts.faces.forget(itemIDs);
}

void VeskStore::replaceCachedFaces(const QVector<VeskFaceRecord> &faces, const QUuid &id)
{
    m_parts.faces.replaceFaces(id, faces);
}

void VeskStore::raiseFaceDataRevision()
{
    m_parts.faces.raiseRevision();
}

VeskFaceSummary VeskStore::faceClusterSummaries() const
{
    return PeopleSummaries::faceSummary(m_parts.faces.contents());
}

QVector<VeskPersonPoolSummary> VeskStore::personPoolSummaries() const
{
    return PeopleSummaries::personPoolSummaries(m_parts.faces.contents());
}

std::optional<VeskPersonPoolSummary> VeskStore::buildPersonPoolSummary(const VeskFaceClusterRecord &pool) const
{
    return PeopleSummaries::personPoolSummary(m_parts.faces.contents(), pool);
}

QVector<QUuid> VeskStore::unassignedFaces(int limit) const
{
    return PeopleSummaries::unassignedFaces(m_parts.faces.contents(), limit);
}

QVector<VeskFaceSuggestion> VeskStore::faceSuggestions(const QUuid &poolID, int limit, double minimumSimilarity) const
{
    return m_parts.faces.suggestions(poolID, limit, minimumSimilarity);
}

// Turns the outcome of a People edit into the store's side effects. A change that was not applied
// returns false before the revision or the search is touched. An applied one raises the face data
// revision, and with membershipChanged it also refreshes the search. With three ids in
// renamedMemories, that is three noted changes but one refresh.
bool VeskStore::applyPeopleChange(const PeopleEdits::Change &change, bool membershipChanged)
{
    if (!change.applied)
        return false;
    m_parts.faces.raiseRevision();
    if (membershipChanged) {
        // The changes must be noted before the refresh, which indexes again only what has been
        // noted by then.
        for (const QUuid &id : change.renamedMemories)
            noteSearchChange(id);
        refreshSearchAfterPeopleChange();
    }
    return true;
}

// PeopleEdits is built afresh for each edit, so the time it carries is the moment of that edit.
// The true at the end says that the search has to follow the new pool.
bool VeskStore::createPersonPool(const QString &name, const QUuid &faceID)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).createPool(name, faceID), true);
}

bool VeskStore::renamePersonPool(const QUuid &poolID, const QString &name)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).renamePool(poolID, name), true);
}

bool VeskStore::mergePersonPools(const QUuid &source, const QUuid &target)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).mergePools(source, target),
                             true);
}

bool VeskStore::confirmFace(const QUuid &faceID, const QUuid &poolID)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).confirmFace(faceID, poolID),
                             true);
}

// The change is kept in a local because two things are read from it: applyPeopleChange needs the
// whole of it, and the caller gets the count instead of a bool. The batch raises the revision and
// searches again once at most, where calling confirmFace in a loop would do so for each face.
int VeskStore::confirmFaces(const QVector<QUuid> &faceIDs, const QUuid &poolID)
{
    const PeopleEdits::Change change =
        PeopleEdits(m_parts.faces, *this, m_clock->now()).confirmFaces(faceIDs, poolID);
    applyPeopleChange(change, true);
    return change.count;
}

// A rejection passes false for membershipChanged: the face data revision goes up, but nothing is
// noted for the search and no new search is run.
bool VeskStore::rejectFace(const QUuid &faceID, const QUuid &poolID)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).rejectFace(faceID, poolID),
                             false);
}

bool VeskStore::ignoreFace(const QUuid &faceID)
{
    return applyPeopleChange(PeopleEdits(m_parts.faces, *this, m_clock->now()).ignoreFace(faceID), false);
}

// The index is rebuilt only when it is behind, but the text search runs again in either case, so
// an applied change that renamed no memories still refreshes the results.
void VeskStore::refreshSearchAfterPeopleChange()
{
    // Only the memories noted as changed are indexed again.
    if (!searchState().isUpToDate())
        rebuildSearchIndex();
    searchAgainForText();
}

// Answers at once on the calling thread: first from the preview cache, otherwise by finding the
// face's record, then its memory, then cropping from the file. An unknown face, a missing memory
// or a memory without a file gives a null image. requestFaceImages is the way to get the same
// crops without waiting.
QImage VeskStore::faceImage(const QUuid &faceID)
{
    const auto cached = m_parts.faces.previews().constFind(faceID);
    if (cached != m_parts.faces.previews().cend())
        return *cached;
    const qsizetype faceIndex = m_parts.faces.indexOfFace(faceID);
    if (faceIndex < 0)
        return {};
    // This refers into the face records themselves, so the records must not be changed before the
    // crop is made.
    const VeskFaceRecord &face = m_parts.faces.records().at(faceIndex);
    const auto item = std::find_if(m_items.cbegin(), m_items.cend(),
                                   [&](const VeskItem &candidate) { return candidate.id == face.veskID; });
    if (item == m_items.cend() || !item->filePath)
        return {};
    const QImage crop = FaceCrops::crop(*item->filePath, face);
    // Only a real crop is kept. A failed one leaves no entry, so the next call tries the file
    // again.
    if (!crop.isNull())
        m_parts.faces.insertPreview(faceID, crop);
    return crop;
}

// Fills the preview cache in the background and announces the crops with faceImagesArrived. Faces
// that get no crop, for instance because their memory has no file, are left out without any
// signal.
void VeskStore::requestFaceImages(const QVector<QUuid> &faceIDs)
{
    // A set, so an id asked for twice is loaded once. Faces already cached or already being loaded
    // never enter it.
    QSet<QUuid> wanted;
    for (const QUuid &id : faceIDs)
        if (!m_parts.faces.previews().contains(id)
            && !(m_parts.faceCropLoader && m_parts.faceCropLoader->isOnItsWay(id)))
            wanted.insert(id);
    if (wanted.isEmpty())
        return;
    // The faces by picture, each picture in the order its first face was asked for.
    QHash<QUuid, QVector<VeskFaceRecord>> facesByMemory;
    QVector<QUuid> memoryOrder;
    for (const VeskFaceRecord &face : m_parts.faces.records()) {
        // Removing the id both tests it and ticks it off, which lets the loop stop early: with two
        // wanted faces at records 3 and 10, nothing after record 10 is looked at.
        if (!wanted.remove(face.id))
            continue;
        auto &faces = facesByMemory[face.veskID];
        // An empty list means this is the first wanted face of its picture, so each picture enters
        // memoryOrder once, in the order of the face records.
        if (faces.isEmpty())
            memoryOrder.append(face.veskID);
        faces.append(face);
        if (wanted.isEmpty())
            break;
    }
    QHash<QUuid, QString> paths;
    for (const VeskItem &item : std::as_const(m_items))
        if (item.filePath && facesByMemory.contains(item.id) && !paths.contains(item.id))
            paths.insert(item.id, *item.filePath);
    if (paths.isEmpty())
        return;
    // The loader is made on first need, which is why the other places that use it check the
    // pointer first.
    if (!m_parts.faceCropLoader)
        m_parts.faceCropLoader = std::make_unique<FaceCropLoader>();
    for (const QUuid &memoryID : std::as_const(memoryOrder)) {
        const auto path = paths.constFind(memoryID);
        if (path == paths.cend())
            continue;
        // One load per picture covers all its wanted faces. The callback keeps only the memory's
        // id and looks each face up again, since a record's index may have moved by the time the
        // crops arrive.
        m_parts.faceCropLoader->load(*path, facesByMemory.value(memoryID), this, [this, memoryID](FaceCropLoader::Crops crops) {
            // A face analysed again or deleted meanwhile has left the records: its crop is dropped.
            QVector<QUuid> kept;
            for (auto crop = crops.cbegin(); crop != crops.cend(); ++crop) {
                const qsizetype index = m_parts.faces.indexOfFace(crop.key());
                if (index < 0 || m_parts.faces.records().at(index).veskID != memoryID)
                    continue;
                m_parts.faces.insertPreview(crop.key(), crop.value());
                kept.append(crop.key());
            }
            // The signal names only the crops that were put in the cache, and is not sent when
            // none were.
            if (!kept.isEmpty())
                Q_EMIT faceImagesArrived(kept);
        });
    }
}

void VeskStore::waitForFaceImages()
{
    if (m_parts.faceCropLoader)
        m_parts.faceCropLoader->waitForDone();
}

// Keeps the order of m_items. A memory counts as a photo by its file suffix alone, lowercased
// first, so "beach.JPG" is looked up as "jpg"; the file itself is not opened.
QVector<VeskItem> VeskStore::personPhotos(const QUuid &poolID) const
{
    const QSet<QUuid> memories = m_parts.faces.memoriesIn(poolID);
    QVector<VeskItem> photos;
    if (memories.isEmpty())
        return photos;
    for (const VeskItem &item : m_items)
        if (memories.contains(item.id) && item.filePath
            && imageFileExtensions().contains(QFileInfo(*item.filePath).suffix().toLower()))
            photos.append(item);
    return photos;
}
