/*
 * Runs the user's decisions about faces through the people coordinator and compares three results:
 * the rows in the database, the caches and the cache revision. Each test seeds memories, pools and
 * faces first and opens the store afterwards, so the caches start from the seeded rows. A
 * successful single decision raises the revision by one even when it repeats an earlier one, a
 * bulk confirmation raises it once for the whole batch, and a refused decision leaves it as it
 * was.
 */
#include "PeopleTestSupport.h"
#include "store/PeopleCoordinator.h"
#include "store/SearchStages.h"

namespace {

TEST_F(PeopleStoreTest, ConfirmingRejectingAndIgnoringWriteTheRowsTheirWay)
{
    const QUuid m = memory();
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    const QUuid f = face(m), confirmed = face(m, ann), pending = face(m);
    reject(f, ann);
    reject(f, bo);
    VeskStore &s = open();

    // Confirming deletes the rejection of this face for Ann only; the one for Bo must survive in
    // both the table and the cache.
    ASSERT_TRUE(s.people().confirmFace(f, ann));
    EXPECT_EQ(rows("SELECT cluster_id FROM vesk_face_rejections WHERE face_id = " + quoted(f) + ";"),
              QStringList{uuidText(bo)});
    EXPECT_EQ(poolOf(f), ann);
    EXPECT_FALSE(isRejected(f, ann));
    EXPECT_TRUE(isRejected(f, bo));

    ASSERT_TRUE(s.people().rejectFace(pending, bo));
    // The repeat succeeds and raises the revision again, but the pair is stored once.
    ASSERT_TRUE(s.people().rejectFace(pending, bo));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM vesk_face_rejections WHERE face_id = " + quoted(pending) + ";"),
              QStringList{"1"});
    EXPECT_EQ(s.parts().faces.rejections().count(VeskFaceRejectionRecord{pending, bo}), 1);

    // Rejecting a confirmed face records the rejection and keeps the face in its pool.
    ASSERT_TRUE(s.people().rejectFace(confirmed, ann));
    EXPECT_EQ(poolOf(confirmed), ann);

    // A face that sits in a pool cannot be ignored; the call is refused before a row is written.
    EXPECT_FALSE(s.people().ignoreFace(confirmed));
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM vesk_face_ignores;")).isEmpty());
    ASSERT_TRUE(s.people().ignoreFace(pending));
    ASSERT_TRUE(s.people().ignoreFace(pending));
    EXPECT_EQ(rows(QStringLiteral("SELECT face_id FROM vesk_face_ignores;")), QStringList{uuidText(pending)});
    EXPECT_EQ(s.parts().faces.revision(), 6); // one confirmation, three rejections, two ignores
    EXPECT_FALSE(s.people().confirmFace(QUuid::createUuid(), ann));
    EXPECT_FALSE(s.people().ignoreFace(QUuid::createUuid()));
    EXPECT_EQ(s.parts().faces.revision(), 6);
}

TEST_F(PeopleStoreTest, ConfirmingAFaceOfAnotherPoolOrOfTheSamePoolWritesAgain)
{
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    const QUuid f = face(memory(), bo);
    VeskStore &s = open();
    // A single confirmation may take a face out of another pool, here from Bo to Ann, unlike the
    // bulk one, which passes over faces that already have a pool.
    ASSERT_TRUE(s.people().confirmFace(f, ann));
    EXPECT_EQ(poolOf(f), ann);
    ASSERT_TRUE(s.people().confirmFace(f, ann));
    EXPECT_EQ(s.parts().faces.revision(), 2);
}

