/*
 * Builds random libraries of memories and puts the same queries to the indexed search and to a
 * literal model of it, which must agree on the memories listed, their order, scores and hints. The
 * helpers draw words, memories and queries from a shared vocabulary, so that queries often hit
 * something. Each test fills a TestLibrary, calls rebuild after the last change and only then
 * reads the index or builds the model. Seeds are fixed, so a change in the number or order of
 * draws changes every library and query after it. Other tests check the published order and
 * scoring in ranges.
 */
#include "ReferenceSearch.h"
#include "SearchTestSupport.h"

#include "search/VeskLexicalSearch.h"
#include "search/StableSort.h"
#include "search/VeskSearchText.h"
#include "search/VeskUsageSignals.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace referencediff {

// Words chosen to share long prefixes, to hide inside longer words and to stand as tags.
const QStringList kWords{
    "photograph", "photography", "photographs", "Telephotographs", "vacation", "Vacations", "vacation2024",
    "travel", "travelling", "#travelling", "#travel", "lisbon", "harbour", "café", "Cafe\u0301", "Zu\u0308rich",
    "zürichsee", "anna", "dog", "puppy", "notes", "road-trip", "e-mail", "ai", "x", "2024", "#2024",
    "mountaineering", "mountain", "#mountaineering", "receipts", "receipt", "Überraschung", "überrasch"};
// The pieces can join into words of the list above: "moun" and "tain" give "mountain", and "tra",
// "vel" and "ling" give "travelling". Made-up words therefore share prefixes with real ones.
const QStringList kSyllables{"pho", "to", "gra", "tele", "va", "ca", "tion", "tra", "vel", "ling", "moun", "tain",
                             "ré", "sum", "2024"};
// Each of these is also a word in kWords, apart from the capital of "Überraschung", so one query
// can hit a tag in one memory and plain text in another.
const QStringList kTags{"vacation2024", "travelling", "road-trip", "x", "ai", "photographs", "travel", "café",
                        "mountaineering", "überraschung"};
// The names overlap with the words above: "Photographer" starts with "photograph" and "Vacationer"
// with "vacation", so a term can hit a person and a text at once.
const QStringList kPeople{"Anna Maria", "Carl", "Émile Photographer", "Vacationer Bo"};

QString pick(QRandomGenerator &random, const QStringList &list)
{
    // The list must not be empty, since the index is drawn from 0 up to, but not including, its
    // size.
    return list[int(random.bounded(list.size()))];
}

QString randomWord(QRandomGenerator &random)
{
    // Cases 2 to 5 fall to the default, so two words in three are taken unchanged from kWords.
    switch (random.bounded(6)) {
    case 0: { // made of syllables, so prefixes are shared across memories
        QString word;
        // Two to five syllables, as the draw adds 0 to 3.
        for (int n = 2 + int(random.bounded(4)); n > 0; --n)
            word += pick(random, kSyllables);
        return word;
    }
    case 1: // a known word inside a longer one
        // Without the removal, "tele" and "#travel" would put a '#' in the middle of the word;
        // this way they give "teletravel".
        return pick(random, kSyllables) + pick(random, kWords).remove('#') + (random.bounded(2) ? "s" : "");
    default:
        return pick(random, kWords);
    }
}

QString randomText(QRandomGenerator &random, int maxWords)
{
    QStringList words;
    // The draw includes zero, so a field can come out empty, and maxWords itself can be reached.
    for (int n = int(random.bounded(maxWords + 1)); n > 0; --n)
        words.append(randomWord(random));
    return words.join(random.bounded(3) ? " " : ", ");
}

