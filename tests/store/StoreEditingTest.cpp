/*
 * Checks what inserting, editing and deleting memories does to the store's list, the selection,
 * the saved rows and the search results, and what stays as it was when a write is refused. Each
 * test that needs existing memories seeds them before openStore, then acts on the store and reads
 * its state back. Side effects are read from the recorded events, the snapshot change count and
 * the log. Some work is queued rather than done at once, so several tests wait for the search
 * index pool and then run the event loop before they compare.
 */
#include "StoreTestSupport.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"

namespace {

class StoreEditingTest : public StoreTest
{
protected:
    // Runs the event loop before counting, because vector work may still be queued when an insert
    // or update returns. A result of 0 therefore means that queued work had its chance to run and
    // still recorded nothing.
    int vectorTasks()
    {
        QCoreApplication::processEvents();
        int n = 0;
        for (const QString &event : std::as_const(events))
            n += event.startsWith(QStringLiteral("embedItemVector:")) ? 1 : 0;
        return n;
    }
};

TEST_F(StoreEditingTest, InsertIntoEmptyLibrary)
{
    openStore();
    events.clear();
    const VeskItem item = makeItem(QStringLiteral("new"), utc(2026, 1, 1));
    EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(item), VeskStore::Insertion::stored);

    EXPECT_EQ(store->items(), QVector<VeskItem>{item});
    EXPECT_EQ(store->selectedID(), item.id);
    EXPECT_EQ(rows(QStringLiteral("SELECT id, title FROM vesks;")), QStringList{uuidText(item.id) + "|new"});
    EXPECT_EQ(snapshots.changes, 1);
    EXPECT_EQ(eventCount(QStringLiteral("refreshSearch")), 1);
    EXPECT_EQ(vectorTasks(), 1);
    // The change must be noted directly before the search is refreshed, with no other event
    // between the two. Both positions are found by text, so renaming either event breaks this
    // line.
    EXPECT_EQ(events.indexOf("fake:noteChange"), events.indexOf("refreshSearch") - 1);
}

// A blank search lists every memory newest first, sharing the store's own list while that is its order.
TEST_F(StoreEditingTest, BlankSearchListsEveryMemoryNewestFirstThroughInsertsAndDeletes)
{
    const VeskItem older = makeItem(QStringLiteral("older"), utc(2025, 1, 1));
    const VeskItem old = makeItem(QStringLiteral("old"), utc(2025, 6, 1));
    seed({older, old});
    openStore();
    // The order matters: the pool has to finish first, so that whatever it posts back to this
    // thread is already queued when the events are processed.
    Async::pool(Pool::SearchIndex).waitForDone();
    QCoreApplication::processEvents();
    const auto ids = [](const QVector<VeskItem> &items) {
        QVector<QUuid> found;
        for (const VeskItem &item : items)
            found << item.id;
        return found;
    };

    const VeskItem newest = makeItem(QStringLiteral("newest"), utc(2026, 1, 1));
    static_cast<Library &>(*store).insertNewItem(newest);
    EXPECT_EQ(ids(store->search().filteredItems()), (QVector<QUuid>{newest.id, old.id, older.id}));
    // isSharedWith compares the underlying buffers, not the contents, so an equal but separate
    // copy would fail here.
    EXPECT_TRUE(store->search().filteredItems().isSharedWith(store->items()));

    // First in the store's list, but listed by its date.
    const VeskItem backdated = makeItem(QStringLiteral("backdated"), utc(2024, 1, 1));
    // An insert goes to the front whatever its date, giving backdated, newest, old, older in the
    // store. By date the 2024 memory comes last, so the search needs a list of its own and cannot
    // share this one.
    static_cast<Library &>(*store).insertNewItem(backdated);
    EXPECT_EQ(ids(store->items()).first(), backdated.id);
    EXPECT_EQ(ids(store->search().filteredItems()), (QVector<QUuid>{newest.id, old.id, older.id, backdated.id}));

    store->deleteItems({backdated.id});
    QCoreApplication::processEvents();
    EXPECT_EQ(ids(store->search().filteredItems()), (QVector<QUuid>{newest.id, old.id, older.id}));
    // With the backdated memory gone, both orders agree again and the search returns to the shared
    // buffer. This is an ASSERT because the pointer checks below mean little unless the two lists
    // really share at this point.
    ASSERT_TRUE(store->search().filteredItems().isSharedWith(store->items()));

    // A delete from the list shown whole, and an edit, change it in place: no copy of every memory first.
    const VeskItem *kept = store->items().constData();
    store->deleteItems({old.id});
    EXPECT_EQ(store->items().constData(), kept);
    // Read before the event loop runs, so the deleted memory has to leave the results at once.
    // Sharing is checked only after the events have been processed.
    EXPECT_EQ(ids(store->search().filteredItems()), (QVector<QUuid>{newest.id, older.id}));
    QCoreApplication::processEvents();
    ASSERT_TRUE(store->search().filteredItems().isSharedWith(store->items()));
    VeskItem renamed = newest;
    renamed.title = QStringLiteral("renamed");
    store->updateItem(renamed);
    EXPECT_EQ(store->items().constData(), kept);
    EXPECT_EQ(store->items().first().title, QStringLiteral("renamed"));

    // A memory brought back stays first, also ahead of a newer one added after it.
    VeskStoreTestAccess::broughtBackIDs(*store) = {newest.id};
    store->search().performSearch(QString());
    EXPECT_TRUE(store->search().filteredItems().isSharedWith(store->items()));
    const VeskItem latest = makeItem(QStringLiteral("latest"), utc(2026, 6, 1));
    static_cast<Library &>(*store).insertNewItem(latest);
    EXPECT_EQ(ids(store->search().filteredItems()), (QVector<QUuid>{newest.id, latest.id, older.id}));
}

