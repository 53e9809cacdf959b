#include "../store/StoreTestSupport.h"
#include "AnalysisFakes.h"
#include "SearchTestSupport.h"
#include "search/SemanticEmbeddingEngine.h"
#include "search/SentenceVectorTable.h"
#include "search/SearchState.h"
#include "search/VeskRelatedItems.h"
#include "store/AnalysisScheduler.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSemaphore>
#include <cmath>
#include <sqlite3.h>

namespace {

class SentenceVectors : public StoreTest
{
protected:
    VeskStore &openWithEmbedder()
    {
        VeskStoreServices s = services();
        s.models.sentenceEmbedder = embedder;
        store = std::make_unique<VeskStore>(s);
        return *store;
    }
    // Runs the embedding jobs and the GUI-thread steps they queue until nothing is left.
    void settleVectors()
    {
        for (int round = 0; round < 40; ++round) {
            store->analysis().embeddingEngine().waitForDone();
            settleEvents();
        }
    }
    QString storedModel(const QUuid &id)
    {
        const QStringList r = rows("SELECT embedding_model || ':' || length(embedding_blob) FROM vesks WHERE id = '"
                                   + uuidText(id) + "';");
        return r.value(0);
    }

    std::shared_ptr<TableEmbedder> embedder = std::make_shared<TableEmbedder>();
};

TEST(SentenceVectorText, PreparedTextCollapsesTrimsAndCuts)
{
    const QString long20000 = QString(20000, QLatin1Char('a'));
    const struct
    {
        QString text;
        std::optional<QString> prepared;
    } cases[] = {
        {"Title\n\n\n", QString("Title")},
        {"   two\n\n words\t", QString("two words")},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {long20000, QString(12000, QLatin1Char('a'))},
        // Characters, not code units: each flag is two code points and one character.
        {QString(12001, QLatin1Char('b')).replace(0, 1, QString::fromUtf8("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9")),
         QString::fromUtf8("\xF0\x9F\x87\xB5\xF0\x9F\x87\xB9") + QString(11999, QLatin1Char('b'))},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SemanticEmbeddingEngine::preparedText(c.text), c.prepared) << c.text.left(20).toStdString();
}

TEST(SentenceVectorText, EmbeddingTextKeepsEmptyParts)
{
    VeskItem item;
    item.title = "Only a title";
    EXPECT_EQ(AnalysisScheduler::embeddingText(item), "Only a title\n\n\n");
    item.note = "n";
    item.text = "t";
    item.searchableText = "s";
    EXPECT_EQ(AnalysisScheduler::embeddingText(item), "Only a title\nn\nt\ns");
}

TEST(SentenceVectorText, Cosine)
{
    const struct
    {
        QVector<double> a, b;
        double expected;
    } cases[] = {
        {{}, {}, 0},
        {{1, 2}, {1, 2, 3}, 0},
        {{0, 0}, {1, 2}, 0},
        {{1, 2}, {0, 0}, 0},
        {{1, 2, 3}, {1, 2, 3}, 1},
        {{1, 0}, {0, 1}, 0},
        {{1, 0}, {-2, 0}, -1},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(veskCosineSimilarity(c.a, c.b), c.expected, 1e-12);
}

TEST(SentenceVectorText, TableApproximatesCosineAndKeepsOtherLengthsAside)
{
    SentenceVectorTable table;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    table.set(a, {3, 4, 0, 0, 0, 0, 0, 0, 0, 1});
    table.set(b, {1, 1});
    table.set(c, {0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
    table.set(d, QVector<double>{});
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.rowOf(b), -1);
    // Vectors of another length, and empty ones, are no rows but are still there by id.
    EXPECT_EQ(table.size(), 4);
    EXPECT_EQ(table.value(b), (QVector<double>{1, 1}));
    EXPECT_TRUE(table.contains(d));
    EXPECT_TRUE(table.value(d).isEmpty());
    // Values are kept as float32.
    table.set(b, {0.1, 1});
    EXPECT_EQ(table.value(b), (QVector<double>{double(0.1f), 1}));
    EXPECT_NE(table.value(b)[0], 0.1);
    // A memory whose vector takes the table's length becomes a row, and one that leaves it is set aside.
    table.set(d, {0, 0, 0, 0, 0, 0, 0, 0, 0, 7});
    EXPECT_EQ(table.rowCount(), 3);
    table.set(d, {7});
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.value(d), QVector<double>{7});
    table.remove(b);
    table.remove(d);
    EXPECT_FALSE(table.contains(b));
    EXPECT_EQ(table.size(), 2);
    const std::vector<float> unit = table.unitQuery({0, 0, 0, 0, 0, 0, 0, 0, 0, 5});
    EXPECT_NEAR(table.approximateCosine(unit.data(), table.rowOf(a)), 1 / std::sqrt(26.0), 1e-6);
    table.remove(a);
    EXPECT_EQ(table.rowOf(c), 0);
    EXPECT_NEAR(table.approximateCosine(unit.data(), 0), 1.0, 1e-6);
    EXPECT_TRUE(table.unitQuery({1, 2}).empty());
}

// Long vectors (the sentence encoder's) are held as 8-bit numbers with a power-of-two step per vector: those made on
// such steps keep every digit, others round to their nearest step, and cosines match those of the values held.
TEST(SentenceVectorText, LongVectorsAreHeldAsEightBitSteps)
{
    const int n = SentenceVectorTable::compactLength + 128;
    QVector<double> stepped(n), plain(n), other(n);
    for (int i = 0; i < n; ++i) {
        stepped[i] = double((i * 37) % 255 - 127) / 512.0; // whole multiples of 2^-9, at most 127 of them
        plain[i] = std::sin(i * 0.7) * 0.3;
        other[i] = std::cos(i * 0.3) * 0.2;
    }
    SentenceVectorTable table;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid();
    table.set(a, stepped);
    table.set(b, plain);
    table.set(c, std::vector<float>(other.begin(), other.end()));
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.value(a), stepped);
    ASSERT_TRUE(table.vector(a).codes);
    EXPECT_EQ(table.vector(a).step, 1.0f / 512);
    const QVector<double> rounded = table.value(b);
    const double step = table.vector(b).step;
    EXPECT_EQ(step, 1.0 / 256) << "the smallest power of two at least 0.3 / 127";
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(rounded[i], plain[i], step / 2 + 1e-12) << i;
        EXPECT_EQ(rounded[i] / step, std::round(rounded[i] / step)) << i;
    }
    // Cosines of the held values, in double precision, between rows and against a unit query.
    const double held = veskCosineSimilarity(table.value(b), table.value(c));
    EXPECT_NEAR(SentenceVectorTable::cosine(table.vector(b), table.vector(c)), held, 1e-12);
    EXPECT_NEAR(SentenceVectorTable::cosine(table.vector(a), table.vector(a)), 1.0, 1e-12);
    const std::vector<float> unit = table.unitQuery(table.value(c));
    EXPECT_NEAR(table.approximateCosine(unit.data(), table.rowOf(b)), held, 1e-5);
    // Removing a row moves the last one into its place with its own step.
    const QVector<double> last = table.value(c);
    table.remove(a);
    EXPECT_EQ(table.rowOf(c), 0);
    EXPECT_EQ(table.value(c), last);
    EXPECT_NEAR(SentenceVectorTable::cosine(table.vector(b), table.vector(c)), held, 1e-12);
    // A zero vector stays a row of zeros.
    table.set(a, QVector<double>(n, 0.0));
    EXPECT_EQ(table.value(a), QVector<double>(n, 0.0));
    EXPECT_EQ(SentenceVectorTable::cosine(table.vector(a), table.vector(b)), 0);
}

