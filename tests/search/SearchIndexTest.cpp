/*
 * Checks the pieces of the search index from the bottom up: splitting and folding of text, query
 * expansion, the string dictionary with its packed ids and vocabulary, and last whole indexes over
 * small libraries. Most text rules are tables of input and expected output, while the dictionary
 * and vocabulary are compared with a plain search over the same strings. The index tests add items
 * to a TestLibrary, set tags or people by item id, and call rebuild before they ask the index
 * anything.
 */
#include "SearchTestSupport.h"

#include "search/QueryExpansion.h"
#include "search/SearchDictionary.h"
#include "search/VeskSearchText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace VeskSearchText;

namespace {
// The literals are decoded as UTF-8, so accented words can be written directly. Repeated words
// collapse, which makes this fit for results whose order does not matter.
QSet<QString> set(std::initializer_list<const char *> list)
{
    QSet<QString> s;
    for (const char *x : list)
        s.insert(QString::fromUtf8(x));
    return s;
}
// Unlike set, this keeps order and repetitions, for functions whose order is part of the answer.
QStringList listOf(std::initializer_list<const char *> list)
{
    QStringList l;
    for (const char *x : list)
        l.append(QString::fromUtf8(x));
    return l;
}
} // namespace

// indexWords breaks at hyphens, apostrophes, underscores and dots but keeps a leading "#";
// whitespaceTerms breaks only at white space, the em space U+2003 included. Neither changes case
// or composes characters: "Zu" with a combining mark stays one word and stays decomposed.
TEST(SearchText, SplittersFollowTheirCharacterRules)
{
    struct Case { const char *text; QStringList words; QStringList terms; };
    const Case cases[] = {
        {"e-mail", listOf({"e", "mail"}), listOf({"e-mail"})},
        {"#travel plans", listOf({"#travel", "plans"}), listOf({"#travel", "plans"})},
        {"it's_done.now", listOf({"it", "s", "done", "now"}), listOf({"it's_done.now"})},
        {"  a\n\tb\u2003c  ", listOf({"a", "b", "c"}), listOf({"a", "b", "c"})},
        {"Zu\u0308rich 2024", listOf({"Zu\u0308rich", "2024"}), listOf({"Zu\u0308rich", "2024"})},
        {"", QStringList(), QStringList()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(indexWords(QString::fromUtf8(c.text)), c.words) << c.text;
        EXPECT_EQ(whitespaceTerms(QString::fromUtf8(c.text)), c.terms) << c.text;
    }
}

// The quick answers for ASCII agree with the general ones on ASCII and on other texts alike.
TEST(SearchText, OneIndexWordAndUtf8BytesAgreeWithTheGeneralForms)
{
    for (const char *text : {"harbour", "#travel", "photo2024", "e-mail", "it's", "a b", "x\r\n", "", "#",
                             "caf\u00e9", "zu\u0308rich", "\u00e9-a", "\U0001F600", "na\u00efve!"}) {
        const QString q = QString::fromUtf8(text);
        const QStringList words = indexWords(q);
        // The quick check is true only when splitting gives back the text itself. "x\r\n" also
        // yields a single word, but the word is shorter than the text, so the answer has to be
        // false.
        EXPECT_EQ(isOneIndexWord(q), words.size() == 1 && words.first() == q) << text;
        EXPECT_EQ(utf8Bytes(q), q.toStdString()) << text;
    }
}

// A tag starts at a "#" that does not follow a word character, so "foo#bar" and "_#y" give none,
// and its first character cannot be a hyphen. Results are lower-cased, without repeats and sorted.
// In the last check U+10400 becomes U+10428; compared by UTF-16 units its leading surrogate would
// put it before U+FF41.
TEST(SearchText, HashtagsTable)
{
    struct Case { const char *text; QStringList tags; };
    const Case cases[] = {
        {"C# and foo#bar", {}},
        {"##tag", listOf({"tag"})},
        {"#1st-Place_x", listOf({"1st-place_x"})},
        {"#Trip and #trip", listOf({"trip"})},
        {"#é", listOf({"é"})},
        {"#zeta #alpha #Beta", listOf({"alpha", "beta", "zeta"})},
        {"#-x _#y", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(hashtags(QString::fromUtf8(c.text)), c.tags) << c.text;
    // Ascending order is code-point order: a supplementary character sorts after U+FFxx.
    EXPECT_EQ(hashtags(QString::fromUtf8("#\U00010400a #\uFF41b")), listOf({"\uFF41b", "\U00010428a"}));
}

TEST(SearchText, AssociationTermsDropShortNumericAndStopWords)
{
    // "2024" goes as a number, "The" and "of" add nothing, and "Photos" goes although it is long
    // enough, so the stop words include words common in such a library.
    EXPECT_EQ(associationTerms("The 2024 Photos of Lisbon, Portugal!"), set({"lisbon", "portugal"}));
    // A hyphenated word counts as its parts here, not as one term.
    EXPECT_EQ(associationTerms("road-trip"), set({"road", "trip"}));
    // Kept without their accents, as the index keeps every word.
    EXPECT_EQ(associationTerms("café résumé x1 123 ab"), set({"cafe", "resume"}));
    EXPECT_TRUE(isStopWord(u"december"));
    EXPECT_FALSE(isStopWord(u"lisbon"));
}

// The index and the query meet without accents: marks of Latin, Greek and Cyrillic letters go, letters whose mark is
// part of their shape are spelled plainly, other scripts' marks stay.
TEST(SearchText, FoldingTakesAccentsOff)
{
    // Letters such as "Ł" and "ø" have no canonical decomposition, so removing combining marks
    // alone would leave them as they are. Folding can also lengthen a text: "Straße" has six
    // letters and "strasse" seven, so positions in one do not fit the other. The kana and the
    // Devanagari syllable come back unchanged.
    struct Case { const char *text, *folded; };
    const Case cases[] = {
        {"Kraków", "krakow"},        {"Crème Brûlée", "creme brulee"}, {"Zu\u0308rich", "zurich"},
        {"ŁÓDŹ", "lodz"},            {"Straße", "strasse"},            {"Ærø", "aero"},
        {"Αθήνα", "αθηνα"},          {"São Paulo", "sao paulo"},      {"plain ascii 42", "plain ascii 42"},
        {"\u304c", "\u304c"},        {"\u0915\u093f", "\u0915\u093f"}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(folded(QString::fromUtf8(c.text)), QString::fromUtf8(c.folded)) << c.text;
}

// Runs of spaces shrink to one and each word after a space gets a capital; a hyphen does not start
// a new word. The capital of "ß" is two letters, so the name can grow.
TEST(SearchText, PersonDisplayNames)
{
    EXPECT_EQ(personDisplayName("anna  maria"), "Anna Maria");
    EXPECT_EQ(personDisplayName("jean-luc"), "Jean-luc");
    EXPECT_EQ(personDisplayName("ßen"), "SSen");
}

// Expansion is one step deep: "puppy" brings "pet" but not the cats that "pet" itself would bring.
// "pet" belongs to two groups and gets both. Matching is exact, so "Puppy" and "#dog" stay alone.
TEST(QueryExpansion, GroupsTable)
{
    struct Case { QStringList in; QSet<QString> out; };
    const Case cases[] = {
        {listOf({"puppy"}), set({"puppy", "dog", "dogs", "puppies", "canine", "pet"})},
        {listOf({"pet"}), set({"dog", "dogs", "puppy", "puppies", "canine", "pet", "cat", "cats", "kitten",
                               "kittens", "feline"})},
        {listOf({"vehicle"}), set({"car", "cars", "automobile", "vehicle", "truck", "pickup"})},
        {listOf({"tree"}), set({"christmas", "santa", "sleigh", "reindeer", "holiday", "festive", "ornament", "tree"})},
        {listOf({"Puppy"}), set({"Puppy"})},
        {listOf({"#dog"}), set({"#dog"})},
        {listOf({"lisbon", "lisbon"}), set({"lisbon"})},
        // Past sixteen terms the words met are kept in a set: the same answer.
        {listOf({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "a", "cat"}),
         set({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "cat", "cats",
              "kitten", "kittens", "feline", "pet"})},
        {{}, {}},
    };
    // The long row has 18 terms: sixteen letters, "a" again, then "cat". The repeat must still be
    // dropped after the switch to a set, and "cat" brings five more words, which makes 22.
    for (const Case &c : cases) {
        const QStringList result = QueryExpansion::expandedTerms(c.in);
        EXPECT_EQ(QSet<QString>(result.begin(), result.end()), c.out) << c.in.join(',').toStdString();
        // The set above would hide a term returned twice; comparing sizes shows it.
        EXPECT_EQ(result.size(), c.out.size());
    }
}

// Enough strings to fill several of the dictionary's buffers, and one longer than a buffer: each keeps its
// id and text (texts taken early stay valid), and a substring search finds exactly the strings that hold
// the needle, at their first occurrence.
TEST(SearchDictionary, StringsAcrossBuffersAndLongerThanOne)
{
    SearchIndexing::Dictionary dictionary;
    std::vector<std::string> strings;
    // 100003 is prime and larger than the count, so every i gives a different number and no string
    // comes up twice: 0 gives "w0xyzab", 1 gives "w7919ab", 3 gives "w23757xyzab". The product
    // stays below 2^31 for all 60000 values.
    for (int i = 0; i < 60000; ++i)
        strings.push_back("w" + std::to_string(i * 7919 % 100003) + (i % 3 ? "ab" : "xyzab"));
    std::string longest(300003, 'q');
    longest.replace(300000, 3, "xyz");
    // The long string takes id 30000 and moves those after it up by one, so there are 60001
    // strings and long storage has to work between short ones.
    strings.insert(strings.begin() + 30000, longest);
    // The view is taken while the dictionary holds a single string and read again after all the
    // others are in. It would dangle if growing moved the stored bytes.
    const std::string_view first = [&] {
        dictionary.intern(strings[0]);
        return dictionary.text(0);
    }();
    // String 0 is already interned, so the loop starts at 1. Ids are given out in order of
    // arrival, which lets the position in the list serve as the expected id.
    for (size_t i = 1; i < strings.size(); ++i) {
        const auto [id, added] = dictionary.intern(strings[i]);
        ASSERT_TRUE(added) << i;
        ASSERT_EQ(id, uint32_t(i));
    }
    EXPECT_EQ(first, strings[0]);
    ASSERT_EQ(dictionary.size(), strings.size());
    // A step of 997 samples 61 strings and does not land on 30000, so the long one is checked on
    // its own below.
    for (size_t i = 0; i < strings.size(); i += 997) {
        EXPECT_EQ(dictionary.text(uint32_t(i)), strings[i]);
        EXPECT_EQ(dictionary.find(strings[i]), uint32_t(i));
        // Interning a known string returns its first id and false.
        EXPECT_EQ(dictionary.intern(strings[i]), std::make_pair(uint32_t(i), false));
    }
    EXPECT_EQ(dictionary.text(30000).size(), 300003u);
    EXPECT_EQ(dictionary.find("absent"), UINT32_MAX);

    // "qq" occurs only in the long string, and "xyz" stands at its very end, at offset 300000.
    // "ab" is in every string but that one.
    for (const std::string needle : {"xyz", "w1", "qq", "ab"}) {
        std::map<uint32_t, size_t> expected, found;
        for (size_t i = 0; i < strings.size(); ++i)
            if (const size_t at = strings[i].find(needle); at != std::string::npos)
                expected[uint32_t(i)] = at;
        // emplace does not insert when the id is already there, so a string reported for a second
        // occurrence fails at once.
        dictionary.forEachContaining(needle, [&](uint32_t id, size_t at) {
            EXPECT_TRUE(found.emplace(id, at).second) << needle << " twice in " << id;
        });
        EXPECT_EQ(found, expected) << needle;
    }
}

// The vocabulary answers from its lists of three-byte sequences for the words listed, and by searching the
// words added since: every word holding a needle once, in ascending id order, whether it was listed when
// the library was read, listed again as words kept coming, or not listed yet.
// Packed ids read back as written, whatever the gaps' byte lengths, and count shared ids as plain lists do.
TEST(SearchDictionary, PackedIdsReadBackAndShareAsPlainLists)
{
    using SearchIndexing::PackedIds;
    // The values lie on both sides of 2^7, 2^14, 2^21 and 2^28, where a number stored with seven
    // bits to a byte grows by one byte. The last list ends at the largest 32-bit value, where a
    // careless sum of gaps would wrap. The lists ascend without repeats.
    const std::vector<std::vector<uint32_t>> cases = {
        {},
        {0},
        {127, 128},
        {0, 1, 2, 3, 16383, 16384, 2097151, 2097152},
        {5, 268435455, 268435456, UINT32_MAX - 1, UINT32_MAX},
    };
    for (const auto &ids : cases) {
        // One byte more than needed is set aside and filled with a marker. encode has to return
        // the address of that marker, so the size computed beforehand and the size written must
        // agree; for the empty list too.
        std::vector<uint8_t> bytes(PackedIds::encodedSize(ids) + 1, 0xee);
        EXPECT_EQ(PackedIds::encode(ids, bytes.data()), bytes.data() + bytes.size() - 1);
        EXPECT_EQ(bytes.back(), 0xee); // nothing written past its size
        const PackedIds packed(bytes.data());
        EXPECT_EQ(packed.size(), ids.size());
        EXPECT_EQ(std::vector<uint32_t>(packed.begin(), packed.end()), ids);
        // Each list is counted against every list, itself and the empty one included, so 25 pairs
        // are tried. {0} and the list starting at 0 share one id.
        for (const auto &other : cases)
            EXPECT_EQ(SearchIndexing::sharedCount(other, packed), SearchIndexing::sharedCount(other, ids));
    }
    // A default object has no bytes behind it and still has to be readable as an empty list.
    EXPECT_TRUE(PackedIds().empty());
    EXPECT_EQ(PackedIds().begin(), PackedIds().end());
}

TEST(SearchDictionary, VocabularyFindsWordsListedAndAddedSince)
{
    const char *syllables[] = {"ka", "lo", "ren", "ti", "mar", "sel",
                               "an", "ana", "\xc3\xbc", "stra\xc3\x9f", "e", "b"};
    std::vector<std::string> words;
    // i is written in base 12 with the lowest digit first, one syllable to a digit: 25 is 2 * 12 +
    // 1 and gives "loren". Words under three bytes are padded with the syllable for zero, so 0
    // becomes "kaka". No two numbers give the same word, which the id check below relies on.
    for (uint32_t i = 0; words.size() < 30000; ++i) {
        std::string w;
        for (uint32_t k = i; w.size() < 3 || k; k /= 12)
            w += syllables[k % 12];
        words.push_back(w);
    }
    SearchIndexing::Vocabulary vocabulary;
    SearchIndexing::Dictionary terms;
    // known is how many words the vocabulary holds so far; the expected list comes from a plain
    // search over just those.
    const auto check = [&](size_t known, const char *when) {
        // Needles of one or two bytes ("e", "ka") are too short to hold a three-byte sequence, so
        // they need another way. Others run across syllable borders or start inside a two-byte
        // letter's word, and "zzz" matches nothing.
        for (const std::string needle : {"ka", "ana", "banan", "\xc3\xbcren", "stra\xc3\x9f", "renti", "kalomarsel",
                                         "tiren", "zzz", "bbb", "e", "lokaka"}) {
            std::vector<std::pair<uint32_t, bool>> expected, found;
            for (size_t i = 0; i < known; ++i)
                if (const size_t at = words[i].find(needle); at != std::string::npos)
                    expected.emplace_back(uint32_t(i), at == 0);
            vocabulary.forEachWordContaining(needle,
                                             [&](uint32_t id, bool atStart) { found.emplace_back(id, atStart); });
            // Both lists are vectors, so a wrong order or a word reported twice fails. The flag
            // tells whether the needle stands at the very start, not merely somewhere in the word.
            EXPECT_EQ(found, expected) << when << ": " << needle;
        }
    };
    // As when a library is read: held, then listed at once; then the words of later memories.
    vocabulary.holdSequences(true);
    for (size_t i = 0; i < 20000; ++i)
        ASSERT_EQ(vocabulary.add(words[i], true, terms), uint32_t(i));
    vocabulary.holdSequences(false);
    check(20000, "listed");
    // The answer now has to join the listed words with the thousand newer ones, without gaps or
    // repeats where the two ranges meet.
    for (size_t i = 20000; i < 21000; ++i)
        vocabulary.add(words[i], true, terms);
    check(21000, "some added since");
    for (size_t i = 21000; i < words.size(); ++i)
        vocabulary.add(words[i], true, terms);
    check(words.size(), "listed again");
}

TEST(SearchIndex, TokensOfWordsTagsAndPrefixes)
{
    TestLibrary lib;
    VeskItem &a = lib.add("Photography to", "see #travel");
    // The id is copied before the next add, which may move the items and leave the reference
    // dangling.
    const QUuid aId = a.id;
    VeskItem &b = lib.add("Notes from Zu\u0308rich");
    const QUuid bId = b.id;
    lib.tags[aId] = set({"travel", "road-trip"});
    lib.rebuild();

    // Prefixes run from three to eight characters, the "#" counted: "photography" gives "pho" up
    // to "photogra", and then only the whole word. "to" is too short to be a token at all.
    const QSet<QString> tokens = lib.index.tokens(aId);
    for (const char *t : {"photography", "pho", "phot", "photo", "photog", "photogr", "photogra", "#travel", "#tr",
                          "#tra", "#trav", "#trave", "travel", "road-trip", "#road-trip", "see"})
        EXPECT_TRUE(tokens.contains(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(tokens.contains("to"));
    EXPECT_FALSE(tokens.contains("photograp"));
    // Length is counted in graphemes, not code units, so a letter with a combining mark counts
    // once. Tokens that hold one of the tags are left out of the check.
    for (const QString &t : tokens)
        if (!t.contains("travel") && !t.contains("road-trip"))
            EXPECT_GE(graphemeCount(t), 3) << t.toStdString();

    // Words are kept without their accents; a token asked for with them finds them all the same.
    const QSet<QString> zurich = lib.index.tokens(bId);
    // "from" is a token with its prefixes, so the filter for common words belongs to association
    // terms and not to these tokens.
    for (const char *t : {"notes", "not", "note", "from", "fro", "zurich", "zur", "zuri", "zuric"})
        EXPECT_TRUE(zurich.contains(QString::fromUtf8(t))) << t;
    EXPECT_FALSE(zurich.contains(QString::fromUtf8("zürich")));

    EXPECT_EQ(lib.index.idsForToken("#road-trip"), QVector<QUuid>{aId});
    EXPECT_EQ(lib.index.idsForToken(QString::fromUtf8("zür")), QVector<QUuid>{bId});
    EXPECT_EQ(lib.index.idsForToken(QString::fromUtf8("zur")), QVector<QUuid>{bId});
    // The tag "road-trip" is split for associations while it stays whole as a token, and "travel"
    // from the note and from the tags appears once.
    EXPECT_EQ(lib.index.associationTokens(aId), set({"photography", "see", "travel", "road", "trip"}));
}

// The windows around spaces never turn away a run the joined text holds (the repeated text included), and
// turn away runs whose windows the text lacks.
TEST(SearchIndex, SpaceWindowsNeverMissARunOfTheJoinedText)
{
    TestLibrary lib;
    VeskItem &note = lib.add("Lisbon harbour", "at dusk", "the tram to belem", VeskKind::text);
    note.text = note.searchableText; // kept once, joined twice
    const QUuid noteId = note.id;
    lib.people[noteId] = {"Anna Maria"};
    lib.rebuild();

    using Record = VeskSearchIndex::Record;
    // The record is fetched after rebuild, through the slot the index gave this item.
    const Record &record = lib.index.record(lib.index.slotOf(noteId));
    ASSERT_TRUE(record.textIsSearchable);
    const std::string joined = record.joinedText();
    // The answer is one-sided: false means the run is certainly absent, true only that it may be
    // there. A search may skip a record on false but has to look at the text on true.
    const auto mayHold = [](const Record &r, std::string_view run) {
        std::vector<uint64_t> keys;
        Record::windowKeys(run, keys);
        return r.mayHoldWindows(keys);
    };
    // Every run of every length is tried, and one false here would mean a memory that search could
    // miss.
    for (size_t from = 0; from < joined.size(); ++from)
        for (size_t length = 1; from + length <= joined.size(); ++length)
            ASSERT_TRUE(mayHold(record, std::string_view(joined).substr(from, length))) << joined.substr(from, length);
    EXPECT_FALSE(mayHold(record, "lisbon receipt"));
    EXPECT_TRUE(mayHold(record, "at dusk the tram")); // across the note into the repeated text
    // All three words are in the text, but not next to each other in this order, so the windows at
    // the spaces differ.
    EXPECT_FALSE(mayHold(record, "dusk at harbour"));
    EXPECT_TRUE(mayHold(record, "a b")); // no window of its own: cannot tell
}

TEST(SearchIndex, RecordsHoldFileNameNotFolders)
{
    TestLibrary lib;
    VeskItem &item = lib.add("Report");
    item.filePath = QStringLiteral("/home/alice/.local/share/Vesk/items/1234/Quarterly #Budget.pdf");
    item.urlString = QStringLiteral("https://example.org");
    const VeskSearchRecord record = makeSearchRecord(item, {}, {});
    // Fields are joined with a space even when empty, hence the four spaces after the title and
    // the one at the end. Only the file name is taken from the path, and its "#Budget" becomes a
    // tag.
    EXPECT_EQ(record.combined.toStdString(), "report    https://example.org quarterly #budget.pdf ");
    EXPECT_EQ(record.tags, set({"budget"}));
    lib.rebuild();
    // The record made directly and the one the index gives back must hold the same joined text.
    EXPECT_EQ(lib.index.searchRecord(item.id)->combined, record.combined);
    EXPECT_TRUE(lib.index.idsForToken("share").isEmpty());
    EXPECT_TRUE(lib.index.idsForToken("alice").isEmpty());
    EXPECT_EQ(lib.index.idsForToken("quarterly").size(), 1);
}

TEST(SearchIndex, PeopleNamesComeFromNamedPools)
{
    const QUuid photo = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const QUuid anna = QUuid::createUuid(), blank = QUuid::createUuid(), unnamed = QUuid::createUuid();
    // One name needs trimming, one is blank after trimming, and one is missing.
    QVector<VeskFaceClusterRecord> pools{{anna, QStringLiteral("  Anna  "), {}, {}},
                                         {blank, QStringLiteral("   "), {}, {}},
                                         {unnamed, std::nullopt, {}, {}}};
    auto face = [](QUuid item, std::optional<QUuid> pool) {
        VeskFaceRecord f;
        f.id = QUuid::createUuid();
        f.veskID = item;
        f.clusterID = pool;
        return f;
    };
    // The photo shows the same person twice and a blank name once, which still makes one name. The
    // other item has only faces without a usable name.
    QVector<VeskFaceRecord> faces{face(photo, anna), face(photo, anna), face(photo, blank), face(other, unnamed),
                                  face(other, std::nullopt)};
    const auto names = peopleNamesByItem(faces, pools);
    EXPECT_EQ(names.value(photo), set({"Anna"}));
    // An item without names has no entry, rather than an entry with an empty set.
    EXPECT_FALSE(names.contains(other));

    VeskItem item;
    item.id = photo;
    item.title = "Picnic";
    item.searchableText = "Grass";
    const VeskSearchRecord record = makeSearchRecord(item, names.value(photo), {});
    // The name is added to the searchable text in lower case, so a search for a person finds the
    // photo through its text as well.
    EXPECT_EQ(record.searchable, "grass anna");
    EXPECT_EQ(record.people, set({"anna"}));
    EXPECT_TRUE(record.combined.endsWith(" anna"));
}

// A rebuild with no items must leave an index that can be asked like any other and answers with
// nothing.
TEST(SearchIndex, EmptyLibraryIsEmpty)
{
    TestLibrary lib;
    lib.rebuild();
    EXPECT_EQ(lib.index.count(), 0);
    EXPECT_TRUE(lib.index.idsForToken("anything").isEmpty());
    EXPECT_TRUE(lib.index.idsInItemsOrder().isEmpty());
}
