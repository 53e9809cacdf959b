/*
 * Checks that a search index kept up to date change by change answers exactly like one built from
 * scratch. Random edits go both to a plain model library and to the index, and at intervals the
 * index is compared with a fresh rebuild and with a literal reference search. Two more tests
 * compare a large rebuild with adding memories singly and measure the heap after clearing. The
 * seeds are fixed, so texts and choices repeat from run to run, while the ids are new each time.
 */
#include "ReferenceSearch.h"
#include "SearchTestSupport.h"

#include "search/VeskLexicalSearch.h"
#include "search/VeskUsageSignals.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <tuple>

namespace {

const QStringList kWords{"lisbon", "harbour", "photography", "photographer", "café", "Cafe\u0301", "dog", "puppy",
                         "kitten", "receipt", "budget", "#travel", "#food", "anna", "notes", "zürich", "ai",
                         "paint", "air", "e-mail", "report", "tram", "sunset", "x", "2024", "#2024"};

QString randomText(QRandomGenerator &random, int maxWords)
{
    QStringList words;
    // `bounded` excludes its limit, so this gives 0 to `maxWords` words: the text may be empty,
    // and a word may come twice.
    const int n = int(random.bounded(maxWords + 1));
    for (int i = 0; i < n; ++i)
        words.append(kWords[int(random.bounded(kWords.size()))]);
    return words.join(random.bounded(2) ? " " : ", ");
}

VeskItem randomItem(QRandomGenerator &random, const QUuid &id)
{
    VeskItem item;
    item.id = id;
    item.title = randomText(random, 3);
    item.note = randomText(random, 4);
    item.searchableText = randomText(random, 6);
    item.kind = random.bounded(3) == 0 ? VeskKind::image : VeskKind::text;
    // Whole days back, 0 to 39 or three times that, so memories often fall on the same day and the
    // order among equals is tested too. The cast comes before the minus, as negating the unsigned
    // number would wrap.
    item.createdAt = TestLibrary::now().addSecs(-qint64(random.bounded(40)) * 86400 * (random.bounded(2) ? 1 : 3));
    if (random.bounded(3) == 0)
        item.filePath = "/home/u/share/items/" + randomText(random, 2) + ".pdf";
    if (random.bounded(4) == 0)
        item.text = randomText(random, 5);
    return item;
}

QSet<QString> randomTags(QRandomGenerator &random)
{
    QSet<QString> tags;
    // The count is drawn once, 0 to 2; drawing the same tag twice leaves a single one in the set.
    for (int i = int(random.bounded(3)); i > 0; --i)
        tags.insert(QStringList{"travel", "road-trip", "food", "ai", "x"}[int(random.bounded(5))]);
    return tags;
}

// Compares `incremental` with a rebuild of the model and with the reference search, first the
// orders, then the answers to queries, then what is stored for each memory. `step` only labels a
// failure.
void expectSameAnswers(const VeskSearchIndex &incremental, const TestLibrary &model, const VeskUsageSignals &usage,
                       int step)
{
    VeskSearchIndex fresh;
    fresh.rebuild(model.items, model.tags, model.people);
    const ReferenceSearch::Library literal = ReferenceSearch::build(model.items, model.tags, model.people);
    ASSERT_EQ(incremental.idsInItemsOrder(), fresh.idsInItemsOrder()) << step;
    // Compares ids instead of slots, since indexes with different histories need not give a memory
    // the same slot.
    const auto idsByDate = [](const VeskSearchIndex &index) {
        QVector<QUuid> ids;
        for (VeskSearchIndex::Slot slot : index.dateOrder())
            ids.append(index.idOf(slot));
        return ids;
    };
    ASSERT_EQ(idsByDate(incremental), idsByDate(fresh)) << step;
    // Both searches get the same set. An empty library gives a null id here, because `first` must
    // not be called on an empty list.
    const QSet<QUuid> back{model.items.isEmpty() ? QUuid() : model.items.first().id};
    // "share" occurs only in the folder part of the file paths and "maria" only among the people,
    // so these queries reach fields the word list does not cover.
    for (const char *query : {"", "lisbon", "photograph", "caf\u00e9", "dog", "#travel", "travel", "ai", "x",
                              "e-mail", "anna notes", "#2024", "2024 report", "share", "anna maria",
                              "lisbon harbour", "receipt budget"}) {
        const auto a = VeskLexicalSearch::perform(incremental, QString::fromUtf8(query), usage, TestLibrary::now(), back);
        const auto b = VeskLexicalSearch::perform(fresh, QString::fromUtf8(query), usage, TestLibrary::now(), back);
        ASSERT_EQ(a.ids, b.ids) << "step " << step << " query " << query;
        ASSERT_EQ(a.hints, b.hints) << "step " << step << " query " << query;
        const auto sa = VeskLexicalSearch::snapshot(incremental, QString::fromUtf8(query));
        const auto sb = VeskLexicalSearch::snapshot(fresh, QString::fromUtf8(query));
        // Exact equality of doubles, without tolerance: both indexes have to reach a score by the
        // same sums.
        ASSERT_EQ(sa.scores(), sb.scores()) << "step " << step << " query " << query;
        const QString differences =
            ReferenceSearch::differences(sa, ReferenceSearch::search(literal, QString::fromUtf8(query)));
        ASSERT_TRUE(differences.isEmpty()) << "step " << step << " query " << query << qPrintable(differences);
    }
    for (const VeskItem &item : model.items) {
        ASSERT_EQ(incremental.tokens(item.id), fresh.tokens(item.id)) << step;
        ASSERT_EQ(incremental.associationTokens(item.id), fresh.associationTokens(item.id)) << step;
        ASSERT_EQ(incremental.searchRecord(item.id), fresh.searchRecord(item.id)) << step;
        ASSERT_EQ(incremental.tokens(item.id), ReferenceSearch::tokensOf(literal.records[item.id])) << step;
    }
}

} // namespace