// Clearing the table (every memory deleted, a library restored) gives its rows' memory back.
TEST(SentenceVectorText, ClearingTheTableGivesItsRowsMemoryBack)
{
    if (!heapBytesInUse())
        GTEST_SKIP() << "no figures of the heap under the address sanitizer";
    const double before = *heapBytesInUse();
    SentenceVectorTable table;
    table.reserveRows(20000, 100);
    const std::vector<float> values(100, 0.5f);
    for (int i = 0; i < 20000; ++i)
        table.set(QUuid::createUuid(), values);
    ASSERT_GT(*heapBytesInUse() - before, 8e6);
    table.clear();
    EXPECT_EQ(table.size(), 0);
    EXPECT_LT(*heapBytesInUse() - before, 1e6);
}

TEST_F(SentenceVectors, BackfillEmbedsMemoriesWithoutVectorsAndStoresThem)
{
    const VeskItem a = makeItem("Harbour", clock.now());
    const VeskItem b = makeItem("Blank", clock.now());
    seed({a, b});
    embedder->answer("Harbour", {0.5, 0.25});
    VeskStore &s = openWithEmbedder();
    EXPECT_TRUE(embedder->asked().isEmpty()); // the backfill waits for the event loop
    settleVectors();

    EXPECT_EQ(s.search().state().sentenceVectors().value(a.id), (QVector<double>{0.5, 0.25}));
    EXPECT_FALSE(s.search().state().sentenceVectors().contains(b.id));
    EXPECT_EQ(storedModel(a.id), "fake-sentences-1:8");
    EXPECT_EQ(storedModel(b.id), "NULL");
    EXPECT_EQ(s.analysis().indexingCount(), 0);
    EXPECT_EQ(embedder->asked(), (QStringList{"Harbour", "Blank"}));
}

