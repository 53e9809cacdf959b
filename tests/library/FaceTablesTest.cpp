/*
 * Checks how the library database stores faces, the pools they are assigned to, rejections,
 * ignores and analysis marks, and how foreign keys tie these rows together. The fixture starts
 * each of its tests with two saved memories and two pools, because a face needs an existing memory
 * and an assignment needs an existing pool. Tests write through the database's methods, then
 * compare loaded records or raw SQL rows with the expected ones. Moving the manual clock between
 * two equal writes shows which tables keep the first time and which take the latest.
 */
#include "library/DatabaseTestSupport.h"

#include "values/DateCoding.h"

#include <QSet>

using namespace DatabaseTesting;

namespace {

class FaceTablesTest : public LibraryDatabaseTest
{
protected:
    void SetUp() override
    {
        // The base opens the database that the writes below need, so it has to run first.
        LibraryDatabaseTest::SetUp();
        photo = VeskItem{QUuid::createUuid(), "photo", VeskKind::image, utc(2024, 1, 1), {}, {}, {}, "", "", {}, {}};
        other = photo;
        other.id = QUuid::createUuid();
        // The memories are saved before any test adds faces, since a face naming an unsaved memory
        // is refused.
        db->saveAll({photo, other});
        ann = {QUuid::createUuid(), QString("Ann"), utc(2024, 1, 1), utc(2024, 1, 2)};
        // bob has no name and is a month younger than ann, which covers the empty name and fixes
        // the loading order as ann, bob.
        bob = {QUuid::createUuid(), std::nullopt, utc(2024, 2, 1), utc(2024, 2, 1)};
        db->upsert(ann);
        db->upsert(bob);
    }

    VeskFaceRecord face(const QUuid &item, qint64 index, const QDateTime &created,
                        std::optional<QUuid> cluster = std::nullopt)
    {
        // The fractions and the vector components are sums of powers of two, so they survive
        // storage, even in single precision, and whole records can be compared for equality.
        return VeskFaceRecord{QUuid::createUuid(), item,   cluster, index, 0.125, 0.25, 0.5, 0.375, 0.75,
                              "feature-print-1",   {0.5, -0.25, 2.0},  created};
    }

    // One decimal matches the text SQLite makes of a whole-second real: the fixture's start, noon
    // UTC on 1 January 2026, reads "1767268800.0".
    QString stamp() const { return QString::number(DateCoding::secondsSince1970(clock.now()), 'f', 1); }

    VeskItem photo;
    VeskItem other;
    VeskFaceClusterRecord ann;
    VeskFaceClusterRecord bob;
};

} // namespace

TEST_F(FaceTablesTest, ReplacingFacesStoresExactlyTheNewOnesInDetectionOrder)
{
    const VeskFaceRecord old = face(photo.id, 0, utc(2024, 1, 1), ann.id);
    const VeskFaceRecord kept = face(other.id, 0, utc(2024, 1, 1));
    db->replaceFaces({old}, photo.id);
    db->replaceFaces({kept}, other.id);
    // The old face gets a rejection and an ignore so that the checks below can see both disappear
    // together with it.
    db->addRejection(old.id, bob.id);
    db->ignoreFace(old.id);

    const VeskFaceRecord second = face(photo.id, 1, utc(2024, 3, 1), bob.id);
    const VeskFaceRecord first = face(photo.id, 0, utc(2024, 3, 1));
    // This face has the highest index but the earliest date of the new three, so sorting by index
    // alone would put it in the wrong place.
    VeskFaceRecord earliest = face(photo.id, 2, utc(2024, 2, 1));
    earliest.featureVector.clear();
    db->replaceFaces({second, first, earliest}, photo.id);

    // The order is by creation time, then by index: kept from January, earliest from February,
    // then first and second, which share a March date and have indexes 0 and 1. They were passed
    // in another order, so insertion order does not explain the result.
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>({kept, earliest, first, second}));
    EXPECT_TRUE(db->loadRejections().isEmpty());
    EXPECT_TRUE(db->loadIgnoredFaceIDs().isEmpty());
    // An empty feature vector is stored as a blob of length 0, not as NULL.
    EXPECT_EQ(value(QStringLiteral("SELECT typeof(feature_blob), length(feature_blob) FROM vesk_faces WHERE id = '%1'")
                        .arg(uuidText(earliest.id))),
              "blob|0");

    // An empty list clears the faces of the named memory and leaves those of the other one.
    db->replaceFaces({}, photo.id);
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>{kept});
}