void addRandomMemory(QRandomGenerator &random, TestLibrary &lib)
{
    const VeskKind kinds[] = {VeskKind::text, VeskKind::image, VeskKind::file, VeskKind::url};
    VeskItem &item = lib.add(randomText(random, 3), randomText(random, 4), randomText(random, 5),
                             kinds[random.bounded(4)], qint64(random.bounded(6)) * 86400);
    // One memory in four gets a text of its own, and even that may be empty, since randomText can
    // draw no words.
    if (random.bounded(4) == 0)
        item.text = randomText(random, 6);
    if (random.bounded(5) == 0)
        item.urlString = "https://example.org/" + randomWord(random);
    // The model reads only what follows the last '/', so "home" and "items" must not become
    // findable through the path.
    if (random.bounded(4) == 0)
        item.filePath = "/home/u/items/" + randomWord(random) + ".pdf";
    const QUuid id = item.id;
    // Up to two tags, fewer if the same one is drawn twice, as they go into a set. A random word
    // may bring its own '#', so a tag can itself be "#travel".
    for (int n = int(random.bounded(3)); n > 0; --n)
        lib.tags[id].insert(random.bounded(3) ? pick(random, kTags) : VeskSearchText::lowercased(randomWord(random)));
    if (random.bounded(4) == 0)
        lib.people[id] = {pick(random, kPeople)};
}

// Queries that hit whole words, long terms, prefixes, pieces from inside words, tags and hashtags.
QString randomQuery(QRandomGenerator &random, const TestLibrary &lib)
{
    // The library must hold at least one memory. A memory whose three texts give no index words
    // falls back to kWords, so the caller still gets a word.
    auto wordFromLibrary = [&] {
        const VeskItem &item = lib.items[int(random.bounded(lib.items.size()))];
        const QStringList words =
            VeskSearchText::indexWords(item.title + ' ' + item.note + ' ' + item.searchableText);
        return words.isEmpty() ? pick(random, kWords) : pick(random, words);
    };
    switch (random.bounded(9)) {
    case 7: { // a word with one slip: a letter dropped, doubled, swapped with the next or changed
        QString word = wordFromLibrary();
        // Every place but the last is possible, so a swap has a neighbour: "travel" gives 0 to 4.
        // A word of one character gives 0, and the swap then leaves it alone.
        const int at = int(random.bounded(qMax(1, int(word.size()) - 1)));
        switch (random.bounded(4)) {
        case 0: word.remove(at, 1); break;
        case 1: word.insert(at, word.at(at)); break;
        case 2: if (at + 1 < word.size()) std::swap(word[at], word[at + 1]); break;
        default: word[at] = QChar(u'a' + char16_t(random.bounded(26))); break;
        }
        // One time in three a second word goes in front, so the slip is also tried within a query
        // of several terms, where matching is stricter.
        return random.bounded(3) ? word : wordFromLibrary() + ' ' + word;
    }
    case 0: {
        const QString word = wordFromLibrary();
        // At least three characters are left after the start: in a word of six, from is at most 3.
        // The length of 3 to 12 may run past the end, where mid simply stops.
        const int from = int(random.bounded(qMax(1, int(word.size()) - 2)));
        return word.mid(from, 3 + int(random.bounded(10)));
    }
    case 1:
        // Prefixes of 3 to 12 characters fall on both sides of eight, the longest prefix the model
        // keeps as a token.
        return wordFromLibrary().left(3 + int(random.bounded(10)));
    case 2:
        // The library word may already start with '#', which is removed so that the query has just
        // one.
        return '#' + (random.bounded(2) ? pick(random, kTags) : wordFromLibrary().remove('#'));
    case 3:
        return pick(random, kTags);
    case 4:
        return wordFromLibrary() + ' ' + randomWord(random);
    case 5:
        // Such a word is often held nowhere, yet its first eight characters may still bring in
        // candidates, which must then not be listed for nothing.
        return wordFromLibrary() + pick(random, kSyllables);
    case 6:
        return pick(random, kWords).toUpper();
    default:
        return wordFromLibrary();
    }
}

