// The people's operations on the store's face caches: pool edits, face decisions, crops and person
// photos. The logic lives in the GUI-free classes of src/people.
#include "store/PeopleCoordinator.h"

#include "images/ThumbnailCache.h"
#include "library/Library.h"
#include "people/FaceCaches.h"
#include "people/FaceCropLoader.h"
#include "people/FaceCrops.h"
#include "platform/Clock.h"
#include "store/SearchStages.h"
#include "search/SearchState.h"

#include <QFileInfo>

PeopleCoordinator::PeopleCoordinator(Library &library, FaceCaches &faces, SearchStages &search, QObject *parent)
    : QObject(parent), m_library(library), m_faces(faces), m_search(search)
{
}

// Defined here, where FaceCropLoader is a complete type: the header only declares it, and the
// unique_ptr that owns the loader needs the full type to delete it.
PeopleCoordinator::~PeopleCoordinator() = default;

PeopleEdits PeopleCoordinator::edits()
{
    // Made afresh for each operation, so the edit carries the clock's time at that moment and no
    // editor outlives its call.
    return PeopleEdits(m_faces, m_library, m_library.clock().now());
}

bool PeopleCoordinator::applyPeopleChange(const PeopleEdits::Change &change, bool membershipChanged)
{
    // A change that was not applied stops here, before the revision rises, and search is left
    // alone.
    if (!change.applied)
        return false;
    m_faces.raiseRevision();
    if (membershipChanged) {
        // The noting comes before the isUpToDate check and the rebuild, because the rebuild reads
        // these notes to know which memories to index again.
        for (const QUuid &id : change.renamedMemories)
            m_search.state().noteChange(id);
        // Only the memories noted as changed are indexed again.
        if (!m_search.state().isUpToDate())
            m_search.rebuildSearchIndex();
        // Runs after the rebuild so that the ranking reads the new names. With a blank search text
        // it does nothing, and the list shown stays as it is.
        m_search.searchAgainForText();
    }
    return true;
}

bool PeopleCoordinator::createPersonPool(const QString &name, const QUuid &faceID)
{
    return applyPeopleChange(edits().createPool(name, faceID), true);
}

bool PeopleCoordinator::renamePersonPool(const QUuid &poolID, const QString &name)
{
    return applyPeopleChange(edits().renamePool(poolID, name), true);
}

bool PeopleCoordinator::mergePersonPools(const QUuid &source, const QUuid &target)
{
    return applyPeopleChange(edits().mergePools(source, target),
                             true);
}

bool PeopleCoordinator::confirmFace(const QUuid &faceID, const QUuid &poolID)
{
    return applyPeopleChange(edits().confirmFace(faceID, poolID),
                             true);
}

int PeopleCoordinator::confirmFaces(const QVector<QUuid> &faceIDs, const QUuid &poolID)
{
    // The whole batch is one change, so confirming twenty faces raises the revision and refreshes
    // search once, not twenty times. The change is kept in a variable because applyPeopleChange
    // answers only yes or no, and the count is needed afterwards.
    const PeopleEdits::Change change =
        edits().confirmFaces(faceIDs, poolID);
    applyPeopleChange(change, true);
    return change.count;
}

bool PeopleCoordinator::rejectFace(const QUuid &faceID, const QUuid &poolID)
{
    // Passing false still raises the revision, but no memory is indexed again and the search is
    // not repeated.
    return applyPeopleChange(edits().rejectFace(faceID, poolID),
                             false);
}

bool PeopleCoordinator::ignoreFace(const QUuid &faceID)
{
    return applyPeopleChange(edits().ignoreFace(faceID), false);
}

