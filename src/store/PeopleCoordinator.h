#pragma once
#include "people/PeopleEdits.h"
#include "values/VeskFaceRecords.h"
#include "values/VeskItem.h"

#include <QImage>
#include <QObject>
#include <QUuid>
#include <QVector>
#include <memory>

class FaceCaches;
class FaceCropLoader;
class Library;
class SearchStages;

// The people's pool edits, face decisions, crops and photos, on the store's face caches. Lives on the GUI thread.
class PeopleCoordinator : public QObject
{
    Q_OBJECT
public:
    PeopleCoordinator(Library &library, FaceCaches &faces, SearchStages &search, QObject *parent = nullptr);
    ~PeopleCoordinator() override;

    // Pool edits and face decisions answer whether they were applied; each applied one raises the faces'
    // revision once, and those that change who is in a pool refresh search.
    bool createPersonPool(const QString &name, const QUuid &faceID);
    bool renamePersonPool(const QUuid &poolID, const QString &name);
    bool mergePersonPools(const QUuid &source, const QUuid &target);
    bool confirmFace(const QUuid &faceID, const QUuid &poolID);
    // The number of faces confirmed.
    int confirmFaces(const QVector<QUuid> &faceIDs, const QUuid &poolID);
    bool rejectFace(const QUuid &faceID, const QUuid &poolID);
    bool ignoreFace(const QUuid &faceID);
    // The face's crop from its memory's picture, kept once made; null when there is none.
    QImage faceImage(const QUuid &faceID);
    // Cuts the crops not kept yet of these faces in the background, one decode per picture, and keeps
    // each as it arrives (faceImagesArrived). Faces without a picture, or already on their way, are skipped.
    void requestFaceImages(const QVector<QUuid> &faceIDs);
    // Blocks until every crop asked for is cut; the crops are kept once the event loop delivers them.
    void waitForFaceImages();
    // The memories with an image file extension that hold a confirmed face of the pool, in items order.
    QVector<VeskItem> personPhotos(const QUuid &poolID) const;

Q_SIGNALS:
    void faceImagesArrived(const QVector<QUuid> &faceIDs); // crops now kept in the faces' previews

private:
    // Raises the revision for an applied change and, when pool membership or names changed, notes
    // the renamed memories and refreshes search.
    bool applyPeopleChange(const PeopleEdits::Change &change, bool membershipChanged);
    PeopleEdits edits();

    Library &m_library;
    FaceCaches &m_faces;
    SearchStages &m_search;
    std::unique_ptr<FaceCropLoader> m_cropLoader; // made on the first request
};
