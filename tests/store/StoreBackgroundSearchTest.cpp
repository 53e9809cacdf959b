#include "StoreTestSupport.h"
#include "store/SearchStages.h"

#include <QFileInfo>

namespace {

// A library searched on the search thread: every library here, however small.
class StoreBackgroundSearchTest : public StoreTest
{
protected:
    StoreBackgroundSearchTest() { SearchStages::setBackgroundSearchFrom(0); }
    ~StoreBackgroundSearchTest() override { SearchStages::setBackgroundSearchFrom(20000); }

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
        for (qsizetype row = 0; row < store->search().filteredCount(); ++row)
            ids << store->search().filteredItem(row).id;
        return ids;
    }
    // Types a text and lets the fast stage's pause pass.
    void typeAndPause(const QString &text)
    {
        store->search().setSearchText(text);
        clock.advance(SearchStages::fastSearchDelayMs);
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
    EXPECT_EQ(store->search().filteredCount(), 3); // still every memory: the ranking is being made
    ASSERT_TRUE(waitUntil([&] { return store->search().filteredCount() == 2; }));
    const QVector<QUuid> background = listed();
    EXPECT_EQ(QSet<QUuid>(background.cbegin(), background.cend()), (QSet<QUuid>{harbourWalk.id, harbourLights.id}));

    store->search().performSearch(QStringLiteral("harbour"));
    EXPECT_EQ(listed(), background);
}

// A ranking whose text left the search field meanwhile is dropped; the text typed after it is answered.
TEST_F(StoreBackgroundSearchTest, ARankingForAnEarlierTextIsDropped)
{
    openSettled();
    int published = 0;
    QObject::connect(store.get(), &VeskStore::filteredItemsChanged, [&] { ++published; });
    typeAndPause(QStringLiteral("harbour"));
    store->search().setSearchText(QStringLiteral("garden"));
    settleEvents();
    EXPECT_EQ(published, 0);
    clock.advance(SearchStages::fastSearchDelayMs);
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
    static_cast<Library &>(*store).insertNewItem(harbourNotes);
    EXPECT_EQ(store->search().filteredCount(), 3);
    settleEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(store->search().filteredCount(), 3);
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

// The versions of a memory of a large library come from the index of names, built off the GUI thread at the first
// request: that answer comes later, the next at once, both as the walk over every memory gives them; memories
// added, renamed and deleted afterwards are followed.
TEST_F(StoreBackgroundSearchTest, VersionsOfALargeLibraryComeFromTheIndexOfNames)
{
    QVector<VeskItem> items;
    const auto file = [&](const QString &name, int daysOld) {
        VeskItem item = makeItem(QFileInfo(name).completeBaseName(), utc(2025, 1, 1).addDays(-daysOld), VeskKind::file);
        item.filePath = libraryFolder() + "/Items/" + uuidText(item.id) + "/" + name;
        items.append(item);
        return item;
    };
    const VeskItem budget = file("Budget.xlsx", 1);
    const VeskItem copy = file("Budget (2).xlsx", 2);
    const VeskItem revision = file("Budget revision 2.xlsx", 3);
    file("Budget.pdf", 4);
    const VeskItem photo = file("IMG_5410.png", 5);
    file("IMG_5102.png", 6);
    for (int i = 0; i < int(VeskStoreTestAccess::versionsIndexFrom); ++i)
        file(QStringLiteral("unrelated %1 notes.txt").arg(i), 10 + i);
    seed(items);
    openStore();

    QObject context;
    std::optional<QVector<VeskItem>> first;
    ASSERT_EQ(store->items().size(), items.size());
    store->versionsThen(budget, 6, &context, [&](const QVector<VeskItem> &found) { first = found; });
    EXPECT_FALSE(first) << "the index is built off the GUI thread";
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }, 30000));
    const auto ids = [](const QVector<VeskItem> &list) {
        QVector<QUuid> out;
        for (const VeskItem &item : list)
            out.append(item.id);
        return out;
    };
    EXPECT_EQ(ids(*first), (QVector<QUuid>{copy.id, revision.id}));

    std::optional<QVector<VeskItem>> again;
    store->versionsThen(photo, 6, &context, [&](const QVector<VeskItem> &found) { again = found; });
    ASSERT_TRUE(again) << "answered at once from the index";
    EXPECT_TRUE(again->isEmpty()) << "two names a camera made up are no versions";

    // Added, renamed to a version, and deleted: the index follows.
    VeskItem fin = makeItem(QStringLiteral("Budget final"), utc(2025, 2, 1), VeskKind::file);
    fin.filePath = libraryFolder() + "/Items/" + uuidText(fin.id) + "/Budget final.xlsx";
    static_cast<Library &>(*store).insertNewItem(fin);
    VeskItem renamed = static_cast<Library &>(*store).find(revision.id).value();
    renamed.filePath = libraryFolder() + "/Items/" + uuidText(renamed.id) + "/Accounts.xlsx";
    store->updateItem(renamed);
    store->deleteItems({copy.id});
    std::optional<QVector<VeskItem>> after;
    store->versionsThen(budget, 6, &context, [&](const QVector<VeskItem> &found) { after = found; });
    ASSERT_TRUE(after);
    EXPECT_EQ(ids(*after), QVector<QUuid>{fin.id});
}