TEST_F(FaceTablesTest, FeatureVectorsAreRoundedToSinglePrecision)
{
    // The 125 milliseconds are exactly one eighth of a second, so the time has an exact binary
    // fraction and can be compared after loading.
    VeskFaceRecord record = face(photo.id, 0, utc(2024, 1, 1, 9, 30, 15, 125));
    record.featureVector = {0.1, 1.0 / 3.0, -7.0};
    db->replaceFaces({record}, photo.id);
    // Three components take four bytes each, which gives 12.
    EXPECT_EQ(value("SELECT length(feature_blob) FROM vesk_faces"), "12");
    VeskFaceRecord expected = record;
    // 0.1 and 1/3 have no exact binary form, so they come back as the nearest float widened to
    // double and differ from what was written; -7.0 is exact and stays the same.
    expected.featureVector = {double(0.1f), double(float(1.0 / 3.0)), -7.0};
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>{expected});
}

TEST_F(FaceTablesTest, AFailedReplacementKeepsThePreviousFaces)
{
    const VeskFaceRecord old = face(photo.id, 0, utc(2024, 1, 1));
    db->replaceFaces({old}, photo.id);
    const VeskFaceRecord stray = face(QUuid::createUuid(), 1, utc(2024, 1, 1)); // its memory does not exist
    // The valid face stands ahead of the stray one in the list, yet neither it nor a gap is left
    // behind: a replacement happens as a whole or not at all.
    DatabaseError error = expectDatabaseError([&] { db->replaceFaces({face(photo.id, 0, utc(2024, 1, 2)), stray}, photo.id); });
    EXPECT_EQ(error.description(), "Could not complete NOLVARIS database command: FOREIGN KEY constraint failed");
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>{old});
}

TEST_F(FaceTablesTest, UpsertingAnExistingFaceKeepsItsMemoryAndTime)
{
    VeskFaceRecord record = face(photo.id, 0, utc(2024, 1, 1));
    db->upsert(record);
    VeskFaceRecord changed = record;
    changed.veskID = other.id;
    changed.createdAt = utc(2030, 1, 1);
    changed.clusterID = ann.id;
    changed.x = 0.5;
    changed.featureModel = "feature-print-2";
    db->upsert(changed);
    // On a second write with the same id the pool, position and model take the new values, while
    // the memory and the creation time stay as first stored.
    VeskFaceRecord expected = changed;
    expected.veskID = photo.id;
    expected.createdAt = record.createdAt;
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>{expected});
}

TEST_F(FaceTablesTest, PoolsRoundTripOldestFirstAndKeepTheirCreationTime)
{
    EXPECT_EQ(db->loadClusters(), QVector<VeskFaceClusterRecord>({ann, bob}));
    VeskFaceClusterRecord renamed = bob;
    renamed.name = "Bob";
    // Were this date stored, bob would be older than ann and load first, so both the order and the
    // compared record would show it.
    renamed.createdAt = utc(2000, 1, 1);
    renamed.modifiedAt = utc(2024, 6, 1);
    db->upsert(renamed);
    renamed.createdAt = bob.createdAt;
    EXPECT_EQ(db->loadClusters(), QVector<VeskFaceClusterRecord>({ann, renamed}));
}