TEST(IncrementalIndex, RandomChangesMatchAFullRebuild)
{
    QRandomGenerator random(20240607);
    TestLibrary model;
    VeskSearchIndex incremental;
    VeskUsageSignals usage;
    for (int step = 0; step < 400; ++step) {
        // An empty library forces an insert, since the other actions pick an existing memory and
        // `bounded` needs a range to draw from. Otherwise 0 to 6 are equally likely, and 5 falls
        // to the last branch.
        const int action = model.items.isEmpty() ? 0 : int(random.bounded(7));
        if (action <= 1) { // insert at the front, as the store does
            const VeskItem item = randomItem(random, QUuid::createUuid());
            model.items.prepend(item);
            if (random.bounded(2))
                model.tags[item.id] = randomTags(random);
            // The padded name checks that both ways of building the index treat spaces around a
            // name alike.
            if (random.bounded(4) == 0)
                model.people[item.id] = {random.bounded(2) ? "Anna Maria" : "  Bo  "};
            incremental.upsert(item, model.tags.value(item.id), model.people.value(item.id));
        } else if (action == 2) { // edit in place, date included
            const int at = int(random.bounded(model.items.size()));
            VeskItem item = randomItem(random, model.items[at].id);
            // Half of the edits keep the date and half move the memory within the date order; its
            // place in `items` stays the same in both cases.
            if (random.bounded(2))
                item.createdAt = model.items[at].createdAt;
            model.items[at] = item;
            incremental.upsert(item, model.tags.value(item.id), model.people.value(item.id));
        } else if (action == 3) { // tag change
            const VeskItem &item = model.items[int(random.bounded(model.items.size()))];
            model.tags[item.id] = randomTags(random);
            incremental.upsert(item, model.tags.value(item.id), model.people.value(item.id));
        } else if (action == 4) { // delete
            const int at = int(random.bounded(model.items.size()));
            // Copied first, because the item it is read from is gone after the next line.
            const QUuid id = model.items[at].id;
            model.items.remove(at);
            model.tags.remove(id);
            model.people.remove(id);
            incremental.remove(id);
        } else if (action == 6) { // several new memories and an edit, applied together in `items` order
            const int added = 1 + int(random.bounded(5));
            for (int i = 0; i < added; ++i) {
                const VeskItem item = randomItem(random, QUuid::createUuid());
                model.items.insert(i, item);
                if (random.bounded(2))
                    model.tags[item.id] = randomTags(random);
            }
            // Ranges from `added` - 1, which means no edit, to the last position. With 3 added to
            // 10 there are 13 items, `bounded(11)` gives 0 to 10 and `at` becomes 2 to 12, where 2
            // is no edit.
            const int at = added + int(random.bounded(model.items.size() - added + 1)) - 1;
            if (at >= added)
                model.items[at] = randomItem(random, model.items[at].id);
            // The changes point into `model.items`, so the list must stay untouched until
            // `upsertAll` returns. Walking it by index keeps them in `items` order.
            std::vector<VeskSearchIndex::Change> changes;
            for (int i = 0; i < model.items.size(); ++i)
                if (i < added || i == at)
                    changes.push_back({&model.items[i], model.tags.value(model.items[i].id),
                                       model.people.value(model.items[i].id)});
            incremental.upsertAll(changes);
        } else { // people change, then a selection
            const VeskItem &item = model.items[int(random.bounded(model.items.size()))];
            // An empty set is a change too: it takes the people away from a memory that had some.
            model.people[item.id] = random.bounded(2) ? QSet<QString>{"Anna Maria", "Carl"} : QSet<QString>{};
            incremental.updatePeople(model.items, model.tags, model.people);
            usage.recordSelection(item.id, TestLibrary::now().addSecs(-qint64(random.bounded(100000))));
        }
        if (step % 20 == 19)
            expectSameAnswers(incremental, model, usage, step);
        // A fatal failure in `expectSameAnswers` only leaves that function, so without this check
        // the loop would go on with an index already known to differ.
        if (HasFatalFailure())
            return;
    }
    expectSameAnswers(incremental, model, usage, -1);
}

