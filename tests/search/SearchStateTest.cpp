#include "SearchTestSupport.h"
#include "platform/Async.h"

#include "platform/UserDefaults.h"
#include "search/SearchState.h"
#include "search/VeskUsageSignals.h"
#include "search/ManualTags.h"
#include "library/SQLiteDatabase.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

class SearchStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        library.add(QStringLiteral("Harbour walk"));
        library.add(QStringLiteral("Harbour lights"));
        library.add(QStringLiteral("Tax forms"));
        state.update(library.items, tags, {}, {});
    }
    QVector<QUuid> find(const QString &token) const { return state.index().idsForToken(token); }
    const QUuid &id(int index) const { return library.items.at(index).id; }

    TestLibrary library;
    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/search-state.ini")};
    ManualTags tags{defaults};
    SearchState state;
    VeskUsageSignals usage;
};

TEST_F(SearchStateTest, ForgottenMemoriesLeaveTheIndexVectorsAndRelatedAnswers)
{
    ASSERT_EQ(find(QStringLiteral("harbour")), (QVector<QUuid>{id(0), id(1)}));
    ASSERT_FALSE(state.related(library.items.at(0), 8, usage, TestLibrary::now()).isEmpty());
    ASSERT_FALSE(state.relatedCache().isEmpty());

    const QUuid gone = id(1);
    library.items.removeAt(1);
    state.forget({gone});
    EXPECT_TRUE(state.relatedCache().isEmpty());
    state.update(library.items, tags, {}, {});
    EXPECT_EQ(find(QStringLiteral("harbour")), QVector<QUuid>{id(0)});
    EXPECT_EQ(state.index().count(), 2);
}

TEST_F(SearchStateTest, ClearEmptiesEverything)
{
    state.related(library.items.at(0), 8, usage, TestLibrary::now());
    state.clear();
    EXPECT_EQ(state.index().count(), 0);
    EXPECT_TRUE(state.relatedCache().isEmpty());
    EXPECT_TRUE(state.sentenceVectors().isEmpty());
}

