/*
 * Checks how suggestions for a named pool are found: each open face is scored by its best cosine
 * similarity to the pool's faces, those under the minimum are dropped, the rest are sorted and the
 * limit is applied last. Hand-made prints with known scores pin down the rules and their edges.
 * The caches also remember similarities between calls, so a random run compares them with a fresh
 * computation after every change, and a last test covers removal of memories.
 */
#include "PeopleTestSupport.h"
#include "store/PeopleCoordinator.h"

#include <QRandomGenerator>
#include <cmath>
#include <limits>

namespace {

// A pool face along the first axis, and prints whose similarity to it is known exactly.
const QVector<double> kAxis{1, 0, 0, 0};
// The squares 324 + 256 + 36 + 9 add up to 625, so the length is exactly 25 and the score against
// the first axis is 18 / 25 with no rounding in the length.
const QVector<double> kAt072{18, 16, 6, 3}; // 18 / 25
// The slightly larger last component makes the length about 25.0035 and the score about 0.7199,
// just under the minimum.
const QVector<double> kBelow072{18, 16, 6, 3.0288};

QVector<QUuid> suggestedFaces(const QVector<VeskFaceSuggestion> &suggestions)
{
    QVector<QUuid> faces;
    for (const VeskFaceSuggestion &suggestion : suggestions)
        faces.append(suggestion.faceID);
    return faces;
}

TEST(FaceSimilarityTest, FollowsTheCosineRuleInDoublePrecision)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char *name;
        QVector<double> a, b;
        double expected;
    } cases[] = {
        {"exactly 0.72", kAxis, kAt072, 0.72},
        {"empty vectors", {}, {}, 0},
        {"a zero vector", {0, 0, 0, 0}, kAt072, 0},
        {"opposite", {1, 0}, {-2, 0}, -1},
        {"a sum of squares that is not a number", {nan, 0}, {1, 0}, 0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        // Compared exactly, not within a tolerance: 0.72 is used as a minimum below, and a score
        // one rounding step lower would drop the face.
        EXPECT_EQ(FaceSuggestions::similarity(tc.a, tc.b), tc.expected);
    }
    const double below = FaceSuggestions::similarity(kAxis, kBelow072);
    EXPECT_LT(below, 0.72);
    EXPECT_GT(below, 0.7198);
}

TEST_F(PeopleStoreTest, SuggestionsKeepCandidatesReachingTheMinimumBestFirstInCacheOrderForTies)
{
    const QUuid m = memory();
    // The blanks around the name are deliberate: the suggestion must carry the trimmed "Ann".
    const QUuid ann = pool(QStringLiteral(" Ann\n"));
    const QUuid other = pool(QStringLiteral("Other"));
    const QUuid printless = face(m, ann, {});
    const QUuid representative = face(m, ann, kAxis);
    // A second comparable face that never wins: at072 scores only 16 / 25 = 0.64 against it, so
    // the first axis stays the representative.
    face(m, ann, {0, 1, 0, 0});
    const QUuid at072 = face(m, std::nullopt, kAt072);
    const QUuid below = face(m, std::nullopt, kBelow072);
    const QUuid tieFirst = face(m, std::nullopt, {2, 0, 0, 0});
    const QUuid tieSecond = face(m, std::nullopt, {3, 0, 0, 0});
    const QUuid shorter = face(m, std::nullopt, {1, 0, 0});
    const QUuid zero = face(m, std::nullopt, {0, 0, 0, 0});
    const QUuid ignored = face(m, std::nullopt, kAxis);
    ignore(ignored);
    const QUuid rejected = face(m, std::nullopt, kAxis);
    reject(rejected, ann);
    face(m, other, kAxis); // confirmed elsewhere
    face(m, std::nullopt, {}); // no print
    VeskStore &s = open();

    const QVector<VeskFaceSuggestion> suggestions = s.parts().faces.suggestions(ann, 12, 0.72);
    EXPECT_EQ(suggestedFaces(suggestions), (QVector<QUuid>{tieFirst, tieSecond, at072}));
    ASSERT_EQ(suggestions.size(), 3);
    EXPECT_EQ(suggestions.at(2), (VeskFaceSuggestion{uuidText(ann) + "-" + uuidText(at072), at072, ann,
                                                     QStringLiteral("Ann"), representative, 0.72}));
    // Two UUID texts of 36 characters and the hyphen between them.
    EXPECT_EQ(suggestions.at(2).id.size(), 73);
    EXPECT_NE(representative, printless); // the first comparable face, not the first face

    // Any minimum: a zero vector scores 0, a length that matches no pool face -1.
    const QVector<VeskFaceSuggestion> all = s.parts().faces.suggestions(ann, 12, -1.0);
    // Even the lowest minimum does not bring in the ignored, rejected, printless or elsewhere
    // confirmed faces; they are left out before scoring.
    EXPECT_EQ(suggestedFaces(all), (QVector<QUuid>{tieFirst, tieSecond, at072, below, zero, shorter}));
    EXPECT_EQ(all.at(4).similarity, 0);
    EXPECT_EQ(all.at(5).similarity, -1.0);
    // Just above -1, only the face with the shorter print falls away.
    EXPECT_EQ(suggestedFaces(s.parts().faces.suggestions(ann, 12, -0.99)).size(), 5);

    // A rejection counts for its own pool only.
    EXPECT_TRUE(suggestedFaces(s.parts().faces.suggestions(other, 12, 0.72)).contains(rejected));
    EXPECT_TRUE(s.parts().faces.suggestions(ann, 0, 0.72).isEmpty());
    EXPECT_EQ(suggestedFaces(s.parts().faces.suggestions(ann, 2, -1.0)), (QVector<QUuid>{tieFirst, tieSecond}));
}

