/*
 * Checks how the deep stage orders a library and explains its results, from word matches, nearness
 * to a query vector, association between memories, usage and age. `DeepLibrary` collects the
 * memories, their vectors and the selections; `rank` then builds the index, takes the lexical
 * snapshot and runs the stage on both. Vectors have two dimensions, and most queries use (1, 0),
 * so the first component of a unit vector is its cosine with the query. Many expected scores are
 * written as sums, to show which part each number comes from.
 */
#include "SearchTestSupport.h"
#include "search/SentenceVectorTable.h"
#include "search/VeskDeepSearch.h"
#include "search/VeskUsageSignals.h"

#include <gtest/gtest.h>

namespace {

// A library with vectors and usage, ranked by the deep stage for one query and query vector.
struct DeepLibrary
{
    TestLibrary lib;
    QHash<QUuid, QVector<double>> vectors;
    VeskUsageSignals usage;

    // The default age of 400 days keeps the share of recency small. Take the id from the returned
    // reference at once, since a later `add` may move the items.
    VeskItem &add(const QString &title, std::optional<QVector<double>> vector = std::nullopt,
                  qint64 ageSeconds = 400 * 86400)
    {
        VeskItem &item = lib.add(title, {}, {}, VeskKind::text, ageSeconds);
        if (vector)
            vectors.insert(item.id, *vector);
        return item;
    }
    void select(const QUuid &id, int times)
    {
        for (int i = 0; i < times; ++i)
            usage.recordSelection(id, TestLibrary::now().addSecs(-60));
    }
    std::optional<VeskDeepResult> rank(const QString &query, std::optional<QVector<double>> queryVector,
                                       std::optional<Async::CancellationToken> cancellation = std::nullopt)
    {
        // Built anew for each call, so items a test changed directly after `add` count as well.
        // Code that reads `lib.index` itself has to call `rank` first.
        lib.rebuild();
        // Holds only the memories that were given a vector; the others are missing from it rather
        // than stored as zeros.
        SentenceVectorTable table;
        for (auto it = vectors.cbegin(); it != vectors.cend(); ++it)
            table.set(it.key(), it.value());
        const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, query);
        const VeskDeepSearch::Input input{lib.index, snap, queryVector, table, usage, TestLibrary::now(),
                                          [this](const QUuid &id) {
                                              for (const VeskItem &item : lib.items)
                                                  if (item.id == id)
                                                      return item.title;
                                              return QString();
                                          },
                                          cancellation};
        return VeskDeepSearch::rank(input);
    }
};

// A unit vector at this cosine with (1, 0).
QVector<double> atCosine(double c)
{
    // `c` must lie within -1 and 1, or the root has no real value.
    return {c, std::sqrt(1 - c * c)};
}

TEST(DeepSearch, SemanticWeightsAtTheirEdges)
{
    // The weight is 15 from 0.46, 9 from 0.32, 4.5 from 0.24 and 0 below. The score therefore
    // jumps at an edge: 0.46 gives 6.9, but 0.4599 only about 4.14. An opposite vector scores 0
    // and takes nothing away.
    const struct
    {
        double cosine, score;
    } cases[] = {{0.46, 0.46 * 15}, {0.4599, 0.4599 * 9}, {0.32, 0.32 * 9}, {0.3199, 0.3199 * 4.5},
                 {0.24, 0.24 * 4.5}, {0.2399, 0},        {0.5, 7.5},        {0.4, 3.6},
                 {0.3, 1.35},        {-0.9, 0},          {1.0, 15}};
    for (const auto &c : cases)
        EXPECT_NEAR(VeskDeepSearch::semanticScore(c.cosine), c.score, 1e-12) << c.cosine;
}

TEST(DeepSearch, AssociationValues)
{
    // The values fit (1.25 * shared / smaller set + 1.5 * cosine) * min(1, seedScore / 18), where
    // the cosine counts from 0.36. The first row gives 1.25 * 2 / 4 * 0.5 = 0.3125, the last 1.25
    // + 1.5 = 2.75.
    const struct
    {
        size_t shared, seedTokens, candidateTokens;
        double cosine, seedScore, value;
    } cases[] = {
        {2, 4, 5, 0, 9, 0.3125},          // shared over the smaller set, scaled by 9 / 18
        {2, 4, 5, 0, 36, 0.625},          // the scale stops at 1
        {0, 4, 5, 0.36, 18, 0.54},        // vectors alone from 0.36
        {0, 4, 5, 0.3599, 18, 0},         // below it, nothing
        {1, 0, 0, 0, 18, 1.25},           // empty sets divide by 1
        {4, 4, 4, 1.0, 18, 2.75},         // above the cap, which the ranking applies
    };
    for (const auto &c : cases)
        EXPECT_NEAR(VeskDeepSearch::associationValue(c.shared, c.seedTokens, c.candidateTokens, c.cosine, c.seedScore),
                    c.value, 1e-12);
}