// A search's ranking lists memories without copying them: the grid reads each from `items` by its row, and
// a list of all memories only when asked for.
TEST_F(StoreEditingTest, ARankingListsMemoriesWithoutCopyingThem)
{
    seed({makeItem(QStringLiteral("harbour walk"), utc(2025, 1, 1)), makeItem(QStringLiteral("garden"), utc(2025, 3, 1)),
          makeItem(QStringLiteral("harbour lights"), utc(2025, 6, 1))});
    openStore();
    QCoreApplication::processEvents();
    Async::pool(Pool::SearchIndex).waitForDone();
    QCoreApplication::processEvents();

    VeskStoreTestAccess::searchText(*store) = QStringLiteral("harbour");
    store->search().performSearch(QStringLiteral("harbour"));
    // Copying an item would make its title share string data with the copy. A detached title shows
    // that no second QString holds the same data after the search.
    for (const VeskItem &item : store->items())
        EXPECT_TRUE(item.title.isDetached()) << item.title.toStdString();
    ASSERT_EQ(store->search().filteredCount(), 2);
    for (qsizetype row = 0; row < 2; ++row) {
        const VeskItem *listed = &store->search().filteredItem(row);
        // The address must lie inside the store's buffer of three items, which proves that the row
        // refers to the store's own memory and not to an equal copy.
        EXPECT_TRUE(listed >= store->items().constData() && listed < store->items().constData() + 3);
        EXPECT_TRUE(listed->title.startsWith(QStringLiteral("harbour")));
    }
    // The full list is built on request and has to follow the same order as the single rows.
    QVector<QUuid> copied;
    for (const VeskItem &item : store->search().filteredItems())
        copied << item.id;
    EXPECT_EQ(copied, (QVector<QUuid>{store->search().filteredItem(0).id, store->search().filteredItem(1).id}));

    // A memory added in front moves every place; the rows still read their own memories.
    const VeskItem harbourNotes = makeItem(QStringLiteral("harbour notes"), utc(2026, 1, 1));
    // The insert shifts each earlier index by one, so a row that kept its old index would now read
    // the wrong memory. Titles are compared as a set because the rank among the three matches is
    // not what is tested.
    static_cast<Library &>(*store).insertNewItem(harbourNotes);
    ASSERT_EQ(store->search().filteredCount(), 3);
    QSet<QString> titles;
    for (qsizetype row = 0; row < 3; ++row)
        titles.insert(store->search().filteredItem(row).title);
    EXPECT_EQ(titles, (QSet<QString>{QStringLiteral("harbour walk"), QStringLiteral("harbour lights"),
                                     QStringLiteral("harbour notes")}));
}