// A library larger than one block of the parallel rebuild, with a repeated id: the rebuild gives the same
// answers as adding the memories one by one.
TEST(IncrementalIndex, LargeRebuildMatchesAddingOneByOne)
{
    QRandomGenerator random(7071);
    TestLibrary model;
    for (int i = 0; i < 9000; ++i) {
        const VeskItem item = randomItem(random, QUuid::createUuid());
        model.items.append(item);
        if (random.bounded(3) == 0)
            model.tags[item.id] = randomTags(random);
        if (random.bounded(5) == 0)
            model.people[item.id] = {random.bounded(2) ? "Anna Maria" : "Carl"};
    }
    // The copy has the id of item 10 but comes far behind it, so the earlier one must win.
    // `model.items` stays without the copy, which is why 9000 memories are expected, not 9001.
    QVector<VeskItem> withRepeat = model.items;
    VeskItem repeat = withRepeat[10];
    repeat.title = "a later copy that is ignored";
    withRepeat.insert(6000, repeat);

    VeskSearchIndex rebuilt;
    rebuilt.rebuild(withRepeat, model.tags, model.people);
    VeskSearchIndex oneByOne;
    // Goes from last to first, because a new memory lands at the front; the first item is added
    // last and the orders agree.
    for (qsizetype i = model.items.size() - 1; i >= 0; --i) // each goes to the front
        oneByOne.upsert(model.items[i], model.tags.value(model.items[i].id), model.people.value(model.items[i].id));

    ASSERT_EQ(rebuilt.count(), int(model.items.size()));
    ASSERT_EQ(rebuilt.idsInItemsOrder(), oneByOne.idsInItemsOrder());
    VeskUsageSignals usage;
    usage.recordSelection(model.items[42].id, TestLibrary::now());
    // "ignored" stands only in the title of the repeated copy, so it would find something in the
    // rebuilt index if that copy had slipped in.
    for (const char *query : {"a", "x", "lisbon", "photograph", "anna", "#travel", "2024 report", "ignored"}) {
        const auto a = VeskLexicalSearch::perform(rebuilt, QString::fromUtf8(query), usage, TestLibrary::now(), {});
        const auto b = VeskLexicalSearch::perform(oneByOne, QString::fromUtf8(query), usage, TestLibrary::now(), {});
        ASSERT_EQ(a.ids, b.ids) << query;
        ASSERT_EQ(a.hints, b.hints) << query;
    }
    for (const char *token : {"lisbon", "pho", "photograph", "#travel", "travel", "2024", "zür"})
        ASSERT_EQ(rebuilt.idsForToken(QString::fromUtf8(token)), oneByOne.idsForToken(QString::fromUtf8(token)))
            << token;
    const QSet<QString> terms{"lisbon", "harbour", "receipt", "budget"};
    // Slots are turned into ids, as the two indexes were filled in opposite directions. The lists
    // are compared in order, so the sequence of candidates has to agree as well.
    const auto candidates = [](const VeskSearchIndex &index, const QSet<QString> &terms) {
        std::vector<std::tuple<QUuid, uint32_t, uint32_t>> found;
        for (const auto &c : index.familiarCandidates(terms, 2))
            found.emplace_back(index.idOf(c.slot), c.shared, c.terms);
        return found;
    };
    ASSERT_EQ(candidates(rebuilt, terms), candidates(oneByOne, terms));
    for (int i = 0; i < model.items.size(); i += 7) {
        const QUuid id = model.items[i].id;
        ASSERT_EQ(rebuilt.tokens(id), oneByOne.tokens(id)) << i;
        ASSERT_EQ(rebuilt.associationTokens(id), oneByOne.associationTokens(id)) << i;
        ASSERT_EQ(rebuilt.titleAssociationTerms(id), oneByOne.titleAssociationTerms(id)) << i;
        ASSERT_EQ(rebuilt.searchRecord(id), oneByOne.searchRecord(id)) << i;
    }
}

// Clearing the index (every memory deleted, a library restored) gives its memory back.
TEST(IncrementalIndex, ClearingGivesTheIndexMemoryBack)
{
    // Without a figure there is nothing to compare, so the test is skipped instead of passing.
    if (!heapBytesInUse())
        GTEST_SKIP() << "no figures of the heap under the address sanitizer";
    QRandomGenerator random(4242);
    QVector<VeskItem> items;
    for (int i = 0; i < 20000; ++i)
        items.append(randomItem(random, QUuid::createUuid()));
    // Read once the items exist, so that their own memory does not count and the differences below
    // are down to the index.
    const double before = *heapBytesInUse();
    VeskSearchIndex index;
    index.rebuild(items, {}, {});
    // Makes sure the index really took room, more than 4 MB; otherwise the small figure after
    // clearing would prove nothing.
    ASSERT_GT(*heapBytesInUse() - before, 4e6);
    index.clear();
    EXPECT_EQ(index.count(), 0);
    // Some stays with the build's threads for their next allocations; an index that kept its arrays' room
    // kept some 6 MB here.
    EXPECT_LT(*heapBytesInUse() - before, 2e6);
}