// With fewer than 24 lexical matches every memory meets the query vector; from 24 only the candidates.
TEST(DeepSearch, FallsBackToTheWholeLibraryBelowTwentyFourMatches)
{
    for (const int matches : {23, 24}) {
        DeepLibrary d;
        for (int i = 0; i < matches; ++i)
            d.add(QStringLiteral("harbour %1").arg(i));
        // Fillers hold neither the word nor a vector, so they must not surface either way: 23
        // matches give 24 results with the one found by meaning, and 24 matches give just
        // themselves.
        for (int i = 0; i < 30; ++i)
            d.add(QStringLiteral("filler %1").arg(i));
        const VeskItem &meaning = d.add("quiet evening", QVector<double>{1, 0});
        const QUuid meaningID = meaning.id;
        const auto result = d.rank("harbour", QVector<double>{1, 0});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->ids.size(), matches + (matches < 24 ? 1 : 0)) << matches;
        EXPECT_EQ(result->ids.contains(meaningID), matches < 24) << matches;
    }
}

TEST(DeepSearch, MeaningOnlyHintsFollowUsage)
{
    const struct
    {
        int selections;
        QString hint;
    } cases[] = {{9, "You used this recently"}, {8, "Matched by association"}, {0, "Matched by association"}};
    for (const auto &c : cases) {
        DeepLibrary d;
        // Shares no word with the other memory and has no vector, so no association with it can
        // replace the hint under test. Nine selections a minute ago are enough for the usage hint,
        // eight are not.
        d.add("harbour walk");
        const QUuid id = d.add("quiet evening", QVector<double>{1, 0}).id;
        d.select(id, c.selections);
        const auto result = d.rank("harbour", atCosine(0.5));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->hints.value(id), c.hint) << c.selections;
    }
}

TEST(DeepSearch, RelatedToASeedOnlyWithoutALexicalScore)
{
    DeepLibrary d;
    const QUuid seed = d.add("harbour lisbon tram", QVector<double>{1, 0}).id;
    const QUuid meaning = d.add("lisbon tram", atCosine(0.5)).id;
    // Shares the seed's words just as `meaning` does, but the query finds it by title, so it keeps
    // its lexical hint and stays out of `relatedTo`.
    const QUuid lexical = d.add("harbour lisbon tram ride").id;
    const auto result = d.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ids.first(), seed);
    EXPECT_EQ(result->hints.value(meaning), "Related to harbour lisbon tram");
    EXPECT_EQ(result->relatedTo, (QHash<QUuid, QUuid>{{meaning, seed}}));
    EXPECT_EQ(result->hints.value(lexical), "Matched title");
    // Its association counts, capped, on top of its deep score.
    EXPECT_GT(result->score(meaning), 0.5 * 15 + 0.55 * 0.08 + 1.0);
}

// A memory no word of the query found surfaces by meaning only from the strongest band; one holding some words of a
// longer query stays only when it is near in meaning too, or when it has no vector or the query none.
TEST(DeepSearch, MeaningAloneNeedsTheStrongestBandAndPartOfALongerQueryNeedsMeaning)
{
    // For the two-word query, `weaker` misses the strongest band by 0.0001 and drops out.
    // `farHarbour` holds one word of two and scores nothing at 0.1, while `nearTram` stays at
    // 0.24, where the lowest scoring band begins. `both` needs no nearness, as it holds both
    // words.
    DeepLibrary d;
    const QUuid strong = d.add("quiet evening", atCosine(0.46)).id;
    const QUuid weaker = d.add("calm night", atCosine(0.4599)).id;
    const QUuid both = d.add("harbour tram", atCosine(0.1)).id;
    const QUuid farHarbour = d.add("harbour walk", atCosine(0.1)).id;
    const QUuid nearTram = d.add("tram stop", atCosine(0.24)).id;
    const QUuid noVector = d.add("harbour cafe").id;
    auto result = d.rank("harbour tram", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(QSet<QUuid>(result->ids.cbegin(), result->ids.cend()), (QSet<QUuid>{strong, both, nearTram, noVector}));
    EXPECT_FALSE(result->ids.contains(weaker));
    EXPECT_FALSE(result->ids.contains(farHarbour));
    // Without a query vector every memory the words found stays.
    result = d.rank("harbour tram", std::nullopt);
    ASSERT_TRUE(result);
    // `strong` is gone as well: no word found it, and without a query vector nothing else can.
    EXPECT_EQ(QSet<QUuid>(result->ids.cbegin(), result->ids.cend()), (QSet<QUuid>{both, farHarbour, nearTram, noVector}));
    // A query of one term keeps every memory its words found.
    result = d.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->ids.contains(farHarbour));
}