TEST_F(FaceTablesTest, MergingMovesFacesAndDropsTheTargetsRejectionsOfThem)
{
    const VeskFaceRecord fromBob = face(photo.id, 0, utc(2024, 1, 1), bob.id);
    const VeskFaceRecord unassigned = face(photo.id, 1, utc(2024, 1, 1));
    const VeskFaceRecord fromAnn = face(photo.id, 2, utc(2024, 1, 1), ann.id);
    db->replaceFaces({fromBob, unassigned, fromAnn}, photo.id);
    db->addRejection(fromBob.id, ann.id);    // goes: the face joins ann
    db->addRejection(unassigned.id, ann.id); // stays
    db->addRejection(fromAnn.id, bob.id);    // goes with bob's row

    // A merge into itself has to do nothing, because an ordinary merge ends with the source pool
    // gone and would take the target with it.
    db->mergeClusters(bob.id, bob.id);
    EXPECT_EQ(db->loadClusters().size(), 2);
    EXPECT_EQ(db->loadRejections().size(), 3);

    db->mergeClusters(bob.id, ann.id);
    EXPECT_EQ(db->loadClusters(), QVector<VeskFaceClusterRecord>{ann});
    // Face 0 moved from bob to ann, face 1 stayed without a pool, and face 2 was in ann's pool
    // already.
    EXPECT_EQ(rows("SELECT face_index, cluster_id FROM vesk_faces ORDER BY face_index"),
              QStringList({"0|" + uuidText(ann.id), "1|NULL", "2|" + uuidText(ann.id)}));
    // Only the rejection of the face that did not come from bob is left, so a merge drops the
    // target's rejections just for the faces it takes over.
    EXPECT_EQ(db->loadRejections(), (QVector<VeskFaceRejectionRecord>{{unassigned.id, ann.id}}));

    // A merge into a pool that does not exist changes nothing.
    EXPECT_THROW(db->mergeClusters(ann.id, QUuid::createUuid()), DatabaseError);
    EXPECT_EQ(db->loadClusters(), QVector<VeskFaceClusterRecord>{ann});
}

