#include "SearchTestSupport.h"

#include "search/VeskLexicalSearch.h"
#include "search/StableSort.h"
#include "search/VeskUsageSignals.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>

namespace {

struct Scored
{
    double score = 0;
    std::optional<QString> hint;
};

std::optional<Scored> scoreOf(const VeskSearchIndex &index, const QString &query, const QUuid &id)
{
    const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(index, query);
    const auto *entry = snap.entry(id);
    if (!entry)
        return std::nullopt;
    return Scored{entry->score, snap.hintText(*entry)};
}

} // namespace

TEST(LexicalSearch, ScoresAndHintsTable)
{
    TestLibrary lib;
    const QUuid titled = lib.add("Lisbon").id;
    const QUuid noted = lib.add("Trip", "lisbon in spring").id;
    const QUuid tagged = lib.add("Album").id;
    lib.tags[tagged] = {"travel"};
    const QUuid travelling = lib.add("Plans", "#travelling soon").id;
    const QUuid taggedTitle = lib.add("Travel").id;
    lib.tags[taggedTitle] = {"travel"};
    const QUuid puppy = lib.add("Park", "a puppy ran").id;
    const QUuid kitten = lib.add("Sofa", "a kitten slept").id;
    const QUuid cat = lib.add("Cat").id;
    const QUuid annaPhoto = lib.add("Picnic", {}, {}, VeskKind::image).id;
    lib.people[annaPhoto] = {"Anna Maria"};
    const QUuid scan = lib.add("Receipt", {}, "total zebra amount", VeskKind::image).id;
    const QUuid doc = lib.add("Letter", {}, "dear zebra friend", VeskKind::file).id;
    lib.rebuild();

    struct Case { const char *query; QUuid id; double score; const char *hint; };
    const Case cases[] = {
        {"lisbon", titled, 16, "Matched title"},
        {"lisbon", noted, 10.5, "Matched note"},
        {"#travel", tagged, 22, "Matched #travel"},
        {"#travel", travelling, 10.5, "Matched note"},
        {"travel", taggedTitle, 5.5 + 6 + 2 + 8, "Matched #travel"},
        {"dog", puppy, 1.8 + 0.8, nullptr},
        {"anna", annaPhoto, 12 + 3.5 + 2 + 4, "Contains Anna Maria"},
        {"zebra", scan, 3.5 + 2 + 4, "Found in image"},
        {"zebra", doc, 3.5 + 2 + 4, "Found in contents"},
        {"cat cat", cat, 2 * (6 + 2), "Matched title"},
    };
    for (const Case &c : cases) {
        const auto scored = scoreOf(lib.index, c.query, c.id);
        ASSERT_TRUE(scored) << c.query;
        EXPECT_NEAR(scored->score, c.score, 1e-9) << c.query;
        EXPECT_EQ(scored->hint, c.hint ? std::optional<QString>(c.hint) : std::nullopt) << c.query;
    }
    EXPECT_FALSE(scoreOf(lib.index, "dog", kitten));
    EXPECT_FALSE(scoreOf(lib.index, "#travel", cat));
}

TEST(LexicalSearch, ShortTermsScoreEveryMemoryButListOnlyMatches)
{
    TestLibrary lib;
    const QUuid with = lib.add("Paint", "fresh air").id;
    lib.add("Lisbon");
    const QUuid title = lib.add("Ai notes").id;
    lib.rebuild();
    const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, "ai");
    // "paint"/"air" hold "ai" in title and note and outscore a title starting with it.
    EXPECT_EQ(snap.rankedIDs(), (QVector<QUuid>{with, title}));
    EXPECT_EQ(snap.hintText(snap.ranked[0]), QString("Matched title"));
}