TEST_F(SentenceVectors, BackfillReadsEachMemoryAtItsTurn)
{
    const VeskItem first = makeItem("First", clock.now());
    const VeskItem edited = makeItem("Old words", clock.now());
    const VeskItem deleted = makeItem("Gone soon", clock.now());
    seed({first, edited, deleted});
    embedder->answer("First", {1, 0});
    embedder->answer("Old words", {0, 1});
    embedder->answer("New words", {1, 1});
    embedder->answer("Gone soon", {2, 2});
    VeskStore &s = openWithEmbedder();

    VeskItem changed = *std::find_if(s.items().cbegin(), s.items().cend(), [&](auto &i) { return i.id == edited.id; });
    changed.title = "New words";
    s.updateItem(changed);
    s.select(deleted.id);
    s.deleteItems(QSet<QUuid>(s.selectedIDs()));
    settleVectors();

    EXPECT_FALSE(embedder->asked().contains("Old words"));
    EXPECT_TRUE(embedder->asked().contains("New words"));
    EXPECT_FALSE(embedder->asked().contains("Gone soon"));
    EXPECT_EQ(s.search().state().sentenceVectors().value(edited.id), (QVector<double>{1, 1}));
    EXPECT_FALSE(s.search().state().sentenceVectors().contains(deleted.id));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM vesks WHERE embedding_blob IS NOT NULL;"), QStringList{"2"});
    EXPECT_EQ(s.analysis().indexingCount(), 0);
}

// A library far larger than one run of the backfill: every memory is embedded in order, the GUI thread
// takes the vectors a run at a time, and a memory deleted or edited while its run is embedded ends as if
// it had been changed before the backfill began.
TEST_F(SentenceVectors, LongBackfillTakesVectorsInRunsAndKeepsChangesMadeMeanwhile)
{
    const int count = 2 * int(AnalysisScheduler::kBackfillRunMemories) + 7;
    QVector<VeskItem> items;
    for (int i = 0; i < count; ++i) {
        items.append(makeItem(QStringLiteral("Memory %1").arg(i), clock.now().addSecs(-i)));
        // Every third memory has text the model does not know and stays without a vector.
        if (i % 3)
            embedder->answer(items.last().title, {double(i), 1});
    }
    seed(items);
    const VeskItem deleted = items.at(1), edited = items.at(2);
    embedder->answer("Edited meanwhile", {-1, -1});
    QSemaphore gate;
    embedder->gate = &gate;
    VeskStore &s = openWithEmbedder();
    int countChanges = 0, highestCount = 0;
    QObject::connect(&s, &VeskStore::activityCountsChanged, &s, [&] {
        ++countChanges;
        highestCount = std::max(highestCount, s.analysis().indexingCount());
    });
    // Once the stored vectors are in, the first run is handed to the engine, which waits at its first text.
    // The bound is generous: the loads run at low priority, which a busy machine can hold back for seconds.
    QElapsedTimer waited;
    waited.start();
    while (s.analysis().indexingCount() == 0 && waited.elapsed() < 60000)
        settleEvents();
    ASSERT_EQ(s.analysis().indexingCount(), 1);
    s.select(deleted.id);
    s.deleteItems(QSet<QUuid>(s.selectedIDs()));
    VeskItem changed = *std::find_if(s.items().cbegin(), s.items().cend(), [&](auto &i) { return i.id == edited.id; });
    changed.title = "Edited meanwhile";
    s.updateItem(changed);
    gate.release(10 * count);
    settleVectors();

    EXPECT_EQ(s.analysis().indexingCount(), 0);
    EXPECT_EQ(highestCount, 2); // the running run and the edit's own vector
    EXPECT_LT(countChanges, 20);
    // In library order, whether or not the two changed memories were read before they changed. The edit's own
    // vector is made on the engine's thread beside the backfill's, so it is asked once, at no fixed place.
    QStringList expectedAsked, asked = embedder->asked();
    for (int i = 0; i < count; ++i)
        if (items.at(i).id != deleted.id && items.at(i).id != edited.id)
            expectedAsked << items.at(i).title;
    asked.removeAll(deleted.title);
    asked.removeAll(edited.title);
    EXPECT_EQ(asked.removeAll(QStringLiteral("Edited meanwhile")), 1);
    EXPECT_EQ(asked, expectedAsked);
    for (int i = 0; i < count; ++i) {
        const QUuid id = items.at(i).id;
        if (id == deleted.id || id == edited.id)
            continue;
        const QVector<double> expected = i % 3 ? QVector<double>{double(i), 1} : QVector<double>();
        EXPECT_EQ(s.search().state().sentenceVectors().value(id), expected) << i;
    }
    EXPECT_FALSE(s.search().state().sentenceVectors().contains(deleted.id));
    EXPECT_EQ(s.search().state().sentenceVectors().value(edited.id), (QVector<double>{-1, -1}));
    EXPECT_EQ(rows("SELECT COUNT(*) FROM vesks WHERE embedding_blob IS NOT NULL;"),
              QStringList{QString::number(s.search().state().sentenceVectors().size())});
}

