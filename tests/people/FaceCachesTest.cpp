/*
 * Seeds a small SQLite library, loads the face caches from it, then calls them directly and
 * compares what is left with what went in. The same four faces serve as the expected values, so
 * the tests name them by index: 0 and 2 belong to memory a, 1 to b and 3 to c. Two counters are
 * watched along the way, the caches' own revision and the fixture's count of callback runs,
 * because removing, replacing and loading must leave the revision alone while clearing raises it.
 */
#include "people/FaceCaches.h"
#include "library/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace {

VeskFaceRecord faceOn(const QUuid &memory, const QUuid &cluster)
{
    VeskFaceRecord face;
    face.id = QUuid::createUuid();
    face.veskID = memory;
    face.clusterID = cluster;
    face.featureModel = QStringLiteral("m");
    face.createdAt = QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    return face;
}

class FaceCachesTest : public ::testing::Test
{
protected:
    // Faces of memories a, b, a, c in that order, one pool, a rejection and an ignore mark on
    // each face of a and b, and a crop of every face.
    void SetUp() override
    {
        SQLiteDatabase db(folder());
        for (const QUuid &memory : {a, b, c}) {
            VeskItem item;
            item.id = memory;
            item.title = QStringLiteral("photo");
            item.kind = VeskKind::image;
            item.createdAt = faces.at(0).createdAt;
            db.upsert(item);
        }
        db.upsert(VeskFaceClusterRecord{pool, QStringLiteral("Ann"), faces.at(0).createdAt, faces.at(0).createdAt});
        for (const VeskFaceRecord &face : faces) {
            db.upsert(face);
            if (face.veskID != c) {
                // Only the faces of a and b get marks, so face 3 shows that an unmarked face
                // survives or goes without disturbing the mark lists.
                db.addRejection(face.id, pool);
                db.ignoreFace(face.id);
            }
        }
        caches.load(&db);
        // Loading reads no crops, so they are put in by hand afterwards, one per face ID.
        for (const VeskFaceRecord &face : faces)
            caches.insertPreview(face.id, QImage(1, 1, QImage::Format_RGB32));
        ASSERT_EQ(caches.records(), faces);
    }
    static QString folder() { return TestEnvironment::dataHome() + QStringLiteral("/Vesk"); }
    QSet<QUuid> faceIDs(std::initializer_list<int> indexes) const
    {
        QSet<QUuid> ids;
        for (int index : indexes)
            ids.insert(faces.at(index).id);
        return ids;
    }

    // Members are initialised in the order they are declared: the memory and pool IDs must stay
    // above the faces, whose initialiser reads them.
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    const QUuid pool = QUuid::createUuid();
    const QVector<VeskFaceRecord> faces{faceOn(a, pool), faceOn(b, pool), faceOn(a, pool), faceOn(c, pool)};
    int raised = 0;
    FaceCaches caches{[this] { ++raised; }};
};