QString describe(const TestLibrary &lib)
{
    QString text;
    for (const VeskItem &item : lib.items)
        text += QString("\n  %1 | %2 | %3 | tags %4 | people %5")
                    .arg(item.title, item.note, item.searchableText,
                         QStringList(lib.tags.value(item.id).begin(), lib.tags.value(item.id).end()).join(','),
                         QStringList(lib.people.value(item.id).begin(), lib.people.value(item.id).end()).join(','));
    return text;
}

} // namespace referencediff

using namespace referencediff;

TEST(ReferenceSearch, FastIndexAgreesWithTheLiteralModel)
{
    QRandomGenerator random(1402);
    for (int round = 0; round < 250; ++round) {
        TestLibrary lib;
        // At least one memory, because randomQuery picks from the library.
        for (int n = 1 + int(random.bounded(12)); n > 0; --n)
            addRandomMemory(random, lib);
        lib.rebuild();
        const ReferenceSearch::Library model = ReferenceSearch::build(lib.items, lib.tags, lib.people);

        // The tokens are compared before any query, so a difference in indexing shows up as such
        // and not as a puzzling search result.
        for (const VeskItem &item : lib.items)
            ASSERT_EQ(lib.index.tokens(item.id), ReferenceSearch::tokensOf(model.records[item.id]))
                << "round " << round << qPrintable(describe(lib));

        for (int q = 0; q < 30; ++q) {
            const QString query = randomQuery(random, lib);
            const QString differences = ReferenceSearch::differences(
                VeskLexicalSearch::snapshot(lib.index, query), ReferenceSearch::search(model, query));
            ASSERT_TRUE(differences.isEmpty()) << "round " << round << " query '" << qPrintable(query) << "'"
                                               << qPrintable(differences) << qPrintable(describe(lib));
        }
    }
}

// Queries of one or two characters and phrases reach every memory through character masks and people;
// libraries with many people and selections check the ranking and the hints of the final order too.
TEST(ReferenceSearch, ShortQueriesAndPhrasesAgreeWithTheLiteralModel)
{
    QRandomGenerator random(2611);
    // Among these are terms one slip away from a known word ("photograpy", "lisbno"), accented
    // words typed without accents, and "a n", whose terms are both too short to list a memory by
    // themselves.
    const QStringList shortQueries{"a", "e", "o", "x", "2", "é", "ü", "#", "an", "ca", "ph", "#t", "a n", "bo",
                                   "anna maria", "photo graph", "vacation 2024", "lisbon harbour", "a photograph",
                                   "the travel of", "to the", "lisbon to cafe", "zurich", "uberraschung",
                                   "photograpy", "lisbno harbour", "x vacation", "anna's notes"};
    for (int round = 0; round < 60; ++round) {
        TestLibrary lib;
        for (int n = 1 + int(random.bounded(30)); n > 0; --n) {
            addRandomMemory(random, lib);
            // addRandomMemory gives at most one person, so this makes memories with two, unless
            // the same name is drawn again.
            if (random.bounded(3) == 0)
                lib.people[lib.items.last().id].insert(pick(random, kPeople));
        }
        lib.rebuild();
        const ReferenceSearch::Library model = ReferenceSearch::build(lib.items, lib.tags, lib.people);
        VeskUsageSignals usage;
        for (int s = int(random.bounded(8)); s > 0; --s)
            usage.recordSelection(lib.items[int(random.bounded(lib.items.size()))].id,
                                  TestLibrary::now().addSecs(-qint64(random.bounded(40 * 86400))));

        for (const QString &query : shortQueries) {
            const VeskLexicalSnapshot snap = VeskLexicalSearch::snapshot(lib.index, query);
            const QString differences = ReferenceSearch::differences(snap, ReferenceSearch::search(model, query));
            ASSERT_TRUE(differences.isEmpty()) << "round " << round << " query '" << qPrintable(query) << "'"
                                               << qPrintable(differences) << qPrintable(describe(lib));

            // The published order: the snapshot's entries weighed by recency and usage, then ranked again.
            std::vector<double> finalScores;
            std::vector<int64_t> created;
            // finalScores and created are filled in the order of snap.ranked, so one index serves
            // all three below.
            for (const VeskLexicalSnapshot::Entry &entry : snap.ranked) {
                const double age = double(TestLibrary::now().toMSecsSinceEpoch() - entry.createdMs) / 1000.0;
                // The blend that perform is expected to publish is written out again here; whoever
                // changes a weight there has to change it here as well.
                finalScores.push_back(entry.score + 0.55 * VeskLexicalSearch::recencyFactor(age)
                                      + 0.9 * usage.usageScore(entry.id, TestLibrary::now()));
                created.push_back(entry.createdMs);
            }
            QVector<QUuid> ids;
            QHash<QUuid, QString> hints;
            for (uint32_t i : StableSort::toleranceOrder(finalScores, created)) {
                ids.append(snap.ranked[i].id);
                // The id is appended first, so the first six places may carry a hint. A place
                // whose entry has no hint still counts towards the six.
                if (ids.size() <= 6)
                    if (const auto hint = snap.hintText(snap.ranked[i]))
                        hints.insert(snap.ranked[i].id, *hint);
            }
            const VeskLexicalResult result = VeskLexicalSearch::perform(lib.index, query, usage, TestLibrary::now(), {});
            ASSERT_EQ(result.ids, ids) << "round " << round << " query '" << qPrintable(query) << "'";
            ASSERT_EQ(result.hints, hints) << "round " << round << " query '" << qPrintable(query) << "'";
        }
    }
}

