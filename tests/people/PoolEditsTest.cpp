/*
 * Runs the operations that create, rename and merge person pools and checks each one in the
 * tables, in the caches, in the face revision and in the search. The tests share one pattern:
 * seed, open the store, call the people coordinator, then compare. Three outcomes are told apart:
 * an applied edit moves the revision on by one, a refused one returns false without a log line,
 * and one that fails in the database returns false with exactly one log line. In the last two
 * cases nothing else may have changed.
 */
#include "PeopleTestSupport.h"
#include "store/PeopleCoordinator.h"
#include "store/SearchStages.h"

namespace {

TEST_F(PeopleStoreTest, NamingRenamingAndMergingWriteTheRowsTheirWay)
{
    const QUuid m = memory();
    const QUuid f = face(m), f2 = face(m), g = face(memory());
    const QUuid target = pool(QStringLiteral("Target"));
    const QUuid targetFace = face(m, target);
    VeskStore &s = open();

    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("  Anna\n"), f));
    // Leaving out 'Target' leaves just the new pool. The third column is a comparison, which
    // SQLite returns as 1 when both times are equal.
    const QStringList created = rows(QStringLiteral(
        "SELECT id, name, created_at = modified_at FROM vesk_face_clusters WHERE name <> 'Target';"));
    ASSERT_EQ(created.size(), 1);
    // rows() joins the columns with '|', so section 0 is the id and everything from section 1 on
    // reads "Anna|1".
    const QUuid anna = *parseUuid(created.at(0).section('|', 0, 0));
    EXPECT_EQ(created.at(0).section('|', 1), QStringLiteral("Anna|1"));
    EXPECT_EQ(rows("SELECT cluster_id FROM vesk_faces WHERE id = " + quoted(f) + ";"), QStringList{uuidText(anna)});

    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("ÄNNA"), f2));
    // Still two pools, Target and Anna: the second naming matched Anna without regard to case and
    // accent, and joined it.
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_face_clusters;")), QStringList{"2"});
    EXPECT_EQ(poolOf(f2), anna);
    EXPECT_EQ(s.parts().faces.clusters().last().name, QStringLiteral("Anna")); // the stored spelling stays

    const QString createdAt = rows("SELECT created_at FROM vesk_face_clusters WHERE id = " + quoted(anna) + ";").at(0);
    // The clock counts in milliseconds and the columns in seconds, so 60,000 shows up below as a
    // difference of 60.0 while created_at stays as it was.
    clock.advance(60'000);
    ASSERT_TRUE(s.people().renamePersonPool(anna, QStringLiteral(" Hanna ")));
    EXPECT_EQ(rows("SELECT name, created_at, modified_at - created_at FROM vesk_face_clusters WHERE id = " + quoted(anna)
                   + ";"),
              QStringList{"Hanna|" + createdAt + "|60.0"});

    // Merging: the target's rejection of a face that moves goes, its other rejections stay.
    ASSERT_TRUE(s.people().rejectFace(f, target));
    // Three kinds of rejection by the target: f sits in Anna and will move with the merge, g is in
    // no pool, and targetFace is in the target already. Only the first contradicts the result of
    // the merge, so only that one may go.
    ASSERT_TRUE(s.people().rejectFace(g, target));
    ASSERT_TRUE(s.people().rejectFace(targetFace, target));
    ASSERT_TRUE(s.people().mergePersonPools(anna, target));
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM vesk_face_clusters;")), QStringList{"Target"});
    // The three are f and f2, which came over from Anna, and targetFace, which stayed in the pool
    // in spite of its rejection.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM vesk_faces WHERE cluster_id = " + quoted(target) + ";"), QStringList{"3"});
    const QStringList kept{uuidText(g), uuidText(targetFace)};
    // The ids are random and the query has no ORDER BY, so both lists are sorted before they are
    // compared.
    QStringList rejected = rows(QStringLiteral("SELECT face_id FROM vesk_face_rejections;"));
    rejected.sort();
    QStringList expected = kept;
    expected.sort();
    EXPECT_EQ(rejected, expected);
    EXPECT_FALSE(isRejected(f, target));
    EXPECT_TRUE(isRejected(g, target));
    EXPECT_EQ(poolOf(f), target);
    EXPECT_EQ(s.parts().faces.clusters().size(), 1);
}