TEST_F(SentenceVectors, VectorsOfAnotherModelOrLengthAreRecomputed)
{
    const VeskItem same = makeItem("Same", clock.now());
    const VeskItem otherModel = makeItem("Other model", clock.now());
    const VeskItem otherLength = makeItem("Other length", clock.now());
    seed({same, otherModel, otherLength});
    {
        SQLiteDatabase db(libraryFolder(), clock);
        db.updateEmbedding("fake-sentences-1", {0.5, 0.5}, same.id);
        db.updateEmbedding("Apple-NLEmbedding-English", {0.1, 0.2}, otherModel.id);
        db.updateEmbedding("fake-sentences-1", {0.1, 0.2, 0.3}, otherLength.id);
    }
    embedder->answer("Other model", {1, 0});
    embedder->answer("Other length", {0, 1});
    VeskStore &s = openWithEmbedder();
    EXPECT_EQ(s.search().state().sentenceVectors().keys(), QList<QUuid>{same.id});
    settleVectors();

    QStringList asked = embedder->asked();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"Other length", "Other model"}));
    EXPECT_EQ(s.search().state().sentenceVectors().value(otherModel.id), (QVector<double>{1, 0}));
    EXPECT_EQ(storedModel(otherModel.id), "fake-sentences-1:8");
    EXPECT_EQ(storedModel(otherLength.id), "fake-sentences-1:8");
    EXPECT_EQ(s.search().state().sentenceVectors().value(same.id), (QVector<double>{0.5, 0.5}));
}

// The stored vectors are read before the model answers; one that fails to load keeps them all, whatever their
// model or length, and one that answers keeps only its own.
TEST_F(SentenceVectors, VectorsReadBeforeTheModelAnswersAreKeptByTheModel)
{
    const VeskItem a = makeItem("A", clock.now());
    const VeskItem b = makeItem("B", clock.now());
    const VeskItem c = makeItem("C", clock.now());
    const VeskItem d = makeItem("D", clock.now());
    seed({a, b, c, d});
    {
        SQLiteDatabase db(libraryFolder(), clock);
        db.updateEmbedding("fake-sentences-1", {0.5, 0.5}, a.id);
        db.updateEmbedding("Apple-NLEmbedding-English", {0.1, 0.2, 0.3}, b.id);
        db.updateEmbedding("fake-sentences-1", {0.25, 0.75}, c.id);
        db.updateEmbedding("fake-sentences-1", {0.1, 0.2, 0.3}, d.id);
    }
    embedder->available = false;
    VeskStore &failed = openWithEmbedder();
    settleVectors();
    EXPECT_EQ(failed.search().state().sentenceVectors().value(a.id), (QVector<double>{0.5, 0.5}));
    EXPECT_EQ(failed.search().state().sentenceVectors().value(b.id).size(), 3);
    EXPECT_EQ(failed.search().state().sentenceVectors().value(c.id), (QVector<double>{0.25, 0.75}));
    EXPECT_EQ(failed.search().state().sentenceVectors().value(d.id).size(), 3);

    embedder->available = true;
    VeskStore &answered = openWithEmbedder();
    EXPECT_EQ(answered.search().state().sentenceVectors().keys(), (QList<QUuid>{a.id, c.id}));
}