TEST_F(FaceTablesTest, AssignmentsRejectionsIgnoresAndAnalysisMarks)
{
    const VeskFaceRecord record = face(photo.id, 0, utc(2024, 1, 1));
    db->replaceFaces({record}, photo.id);

    db->setCluster(ann.id, record.id);
    EXPECT_EQ(db->loadFaces().first().clusterID, std::optional<QUuid>(ann.id));
    db->setCluster(std::nullopt, record.id);
    EXPECT_FALSE(db->loadFaces().first().clusterID.has_value());
    // Assigning a face that does not exist passes without an error, whereas an assignment to a
    // missing pool fails.
    EXPECT_NO_THROW(db->setCluster(ann.id, QUuid::createUuid()));

    const QString firstTime = stamp();
    db->addRejection(record.id, bob.id);
    clock.advance(10'000);
    // The clock has moved since the first call, so a single row with the first time shows that a
    // repeat neither adds a row nor refreshes the old one.
    db->addRejection(record.id, bob.id);
    EXPECT_EQ(rows("SELECT created_at FROM vesk_face_rejections"), QStringList(firstTime));
    db->removeRejection(record.id, bob.id);
    // Removing a rejection that is already gone is allowed.
    EXPECT_NO_THROW(db->removeRejection(record.id, bob.id));
    EXPECT_TRUE(db->loadRejections().isEmpty());

    // The clock was advanced above, so the expected time is taken anew just before the first
    // ignore.
    const QString ignoredAt = stamp();
    db->ignoreFace(record.id);
    clock.advance(10'000);
    db->ignoreFace(record.id);
    EXPECT_EQ(db->loadIgnoredFaceIDs(), QSet<QUuid>{record.id});
    EXPECT_EQ(rows("SELECT created_at FROM vesk_face_ignores"), QStringList(ignoredAt));

    // A memory with faces and no mark, and one with a mark and no faces, both count as analysed.
    db->markAnalyzed(other.id);
    clock.advance(10'000);
    db->markAnalyzed(other.id);
    // A repeated mark takes the later time, unlike a repeated rejection or ignore; stamp() is read
    // after the clock moved.
    EXPECT_EQ(rows("SELECT analyzed_at FROM vesk_face_analysis"), QStringList(stamp()));
    EXPECT_EQ(db->loadAnalyzedItemIDs(), QSet<QUuid>({photo.id, other.id}));
}

TEST_F(FaceTablesTest, WritesNamingMissingRowsFailTheForeignKeys)
{
    const VeskFaceRecord record = face(photo.id, 0, utc(2024, 1, 1));
    db->replaceFaces({record}, photo.id);
    const QUuid missing = QUuid::createUuid();
    // Each write names one missing row and otherwise uses ids that exist, so the failure can only
    // come from the reference given in its name.
    const struct
    {
        const char *name;
        std::function<void()> write;
    } writes[] = {
        {"face in a missing pool", [&] { db->upsert(face(photo.id, 1, utc(2024, 1, 1), missing)); }},
        {"assignment to a missing pool", [&] { db->setCluster(missing, record.id); }},
        {"rejection of a missing face", [&] { db->addRejection(missing, ann.id); }},
        {"rejection by a missing pool", [&] { db->addRejection(record.id, missing); }},
        {"ignore of a missing face", [&] { db->ignoreFace(missing); }},
        {"mark of a missing memory", [&] { db->markAnalyzed(missing); }},
    };
    for (const auto &write : writes) {
        SCOPED_TRACE(write.name);
        DatabaseError error = expectDatabaseError(write.write);
        // SQLite checks foreign keys while a statement runs, so the error belongs to the step and
        // not to preparing the statement.
        EXPECT_EQ(error.errorCase(), DatabaseError::Case::stepFailed);
    }
    // The face still has no pool and no second face was added, so the refused writes left nothing
    // behind.
    EXPECT_EQ(db->loadFaces(), QVector<VeskFaceRecord>{record});
}

TEST(FaceRecords, EqualityAndHashingCoverEveryField)
{
    const VeskFaceRecord a{QUuid::createUuid(), QUuid::createUuid(), std::nullopt, 3, 0.1, 0.2, 0.3, 0.4, 0.9, "m",
                           {1.0, 2.0}, utc(2024, 1, 1)};
    VeskFaceRecord b = a;
    EXPECT_EQ(a, b);
    // QSet finds its elements by hash first, so equal records must have equal hashes.
    EXPECT_EQ(qHash(a), qHash(b));
    b.featureVector[1] = 2.5;
    EXPECT_NE(a, b);
    b = a;
    // An id that is present but null differs from no id at all, so the two must not compare equal.
    b.clusterID = QUuid();
    EXPECT_NE(a, b);
    EXPECT_EQ((QSet<VeskFaceRecord>{a, a}).size(), 1);

    const VeskFaceClusterRecord pool{QUuid::createUuid(), std::nullopt, utc(2024, 1, 1), utc(2024, 1, 1)};
    VeskFaceClusterRecord named = pool;
    // The same holds for names: an empty QString is a value, while the pool's own name is absent.
    named.name = QString();
    EXPECT_NE(pool, named);
    EXPECT_EQ(qHash(pool), qHash(VeskFaceClusterRecord(pool)));
    const VeskFaceRejectionRecord rejection{a.id, pool.id};
    EXPECT_EQ((QSet<VeskFaceRejectionRecord>{rejection, {a.id, pool.id}}).size(), 1);
    // Both fields are ids of the same type, so swapping them checks that each is compared with its
    // own counterpart.
    EXPECT_NE(rejection, (VeskFaceRejectionRecord{pool.id, a.id}));
}