TEST_F(PeopleStoreTest, BulkConfirmationCountsEachDistinctOpenFaceOnce)
{
    const QUuid m = memory();
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    const QUuid a = face(m), b = face(m), inBo = face(m, bo), inAnn = face(m, ann);
    reject(a, ann);
    VeskStore &s = open();

    EXPECT_EQ(s.people().confirmFaces({}, ann), 0);
    // One face of another pool, one already in Ann and one unknown ID: none is open, so nothing is
    // counted or moved and the revision stays at 0.
    EXPECT_EQ(s.people().confirmFaces({inBo, inAnn, QUuid::createUuid()}, ann), 0);
    EXPECT_EQ(s.parts().faces.revision(), 0);
    EXPECT_EQ(poolOf(inBo), bo);

    VeskStoreTestAccess::searchText(s) = QStringLiteral("ann");
    // The list is emptied behind the store's back, so an item can only reappear in it if the
    // confirmation runs the search.
    VeskStoreTestAccess::filteredItems(s).clear();
    // Face a is listed twice but counts once, hence 2 and not 3.
    EXPECT_EQ(s.people().confirmFaces({a, b, a}, ann), 2);
    EXPECT_EQ(s.parts().faces.revision(), 1);
    EXPECT_EQ(poolOf(a), ann);
    EXPECT_EQ(poolOf(b), ann);
    EXPECT_FALSE(isRejected(a, ann));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_face_rejections;")), QStringList{"0"});
    EXPECT_EQ(s.search().filteredItems().size(), 1); // the search ran again
}

TEST_F(PeopleStoreTest, ABulkConfirmationGoesOnPastAFaceWhoseWriteFails)
{
    const QUuid m = memory();
    const QUuid ann = pool(QStringLiteral("Ann"));
    const QUuid a = face(m), b = face(m), c = face(m);
    reject(b, ann);
    VeskStore &s = open();
    // Only the update of b's row fails. Its rejection is deleted in the same confirmation, so that
    // deletion has to be undone with it, while a and c go through.
    failOn("UPDATE", "vesk_faces", "OLD.id = " + quoted(b));

    EXPECT_EQ(s.people().confirmFaces({a, b, c}, ann), 2);
    EXPECT_EQ(s.parts().faces.revision(), 1);
    EXPECT_EQ(poolOf(a), ann);
    EXPECT_EQ(poolOf(b), std::nullopt);
    EXPECT_EQ(poolOf(c), ann);
    // The failed face's rejection is back in the database and still in the cache.
    EXPECT_EQ(rows("SELECT cluster_id FROM vesk_face_rejections WHERE face_id = " + quoted(b) + ";"),
              QStringList{uuidText(ann)});
    EXPECT_TRUE(isRejected(b, ann));
    EXPECT_EQ(log.count(QStringLiteral("Vesk bulk face confirmation error: Could not complete NOLVARIS database "
                                       "command: injected failure")),
              1);
}

TEST_F(PeopleStoreTest, WithoutADatabaseTheDecisionsChangeOnlyTheCaches)
{
    withoutDatabase = true;
    VeskStore &s = open();
    const QUuid m = QUuid::createUuid();
    QVector<VeskFaceRecord> faces(3);
    for (VeskFaceRecord &f : faces) {
        f.id = QUuid::createUuid();
        f.veskID = m;
        f.featureModel = QStringLiteral("test-prints");
    }
    // With no database to seed, the faces go straight into the cache. This does not raise the
    // revision, so the count below starts at 0.
    s.parts().faces.replaceFaces(m, faces);
    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("Ann"), faces.at(0).id));
    const QUuid ann = s.parts().faces.clusters().at(0).id;
    ASSERT_TRUE(s.people().rejectFace(faces.at(1).id, ann));
    ASSERT_TRUE(s.people().confirmFace(faces.at(1).id, ann));
    EXPECT_EQ(s.people().confirmFaces({faces.at(2).id}, ann), 1);
    ASSERT_TRUE(s.people().rejectFace(faces.at(0).id, QUuid::createUuid()));
    // Refused because creating the pool put this face into it.
    EXPECT_FALSE(s.people().ignoreFace(faces.at(0).id));
    EXPECT_EQ(poolOf(faces.at(1).id), ann);
    EXPECT_FALSE(isRejected(faces.at(1).id, ann));
    // One pool created, two rejections, one single and one bulk confirmation; the refused ignore
    // adds nothing.
    EXPECT_EQ(s.parts().faces.revision(), 5);
    s.parts().faces.replaceFaces(m, {faces.at(0)}); // analysed again: the face starts without a pool
    ASSERT_TRUE(s.people().ignoreFace(faces.at(0).id));
    EXPECT_TRUE(s.parts().faces.ignoredFaceIDs().contains(faces.at(0).id));
    EXPECT_EQ(s.parts().faces.revision(), 6);
}

} // namespace