TEST_F(SearchStateTest, SentenceVectorsLoadFromTheDatabase)
{
    LogCapture log;
    state.loadSentenceVectors(nullptr);
    EXPECT_TRUE(state.sentenceVectors().isEmpty());

    SQLiteDatabase db(TestEnvironment::dataHome() + QStringLiteral("/Vesk"));
    db.upsert(library.items.at(0));
    db.updateEmbedding(QStringLiteral("model"), {0.5, 0.25}, id(0));
    state.loadSentenceVectors(&db);
    EXPECT_EQ(state.sentenceVectors().value(id(0)), (QVector<double>{0.5, 0.25}));

    state.forget({id(0)});
    EXPECT_TRUE(state.sentenceVectors().isEmpty());

    db.execute(QStringLiteral("ALTER TABLE vesks RENAME COLUMN embedding_blob TO other;"));
    state.loadSentenceVectors(&db);
    EXPECT_TRUE(state.sentenceVectors().isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Vesk embedding load error: ")));
}

// The launch build waits for the event loop to turn, or while held for its release; a reader before that starts
// it and gets the whole index, with a change noted meanwhile applied.
TEST_F(SearchStateTest, LaunchBuildStartsWhenTheEventLoopTurnsOrTheFirstReaderAsks)
{
    QObject context;
    int catchUps = 0;
    SearchState launching;
    launching.buildInBackground(library.items, {}, {}, &context, [&] {
        ++catchUps;
        launching.update(library.items, tags, {}, {});
    });
    EXPECT_TRUE(launching.isBuilding());
    library.add(QStringLiteral("Harbour ferry"));
    launching.noteChange(library.items.last().id);
    launching.update(library.items, tags, {}, {});
    EXPECT_EQ(launching.index().idsForToken(QStringLiteral("harbour")).size(), 3);
    EXPECT_FALSE(launching.isBuilding());
    EXPECT_EQ(catchUps, 1);

    SearchState waiting;
    waiting.buildInBackground(library.items, {}, {}, &context, [] {});
    QCoreApplication::processEvents();
    Async::pool(Pool::SearchIndex).waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    Async::pool(Pool::SharedLowered).waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(waiting.isBuilding());
    EXPECT_EQ(waiting.index().count(), 4);

    // Held (while the window draws its first frame): the turn of the event loop does not start it; the release does.
    SearchState held;
    held.buildInBackground(library.items, {}, {}, &context, [] {});
    held.holdBuild(true);
    const auto settle = [] {
        QCoreApplication::processEvents();
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
    };
    settle();
    EXPECT_TRUE(held.isBuilding());
    held.holdBuild(false);
    settle();
    EXPECT_FALSE(held.isBuilding());
    EXPECT_EQ(held.index().count(), 4);
}

// The launch build lets go of the memories once it has read them, and says so: a store that waits for
// that adds its next memory without copying the whole list.
TEST_F(SearchStateTest, LaunchBuildLetsGoOfTheMemoriesOnceRead)
{
    QObject context;
    QVector<VeskItem> items(library.items.cbegin(), library.items.cend()); // a list of its own
    SearchState launching;
    launching.buildInBackground(items, {}, {}, &context, [] {});
    EXPECT_TRUE(launching.readsItems());
    EXPECT_FALSE(items.isDetached());
    bool told = false;
    launching.whenItemsRead(&context, [&] {
        told = true;
        EXPECT_FALSE(launching.readsItems());
        EXPECT_TRUE(items.isDetached());
    });
    for (int turn = 0; turn < 200 && !told; ++turn) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(told);
    Async::pool(Pool::SearchIndex).waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(launching.index().count(), library.items.size());

    // With no build reading, the answer comes on the next turn.
    bool later = false;
    launching.whenItemsRead(&context, [&] { later = true; });
    EXPECT_FALSE(later);
    QCoreApplication::processEvents();
    EXPECT_TRUE(later);
}

// A large note, the only change, is analysed on the pool; the index takes it on the GUI thread, or at
// once before a later change so that changes go in in order; a note gone meanwhile never goes in.
TEST_F(SearchStateTest, LargeNotesAreIndexedOnThePoolInOrder)
{
    QObject context;
    int indexed = 0;
    state.setLargeChangeHandler(&context, [&] { ++indexed; });
    const auto settle = [] {
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
    };
    const auto large = [](const QString &first) {
        return first + u'\n' + QStringLiteral("Plain notes about nothing in particular, one line.\n").repeated(1500);
    };
    VeskItem note = library.add(QStringLiteral("Log"));
    note.text = large(QStringLiteral("Lighthouse keeper"));
    library.items.removeLast();
    library.items.prepend(note);
    state.noteChange(note.id);
    state.update(library.items, tags, {}, {});
    EXPECT_TRUE(state.isIndexingLarge());
    settle();
    EXPECT_EQ(indexed, 1);
    EXPECT_FALSE(state.isIndexingLarge());
    EXPECT_EQ(find(QStringLiteral("lighthouse")), QVector<QUuid>{note.id});

    // Changed again, then a small memory added before the pool is done: both in, in the order of items.
    library.items[0].text = large(QStringLiteral("Beacon keeper"));
    state.noteChange(note.id);
    state.update(library.items, tags, {}, {});
    library.add(QStringLiteral("Harbour ferry"));
    library.items.prepend(library.items.takeLast());
    state.noteChange(id(0));
    state.update(library.items, tags, {}, {});
    EXPECT_FALSE(state.isIndexingLarge());
    EXPECT_EQ(find(QStringLiteral("beacon")), QVector<QUuid>{note.id});
    EXPECT_TRUE(find(QStringLiteral("lighthouse")).isEmpty());
    QVector<QUuid> order;
    for (const VeskItem &item : std::as_const(library.items))
        order << item.id;
    EXPECT_EQ(state.index().idsInItemsOrder(), order);
    settle();
    EXPECT_EQ(indexed, 1) << "a change already taken is not taken again";

    // Changed, then deleted before the pool is done.
    library.items[1].text = large(QStringLiteral("Foghorn keeper"));
    state.noteChange(note.id);
    state.update(library.items, tags, {}, {});
    library.items.removeAt(1);
    state.forget({note.id});
    settle();
    state.update(library.items, tags, {}, {});
    EXPECT_FALSE(state.index().contains(note.id));
    EXPECT_TRUE(find(QStringLiteral("foghorn")).isEmpty());
    EXPECT_EQ(indexed, 1);
}

} // namespace