TEST(LexicalSearch, ParsesTermsTagsAndExpansion)
{
    TestLibrary lib;
    lib.rebuild();
    const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, "  Dog #Beach #  ");
    EXPECT_EQ(snap.query, "dog #beach #");
    EXPECT_EQ(snap.literalTerms, (QStringList{"dog", "#beach", "#"}));
    EXPECT_EQ(snap.requestedTags, QSet<QString>{"beach"});
    EXPECT_EQ(snap.plainTagTerms, QSet<QString>{"dog"});
    EXPECT_EQ(QSet<QString>(snap.expandedTerms.begin(), snap.expandedTerms.end()),
              (QSet<QString>{"dog", "#beach", "#", "dogs", "puppy", "puppies", "canine", "pet"}));
    EXPECT_TRUE(VeskLexicalSearch::snapshot(lib.index, " \n\t ").query.isEmpty());
}

TEST(LexicalSearch, MendedLookupFindsLongerWordsByTheirFirstEightCharacters)
{
    TestLibrary lib;
    const QUuid photography = lib.add("Photography course").id;
    lib.add("Holiday");
    lib.rebuild();
    for (const char *query : {"photogra", "photograph", "photography"}) {
        const auto ids = VeskLexicalSearch::snapshot(lib.index, query).rankedIDs();
        EXPECT_EQ(ids, QVector<QUuid>{photography}) << query;
    }
    // A longer term still has to be a substring to score; one edit away it is found as close to the word.
    EXPECT_TRUE(VeskLexicalSearch::snapshot(lib.index, "photographers").rankedIDs().isEmpty());
    const VeskLexicalSnapshot close = VeskLexicalSearch::snapshot(lib.index, "photographs");
    ASSERT_EQ(close.rankedIDs(), QVector<QUuid>{photography});
    EXPECT_EQ(close.hintText(close.ranked[0]), QString("Close to photography"));
}

TEST(LexicalSearch, MendedLookupUsesWholeTermsAndFallsBackWhenOnlyAPrefixHits)
{
    TestLibrary lib;
    const QUuid tagged = lib.add("Summer plans").id;
    lib.tags[tagged] = {"vacation2024"};
    lib.add("Vacations ahead");
    const QUuid hashtag = lib.add("Off we go", "packing #travelling").id;
    const QUuid travelling = lib.add("Travelling light").id;
    const QUuid tele = lib.add("Telephotographs").id;
    lib.add("Photography");
    lib.rebuild();

    struct Hit { QUuid id; double score; const char *hint; };
    struct Case { const char *query; std::vector<Hit> hits; };
    const Case cases[] = {
        // A whole long term names a manual tag; the memory found by its first 8 characters scores nothing.
        {"vacation2024", {{tagged, 5.5, "Matched #vacation2024"}}},
        // The hashtag is a tag token of its memory although no word of it starts with "travelli".
        {"travelling", {{hashtag, 5.5 + 4.5 + 2 + 4, "Matched #travelling"}, {travelling, 6 + 2 + 8, "Matched title"}}},
        // Only the widened prefix hits ("Photography"), which counts as nothing: every memory is scored.
        {"photographs", {{tele, 6 + 2 + 8, "Matched title"}}},
    };
    for (const Case &c : cases) {
        const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, c.query);
        EXPECT_EQ(snap.ranked.size(), c.hits.size()) << c.query;
        if (snap.ranked.size() != c.hits.size())
            continue;
        for (size_t i = 0; i < c.hits.size(); ++i) {
            EXPECT_EQ(snap.ranked[i].id, c.hits[i].id) << c.query << " #" << i;
            EXPECT_NEAR(snap.ranked[i].score, c.hits[i].score, 1e-9) << c.query << " #" << i;
            EXPECT_EQ(snap.hintText(snap.ranked[i]), QString(c.hits[i].hint)) << c.query << " #" << i;
        }
    }
}

TEST(LexicalSearch, MendedRecordDoesNotMatchFolders)
{
    TestLibrary lib;
    VeskItem &item = lib.add("Scan");
    item.filePath = "/home/alice/.local/share/Vesk/items/abc/budget.xlsx";
    const QUuid id = item.id;
    lib.rebuild();
    for (const char *query : {"share", "items", "alice", "local", "vesk"})
        EXPECT_TRUE(VeskLexicalSearch::snapshot(lib.index, query).rankedIDs().isEmpty()) << query;
    EXPECT_EQ(VeskLexicalSearch::snapshot(lib.index, "budget").rankedIDs(), QVector<QUuid>{id});
}

