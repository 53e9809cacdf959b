/*
 * Checks that a search index saved to disk and read back can stand in for the one it was saved
 * from. Before each test the fixture fills a library from a seeded generator, builds the index,
 * takes a digest of the same items, tags and people, and saves both in a temporary folder. The
 * tests then load the file with the right digest, with digests of changed inputs and after damage
 * to its bytes, and last run the background build of SearchState over it. Two indexes are compared
 * by item ids and by their answers, not by slots.
 */
#include "SearchTestSupport.h"

#include "platform/Async.h"
#include "search/SearchIndexFile.h"
#include "search/SearchState.h"
#include "search/VeskLexicalSearch.h"
#include "search/VeskUsageSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// The list mixes spellings that folding has to bring together or keep apart: "café" composed and
// decomposed, "ß", a ligature, hashtags, a hyphenated word, a script without spaces, and words of
// one or two letters.
const QStringList kFileWords{"lisbon", "harbour", "photography", "photographer", "café", "Cafe\u0301", "dog", "puppy",
                         "Straße", "receipt", "budget", "#travel", "#food", "anna", "notes", "zürich", "ai",
                         "東京", "air", "e-mail", "report", "tram", "sunset", "x", "2024", "#2024", "ﬁsh"};

// The upper bound of bounded() is exclusive, hence the + 1: with maxWords 3 the text has 0 to 3
// words. Empty texts are therefore part of the mix, and a word may come up twice.
QString randomFileText(QRandomGenerator &random, int maxWords)
{
    QStringList words;
    const int n = int(random.bounded(maxWords + 1));
    for (int i = 0; i < n; ++i)
        words.append(kFileWords[int(random.bounded(kFileWords.size()))]);
    // The separator is drawn once for the whole text, so a text is joined either by spaces or by
    // commas, never by both.
    return words.join(random.bounded(2) ? " " : ", ");
}

// A library larger than one block of the parallel build, with tags, people, files, links and notes.
void fillRandomly(TestLibrary &library, int count, quint32 seed)
{
    QRandomGenerator random(seed);
    for (int i = 0; i < count; ++i) {
        // The reference points into the library's list, so the item is finished here before the
        // next add can move it. The last argument has only 400 possible values, so among thousands
        // of items many get the same one and ties in the order are exercised too.
        VeskItem &item = library.add(randomFileText(random, 3), randomFileText(random, 4), randomFileText(random, 6),
                                     random.bounded(3) == 0 ? VeskKind::image : VeskKind::text,
                                     qint64(random.bounded(400)) * 86400);
        // The folder names are fixed and include "share", one of the queries asked later, while
        // the file name is random and may be nothing but ".pdf".
        if (random.bounded(3) == 0)
            item.filePath = "/home/u/share/items/" + randomFileText(random, 2) + ".pdf";
        if (random.bounded(4) == 0)
            item.text = randomFileText(random, 5);
        // This comes after the draw above and overwrites its text when both hit. The equal strings
        // reach the case where the index stores the text once and marks it as repeated.
        if (random.bounded(5) == 0)
            item.text = item.searchableText; // a note's text, kept once
        if (random.bounded(7) == 0)
            item.urlString = "https://example.org/" + randomFileText(random, 1);
        if (random.bounded(3) == 0)
            library.tags[item.id] = {QStringList{"travel", "road-trip", "food", "ai", "x"}[int(random.bounded(5))]};
        // The spaces around the second name bring trimming into play, and "Zoë" pairs with the
        // query "zoe".
        if (random.bounded(5) == 0)
            library.people[item.id] = {random.bounded(2) ? "Anna Maria" : "Zoë", "  Bo  "};
    }
}