QImage PeopleCoordinator::faceImage(const QUuid &faceID)
{
    // Looks among the kept previews first. On a miss the crop is cut right here, so the caller
    // waits for it; requestFaceImages is the way that does not block.
    const auto cached = m_faces.previews().constFind(faceID);
    if (cached != m_faces.previews().cend())
        return *cached;
    const qsizetype faceIndex = m_faces.indexOfFace(faceID);
    if (faceIndex < 0)
        return {};
    const VeskFaceRecord &face = m_faces.records().at(faceIndex);
    const auto item = std::find_if(m_library.items().cbegin(), m_library.items().cend(),
                                   [&](const VeskItem &candidate) { return candidate.id == face.veskID; });
    if (item == m_library.items().cend() || !item->filePath)
        return {};
    const QImage crop = FaceCrops::crop(*item->filePath, face);
    // A null crop is not kept, so a later call tries the picture again.
    if (!crop.isNull())
        m_faces.insertPreview(faceID, crop);
    return crop;
}

void PeopleCoordinator::requestFaceImages(const QVector<QUuid> &faceIDs)
{
    // A set, so a face asked for twice is cut once.
    QSet<QUuid> wanted;
    for (const QUuid &id : faceIDs)
        if (!m_faces.previews().contains(id)
            && !(m_cropLoader && m_cropLoader->isOnItsWay(id)))
            wanted.insert(id);
    if (wanted.isEmpty())
        return;
    // The faces by picture, each picture in the order its first face was asked for.
    QHash<QUuid, QVector<VeskFaceRecord>> facesByMemory;
    QVector<QUuid> memoryOrder;
    // One pass over the records. Removing an id from the wanted set both tests for it and ticks it
    // off, so the pass ends at the last face found: with A and B wanted and records X, B, A, Y, Y
    // is never visited. Ids without a record simply stay in the set.
    for (const VeskFaceRecord &face : m_faces.records()) {
        if (!wanted.remove(face.id))
            continue;
        auto &faces = facesByMemory[face.veskID];
        // An empty list means this is the memory's first face, so each memory enters the order
        // once however many of its faces are wanted.
        if (faces.isEmpty())
            memoryOrder.append(face.veskID);
        faces.append(face);
        if (wanted.isEmpty())
            break;
    }
    QHash<QUuid, QString> paths;
    for (const VeskItem &item : std::as_const(m_library.items()))
        if (item.filePath && facesByMemory.contains(item.id) && !paths.contains(item.id))
            paths.insert(item.id, *item.filePath);
    // Returns before a loader is made when none of the faces' memories has a file.
    if (paths.isEmpty())
        return;
    if (!m_cropLoader)
        m_cropLoader = std::make_unique<FaceCropLoader>();
    for (const QUuid &memoryID : std::as_const(memoryOrder)) {
        const auto path = paths.constFind(memoryID);
        if (path == paths.cend())
            continue;
        m_cropLoader->load(*path, facesByMemory.value(memoryID), this, [this, memoryID](FaceCropLoader::Crops crops) {
            // A face analysed again or deleted meanwhile has left the records: its crop is dropped.
            QVector<QUuid> kept;
            for (auto crop = crops.cbegin(); crop != crops.cend(); ++crop) {
                const qsizetype index = m_faces.indexOfFace(crop.key());
                if (index < 0 || m_faces.records().at(index).veskID != memoryID)
                    continue;
                // The crop is kept before the signal goes out, so a listener that calls faceImage
                // finds it there.
                m_faces.insertPreview(crop.key(), crop.value());
                kept.append(crop.key());
            }
            // One signal for each picture's batch, and none when all its crops were dropped.
            if (!kept.isEmpty())
                Q_EMIT faceImagesArrived(kept);
        });
    }
}

void PeopleCoordinator::waitForFaceImages()
{
    if (m_cropLoader)
        m_cropLoader->waitForDone();
}

QVector<VeskItem> PeopleCoordinator::personPhotos(const QUuid &poolID) const
{
    const QSet<QUuid> memories = m_faces.memoriesIn(poolID);
    QVector<VeskItem> photos;
    if (memories.isEmpty())
        return photos;
    // Walks the library rather than the set of memories, which has no order of its own. The suffix
    // is lowercased first, so "IMG.JPG" is looked up as "jpg".
    for (const VeskItem &item : m_library.items())
        if (memories.contains(item.id) && item.filePath
            && ThumbnailCache::imageExtensions().contains(QFileInfo(*item.filePath).suffix().toLower()))
            photos.append(item);
    return photos;
}