TEST_F(SentenceVectors, WithoutAModelStoredVectorsAreKeptAsTheyAre)
{
    const VeskItem item = makeItem("Kept", clock.now());
    seed({item});
    SQLiteDatabase(libraryFolder(), clock).updateEmbedding("Apple-NLEmbedding-English", {0.1, 0.2, 0.3}, item.id);
    VeskStore &s = openStore();
    EXPECT_EQ(s.search().state().sentenceVectors().value(item.id).size(), 3);
}

TEST_F(SentenceVectors, EditRecomputesAndAMissingVectorKeepsTheOldOne)
{
    const VeskItem item = makeItem("Before", clock.now());
    seed({item});
    SQLiteDatabase(libraryFolder(), clock).updateEmbedding("fake-sentences-1", {0.5, 0.5}, item.id);
    embedder->answer("After", {0.0, 1.0});
    VeskStore &s = openWithEmbedder();
    s.relatedItems(s.items().first(), 3);

    VeskItem edited = s.items().first();
    edited.title = "Unknown words";
    s.updateItem(edited);
    settleVectors();
    EXPECT_EQ(s.search().state().sentenceVectors().value(item.id), (QVector<double>{0.5, 0.5}));
    EXPECT_TRUE(s.search().state().relatedCache().isEmpty());
    EXPECT_EQ(s.analysis().indexingCount(), 0);

    edited.title = "After";
    s.updateItem(edited);
    settleVectors();
    EXPECT_EQ(s.search().state().sentenceVectors().value(item.id), (QVector<double>{0.0, 1.0}));
}

TEST_F(SentenceVectors, AFailedSaveIsLoggedAndTheVectorStaysInMemory)
{
    const VeskItem item = makeItem("Harbour", clock.now());
    seed({item});
    embedder->answer("Harbour", {0.5, 0.25});
    VeskStore &s = openWithEmbedder();
    breakWrites();
    settleVectors();
    EXPECT_EQ(logCount("Vesk embedding save error: "), 1);
    EXPECT_EQ(s.search().state().sentenceVectors().value(item.id), (QVector<double>{0.5, 0.25}));
}

// A vector whose write meets another connection's lock is not waited for: it is written a moment later.
TEST_F(SentenceVectors, AVectorThatMeetsALockIsWrittenOnceTheLockGoes)
{
    const VeskItem item = makeItem("Harbour", clock.now());
    seed({item});
    embedder->answer("Harbour", {0.5, 0.25});
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(libraryFolder() + "/vesk.sqlite3").constData(), &other), SQLITE_OK);
    VeskStore &s = openWithEmbedder();
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    settleVectors();
    EXPECT_EQ(s.search().state().sentenceVectors().value(item.id), (QVector<double>{0.5, 0.25}));
    EXPECT_TRUE(s.waitingWrites().hasWritesWaiting());
    EXPECT_EQ(storedModel(item.id), "NULL");
    EXPECT_EQ(logCount("Vesk embedding save error: "), 0);

    ASSERT_EQ(sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    clock.advance(WaitingWrites::retryMs);
    EXPECT_FALSE(s.waitingWrites().hasWritesWaiting());
    EXPECT_EQ(storedModel(item.id), "fake-sentences-1:8");
}

