#pragma once
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QUuid>
#include <QVector>
#include <functional>

class FaceCaches;
class Library;
class SQLiteDatabase;

// The user's edits of person pools and decisions on faces. Each writes the library database first,
// all of its statements in one transaction, and changes the caches only once that transaction is
// committed; a failure is logged with the operation's phrase and leaves database and caches as they
// were. Without a database only the caches change. Neither the revision nor the search is touched:
// the caller does that for an applied change.
class PeopleEdits
{
public:
    struct Change
    {
        bool applied = false;
        // Faces confirmed by a bulk confirmation.
        int count = 0;
        // The memories whose people names differ after the change.
        QSet<QUuid> renamedMemories;
    };

    // Writes through the library's one write.
    PeopleEdits(FaceCaches &caches, Library &library, QDateTime now);

    // Ids are taken by value: callers may pass references into the caches these calls change.

    // Names the face: it joins the first pool whose name matches (PersonNames::match), or a new pool.
    Change createPool(const QString &name, QUuid faceID);
    Change renamePool(QUuid poolID, const QString &name);
    Change mergePools(QUuid source, QUuid target);

    Change confirmFace(QUuid faceID, QUuid poolID);
    // Each distinct face without a pool in its own transaction; a failure skips only that face.
    Change confirmFaces(QVector<QUuid> faceIDs, QUuid poolID);
    Change rejectFace(QUuid faceID, QUuid poolID);
    Change ignoreFace(QUuid faceID);

private:
    // Runs `steps` in one transaction; true when committed or when there is no database.
    bool write(const QString &failurePhrase, const std::function<void(SQLiteDatabase &)> &steps);
    // Changes the caches and answers the memories among `memories` whose people names changed.
    QSet<QUuid> renamingIn(const QSet<QUuid> &memories, const std::function<void()> &cacheStep);
    qsizetype indexOfFaceWithoutPool(const QUuid &faceID) const;

    FaceCaches &m_caches;
    Library &m_library;
    QDateTime m_now;
};