TEST_F(FaceCachesTest, ForgetRemovesTheFacesOfTheMemoriesWithTheirMarksAndCrops)
{
    const struct
    {
        const char *name;
        QSet<QUuid> memories;
        QVector<int> kept;
    } cases[] = {
        {"memories without faces change nothing", {QUuid::createUuid()}, {0, 1, 2, 3}},
        {"an empty set changes nothing", {}, {0, 1, 2, 3}},
        {"the rest keep their order", {a}, {1, 3}},
        {"several memories", {b, c}, {0, 2}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        TestEnvironment::resetFolders();
        // The fixture has already run this once. The folders are reset first so that rows of the
        // previous case are gone, and the same face IDs are then written and loaded again into the
        // same caches object.
        SetUp();
        caches.forget(tc.memories);
        QVector<VeskFaceRecord> kept;
        QSet<QUuid> keptIDs, keptMarked;
        for (int index : tc.kept) {
            kept.append(faces.at(index));
            keptIDs.insert(faces.at(index).id);
            // For {b, c} faces 0 and 2 stay and both keep their marks; for {a} faces 1 and 3 stay,
            // but only face 1 has marks to keep.
            if (faces.at(index).veskID != c)
                keptMarked.insert(faces.at(index).id);
        }
        EXPECT_EQ(caches.records(), kept);
        EXPECT_EQ(caches.ignoredFaceIDs(), keptMarked);
        QSet<QUuid> rejected;
        for (const VeskFaceRejectionRecord &rejection : caches.rejections())
            rejected.insert(rejection.faceID);
        EXPECT_EQ(rejected, keptMarked);
        const QList<QUuid> crops = caches.previews().keys();
        EXPECT_EQ(QSet<QUuid>(crops.cbegin(), crops.cend()), keptIDs);
        EXPECT_EQ(caches.clusters().size(), 1); // the pool stays, also when it lost every face
        EXPECT_EQ(caches.revision(), 0);
        EXPECT_EQ(raised, 0);
    }
}

TEST_F(FaceCachesTest, ClearEmptiesAllFiveAndRaisesTheRevisionOnce)
{
    caches.clear();
    EXPECT_TRUE(caches.records().isEmpty());
    EXPECT_TRUE(caches.clusters().isEmpty());
    EXPECT_TRUE(caches.rejections().isEmpty());
    EXPECT_TRUE(caches.ignoredFaceIDs().isEmpty());
    EXPECT_TRUE(caches.previews().isEmpty());
    EXPECT_EQ(caches.revision(), 1);
    EXPECT_EQ(raised, 1);
}

TEST_F(FaceCachesTest, LoadingWithoutADatabaseOrWithAFailedReadLeavesAllFourEmpty)
{
    LogCapture log;
    caches.load(nullptr);
    EXPECT_TRUE(caches.records().isEmpty());
    EXPECT_TRUE(caches.previews().isEmpty());
    EXPECT_TRUE(log.lines().isEmpty());

    // Three reads succeed before the ignore table is found missing, yet nothing they returned may
    // show up: a load fills the caches completely or leaves them empty, and logs a single line.
    SQLiteDatabase db(folder());
    db.execute(QStringLiteral("DROP TABLE vesk_face_ignores;")); // the last of the four reads fails
    caches.load(&db);
    EXPECT_TRUE(caches.records().isEmpty());
    EXPECT_TRUE(caches.clusters().isEmpty());
    EXPECT_TRUE(caches.rejections().isEmpty());
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().value(0).startsWith(QStringLiteral("Vesk face cache load error: ")));
    EXPECT_EQ(caches.revision(), 0);
}

} // namespace

namespace {

TEST_F(FaceCachesTest, ReplacingAMemorysFacesAppendsTheNewOnesAndDropsTheOldMarksAndCrops)
{
    VeskFaceRecord fresh = faceOn(a, pool);
    // The new face has no pool, no marks and no crop, so whatever is found under memory a's old
    // faces afterwards would be a leftover.
    fresh.clusterID.reset();
    caches.replaceFaces(a, {fresh});
    EXPECT_EQ(caches.records(), (QVector<VeskFaceRecord>{faces.at(1), faces.at(3), fresh}));
    EXPECT_EQ(caches.ignoredFaceIDs(), faceIDs({1}));
    const QList<QUuid> crops = caches.previews().keys();
    EXPECT_EQ(QSet<QUuid>(crops.cbegin(), crops.cend()), faceIDs({1, 3}));
    EXPECT_EQ(caches.clusters().size(), 1);
    EXPECT_EQ(caches.revision(), 0); // callers raise it
    // An empty list is a plain removal: c loses face 3, and the face added for a stays behind face
    // 1.
    caches.replaceFaces(c, {});
    EXPECT_EQ(caches.records(), (QVector<VeskFaceRecord>{faces.at(1), fresh}));
}

} // namespace
