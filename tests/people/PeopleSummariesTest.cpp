/*
 * Checks the counts and lists worked out from the face caches: totals, clusters, people and the
 * faces still waiting for a name. Each test seeds a library, opens the store and hands the
 * contents of its face cache to the functions under test. Two lists are kept apart throughout:
 * clusters are pools that have faces, named or not, with the name as stored, while people also
 * need a name that is not blank and show it trimmed. Several tests depend on the cache order,
 * which follows the order of the seeding calls.
 */
#include "PeopleTestSupport.h"
#include "people/PeopleSummaries.h"

namespace {

QStringList personNames(const QVector<VeskPersonPoolSummary> &people)
{
    QStringList names;
    for (const VeskPersonPoolSummary &person : people)
        names << person.name;
    return names;
}

TEST_F(PeopleStoreTest, EmptyCachesGiveNoCountsNoClustersNoPeopleAndNoFacesToName)
{
    VeskStore &s = open();
    EXPECT_EQ(PeopleSummaries::faceSummary(s.parts().faces.contents()), VeskFaceSummary{});
    EXPECT_TRUE(PeopleSummaries::personPoolSummaries(s.parts().faces.contents()).isEmpty());
    EXPECT_TRUE(PeopleSummaries::unassignedFaces(s.parts().faces.contents(), 48).isEmpty());
}

TEST_F(PeopleStoreTest, SummariesCountConfirmedUnassignedAndIgnoredFacesAndOrderClusters)
{
    const QUuid m1 = memory(), m2 = memory(), m3 = memory();
    const QUuid three1 = pool(QStringLiteral("Three one"));
    const QUuid three2 = pool(QStringLiteral("Three two"));
    const QUuid five = pool(std::nullopt); // no name: a cluster, never a person
    const QUuid empty = pool(QStringLiteral("Nobody"));
    for (int i = 0; i < 3; ++i) {
        face(m1, three1);
        face(m2, three2);
    }
    // Two faces go to m1 and three to m3, so this pool must report 5 faces across 2 memories.
    for (int i = 0; i < 5; ++i)
        face(i < 2 ? m1 : m3, five);
    face(m1);
    ignore(face(m2));
    VeskStore &s = open();

    const VeskFaceSummary summary = PeopleSummaries::faceSummary(s.parts().faces.contents());
    // 13 is 3 + 3 + 5 faces in pools, one open and one ignored; the 11 confirmed ones are those in
    // pools, and the unnamed pool's five count among them.
    EXPECT_EQ(summary.totalFaceCount, 13);
    EXPECT_EQ(summary.confirmedFaceCount, 11);
    EXPECT_EQ(summary.unassignedFaceCount, 1); // the ignored face counts in the total only
    ASSERT_EQ(summary.clusters.size(), 3);     // the pool without faces is left out
    EXPECT_EQ(summary.clusters.at(0), (VeskFaceClusterSummary{five, std::nullopt, 5, 2}));
    // Both pools have three faces, so the id text breaks the tie. The ids are random, so the
    // expected order has to be worked out anew on each run.
    const bool oneFirst = uuidText(three1) < uuidText(three2);
    EXPECT_EQ(summary.clusters.at(1).id, oneFirst ? three1 : three2);
    EXPECT_EQ(summary.clusters.at(2).id, oneFirst ? three2 : three1);
    EXPECT_EQ(summary.clusters.at(1).veskCount, 1); // three faces of one memory
    EXPECT_TRUE(summary.similarityPairs.isEmpty());
    EXPECT_EQ(personNames(PeopleSummaries::personPoolSummaries(s.parts().faces.contents())), (QStringList{"Three one", "Three two"}));
    // Pools are cached in the order they were added, which puts `empty` at index 3. Asserting it
    // first makes sure that the next line asks about the pool without faces.
    ASSERT_EQ(s.parts().faces.clusters().at(3).id, empty);
    EXPECT_FALSE(PeopleSummaries::personPoolSummary(s.parts().faces.contents(), s.parts().faces.clusters().at(3)).has_value());
}

TEST_F(PeopleStoreTest, PeopleAreOrderedByNameIgnoringCaseAndKeepTheirStoredNameInTheClusters)
{
    const QUuid m = memory();
    const QUuid bob = pool(QStringLiteral("bob"));
    const QUuid upper = pool(QStringLiteral("Anna"));
    const QUuid lower = pool(QStringLiteral("anna"));
    const QUuid padded = pool(QStringLiteral(" Zoe\n"));
    const QUuid blank = pool(QStringLiteral(" \n"));
    // The empty braces leave this face without a print. It is added before Bob's other face, so it
    // comes first in cache order.
    const QUuid firstOfBob = face(m, bob, {});
    face(memory(), bob);
    for (const QUuid &p : {upper, lower, padded, blank})
        face(m, p);
    VeskStore &s = open();

    const QVector<VeskPersonPoolSummary> people = PeopleSummaries::personPoolSummaries(s.parts().faces.contents());
    // The padded name is listed as "Zoe", and the pool with the blank name is missing although it
    // has a face.
    EXPECT_EQ(personNames(people), (QStringList{"Anna", "anna", "bob", "Zoe"}));
    EXPECT_EQ(people.at(0).id, upper); // equal names keep the cache order
    EXPECT_EQ(people.at(1).id, lower);
    // The representative is the first face in cache order, even one without a print.
    EXPECT_EQ(people.at(2), (VeskPersonPoolSummary{bob, QStringLiteral("bob"), 2, 2, firstOfBob}));
    QHash<QUuid, std::optional<QString>> clusterNames;
    for (const VeskFaceClusterSummary &cluster : PeopleSummaries::faceSummary(s.parts().faces.contents()).clusters)
        clusterNames.insert(cluster.id, cluster.name);
    EXPECT_EQ(clusterNames.value(padded), QStringLiteral(" Zoe\n"));
    EXPECT_EQ(clusterNames.value(blank), QStringLiteral(" \n"));
}

TEST_F(PeopleStoreTest, APoolWhoseFacesWereReplacedOrDeletedIsInNeitherList)
{
    const QUuid analysedAgain = memory(), deleted = memory();
    const QUuid a = pool(QStringLiteral("A")), b = pool(QStringLiteral("B"));
    face(analysedAgain, a);
    face(deleted, b);
    VeskStore &s = open();
    // Two ways for a pool to lose its last face: a new analysis that finds none, and the deletion
    // of the memory. The pools themselves stay in the cache, as the final size of 2 shows.
    s.parts().faces.replaceFaces(analysedAgain, {});
    s.deleteItems({deleted});
    EXPECT_TRUE(PeopleSummaries::faceSummary(s.parts().faces.contents()).clusters.isEmpty());
    EXPECT_TRUE(PeopleSummaries::personPoolSummaries(s.parts().faces.contents()).isEmpty());
    EXPECT_EQ(s.parts().faces.clusters().size(), 2);
}

TEST_F(PeopleStoreTest, FacesToNameAreTheNewestUnassignedOnesUpToTheLimit)
{
    const QUuid m = memory();
    QVector<QUuid> waiting;
    // Nine of the 60 faces (0, 7, 14 up to 56) have no print; they must be listed like the others,
    // since naming a face needs no print.
    for (int i = 0; i < 60; ++i)
        waiting.append(face(m, std::nullopt, i % 7 == 0 ? QVector<double>{} : QVector<double>{1, 0, 0, 0}));
    // This face and the next are newer than all 60, so they would head the list if ignored or
    // pooled faces got in.
    ignore(face(m));
    face(m, pool(QStringLiteral("Ann")));
    VeskStore &s = open();

    // Read backwards from the newest, 48 entries run from waiting[59] down to waiting[12].
    const QVector<QUuid> newest(waiting.crbegin(), waiting.crbegin() + 48);
    EXPECT_EQ(PeopleSummaries::unassignedFaces(s.parts().faces.contents(), 48), newest);
    EXPECT_TRUE(PeopleSummaries::unassignedFaces(s.parts().faces.contents(), 0).isEmpty());
    EXPECT_EQ(PeopleSummaries::unassignedFaces(s.parts().faces.contents(), 100).size(), 60);
}

TEST_F(PeopleStoreTest, FacesToNameWithTheSameTimeKeepTheirCacheOrder)
{
    const QUuid m = memory();
    const QUuid first = face(m), second = face(m);
    // This has to happen before open() writes the rows. `newer` still gets base plus two seconds,
    // because its time comes from the number of faces seeded so far.
    seeded.faces[1].createdAt = seeded.faces[0].createdAt;
    seeded.faces[1].faceIndex = 1;
    const QUuid newer = face(m);
    VeskStore &s = open();
    EXPECT_EQ(PeopleSummaries::unassignedFaces(s.parts().faces.contents(), 3), (QVector<QUuid>{newer, first, second}));
}

} // namespace