// Index and query are compared without accents: a name typed without its accent finds it, and one typed with it
// finds the plain spelling, whatever the canonical form.
TEST(LexicalSearch, AccentsMatchAlike)
{
    TestLibrary lib;
    const QUuid decomposed = lib.add(QString::fromUtf8("Cafe\u0301 Lisboa")).id;
    const QUuid precomposed = lib.add({}, QString::fromUtf8("caf\u00e9 au lait")).id;
    const QUuid cafeteria = lib.add("Cafeteria").id;
    const QUuid krakow = lib.add(QString::fromUtf8("Hotel in Krak\u00f3w")).id;
    const QUuid plain = lib.add("Krakow airport train").id;
    const QUuid creme = lib.add({}, QString::fromUtf8("Cr\u00e8me br\u00fbl\u00e9e for six")).id;
    const QUuid lodz = lib.add(QString::fromUtf8("\u0141\u00f3d\u017a film school")).id;
    lib.rebuild();
    struct Case { const char *query; QSet<QUuid> found; };
    const Case cases[] = {
        {"caf\u00e9", {decomposed, precomposed, cafeteria}},
        {"cafe\u0301", {decomposed, precomposed, cafeteria}},
        // In a longer query a term before the last counts in its word forms, which "cafeteria" is not.
        {"CAF\u00c9 lisboa", {decomposed, precomposed}},
        {"krakow", {krakow, plain}},
        {"krak\u00f3w", {krakow, plain}},
        {"creme brulee", {creme}},
        {"lodz", {lodz}},
    };
    for (const Case &c : cases) {
        const auto ids = VeskLexicalSearch::snapshot(lib.index, QString::fromUtf8(c.query)).rankedIDs();
        EXPECT_EQ(QSet<QUuid>(ids.begin(), ids.end()), c.found) << c.query;
    }
    EXPECT_EQ(scoreOf(lib.index, "krakow", krakow)->hint, QString("Matched title"));
}

// In a query of several terms each counts where a word starts; a word of one or two characters or a stop word
// counts only whole, adds a tenth and no hint, and lists nothing by itself. A query of one short term still finds
// it anywhere.
TEST(LexicalSearch, ShortAndStopWordsOfALongerQueryOnlyAddALittle)
{
    TestLibrary lib;
    const QUuid hotel = lib.add("Hotel in Portugal", "a quiet place to stay").id;
    const QUuid portugal = lib.add("Portugal").id;
    const QUuid sql = lib.add("SQL window functions tutorial", "joins in practice").id;
    const QUuid dog = lib.add("How to stop a dog pulling on the lead").id;
    const QUuid workplace = lib.add("Workplace notes", "staying late").id;
    const QUuid todo = lib.add("To do", "milk, bread").id;
    const QUuid hockey = lib.add("Office party", "price list").id;
    lib.rebuild();

    const auto found = [&](const char *query) {
        const auto ids = VeskLexicalSearch::snapshot(lib.index, query).rankedIDs();
        return QSet<QUuid>(ids.begin(), ids.end());
    };
    // "staying" starts with "stay"; "Workplace" holds "place" only inside a word.
    EXPECT_EQ(found("a place to stay in Portugal"), (QSet<QUuid>{hotel, portugal, workplace}));
    // Portugal in the title (6 + 2), "in" whole in the title (0.6 + 0.2); note: place and stay (2 x (4.5 + 2)), "a"
    // and "to" whole in it (2 x (0.45 + 0.2)).
    const auto scored = scoreOf(lib.index, "a place to stay in Portugal", hotel);
    ASSERT_TRUE(scored);
    EXPECT_NEAR(scored->score, 6 + 2 + 0.6 + 0.2 + 2 * (4.5 + 2) + 2 * (0.45 + 0.2), 1e-9);
    EXPECT_EQ(scored->hint, QString("Matched note"));
    EXPECT_NEAR(scoreOf(lib.index, "a place to stay in Portugal", portugal)->score, 6 + 2, 1e-9);
    // Only weak words: listed where the whole query stands at a word start.
    EXPECT_EQ(found("to do"), QSet<QUuid>{todo});
    EXPECT_EQ(found("in a"), QSet<QUuid>());
    // Terms found only inside other words list nothing.
    EXPECT_EQ(found("ice hockey"), QSet<QUuid>());
    EXPECT_TRUE(found("dog lead").contains(dog));
    EXPECT_FALSE(found("to lead").contains(sql));
    // One short term alone: anywhere, as before.
    EXPECT_TRUE(found("in").contains(sql));
    EXPECT_TRUE(found("in").contains(hockey) == false);
    EXPECT_TRUE(found("ce").contains(hockey));
}