// A large search is scored in ranges on several threads and joined; the snapshot and the published list
// must be those of one pass, person hints and their texts included.
TEST(ReferenceSearch, ScoringInRangesGivesTheResultOfOnePass)
{
    QRandomGenerator random(907);
    TestLibrary lib;
    for (int n = 0; n < 400; ++n) {
        addRandomMemory(random, lib);
        if (random.bounded(3) == 0)
            lib.people[lib.items.last().id].insert(pick(random, kPeople));
    }
    lib.rebuild();
    VeskUsageSignals usage;
    for (int s = 0; s < 30; ++s)
        usage.recordSelection(lib.items[int(random.bounded(lib.items.size()))].id,
                              TestLibrary::now().addSecs(-qint64(random.bounded(40 * 86400))));

    const QStringList queries{"a", "an", "anna", "carl photo", "émile", "vacation 2024", "#travel", "travel",
                              "photographs", "bo"};
    for (const QString &query : queries) {
        // A range of 2^30 is far more than the 400 memories here, so everything is scored in one
        // pass. Both results to compare with must be taken before the size changes below.
        VeskLexicalSearch::setScoringRangeSize(1u << 30);
        const VeskLexicalSnapshot whole = VeskLexicalSearch::snapshot(lib.index, query);
        const VeskLexicalResult wholeResult = VeskLexicalSearch::perform(lib.index, query, usage, TestLibrary::now(), {});
        // If all 400 memories are scored, 7 leaves a last range of one memory (57 * 7 = 399) and
        // 150 gives ranges of 150, 150 and 100.
        for (size_t range : {1, 7, 150}) {
            VeskLexicalSearch::setScoringRangeSize(range);
            const VeskLexicalSnapshot split = VeskLexicalSearch::snapshot(lib.index, query);
            // The sizes come first, because the loop reads both lists with one index.
            ASSERT_EQ(split.ranked.size(), whole.ranked.size()) << qPrintable(query) << " range " << range;
            for (size_t i = 0; i < whole.ranked.size(); ++i) {
                ASSERT_EQ(split.ranked[i].id, whole.ranked[i].id) << qPrintable(query) << " range " << range;
                // Compared without any tolerance, so splitting the work may not change even the
                // rounding of a sum.
                ASSERT_EQ(split.ranked[i].score, whole.ranked[i].score);
                ASSERT_EQ(split.hintText(split.ranked[i]), whole.hintText(whole.ranked[i]));
            }
            const VeskLexicalResult result = VeskLexicalSearch::perform(lib.index, query, usage, TestLibrary::now(), {});
            ASSERT_EQ(result.ids, wholeResult.ids) << qPrintable(query) << " range " << range;
            ASSERT_EQ(result.hints, wholeResult.hints) << qPrintable(query) << " range " << range;
        }
    }
    // The size is set for the search as a whole and not for one call, so it would otherwise stay
    // at 150 for later searches.
    VeskLexicalSearch::setScoringRangeSize(4096);
    // Person hints must actually have been in play.
    bool personHint = false;
    for (const auto &entry : VeskLexicalSearch::snapshot(lib.index, "anna").ranked)
        personHint = personHint || entry.hint == VeskLexicalSnapshot::Hint::person;
    EXPECT_TRUE(personHint);
}