TEST_F(PeopleStoreTest, PoolsWithoutANameOrWithoutComparableFacesGetNoSuggestions)
{
    const QUuid m = memory();
    const QUuid unnamed = pool(std::nullopt), blank = pool(QStringLiteral("  ")),
                printless = pool(QStringLiteral("Ann")), empty = pool(QStringLiteral("Bo"));
    face(m, unnamed);
    face(m, blank);
    face(m, printless, {});
    // This open face has a usable print, so the empty results come from the pools: no name, a
    // blank name, no print, no faces, or an unknown ID.
    face(m, std::nullopt, kAxis);
    VeskStore &s = open();
    for (const QUuid &p : {unnamed, blank, printless, empty, QUuid::createUuid()})
        EXPECT_TRUE(s.parts().faces.suggestions(p, 12, -1.0).isEmpty());
}

TEST_F(PeopleStoreTest, TheLimitKeepsTheMostSimilarAfterSorting)
{
    const QUuid m = memory();
    const QUuid ann = pool(QStringLiteral("Ann"));
    face(m, ann, kAxis);
    QVector<QUuid> bySimilarity;
    // The score is n / sqrt(n * n + 1) with n = 10 + i, from about 0.9950 up to 0.9994, so all
    // twenty pass the minimum. Cache order is worst first: cutting to twelve before sorting would
    // keep i = 0 to 11 instead of 19 down to 8.
    for (int i = 0; i < 20; ++i)
        bySimilarity.prepend(face(m, std::nullopt, {10.0 + i, 1, 0, 0})); // later ones are more similar
    VeskStore &s = open();
    EXPECT_EQ(suggestedFaces(s.parts().faces.suggestions(ann, 12, 0.72)), bySimilarity.mid(0, 12));
}