TEST_F(PeopleStoreTest, PoolEditsRefuseBadInputAndChangeNothing)
{
    const QUuid f = face(memory());
    const QUuid ann = pool(QStringLiteral("Ann"));
    face(memory(), ann);
    VeskStore &s = open();
    const PeopleState before = state();
    log.clear();
    // In turn: a blank name, an unknown face, a blank new name, an unknown pool, a pool merged
    // into itself, an unknown source and an unknown target. These are turned down as bad input and
    // not as database errors, hence the empty log.
    EXPECT_FALSE(s.people().createPersonPool(QStringLiteral(" \n\t"), f));
    EXPECT_FALSE(s.people().createPersonPool(QStringLiteral("Ann"), QUuid::createUuid()));
    EXPECT_FALSE(s.people().renamePersonPool(ann, QStringLiteral("\n ")));
    EXPECT_FALSE(s.people().renamePersonPool(QUuid::createUuid(), QStringLiteral("Bo")));
    EXPECT_FALSE(s.people().mergePersonPools(ann, ann));
    EXPECT_FALSE(s.people().mergePersonPools(QUuid::createUuid(), ann));
    EXPECT_FALSE(s.people().mergePersonPools(ann, QUuid::createUuid()));
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(PeopleStoreTest, NamingJoinsTheFirstMatchingPoolAndMovesAFaceWithoutRejectingItsFormerPool)
{
    const QUuid m = memory();
    const QUuid former = pool(QStringLiteral("Former"));
    // Both names match "elise"; the pool that comes first in the cache wins.
    const QUuid first = pool(QStringLiteral("Élise")), second = pool(QStringLiteral("ELISE"));
    const QUuid f = face(m, former);
    VeskStore &s = open();
    const int revision = s.parts().faces.revision();
    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("elise"), f));
    EXPECT_EQ(poolOf(f), first);
    EXPECT_TRUE(s.parts().faces.rejections().isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("SELECT * FROM vesk_face_rejections;")).isEmpty());
    // Leaving one pool and joining another is one edit, so the revision moves by one and not by
    // two.
    EXPECT_EQ(s.parts().faces.revision(), revision + 1);
    (void)second;
}

TEST_F(PeopleStoreTest, RenamingToThePresentOrAnotherPoolsNameIsApplied)
{
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    VeskStore &s = open();
    // Without this step the new modification time would equal the seeded one or could not be told
    // from it, and the unchanged name would hide whether the rename was applied at all.
    clock.advance(1000);
    ASSERT_TRUE(s.people().renamePersonPool(ann, QStringLiteral("Ann")));
    EXPECT_EQ(s.parts().faces.clusters().at(0).modifiedAt, clock.now());
    EXPECT_EQ(s.parts().faces.revision(), 1);
    ASSERT_TRUE(s.people().renamePersonPool(bo, QStringLiteral("Ann")));
    // At this level two pools may carry the same name. Noticing the clash and offering a merge is
    // left to the people sheet.
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM vesk_face_clusters;")), (QStringList{"Ann", "Ann"}));
    EXPECT_EQ(s.parts().faces.clusters().at(1).id, bo); // in place
    EXPECT_EQ(s.parts().faces.revision(), 2);
}

// Each operation is one transaction: when a later statement fails, the earlier ones are undone too,
// and neither the caches, nor the revision, nor the search move.
TEST_F(PeopleStoreTest, AFailedStatementLeavesRowsCachesRevisionAndSearchAsTheyWere)
{
    const QUuid m = memory();
    const QUuid ann = pool(QStringLiteral("Ann")), bo = pool(QStringLiteral("Bo"));
    face(m, ann);
    const QUuid boFace = face(memory(), bo);
    const QUuid f = face(m);
    // f is open but rejected by both pools, so joining or confirming Bo first has a rejection to
    // delete. That gives the transaction an earlier statement to undo when the pool step fails.
    reject(f, ann);
    reject(f, bo);
    // The search text is the name the change would bring, so that a change that slipped through shows.
    const struct
    {
        // `event` and `table` choose the statement that fails, `phrase` is how the log line must
        // begin, and `search` is the text that is active while the call runs.
        const char *name;
        QString event, table, phrase, search;
        std::function<bool(VeskStore &)> call;
    } cases[] = {
        {"create a pool: the face step fails after the pool row", "UPDATE", "vesk_faces",
         "Vesk person pool create error: ", "cleo",
         [&](VeskStore &s) { return s.people().createPersonPool(QStringLiteral("Cleo"), f); }},
        {"join a pool: the pool step fails after the rejection went", "UPDATE", "vesk_faces",
         "Vesk person pool create error: ", "bo",
         [&](VeskStore &s) { return s.people().createPersonPool(QStringLiteral("bo"), f); }},
        {"rename", "UPDATE", "vesk_face_clusters", "Vesk person pool rename error: ", "anne",
         [&](VeskStore &s) { return s.people().renamePersonPool(ann, QStringLiteral("Anne")); }},
        {"merge: the source row stays", "DELETE", "vesk_face_clusters", "Vesk person pool merge error: ", "ann",
         [&](VeskStore &s) { return s.people().mergePersonPools(bo, ann); }},
        {"confirm: the pool step fails after the rejection went", "UPDATE", "vesk_faces",
         "Vesk face confirmation error: ", "bo", [&](VeskStore &s) { return s.people().confirmFace(f, bo); }},
        {"reject", "INSERT", "vesk_face_rejections", "Vesk face rejection error: ", "photo",
         [&](VeskStore &s) { return s.people().rejectFace(boFace, ann); }},
        {"ignore", "INSERT", "vesk_face_ignores", "Vesk ignore face error: ", "photo",
         [&](VeskStore &s) { return s.people().ignoreFace(f); }},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        // The store goes before its folders do. open() then writes the same seed into a new
        // database, so the ids captured by the calls above stay valid and the trigger of the
        // previous case is gone.
        store.reset();
        TestEnvironment::resetFolders();
        VeskStore &s = open();
        VeskStoreTestAccess::searchText(s) = tc.search;
        // The search has to run before the state is taken, or `shown` would still hold the list
        // from before the text was set.
        s.search().performSearch(s.search().searchText());
        // Set only once the library is written and loaded, so that the trigger meets the call
        // under test and not the seeding.
        failOn(tc.event, tc.table);
        const PeopleState before = state();
        log.clear();
        EXPECT_FALSE(tc.call(s));
        EXPECT_EQ(state(), before);
        // One failure gives one line: the phrase of the operation, "Could not" with the failed
        // step, and SQLite's own message at the end.
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines().at(0).endsWith("injected failure")) << log.lines().at(0).toStdString();
        EXPECT_TRUE(log.lines().at(0).startsWith(tc.phrase + "Could not")) << log.lines().at(0).toStdString();
    }
}