// In a longer query a term before the last counts where it starts a word that goes on for at most three more
// characters (its plural or other ending); the last, which may still be being typed, where it starts any word.
TEST(LexicalSearch, TermsBeforeTheLastCountInTheirWordForms)
{
    TestLibrary lib;
    const QUuid airport = lib.add("Airport parking").id;
    const QUuid booking = lib.add("Table booking").id;
    const QUuid shelf = lib.add("Bookshelf for the hall").id;
    const QUuid club = lib.add("Club night").id;
    lib.rebuild();
    const auto found = [&](const char *query) {
        const auto ids = VeskLexicalSearch::snapshot(lib.index, query).rankedIDs();
        return QSet<QUuid>(ids.begin(), ids.end());
    };
    EXPECT_EQ(found("hot air balloon"), QSet<QUuid>());
    EXPECT_EQ(found("balloon air"), QSet<QUuid>{airport});
    EXPECT_EQ(found("book club"), (QSet<QUuid>{booking, club}));
    EXPECT_EQ(found("club book"), (QSet<QUuid>{booking, shelf, club}));
}

// A term of five letters or more that matches nothing is looked for by the words one edit away, and its hint
// says so; a term that matched gets nothing more, and a shorter one none. In a longer query a close word lists a
// memory only with the other terms.
TEST(LexicalSearch, ATermThatMatchesNothingTriesTheWordsOneEditAway)
{
    TestLibrary lib;
    const QUuid mortgage = lib.add("Mortgage meeting", "bring the payslips").id;
    const QUuid plumber = lib.add("Plumber's invoice").id;
    const QUuid receipts = lib.add("Receipts", "a receipt from the shop").id;
    const QUuid house = lib.add("House keys").id;
    const QUuid horse = lib.add("Horse riding").id;
    const QUuid statement = lib.add("Pension statement").id;
    const QUuid paid = lib.add("Receipt", {}, "paid by card", VeskKind::file).id;
    lib.rebuild();

    struct Hit { QUuid id; double score; const char *hint; };
    struct Case { const char *query; std::vector<Hit> hits; };
    const Case cases[] = {
        {"mortage", {{mortgage, 6 + 2, "Close to mortgage"}}},
        {"plumer", {{plumber, 6 + 2, "Close to plumber"}}},
        // A swap; the word found, and its longer form.
        {"reciept", {{receipts, 6 + 4.5 + 2, "Close to receipt"}, {paid, 6 + 2, "Close to receipt"}}},
        // Two words one edit away: each memory names the one it holds.
        {"hoose", {{house, 6 + 2, "Close to house"}, {horse, 6 + 2, "Close to horse"}}},
        // "house" matched: "horse" is not added.
        {"house", {{house, 6 + 2 + 8, "Matched title"}}},
        // Four letters: nothing tried.
        {"hose", {}},
        // In a longer query, only the term that matched nothing.
        {"pension statment", {{statement, 6 + 2 + 6 + 2, "Matched title"}}},
        // A plural no memory holds finds the word; with a term nothing holds, it lists nothing.
        {"cards", {{paid, 3.5 + 2, "Close to card"}}},
        {"tarot cards", {}},
    };
    for (const Case &c : cases) {
        const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, c.query);
        ASSERT_EQ(snap.ranked.size(), c.hits.size()) << c.query;
        for (size_t i = 0; i < c.hits.size(); ++i) {
            const auto *entry = snap.entry(c.hits[i].id);
            ASSERT_TRUE(entry) << c.query << " #" << i;
            EXPECT_NEAR(entry->score, c.hits[i].score, 1e-9) << c.query << " #" << i;
            EXPECT_EQ(snap.hintText(*entry), QString(c.hits[i].hint)) << c.query << " #" << i;
        }
    }
}

