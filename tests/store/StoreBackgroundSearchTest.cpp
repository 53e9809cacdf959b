#include "StoreTestSupport.h"

namespace {

// A library searched on the search thread: every library here, however small.
class StoreBackgroundSearchTest : public StoreTest
{
protected:
    StoreBackgroundSearchTest() { VeskStore::setBackgroundSearchFrom(0); }
    ~StoreBackgroundSearchTest() override { VeskStore::setBackgroundSearchFrom(20000); }

    void openSettled()
    {
        seed({harbourWalk, garden, harbourLights});
        openStore();
        QCoreApplication::processEvents();
        Async::pool(Pool::SearchIndex).waitForDone();
        QCoreApplication::processEvents();
    }
    QVector<QUuid> listed() const
    {
        QVector<QUuid> ids;
        for (qsizetype row = 0; row < store->filteredCount(); ++row)
            ids << store->filteredItem(row).id;
        return ids;
    }
    // Types a text and lets the fast stage's pause pass.
    void typeAndPause(const QString &text)
    {
        store->setSearchText(text);
        clock.advance(VeskStore::fastSearchDelayMs);
    }

    const VeskItem harbourWalk = makeItem(QStringLiteral("harbour walk"), utc(2025, 1, 1));
    const VeskItem garden = makeItem(QStringLiteral("garden"), utc(2025, 3, 1));
    const VeskItem harbourLights = makeItem(QStringLiteral("harbour lights"), utc(2025, 6, 1));
};

// The fast stage's ranking is made off the GUI thread and published when it arrives, the same as one made at once.
TEST_F(StoreBackgroundSearchTest, TheRankingArrivesLaterAndIsTheSame)
{
    openSettled();
    typeAndPause(QStringLiteral("harbour"));
    EXPECT_EQ(store->filteredCount(), 3); // still every memory: the ranking is being made
    ASSERT_TRUE(waitUntil([&] { return store->filteredCount() == 2; }));
    const QVector<QUuid> background = listed();
    EXPECT_EQ(QSet<QUuid>(background.cbegin(), background.cend()), (QSet<QUuid>{harbourWalk.id, harbourLights.id}));

    store->performSearch(QStringLiteral("harbour"));
    EXPECT_EQ(listed(), background);
}

// A ranking whose text left the search field meanwhile is dropped; the text typed after it is answered.
TEST_F(StoreBackgroundSearchTest, ARankingForAnEarlierTextIsDropped)
{
    openSettled();
    int published = 0;
    QObject::connect(store.get(), &VeskStore::filteredItemsChanged, [&] { ++published; });
    typeAndPause(QStringLiteral("harbour"));
    store->setSearchText(QStringLiteral("garden"));
    settleEvents();
    EXPECT_EQ(published, 0);
    clock.advance(VeskStore::fastSearchDelayMs);
    ASSERT_TRUE(waitUntil([&] { return published > 0; }));
    EXPECT_EQ(listed(), QVector<QUuid>{garden.id});
}

// A change of the library while a ranking is being made waits for it and publishes its own; the earlier one never
// lands over it.
TEST_F(StoreBackgroundSearchTest, AChangeDuringARankingPublishesItsOwn)
{
    openSettled();
    typeAndPause(QStringLiteral("harbour"));
    const VeskItem harbourNotes = makeItem(QStringLiteral("harbour notes"), utc(2026, 1, 1));
    store->insertNewItem(harbourNotes);
    EXPECT_EQ(store->filteredCount(), 3);
    settleEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->filteredCount(), 3);
    EXPECT_TRUE(listed().contains(harbourNotes.id));
}

// The related memories of a large library are scored off the GUI thread and kept; a kept answer comes at once.
TEST_F(StoreBackgroundSearchTest, RelatedMemoriesArriveLaterAndAreKept)
{
    openSettled();
    std::optional<QVector<VeskItem>> answer;
    QObject context;
    store->relatedItemsThen(harbourWalk, 3, &context, [&](const QVector<VeskItem> &related) { answer = related; });
    EXPECT_FALSE(answer);
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, store->relatedItems(harbourWalk, 3));

    std::optional<QVector<VeskItem>> again;
    store->relatedItemsThen(harbourWalk, 3, &context, [&](const QVector<VeskItem> &related) { again = related; });
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *answer);
}

} // namespace