// An ASSERT in a helper ends only the helper, so callers look at HasFatalFailure before they go
// on. The list needs at least four items, because the fourth is used for a recorded selection.
void expectLoadedAnswersAsBuilt(const VeskSearchIndex &loaded, const VeskSearchIndex &built, const QVector<VeskItem> &items)
{
    ASSERT_EQ(loaded.count(), built.count());
    ASSERT_EQ(loaded.idsInItemsOrder(), built.idsInItemsOrder());
    // Slots are turned into ids before comparing, so the two indexes may number their items
    // differently and still agree.
    const auto byDate = [](const VeskSearchIndex &index) {
        QVector<QUuid> ids;
        for (VeskSearchIndex::Slot slot : index.dateOrder())
            ids.append(index.idOf(slot));
        return ids;
    };
    ASSERT_EQ(byDate(loaded), byDate(built));
    // One selection and one id in the last argument of perform make the ranking depend on more
    // than the text. Both indexes get the same values and the same now, so a difference can come
    // only from the index.
    VeskUsageSignals usage;
    usage.recordSelection(items.at(3).id, TestLibrary::now());
    const QSet<QUuid> back{items.first().id};
    // The queries cover an empty search, whole words, a prefix shared by two words ("photograph"),
    // accents given and left out, one-letter and two-letter words, tags, several words at once, a
    // misspelling ("lisbn") and parts of paths and links.
    for (const char *query : {"", "lisbon", "photograph", "caf\u00e9", "cafe", "strasse", "#travel", "travel", "ai",
                              "x", "e-mail", "anna notes", "#2024", "2024 report", "share", "anna maria", "zoe",
                              "東京", "fish", "lisbn", "harbour sunset", "example.org", "pdf"}) {
        const QString text = QString::fromUtf8(query);
        const auto a = VeskLexicalSearch::perform(loaded, text, usage, TestLibrary::now(), back);
        const auto b = VeskLexicalSearch::perform(built, text, usage, TestLibrary::now(), back);
        ASSERT_EQ(a.ids, b.ids) << query;
        ASSERT_EQ(a.hints, b.hints) << query;
        // Scores are compared exactly, without a tolerance: a loaded index has to lead to the same
        // numbers, not merely to the same order.
        ASSERT_EQ(VeskLexicalSearch::snapshot(loaded, text).scores(), VeskLexicalSearch::snapshot(built, text).scores())
            << query;
        ASSERT_EQ(loaded.idsForToken(text), built.idsForToken(text)) << query;
    }
    for (const VeskItem &item : items) {
        ASSERT_EQ(loaded.searchRecord(item.id), built.searchRecord(item.id));
        ASSERT_EQ(loaded.tokens(item.id), built.tokens(item.id));
        ASSERT_EQ(loaded.associationTokens(item.id), built.associationTokens(item.id));
        ASSERT_EQ(loaded.titleAssociationTerms(item.id), built.titleAssociationTerms(item.id));
    }
    const QSet<QString> terms{"lisbon", "harbour", "receipt", "budget"};
    // The pairs stay in the order the index reports them, so a different order of candidates fails
    // as well as a different count.
    const auto candidates = [&](const VeskSearchIndex &index) {
        std::vector<std::tuple<QUuid, uint32_t, uint32_t>> found;
        for (const auto &c : index.familiarCandidates(terms, 2))
            found.emplace_back(index.idOf(c.slot), c.shared, c.terms);
        return found;
    };
    ASSERT_EQ(candidates(loaded), candidates(built));
}

// A file that cannot be opened reads as empty, just like a file without content, so callers check
// size or loading separately where that matters.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    // The file closes when the function returns, which flushes the bytes before the caller loads
    // them. Truncate drops the earlier content, so a shorter array leaves no old tail behind.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class SearchIndexFileTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so tests can rely on a good file at
    // path.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        fillRandomly(library, 9000, 4242);
        path = SearchIndexFile::pathIn(folder.path());
        built.rebuild(library.items, library.tags, library.people);
        // The digest is taken from the same three containers the index was built from. If they
        // were changed between the two calls, the file would be saved under a digest that does not
        // describe it.
        digest = SearchIndexFile::digestOf(library.items, library.tags, library.people);
        ASSERT_TRUE(SearchIndexFile::save(built, digest, path));
    }

    QTemporaryDir folder;
    QString path;
    TestLibrary library;
    VeskSearchIndex built;
    uint64_t digest = 0;
};

} // namespace

// The index read back answers every question as the one built, is written again byte for byte, and takes
// later changes as a built one does.
TEST_F(SearchIndexFileTest, LoadedIndexAnswersAsTheBuiltOne)
{
    const std::shared_ptr<VeskSearchIndex> loaded = SearchIndexFile::load(path, digest);
    ASSERT_TRUE(loaded);
    expectLoadedAnswersAsBuilt(*loaded, built, library.items);
    if (HasFatalFailure())
        return;
    // The second copy gets its own name so that both files exist for the comparison.
    const QString again = folder.filePath(QStringLiteral("again"));
    ASSERT_TRUE(SearchIndexFile::save(*loaded, digest, again));
    EXPECT_EQ(fileBytes(again), fileBytes(path));

    VeskItem added;
    added.id = QUuid::createUuid();
    added.title = QStringLiteral("Lisbon tram receipt");
    added.createdAt = TestLibrary::now();
    // The list follows the changes made to the indexes, because the comparison walks it to look up
    // each item.
    library.items.prepend(added);
    loaded->upsert(added, {QStringLiteral("travel")}, {});
    built.upsert(added, {QStringLiteral("travel")}, {});
    library.tags[added.id] = {QStringLiteral("travel")};
    // Both removals read the id from position 7 before the item leaves the list; after removeAt
    // the same position would name another item.
    loaded->remove(library.items.at(7).id);
    built.remove(library.items.at(7).id);
    library.items.removeAt(7);
    expectLoadedAnswersAsBuilt(*loaded, built, library.items);
    // Only a freshly built index is written: one changed since is not.
    EXPECT_FALSE(SearchIndexFile::save(*loaded, digest, again));
}

