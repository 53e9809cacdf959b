/*
 * Checks that deleting items and clearing the library are passed on to the registered parts in a
 * fixed order, and not at all when the database refuses the change. Each test opens a store, adds
 * a RecordingPart after the built-in parts and then works through the store's own calls. Results
 * are read in two ways: from what the part recorded itself, and from the step names the store
 * reports into the shared event list.
 */
#include "StoreTestSupport.h"

#include "library/StorePart.h"

namespace {

class RecordingPart final : public StorePart
{
public:
    void forget(const QSet<QUuid> &ids) override { calls << QStringLiteral("forget:%1").arg(ids.size()), forgotten += ids; }
    void clear() override { calls << QStringLiteral("clear"); }

    QStringList calls;
    QSet<QUuid> forgotten;
};

class StorePartsTest : public StoreTest
{
protected:
    // Strips the prefix, so "forget:search" gives "search" and the result is the part names in the
    // order they were reached.
    QStringList reached(const QString &prefix) const
    {
        QStringList names;
        for (const QString &event : events)
            if (event.startsWith(prefix))
                names << event.mid(prefix.size());
        return names;
    }

    // The order counts, because the tests compare whole lists: a part added, dropped or moved in
    // the store must be changed here too.
    const QStringList builtIn{"search", "fileHashes", "storedFiles", "versions", "usageSignals", "manualTags", "bringBack", "faceCaches"};
    VeskItem first = makeItem(QStringLiteral("first"), utc(2024, 1, 1));
    VeskItem second = makeItem(QStringLiteral("second"), utc(2024, 2, 1));
    RecordingPart part;
};

TEST_F(StorePartsTest, DeleteAndClearReachEveryPartInOrder)
{
    seed({first, second});
    openStore();
    store->parts().add(QStringLiteral("recording"), part);
    const QStringList all = builtIn + QStringList{"recording"};

    store->select(first.id);
    events.clear();
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));
    EXPECT_EQ(reached(QStringLiteral("forget:")), all);
    EXPECT_EQ(part.forgotten, QSet<QUuid>{first.id});

    events.clear();
    store->clearLibrary();
    EXPECT_EQ(reached(QStringLiteral("clear:")), all);
    // The part's record is not emptied between the two halves, so this also shows that clearing
    // sent no second forget.
    EXPECT_EQ(part.calls, (QStringList{"forget:1", "clear"}));
}

TEST_F(StorePartsTest, FailedDatabaseChangesReachNoPart)
{
    seed({first, second});
    openStore();
    store->parts().add(QStringLiteral("recording"), part);
    breakWrites();

    store->select(first.id);
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));
    store->clearLibrary();
    EXPECT_TRUE(part.calls.isEmpty());
    EXPECT_EQ(logCount(QStringLiteral("Vesk bulk database delete error: ")), 1);
    EXPECT_EQ(logCount(QStringLiteral("Vesk clear-library database error: ")), 1);
}

TEST_F(StorePartsTest, WithoutDatabaseDeleteAndClearStillReachTheParts)
{
    withoutDatabase = true;
    openStore();
    store->parts().add(QStringLiteral("recording"), part);
    // A store without a database loads no rows, so the memory is put straight into the list
    // instead of being seeded.
    static_cast<Library &>(*store).insertNewItem(first);
    store->select(first.id);
    store->deleteItems(QSet<QUuid>(store->selectedIDs()));
    store->clearLibrary();
    EXPECT_EQ(part.calls, (QStringList{"forget:1", "clear"}));
}

} // namespace