TEST(LexicalSearch, PublishedOrderRecencyUsageAndHints)
{
    TestLibrary lib;
    QVector<QUuid> ids;
    for (int i = 0; i < 8; ++i)
        ids.append(lib.add(QString("Harbour %1").arg(i), {}, {}, VeskKind::text, qint64(i + 1) * 3 * 86400).id);
    const QUuid other = lib.add("Nothing here").id;
    lib.rebuild();
    VeskUsageSignals usage;
    const QDateTime now = TestLibrary::now();
    // Newest first by recency (1-day steps cross the 7-day and 30-day bands).
    VeskLexicalResult result = VeskLexicalSearch::perform(lib.index, "harbour", usage, now, {});
    EXPECT_EQ(result.ids, ids);
    EXPECT_EQ(result.hints.size(), 6);
    EXPECT_FALSE(result.hints.contains(ids[6]));
    EXPECT_FALSE(result.ids.contains(other));

    // Heavy use lifts the oldest memory to the top.
    for (int i = 0; i < 31; ++i)
        usage.recordSelection(ids[7], now);
    result = VeskLexicalSearch::perform(lib.index, "harbour", usage, now, {});
    EXPECT_EQ(result.ids.first(), ids[7]);
    EXPECT_EQ(result.hints.value(ids[7]), "Matched title");

    EXPECT_TRUE(VeskLexicalSearch::perform(lib.index, "zzzz", usage, now, {}).ids.isEmpty());
}

// Signals resolved against one index are never read as those of another, even one built in the same place
// whose slots hold the same memories the other way round.
TEST(LexicalSearch, UsageIsResolvedAgainForEachIndex)
{
    TestLibrary lib;
    const QUuid used = lib.add("Harbour one").id;
    lib.add("Harbour two");
    VeskUsageSignals usage;
    for (int i = 0; i < 5; ++i)
        usage.recordSelection(used, TestLibrary::now());
    std::optional<VeskSearchIndex> index;
    for (int round = 0; round < 2; ++round) {
        index.reset();
        index.emplace();
        index->rebuild(lib.items, {}, {});
        EXPECT_EQ(VeskLexicalSearch::perform(*index, "harbour", usage, TestLibrary::now(), {}).ids.first(), used)
            << round;
        std::reverse(lib.items.begin(), lib.items.end());
    }
}

TEST(LexicalSearch, BlankQueryListsBroughtBackThenNewest)
{
    TestLibrary lib;
    const QUuid old = lib.add("Old", {}, {}, VeskKind::text, 900).id;
    const QUuid newest = lib.add("Newest", {}, {}, VeskKind::text, 100).id;
    const QUuid middle = lib.add("Middle", {}, {}, VeskKind::text, 500).id;
    const QUuid sameA = lib.add("Same A", {}, {}, VeskKind::text, 700).id;
    const QUuid sameB = lib.add("Same B", {}, {}, VeskKind::text, 700).id;
    lib.rebuild();
    const auto result = VeskLexicalSearch::perform(lib.index, "   ", VeskUsageSignals(), TestLibrary::now(), {old});
    EXPECT_TRUE(result.blank);
    EXPECT_TRUE(result.hints.isEmpty());
    EXPECT_EQ(result.ids, (QVector<QUuid>{old, newest, middle, sameA, sameB}));
}