// Any change to what the index is made of names another digest, and the file is not taken for it.
TEST_F(SearchIndexFileTest, AFileOfOtherMemoriesIsNotTaken)
{
    // Each entry changes one input of the digest, mostly on item 5. "text given" turns a present
    // text into none, or none into a present but empty one, so absent and empty have to count as
    // different. "date" moves by a single millisecond, and "order" swaps two items without
    // changing either.
    const std::vector<std::pair<const char *, std::function<void(TestLibrary &)>>> changes{
        {"title", [](TestLibrary &l) { l.items[5].title += QStringLiteral("x"); }},
        {"note", [](TestLibrary &l) { l.items[5].note = QStringLiteral("harbour"); }},
        {"searchable text", [](TestLibrary &l) { l.items[5].searchableText.clear(); }},
        {"text given", [](TestLibrary &l) { l.items[5].text = l.items[5].text ? std::optional<QString>() : std::optional<QString>(QString()); }},
        {"link", [](TestLibrary &l) { l.items[5].urlString = QStringLiteral("https://example.org/b"); }},
        {"file", [](TestLibrary &l) { l.items[5].filePath = QStringLiteral("/a/b.txt"); }},
        {"kind", [](TestLibrary &l) { l.items[5].kind = l.items[5].kind == VeskKind::image ? VeskKind::text : VeskKind::image; }},
        {"date", [](TestLibrary &l) { l.items[5].createdAt = l.items[5].createdAt.addMSecs(1); }},
        {"order", [](TestLibrary &l) { l.items.swapItemsAt(5, 6); }},
        {"gone", [](TestLibrary &l) { l.items.removeAt(5); }},
        {"added", [](TestLibrary &l) { l.add(QStringLiteral("new")); }},
        {"tag", [](TestLibrary &l) { l.tags[l.items[5].id].insert(QStringLiteral("new")); }},
        {"person", [](TestLibrary &l) { l.people[l.items[5].id] = {QStringLiteral("Carl")}; }},
    };
    for (const auto &[name, change] : changes) {
        TestLibrary changed;
        // Only the three inputs of digestOf are copied. Qt's containers share their data until one
        // side writes, so the change stays in this copy and the next case starts from the
        // fixture's library again.
        changed.items = library.items;
        changed.tags = library.tags;
        changed.people = library.people;
        change(changed);
        const uint64_t other = SearchIndexFile::digestOf(changed.items, changed.tags, changed.people);
        EXPECT_NE(other, digest) << name;
        EXPECT_FALSE(SearchIndexFile::load(path, other)) << name;
    }
    // Tags and people are sets: their order does not count.
    QHash<QUuid, QSet<QString>> tags;
    // Building the hash and its sets anew gives them another insertion history, which may change
    // the order they are walked in.
    for (auto it = library.tags.cbegin(); it != library.tags.cend(); ++it)
        tags.insert(it.key(), QSet<QString>(it->cbegin(), it->cend()));
    EXPECT_EQ(SearchIndexFile::digestOf(library.items, tags, library.people), digest);
}