// The loaded lists of memories and of their ids keep room at their front: the first new memory goes there,
// and nothing loaded moves.
TEST_F(StoreEditingTest, TheFirstInsertAfterLoadingMovesNoMemory)
{
    seed({makeItem(QStringLiteral("older"), utc(2025, 1, 1)), makeItem(QStringLiteral("old"), utc(2025, 6, 1))});
    openStore();
    // Once the launch index build has read the memories, nothing else shares the list.
    QCoreApplication::processEvents();
    Async::pool(Pool::SearchIndex).waitForDone();
    QCoreApplication::processEvents();
    // Addresses are taken through at(), which never detaches. After the insert the same element
    // must be found at index 1 under the same address, which fails if the list was reallocated or
    // its elements were shifted back.
    const VeskItem *loadedFirst = &store->items().at(0);
    const QUuid *loadedFirstID = &store->itemIDs().at(0);
    static_cast<Library &>(*store).insertNewItem(makeItem(QStringLiteral("new"), utc(2026, 1, 1)));
    ASSERT_EQ(store->items().size(), 3);
    EXPECT_EQ(&store->items().at(1), loadedFirst);
    ASSERT_EQ(store->itemIDs().size(), 3);
    EXPECT_EQ(&store->itemIDs().at(1), loadedFirstID);
}

// Selecting a memory sets both the current one and the multi-selection. An insert moves only the
// current one to the new memory, so afterwards the two differ on purpose: second is current while
// the set still holds first.
TEST_F(StoreEditingTest, InsertMovesCurrentButKeepsMultiSelection)
{
    const VeskItem first = makeItem(QStringLiteral("first"), utc(2025, 1, 1));
    seed({first});
    openStore();
    store->select(first.id);
    const VeskItem second = makeItem(QStringLiteral("second"), utc(2026, 1, 1));
    static_cast<Library &>(*store).insertNewItem(second);
    EXPECT_EQ(store->selectedID(), second.id);
    EXPECT_EQ(store->selectedIDs(), QSet<QUuid>{first.id});
    EXPECT_EQ(store->items().first(), second);
}

// A new memory whose row cannot be written is not shown as kept: nothing changes on screen, the person
// is told once (again only after a save worked), and nothing goes on in the background for it.
TEST_F(StoreEditingTest, AFailedInsertLeavesNothingAndIsToldOnce)
{
    const VeskItem kept = makeItem(QStringLiteral("kept"), utc(2025, 1, 1));
    seed({kept});
    openStore();
    store->select(kept.id);
    // SQLite does not lower this limit below the present size, so asking for 1 page freezes the
    // file at the size it has and leaves the loaded data readable.
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA max_page_count = 1;"));
    int notices = 0;
    // Counts only changes that leave a notice set, so clearing the notice further down does not
    // add to the number.
    QObject::connect(store.get(), &VeskStore::intakeNoticeChanged, [&] { notices += store->intakeNotice() ? 1 : 0; });

    // Rows too large for the pages the database may still fill.
    const auto large = [](const char *title, const QDateTime &at) {
        VeskItem item = makeItem(QString::fromUtf8(title), at);
        // At SQLite's default page size of 4096 bytes, 65,536 characters need at least 16 pages,
        // so the row cannot fit into space left over in existing pages.
        item.searchableText = QString(64 * 1024, QLatin1Char('x'));
        return item;
    };
    for (const char *title : {"first", "second"}) {
        SCOPED_TRACE(title);
        const VeskItem item = large(title, utc(2026, 1, 1));
        EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(item), VeskStore::Insertion::refused);
        EXPECT_EQ(store->items(), QVector<VeskItem>{kept});
        EXPECT_EQ(store->selectedID(), kept.id);
    }
    // The log gets a line for each failure, two here, although the notice is raised only once.
    EXPECT_EQ(logCount(QStringLiteral("Vesk SQLite save error: Could not complete NOLVARIS database command: "
                                      "database or disk is full")),
              2);
    ASSERT_TRUE(store->intakeNotice());
    EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::unsaved);
    EXPECT_EQ(store->intakeNotice()->title, QStringLiteral("Not saved"));
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("The disk is full."));
    EXPECT_EQ(notices, 1) << "told once, not for every memory";
    EXPECT_EQ(snapshots.changes, 0);
    EXPECT_EQ(vectorTasks(), 0);
    EXPECT_FALSE(store->waitingWrites().hasWritesWaiting());

    // Room again: a save works, and a later failure is told again.
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA max_page_count = 1073741823;"));
    // This successful insert is what allows the next failure to be told again. Without it the
    // count below would stay at 1.
    EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(makeItem(QStringLiteral("room"), utc(2026, 1, 2))), VeskStore::Insertion::stored);
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA max_page_count = 1;"));
    store->setIntakeNotice(std::nullopt);
    EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(large("again", utc(2026, 1, 3))), VeskStore::Insertion::refused);
    EXPECT_EQ(notices, 2);
}