TEST(DeepSearch, AssociationIsCappedAndNeverWithItself)
{
    // A single memory has cosine 1 and is a minute old, so it gets its lexical score plus 15 and
    // 0.55. Anything above that would be association with itself.
    DeepLibrary one;
    const QUuid alone = one.add("harbour", QVector<double>{1, 0}, 60).id;
    auto result = one.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    const double lexicalAlone = VeskLexicalSearch::snapshot(one.lib.index, "harbour").scores().value(alone);
    EXPECT_NEAR(result->score(alone), lexicalAlone + 15 + 0.55, 1e-9);

    // Each of the twins is a seed for the other. Equal words and vectors would give 1.25 + 1.5 =
    // 2.75 at full scale, and the cap leaves 2.2.
    DeepLibrary two;
    const QUuid a = two.add("harbour lisbon", QVector<double>{1, 0}, 60).id;
    const QUuid b = two.add("harbour lisbon", QVector<double>{1, 0}, 60).id;
    result = two.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    const double lexical = VeskLexicalSearch::snapshot(two.lib.index, "harbour").scores().value(a);
    for (const QUuid &id : {a, b})
        EXPECT_NEAR(result->score(id), lexical + 15 + 0.55 + 2.2, 1e-9);
}

TEST(DeepSearch, OnlyScoredMemoriesAndHintsOfTheFirstSix)
{
    DeepLibrary d;
    for (int i = 0; i < 8; ++i)
        d.add(QStringLiteral("harbour %1").arg(i), std::nullopt, 60);
    // Ten seconds old and selected 31 times, but with cosine 0 and no matching word. Eight matches
    // are fewer than 24, so it does meet the query vector, and usage and recency still must not
    // bring it in.
    const QUuid unrelated = d.add("recent but unrelated", QVector<double>{0, 1}, 10).id;
    d.select(unrelated, 31);
    const auto result = d.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ids.size(), 8);
    EXPECT_FALSE(result->ids.contains(unrelated));
    EXPECT_EQ(result->hints.size(), 6);
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(result->hints.contains(result->ids[k]));
}

TEST(DeepSearch, WithoutAQueryVectorLexicalMatchesAreReordered)
{
    // Equal titles and ages leave usage as the only difference between the two. The third memory
    // has a vector but no query vector to meet, so it stays out.
    DeepLibrary d;
    const QUuid old = d.add("harbour", std::nullopt, 400 * 86400).id;
    const QUuid used = d.add("harbour", std::nullopt, 400 * 86400).id;
    d.add("quiet evening", QVector<double>{1, 0});
    d.select(used, 31);
    const auto result = d.rank("harbour", std::nullopt);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ids, (QVector<QUuid>{used, old}));
}

TEST(DeepSearch, ScoresWithinATenThousandthOrderNewerFirst)
{
    // The cosines differ by 0.00000001, which times 15 is 0.00000015 and far below a
    // ten-thousandth, so the date decides. The ages passed to `add` are replaced below: `newer`
    // ends up five seconds short of 20 days.
    DeepLibrary d;
    const QUuid older = d.add("harbour", atCosine(0.5), 20 * 86400).id;
    const QUuid newer = d.add("harbour", atCosine(0.49999999), 21 * 86400).id;
    // Same recency band; the newer date wins though its score is a hair lower.
    d.lib.items[1].createdAt = TestLibrary::now().addSecs(-(20 * 86400 - 5));
    d.lib.items[0].createdAt = TestLibrary::now().addSecs(-(20 * 86400));
    const auto result = d.rank("harbour", QVector<double>{1, 0});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->ids, (QVector<QUuid>{newer, older}));
}

TEST(DeepSearch, ACancelledRunGivesNothing)
{
    DeepLibrary d;
    d.add("harbour", QVector<double>{1, 0});
    Async::CancellationToken token;
    // Cancelled before the run starts; the answer is an empty optional, not a result without ids.
    token.cancel();
    EXPECT_FALSE(d.rank("harbour", QVector<double>{1, 0}, token));
}

} // namespace