TEST_F(PeopleStoreTest, WithoutADatabaseThePoolEditsChangeTheCaches)
{
    // Must be set before open(). This test seeds no faces but puts two straight into the cache
    // with replaceFaces(), as there is no database to load them from.
    withoutDatabase = true;
    VeskStore &s = open();
    const QUuid m = QUuid::createUuid();
    VeskFaceRecord f;
    f.id = QUuid::createUuid();
    f.veskID = m;
    f.featureModel = QStringLiteral("test-prints");
    VeskFaceRecord g = f;
    g.id = QUuid::createUuid();
    s.parts().faces.replaceFaces(m, {f, g});
    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("Ann"), f.id));
    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("Bo"), g.id));
    const QUuid ann = s.parts().faces.clusters().at(0).id, bo = s.parts().faces.clusters().at(1).id;
    ASSERT_TRUE(s.people().renamePersonPool(ann, QStringLiteral("Anna")));
    ASSERT_TRUE(s.people().mergePersonPools(bo, ann));
    EXPECT_EQ(s.parts().faces.clusters().size(), 1);
    EXPECT_EQ(s.parts().faces.clusters().at(0).name, QStringLiteral("Anna"));
    EXPECT_EQ(poolOf(g.id), ann);
    // One step for each of the four edits: two creations, a rename and a merge.
    EXPECT_EQ(s.parts().faces.revision(), 4);
}

TEST_F(PeopleStoreTest, PoolEditsPutThePeopleNamesIntoTheSearch)
{
    const QUuid m = memory(), other = memory();
    const QUuid f = face(m);
    face(other);
    VeskStore &s = open();
    VeskStoreTestAccess::searchText(s) = QStringLiteral("  ");
    ASSERT_TRUE(s.people().createPersonPool(QStringLiteral("Zelda"), f));
    // A blank search text only brings the index up to date.
    EXPECT_EQ(s.search().filteredItems().size(), 2);
    // Setting the text does not run the search; the edit that follows has to. Renaming Zelda to
    // the same name is enough for that, and it narrows the list from two items to one.
    VeskStoreTestAccess::searchText(s) = QStringLiteral("zelda");
    ASSERT_TRUE(s.people().renamePersonPool(*poolOf(f), QStringLiteral("Zelda")));
    ASSERT_EQ(s.search().filteredItems().size(), 1);
    EXPECT_EQ(s.search().filteredItems().at(0).id, m);
    VeskStoreTestAccess::searchText(s) = QStringLiteral("quinn");
    // The text is already "quinn" while the pool is still called Zelda, so the memory is found
    // only if the index takes in the new name before the search runs again.
    ASSERT_TRUE(s.people().renamePersonPool(*poolOf(f), QStringLiteral("Quinn")));
    ASSERT_EQ(s.search().filteredItems().size(), 1);
    EXPECT_EQ(s.search().filteredItems().at(0).id, m);
}

} // namespace