// While the library could not be opened nothing is added, and each capture says why.
TEST_F(StoreEditingTest, WithoutDatabaseAnInsertIsRefusedWithANotice)
{
    withoutDatabase = true;
    openStore();
    log.clear();
    EXPECT_FALSE(store->isLibraryOpen());
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Clearing the notice before each attempt shows that each refusal sets it anew. This
        // differs from the full disk, where a second failure in a row stays silent.
        store->setIntakeNotice(std::nullopt);
        EXPECT_EQ(static_cast<Library &>(*store).insertNewItem(makeItem(QStringLiteral("new"), utc(2026, 1, 1))), VeskStore::Insertion::refused);
        ASSERT_TRUE(store->intakeNotice());
        EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::unsaved);
        EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("The library could not be opened."));
    }
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(snapshots.changes, 0);
    EXPECT_TRUE(log.lines().isEmpty());
}

// An unknown ID is ignored entirely: it is not inserted, and no event is recorded. A known one
// keeps its place even when its date changes: the edited memory moves to 2030, later than its 2025
// neighbour, yet stays at index 1.
TEST_F(StoreEditingTest, UpdateReplacesInPlaceAndIgnoresUnknownIDs)
{
    const VeskItem newer = makeItem(QStringLiteral("newer"), utc(2025, 1, 1));
    const VeskItem older = makeItem(QStringLiteral("older"), utc(2024, 1, 1));
    seed({newer, older});
    openStore();
    events.clear();

    store->updateItem(makeItem(QStringLiteral("stranger"), utc(2026, 1, 1)));
    EXPECT_EQ(store->items(), (QVector<VeskItem>{newer, older}));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(vectorTasks(), 0);

    VeskItem edited = older;
    edited.title = QStringLiteral("older, renamed");
    edited.createdAt = utc(2030, 1, 1);
    store->updateItem(edited);
    EXPECT_EQ(store->items(), (QVector<VeskItem>{newer, edited}));
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM vesks WHERE id = '%1';").arg(uuidText(older.id))),
              QStringList{"older, renamed"});
    EXPECT_EQ(snapshots.changes, 1);
    EXPECT_EQ(eventCount(QStringLiteral("refreshSearch")), 1);
    EXPECT_EQ(vectorTasks(), 1);
}

// No events are processed between the insert and the reset, so the vector work is still pending
// when the store is destroyed. The helper then runs the event loop, and the pending work must end
// without embedding anything.
TEST_F(StoreEditingTest, VectorTaskIsDroppedWhenTheStoreIsGone)
{
    openStore();
    static_cast<Library &>(*store).insertNewItem(makeItem(QStringLiteral("new"), utc(2026, 1, 1)));
    store.reset();
    EXPECT_EQ(vectorTasks(), 0);
}

// A memory without a source ID is its own source, and a version leads to its original. When the
// source ID matches no memory in the library, as with the random one here, the memory itself is
// returned instead of an empty result.
TEST_F(StoreEditingTest, SourceOfADerivedVersion)
{
    const VeskItem original = makeItem(QStringLiteral("original"), utc(2024, 1, 1), VeskKind::image);
    VeskItem version = makeItem(QStringLiteral("version"), utc(2025, 1, 1), VeskKind::image);
    version.sourceItemID = original.id;
    VeskItem orphan = makeItem(QStringLiteral("orphan"), utc(2025, 1, 1), VeskKind::image);
    orphan.sourceItemID = QUuid::createUuid();
    seed({original, version, orphan});
    openStore();
    EXPECT_EQ(VeskStoreTestAccess::sourceItem(*store, original), original);
    EXPECT_EQ(VeskStoreTestAccess::sourceItem(*store, version), original);
    EXPECT_EQ(VeskStoreTestAccess::sourceItem(*store, orphan), orphan);
}

} // namespace