// A file cut short, grown, damaged anywhere, of another format or not an index at all is never taken, and
// reading it neither fails nor reads past what is there.
TEST_F(SearchIndexFileTest, ADamagedFileIsIgnored)
{
    const QByteArray good = fileBytes(path);
    // A large file is needed for the damage below to land in many different places.
    ASSERT_GT(good.size(), 100000);
    // "a byte more" and "last byte missing" differ from the good file by one byte of length.
    // "zeros" has exactly the good length, so size alone cannot tell it apart.
    std::vector<std::pair<QString, QByteArray>> damaged{
        {"empty", {}},
        {"header only", good.left(64)},
        {"half", good.left(good.size() / 2)},
        {"last byte missing", good.left(good.size() - 1)},
        {"a byte more", good + '\0'},
        {"text", QByteArray("search index\n").repeated(1000)},
        {"zeros", QByteArray(good.size(), '\0')},
    };
    QByteArray otherVersion = good;
    otherVersion[8] = char(otherVersion[8] + 1);
    damaged.emplace_back("other version", otherVersion);
    // One byte changed at places spread over the whole file (counts and lengths among them).
    QRandomGenerator random(99);
    // The step is 1 to size / 40 bytes: for 400000 bytes, 1 to 10000. That gives at least 40
    // places, starting with the very first byte.
    for (qsizetype at = 0; at < good.size(); at += 1 + qsizetype(random.bounded(good.size() / 40))) {
        QByteArray flipped = good;
        // An exclusive or with one set bit always changes the byte, so no case equals the good
        // file by chance.
        flipped[at] = char(flipped[at] ^ (1 << random.bounded(8)));
        damaged.emplace_back(QStringLiteral("byte %1").arg(at), flipped);
        QByteArray large = good;
        // Read as a little-endian 32-bit number these bytes are 2147483647, the largest signed
        // value. Near the end the replacement makes the array longer: two bytes before the end it
        // adds two, and left() cuts them off again.
        large.replace(at, 4, QByteArray("\xff\xff\xff\x7f", 4));
        damaged.emplace_back(QStringLiteral("large at %1").arg(at), large.left(good.size()));
    }
    for (const auto &[name, bytes] : damaged) {
        writeBytes(path, bytes);
        // The digest passed is the right one, so a refusal has to come from the bytes and not from
        // a mismatch with the library.
        EXPECT_FALSE(SearchIndexFile::load(path, digest)) << qPrintable(name);
    }
    // A missing file is refused like a damaged one. Putting the good bytes back then shows that
    // the path still works and that the refusals were due to the content.
    QFile::remove(path);
    EXPECT_FALSE(SearchIndexFile::load(path, digest));
    writeBytes(path, good);
    EXPECT_TRUE(SearchIndexFile::load(path, digest));
}

// At launch the index kept beside the library is taken when it was made of these memories; when they changed
// behind it the index is built afresh, answers as a fresh build, and is kept again for the next launch.
TEST_F(SearchIndexFileTest, LaunchTakesTheKeptIndexOrBuildsAndKeepsItAgain)
{
    // Plays one launch to its end. The path is set before the build starts. waitForDone does not
    // run this thread's event loop, so events are processed again after it to deliver what the
    // workers queued here; without that the state could still be building. The context object
    // outlives both rounds.
    const auto launch = [&](const TestLibrary &l) {
        QObject context;
        auto state = std::make_unique<SearchState>();
        state->keepIndexAt(path);
        state->buildInBackground(l.items, l.tags, l.people, &context, [] {});
        QCoreApplication::processEvents();
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
        EXPECT_FALSE(state->isBuilding());
        return state;
    };
    // A stale file: a memory's title changed in the library behind it.
    TestLibrary changed;
    changed.items = library.items;
    changed.tags = library.tags;
    changed.people = library.people;
    // "dawn" is in no other text of the library, so its token has to lead to this one item.
    changed.items[11].title = QStringLiteral("Zürich harbour at dawn");
    const uint64_t changedDigest = SearchIndexFile::digestOf(changed.items, changed.tags, changed.people);
    ASSERT_FALSE(SearchIndexFile::load(path, changedDigest));
    {
        const auto state = launch(changed);
        VeskSearchIndex fresh;
        fresh.rebuild(changed.items, changed.tags, changed.people);
        expectLoadedAnswersAsBuilt(state->index(), fresh, changed.items);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(state->index().idsForToken(QStringLiteral("dawn")), QVector<QUuid>{changed.items[11].id});
    }
    // Kept again, for these memories.
    EXPECT_FALSE(SearchIndexFile::load(path, digest));
    // These bytes are the measure for the next two launches: one must leave them alone, the other
    // must produce them again.
    const QByteArray kept = fileBytes(path);
    ASSERT_TRUE(SearchIndexFile::load(path, changedDigest));

    // The next launch over the same memories reads it and leaves it as it is.
    {
        const auto state = launch(changed);
        VeskSearchIndex fresh;
        fresh.rebuild(changed.items, changed.tags, changed.people);
        expectLoadedAnswersAsBuilt(state->index(), fresh, changed.items);
    }
    EXPECT_EQ(fileBytes(path), kept);

    // A damaged file is built over.
    QByteArray damaged = kept;
    // One flipped bit in the middle is enough for the file to be refused.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x10);
    writeBytes(path, damaged);
    {
        const auto state = launch(changed);
        EXPECT_EQ(state->index().count(), changed.items.size());
    }
    // Equal bytes also show that building twice from the same memories writes the same file.
    EXPECT_EQ(fileBytes(path), kept);
    // Written under another name and moved into place: nothing else is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{SearchIndexFile::fileName});
}