// Random libraries and decisions: the remembered similarities give what comparing every pair gives.
TEST_F(PeopleStoreTest, RememberedSimilaritiesAgreeWithAFreshComparisonAfterEveryChange)
{
    // A fixed seed gives the same library and the same steps on each run, so a failing step can be
    // repeated.
    QRandomGenerator random(28);
    const auto print = [&](int length) {
        QVector<double> v;
        for (int i = 0; i < length; ++i)
            v.append(random.bounded(5) == 0 ? 0.0 : random.generateDouble() - 0.3);
        return v;
    };
    QVector<QUuid> memories, pools;
    for (int i = 0; i < 6; ++i)
        memories.append(memory());
    for (int i = 0; i < 5; ++i)
        pools.append(pool(i == 4 ? std::nullopt : std::optional<QString>(QStringLiteral("P%1").arg(i))));
    QVector<QUuid> faces;
    for (int i = 0; i < 80; ++i) {
        // About one print in ten has a length that does not match the usual six, and some of the
        // others are empty, so mismatched and missing prints take part too.
        const int length = random.bounded(10) == 0 ? 3 : (random.bounded(12) == 0 ? 0 : 6);
        faces.append(face(memories.at(random.bounded(6)),
                          random.bounded(3) == 0 ? std::optional<QUuid>(pools.at(random.bounded(5))) : std::nullopt,
                          print(length)));
    }
    VeskStore &s = open();
    const auto check = [&](const char *step) {
        SCOPED_TRACE(step);
        // Built anew for each check, so the expected side works from the current lists and not
        // from remembered scores.
        const FaceSuggestions::Caches caches{s.parts().faces.records(), s.parts().faces.clusters(), s.parts().faces.rejections(),
                                             s.parts().faces.ignoredFaceIDs()};
        // The limit of 200 exceeds the 80 faces, so it cuts nothing and the full lists are
        // compared.
        for (const VeskFaceClusterRecord &cluster : s.parts().faces.clusters())
            for (double minimum : {-1.0, 0.2, 0.72})
                ASSERT_EQ(s.parts().faces.suggestions(cluster.id, 200, minimum),
                          FaceSuggestions::compute(caches, cluster.id, 200, minimum));
    };
    check("start");
    for (int step = 0; step < 60; ++step) {
        // Faces dropped by case 6 stay in this list, so later steps also make decisions about IDs
        // the caches no longer hold.
        const QUuid f = faces.at(random.bounded(faces.size()));
        const QUuid p = pools.at(random.bounded(pools.size()));
        switch (random.bounded(7)) {
        case 0: s.people().confirmFace(f, p); break;
        case 1: s.people().confirmFaces({f, faces.at(random.bounded(faces.size()))}, p); break;
        case 2: s.people().rejectFace(f, p); break;
        case 3: s.people().ignoreFace(f); break;
        case 4: s.people().createPersonPool(QStringLiteral("P%1").arg(random.bounded(7)), f); break;
        case 5:
            // References into the pool list, which the merge shortens.
            if (s.parts().faces.clusters().size() > 2)
                s.people().mergePersonPools(s.parts().faces.clusters().at(1).id, s.parts().faces.clusters().at(0).id);
            break;
        case 6: s.parts().faces.replaceFaces(memories.at(random.bounded(6)), {}); break;
        }
        // Merging removes pools and creating adds them, so the IDs are read again before the next
        // draw. Merging needs more than two pools, which keeps this list from running empty.
        pools.clear();
        for (const VeskFaceClusterRecord &cluster : s.parts().faces.clusters())
            pools.append(cluster.id);
        check(qPrintable(QStringLiteral("step %1").arg(step)));
    }
}

TEST_F(PeopleStoreTest, DeletingMemoriesDropsTheRememberedSimilaritiesWithoutRaisingTheRevision)
{
    const QUuid kept = memory(), gone = memory();
    const QUuid ann = pool(QStringLiteral("Ann"));
    // This is the only pool face that resembles the candidate, with a score of 1; the one in the
    // kept memory is at a right angle to it and scores 0.
    face(gone, ann, kAxis);
    face(kept, ann, {0, 1, 0, 0});
    const QUuid candidate = face(kept, std::nullopt, kAxis);
    VeskStore &s = open();
    ASSERT_EQ(suggestedFaces(s.parts().faces.suggestions(ann, 12, 0.72)), QVector<QUuid>{candidate});
    const int revision = s.parts().faces.revision();
    s.parts().faces.forget({gone});
    // The revision does not change when memories are forgotten, so it cannot tell that remembered
    // scores are stale. They have to be dropped here, or the candidate would still be suggested
    // through a face that is gone.
    EXPECT_FALSE(s.parts().faces.remembersSimilaritiesOf(ann));
    EXPECT_TRUE(s.parts().faces.suggestions(ann, 12, 0.72).isEmpty());
    EXPECT_EQ(s.parts().faces.revision(), revision);
}

} // namespace