// A note's text is usually its searchable text too, and the index keeps it once. Phrases and pieces that
// run across where the repeated text meets the note before it and the address after it must still be
// found, and nothing that only the shortened text would join.
TEST(ReferenceSearch, TextsRepeatingTheirSearchableTextAgreeWithTheLiteralModel)
{
    QRandomGenerator random(5150);
    for (int round = 0; round < 120; ++round) {
        TestLibrary lib;
        for (int n = 1 + int(random.bounded(14)); n > 0; --n) {
            addRandomMemory(random, lib);
            VeskItem &item = lib.items.last();
            // Searchable texts from a single letter (windows wider than the text) to several words.
            if (random.bounded(4) == 0)
                item.searchableText = random.bounded(2) ? pick(random, referencediff::kWords).left(1) : pick(random, referencediff::kSyllables);
            // Three memories in four repeat their searchable text exactly; the others keep what
            // addRandomMemory gave them.
            if (random.bounded(4))
                item.text = item.searchableText;
            if (random.bounded(2))
                item.urlString = "https://example.org/" + randomWord(random);
        }
        lib.rebuild();
        const ReferenceSearch::Library model = ReferenceSearch::build(lib.items, lib.tags, lib.people);

        QStringList queries;
        for (const VeskItem &item : lib.items) {
            ASSERT_EQ(lib.index.tokens(item.id), ReferenceSearch::tokensOf(model.records[item.id]))
                << "round " << round << qPrintable(describe(lib));
            ASSERT_EQ(lib.index.searchRecord(item.id)->combined, model.records[item.id].combined)
                << "round " << round << qPrintable(describe(lib));
            if (!item.text || item.text->isEmpty())
                continue;
            // Pieces of the joined text around both edges of the text.
            const QString &joined = model.records[item.id].combined;
            // The joined text runs title, searchable text, note, text, with a space between parts,
            // hence the 3. With lengths 5, 6 and 5 the text starts at 19. Where folding changes a
            // length the piece merely lies a little to the side.
            const qsizetype start = item.title.size() + item.searchableText.size() + item.note.size() + 3;
            // The two edges are the space before the text and the space after it.
            for (const qsizetype edge : {start - 1, start + item.text->size()}) {
                // Each piece takes one to nine characters on either side of the edge, fewer at the
                // start of the text. For edge 18 and draws of 2 and 3 it starts at 15 and has 8
                // characters.
                const qsizetype from = std::max<qsizetype>(0, edge - 1 - qsizetype(random.bounded(9)));
                queries.append(joined.mid(from, edge + 2 + qsizetype(random.bounded(9)) - from));
            }
        }
        for (int q = 0; q < 10; ++q)
            queries.append(randomQuery(random, lib));
        // The single space is trimmed to an empty query, for which the model lists nothing.
        queries.append({"a", "x", " ", "s n", "e h"});
        for (const QString &query : queries) {
            const QString differences = ReferenceSearch::differences(
                VeskLexicalSearch::snapshot(lib.index, query), ReferenceSearch::search(model, query));
            ASSERT_TRUE(differences.isEmpty()) << "round " << round << " query '" << qPrintable(query) << "'"
                                               << qPrintable(differences) << qPrintable(describe(lib));
        }
    }
}