TEST(StableSort, ToleranceOrderTable)
{
    struct Case { std::vector<double> scores; std::vector<int64_t> created; std::vector<uint32_t> order; };
    const Case cases[] = {
        // Near-equal scores: the newer one first.
        {{10.0, 10.00005}, {2000, 1000}, {0, 1}},
        {{10.00005, 10.0}, {1000, 2000}, {1, 0}},
        // Clearly different: score decides.
        {{10.0, 10.001}, {2000, 1000}, {1, 0}},
        // Equal score and date keep input order.
        {{5, 5, 5}, {1, 1, 1}, {0, 1, 2}},
        // A chain 10.0 ~ 10.00008 ~ 10.00016 (ends 0.00016 apart) terminates with a valid order.
        {{10.0, 10.00008, 10.00016}, {3, 2, 1}, {2, 0, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StableSort::toleranceOrder(c.scores, c.created), c.order);

    // The large-input path agrees with the small one, with few distinct scores (as rankings have) and with
    // many, also when it runs again on the same thread with fewer or more entries than before (it keeps its
    // working arrays).
    const auto largeOrder = [](int count, int step, int values = 13) {
        std::vector<double> scores;
        std::vector<int64_t> created;
        for (int i = 0; i < count; ++i) {
            // Near-equal neighbours for the few; exact ties (kept in input order) for the many.
            scores.push_back(values > 13 ? double((i * step) % values) * 0.001
                                         : double((i * step) % values) + ((i % 5) == 0 ? 0.00003 : 0.0));
            created.push_back((i * 104729) % (values > 13 ? 7 : 977));
        }
        const auto order = StableSort::toleranceOrder(scores, created);
        EXPECT_EQ(order.size(), size_t(count));
        for (size_t k = 1; k < order.size(); ++k) {
            const uint32_t a = order[k - 1], b = order[k];
            if (std::fabs(scores[a] - scores[b]) < 0.0001)
                EXPECT_TRUE(created[a] > created[b] || (created[a] == created[b] && a < b)) << count << " " << k;
            else
                EXPECT_GT(scores[a], scores[b]) << count << " " << k;
        }
        return order;
    };
    const auto first = largeOrder(5000, 7919);
    largeOrder(3000, 7907);
    EXPECT_EQ(largeOrder(5000, 7919), first);
    largeOrder(6000, 7919, 500);
    largeOrder(6000, 7919, 4999);
    EXPECT_EQ(largeOrder(5000, 7919), first);

    // A large ranking of few scores, chained by near-equality across many of them, agrees with a
    // position-by-position pass: score and date order, then each run of near-equal neighbours reordered.
    const auto byPositions = [](const std::vector<double> &scores, const std::vector<int64_t> &created) {
        std::vector<uint32_t> order(scores.size());
        std::iota(order.begin(), order.end(), 0u);
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return scores[x] != scores[y] ? scores[x] > scores[y] : created[x] > created[y];
        });
        for (size_t begin = 0, end = 1; begin < order.size(); begin = end, end = begin + 1) {
            bool distinct = false;
            for (; end < order.size() && std::fabs(scores[order[end - 1]] - scores[order[end]]) < 0.0001; ++end)
                distinct = distinct || scores[order[end - 1]] != scores[order[end]];
            if (!distinct)
                continue;
            std::vector<uint32_t> run(order.begin() + ptrdiff_t(begin), order.begin() + ptrdiff_t(end));
            if (std::fabs(scores[run.front()] - scores[run.back()]) < 0.0001) {
                std::sort(run.begin(), run.end(), [&](uint32_t x, uint32_t y) {
                    return created[x] != created[y] ? created[x] > created[y] : x < y;
                });
            } else {
                std::sort(run.begin(), run.end());
                StableSort::mergeSort(run, [&](uint32_t x, uint32_t y) {
                    return std::fabs(scores[x] - scores[y]) < 0.0001 ? created[x] > created[y] : scores[x] > scores[y];
                });
            }
            std::copy(run.begin(), run.end(), order.begin() + ptrdiff_t(begin));
        }
        return order;
    };
    for (const double spacing : {0.00006, 0.00004, 0.0002}) {
        std::vector<double> scores;
        std::vector<int64_t> created;
        for (int i = 0; i < 5000; ++i) {
            // Runs of a score whose dates rise and fall; neighbouring scores `spacing` apart, in six chains.
            scores.push_back(1.0 + (i * 7919 % 40) * spacing + (i * 7919 % 240) / 40);
            created.push_back((i * 104729) % 311);
        }
        EXPECT_EQ(StableSort::toleranceOrder(scores, created), byPositions(scores, created)) << spacing;
    }
}
