/*
 * Gives the people tests a fixture that collects a library's contents in memory and, in open(),
 * writes them through a database object of its own before the store loads them. What is added to
 * `seeded` after open() does not reach the store unless open() runs again. From then on a test can
 * look at two sides, the table rows through SQL and the store's caches, and state() captures both,
 * so that a failed change can be shown to have left nothing behind.
 */
#pragma once
#include "../store/StoreTestSupport.h"
#include "people/FaceSuggestions.h"
#include "store/SearchStages.h"

#include <QSet>
#include <ostream>

// GoogleTest picks this overload up by argument-dependent lookup and uses it when a comparison of
// suggestions fails. The ids are cut to eight characters to keep the message readable.
inline void PrintTo(const VeskFaceSuggestion &suggestion, std::ostream *out)
{
    *out << "{" << uuidText(suggestion.faceID).left(8).toStdString() << " for "
         << uuidText(suggestion.poolID).left(8).toStdString() << " " << suggestion.poolName.toStdString() << " "
         << suggestion.similarity << "}";
}

// A store opened on a library whose memories, pools, faces, rejections and ignore marks are written
// first. Pools and faces get creation times one second apart in the order they are added, so the
// cache order is the order of the calls.
class PeopleStoreTest : public StoreTest
{
protected:
    // Title and time both come from the number of memories seeded so far: the third one is "photo
    // 2", two seconds after `base`. The returned id can be given to face() at once, before
    // anything is written.
    QUuid memory(const std::optional<QString> &filePath = std::nullopt, VeskKind kind = VeskKind::image)
    {
        VeskItem item = makeItem(QStringLiteral("photo %1").arg(seeded.items.size()),
                                 base.addSecs(seeded.items.size()), kind);
        item.filePath = filePath;
        seeded.items.append(item);
        return item.id;
    }
    // Passing std::nullopt seeds a pool without a name, which is different from one whose name is
    // blank.
    QUuid pool(const std::optional<QString> &name)
    {
        const QDateTime at = base.addSecs(seeded.pools.size());
        seeded.pools.append(VeskFaceClusterRecord{QUuid::createUuid(), name, at, at});
        return seeded.pools.last().id;
    }
    // Unless a test passes its own vector, each face gets the same print, {1, 0, 0, 0}. Rectangle,
    // confidence and model are fixed, so seeded faces differ only in memory, pool, print, time and
    // id.
    QUuid face(const QUuid &memoryID, const std::optional<QUuid> &poolID = std::nullopt,
               const QVector<double> &vector = {1, 0, 0, 0})
    {
        VeskFaceRecord record;
        record.id = QUuid::createUuid();
        record.veskID = memoryID;
        record.clusterID = poolID;
        record.x = 0.4;
        record.y = 0.3;
        record.width = 0.1;
        record.height = 0.2;
        record.confidence = 0.9;
        record.featureModel = QStringLiteral("test-prints");
        record.featureVector = vector;
        record.createdAt = base.addSecs(seeded.faces.size());
        seeded.faces.append(record);
        return record.id;
    }
    void reject(const QUuid &faceID, const QUuid &poolID) { seeded.rejections.append({faceID, poolID}); }
    void ignore(const QUuid &faceID) { seeded.ignored.append(faceID); }

    VeskStore &open()
    {
        {
            // The inner block ends this object's life before the store opens the same library.
            // Memories and pools are written before the faces that name them, and faces before the
            // rejections and ignore marks that refer to them.
            SQLiteDatabase db(libraryFolder(), clock);
            for (const VeskItem &item : std::as_const(seeded.items))
                db.upsert(item);
            for (const VeskFaceClusterRecord &cluster : std::as_const(seeded.pools))
                db.upsert(cluster);
            for (const VeskFaceRecord &record : std::as_const(seeded.faces))
                db.upsert(record);
            for (const VeskFaceRejectionRecord &rejection : std::as_const(seeded.rejections))
                db.addRejection(rejection.faceID, rejection.clusterID);
            for (const QUuid &faceID : std::as_const(seeded.ignored))
                db.ignoreFace(faceID);
        }
        settleSeededLibrary();
        return openStore();
    }