TEST_F(SentenceVectors, ANewMemorysVectorSearchesAgainOnlyForAText)
{
    const VeskItem walk = makeItem("Harbour walk", clock.now().addDays(-1));
    seed({walk});
    embedder->answer("Harbour walk", {1, 0});
    embedder->answer("Harbour boats", {1, 0});
    embedder->answer("harbour", {1, 0});
    VeskStore &s = openWithEmbedder();
    settleVectors();
    int published = 0;
    QObject::connect(&s, &VeskStore::filteredItemsChanged, &s, [&] { ++published; });

    // Under a blank text the list is published with the memory and stays as it is once its vector is in.
    const VeskItem boats = makeItem("Harbour boats", clock.now());
    static_cast<Library &>(s).insertNewItem(boats);
    const int withTheMemory = published;
    EXPECT_GE(withTheMemory, 1);
    settleVectors();
    EXPECT_EQ(s.search().state().sentenceVectors().value(boats.id), (QVector<double>{1, 0}));
    EXPECT_EQ(published, withTheMemory);
    EXPECT_EQ(s.search().filteredItems().first().id, boats.id);

    // Under a text the vector may change the ranking: the search runs again.
    VeskStoreTestAccess::searchText(s) = "harbour";
    const VeskItem moorings = makeItem("Harbour boats", clock.now().addSecs(1));
    static_cast<Library &>(s).insertNewItem(moorings);
    const int beforeVector = published;
    settleVectors();
    EXPECT_GT(published, beforeVector);
}

TEST_F(SentenceVectors, DeepStagePublishesOnlyForTheTextStillSearched)
{
    const VeskItem harbour = makeItem("Harbour walk", clock.now().addDays(-400));
    const VeskItem evening = makeItem("Quiet evening", clock.now().addDays(-400));
    const VeskItem recent = makeItem("Recent note", clock.now().addSecs(-60));
    seed({harbour, evening, recent});
    embedder->answer("Quiet evening", {1, 0});
    embedder->answer("harbour", {1, 0});
    embedder->answer("evening", {0, 1});
    VeskStore &s = openWithEmbedder();
    settleVectors();
    auto shownIDs = [&] {
        QList<QUuid> ids;
        for (const VeskItem &item : s.search().filteredItems())
            ids << item.id;
        return ids;
    };

    // The first run is cancelled by the second before its vector arrives.
    VeskStoreTestAccess::searchText(s) = "evening";
    s.search().startDeepSearch("harbour");
    s.search().startDeepSearch("evening");
    settleVectors();
    EXPECT_EQ(shownIDs(), QList<QUuid>{evening.id});

    // A text changed without a new run: the result is dropped.
    s.search().startDeepSearch("harbour");
    VeskStoreTestAccess::searchText(s) = "harbor";
    settleVectors();
    EXPECT_EQ(shownIDs(), QList<QUuid>{evening.id});

    VeskStoreTestAccess::searchText(s) = " Harbour\n";
    s.search().startDeepSearch("harbour");
    settleVectors();
    EXPECT_EQ(shownIDs(), (QList<QUuid>{harbour.id, evening.id}));
    EXPECT_EQ(s.search().retrievalHints().value(evening.id), "Matched by association");

    // A blank text lists everything, brought back first, then newest, without hints.
    VeskStoreTestAccess::broughtBackIDs(s) = {harbour.id};
    s.search().startDeepSearch(" \n");
    EXPECT_EQ(shownIDs(), (QList<QUuid>{harbour.id, recent.id, evening.id}));
    EXPECT_TRUE(s.search().retrievalHints().isEmpty());
}

// Made on the search thread, a "Related to" hint names its memory's title as the GUI thread reads it.
TEST_F(SentenceVectors, InTheBackgroundARelatedHintNamesItsMemory)
{
    SearchStages::setBackgroundSearchFrom(0);
    const auto restore = qScopeGuard([] { SearchStages::setBackgroundSearchFrom(20000); });
    const VeskItem tram = makeItem("Harbour lisbon tram", clock.now().addDays(-400));
    const VeskItem meaning = makeItem("Lisbon tram", clock.now().addDays(-400));
    seed({tram, meaning});
    embedder->answer("Harbour lisbon tram", {1, 0});
    embedder->answer("Lisbon tram", {0.5, std::sqrt(1 - 0.25)});
    embedder->answer("harbour", {1, 0});
    VeskStore &s = openWithEmbedder();
    settleVectors();

    VeskStoreTestAccess::searchText(s) = "harbour";
    s.search().startDeepSearch("harbour");
    ASSERT_TRUE(waitUntil([&] {
        settleVectors();
        return s.search().retrievalHints().contains(meaning.id);
    }));
    EXPECT_EQ(s.search().retrievalHints().value(meaning.id), "Related to Harbour lisbon tram");
}

} // namespace