    // Makes the store's writes that match fail from now on: a trigger raising on `event` of `table`
    // ("UPDATE", "INSERT", "DELETE"), for every row or only `when` holds.
    void failOn(const QString &event, const QString &table, const QString &when = {})
    {
        // Needs an open store with a database. RAISE(ABORT) undoes only the statement that hit the
        // trigger and leaves an open transaction open, so whether earlier statements are undone
        // too depends on the store, which is what the tests want to see. The running number keeps
        // trigger names apart when a test adds several.
        static_cast<Library &>(*store).database()->execute(QStringLiteral("CREATE TRIGGER injected_failure_%1 BEFORE %2 ON %3 %4 BEGIN "
                                                  "SELECT RAISE(ABORT, 'injected failure'); END;")
                                       .arg(++failures)
                                       .arg(event, table, when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when));
    }
    static QString quoted(const QUuid &id) { return QLatin1Char('\'') + uuidText(id) + QLatin1Char('\''); }

    // Everything the people operations may change, to compare before and after a failure.
    struct PeopleState
    {
        QStringList pools, faces, rejections, ignores;
        QVector<VeskFaceRecord> records;
        QVector<VeskFaceClusterRecord> clusters;
        QVector<VeskFaceRejectionRecord> rejectionCache;
        QSet<QUuid> ignoredCache;
        int revision = 0;
        QVector<QUuid> shown;
        // The defaulted comparison covers each member, so a field added here is compared without
        // further work, provided its type has an operator==.
        bool operator==(const PeopleState &) const = default;
    };
    PeopleState state()
    {
        PeopleState s;
        // The queries sort their rows, so two states with the same contents compare equal whatever
        // order SQLite would return them in.
        s.pools = rows(QStringLiteral("SELECT id, name, created_at, modified_at FROM vesk_face_clusters ORDER BY id;"));
        s.faces = rows(QStringLiteral("SELECT id, cluster_id FROM vesk_faces ORDER BY id;"));
        s.rejections = rows(QStringLiteral("SELECT face_id, cluster_id FROM vesk_face_rejections ORDER BY 1, 2;"));
        s.ignores = rows(QStringLiteral("SELECT face_id FROM vesk_face_ignores ORDER BY 1;"));
        s.records = store->parts().faces.records();
        s.clusters = store->parts().faces.clusters();
        s.rejectionCache = store->parts().faces.rejections();
        s.ignoredCache = store->parts().faces.ignoredFaceIDs();
        s.revision = store->parts().faces.revision();
        // The order of the shown items counts as well: a search that returned the same items in
        // another order would be a difference.
        for (const VeskItem &item : store->search().filteredItems())
            s.shown.append(item.id);
        return s;
    }

    const VeskFaceRecord *cached(const QUuid &faceID) const
    {
        for (const VeskFaceRecord &record : store->parts().faces.records())
            if (record.id == faceID)
                return &record;
        return nullptr;
    }
    // The face must be in the cache, because the result of cached() is used without a null test.
    std::optional<QUuid> poolOf(const QUuid &faceID) const { return cached(faceID)->clusterID; }
    // Looks at the cache only; a test that cares about the stored row has to query
    // vesk_face_rejections itself.
    bool isRejected(const QUuid &faceID, const QUuid &poolID) const
    {
        return store->parts().faces.rejections().contains(VeskFaceRejectionRecord{faceID, poolID});
    }

    struct Seed
    {
        QVector<VeskItem> items;
        QVector<VeskFaceClusterRecord> pools;
        QVector<VeskFaceRecord> faces;
        QVector<VeskFaceRejectionRecord> rejections;
        QVector<QUuid> ignored;
    };
    // Kept after open(), so a test can reset the folders and open the same library again with the
    // same ids.
    Seed seeded;
    QDateTime base = utc(2025, 6, 1, 9, 0);
    int failures = 0;
};
