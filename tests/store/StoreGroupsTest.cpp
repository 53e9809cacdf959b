/*
 * Checks creating, renaming and deleting groups: the name rules, the order of the published list,
 * the saved rows and the snapshot taken before a delete. The failure cases break writes after
 * opening, so loading succeeds and only the later change fails. Each then compares the published
 * state with what it was before, since a change that cannot be saved must not show. Without a
 * database the same calls succeed on the published state alone.
 */
#include "StoreTestSupport.h"

#include "values/DateCoding.h"

namespace {

QStringList names(const QVector<VeskGroup> &groups)
{
    QStringList result;
    for (const VeskGroup &group : groups)
        result << group.name;
    return result;
}

TEST_F(StoreTest, CreateGroupTrimsSortsAndSaves)
{
    openStore();
    const auto trips = store->createGroup(QStringLiteral("  Trips \n"));
    ASSERT_TRUE(trips);
    EXPECT_EQ(trips->name, QStringLiteral("Trips"));
    EXPECT_EQ(trips->createdAt, clock.now());
    // A name that is empty after trimming creates nothing. A name already in use is accepted and
    // gets a group with its own ID.
    EXPECT_FALSE(store->createGroup(QStringLiteral(" \n\t ")));
    const auto again = store->createGroup(QStringLiteral("Trips"));
    ASSERT_TRUE(again);
    EXPECT_NE(again->id, trips->id);

    store->createGroup(QStringLiteral("beta"));
    store->createGroup(QStringLiteral("Alpha"));
    store->createGroup(QStringLiteral("gamma"));
    // The order ignores case. Sorting by character code would put both Trips before beta, as
    // capitals come first there.
    EXPECT_EQ(names(store->groups()), (QStringList{"Alpha", "beta", "gamma", "Trips", "Trips"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_groups;")), QStringList{"5"});
    EXPECT_EQ(snapshots.changes, 5);
}

TEST_F(StoreTest, RenameGroup)
{
    openStore();
    const auto group = store->createGroup(QStringLiteral("Zoo"));
    store->createGroup(QStringLiteral("Middle"));
    // Drops the two changes counted for the creates, so the numbers below belong to renames alone.
    snapshots.changes = 0;

    EXPECT_FALSE(store->renameGroup(QUuid::createUuid(), QStringLiteral("X")));
    EXPECT_FALSE(store->renameGroup(group->id, QStringLiteral("   ")));
    EXPECT_EQ(snapshots.changes, 0);

    // The new name is trimmed and the list sorted again: Zoo stood after Middle, Aardvark stands
    // before it. ID and creation date must survive the move.
    EXPECT_TRUE(store->renameGroup(group->id, QStringLiteral(" Aardvark ")));
    EXPECT_EQ(names(store->groups()), (QStringList{"Aardvark", "Middle"}));
    EXPECT_EQ(store->groups().first().id, group->id);
    EXPECT_EQ(store->groups().first().createdAt, group->createdAt);
    EXPECT_EQ(rows(QStringLiteral("SELECT name FROM vesk_groups WHERE id = '%1';").arg(uuidText(group->id))),
              QStringList{"Aardvark"});
    EXPECT_EQ(snapshots.changes, 1);

    breakWrites();
    // Zebra would sort last, so a rename that reached the list in spite of the failed write would
    // show in the order as well as in the name.
    EXPECT_FALSE(store->renameGroup(group->id, QStringLiteral("Zebra")));
    EXPECT_EQ(logCount(QStringLiteral("Vesk group rename error: ")), 1);
    EXPECT_EQ(names(store->groups()), (QStringList{"Aardvark", "Middle"}));
}

TEST_F(StoreTest, DeleteGroupSnapshotsFirstAndUngroupsItsMemories)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2024, 1, 1)};
    QVector<VeskItem> items;
    for (int i = 0; i < 4; ++i) {
        // The dates run from 4 January down to 1 January, so m0 to m3 are already newest first and
        // the index checks below can rely on that order. Only m1 stays outside the group.
        VeskItem item = makeItem(QStringLiteral("m%1").arg(i), utc(2025, 1, 4 - i));
        if (i != 1)
            item.groupID = group.id;
        items << item;
    }
    seed(items, {group});
    openStore();
    clock.advance(3600 * 1000); // so the rows written by the delete show a later modification time
    events.clear();

    // An unknown ID is turned down before a snapshot is made.
    EXPECT_FALSE(store->deleteGroup(QUuid::createUuid()));
    EXPECT_TRUE(snapshots.reasons.isEmpty());

    EXPECT_TRUE(store->deleteGroup(group.id));
    // The snapshot has to come first so that it still holds the group and its members. Three
    // memories are ungrouped, yet search is refreshed and the change noted only once.
    EXPECT_EQ(events, (QStringList{"fake:snapshot:before-delete-group", "refreshSearch", "fake:noteChange"}));
    EXPECT_TRUE(store->groups().isEmpty());
    ASSERT_EQ(store->items().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(store->items().at(i).title, QStringLiteral("m%1").arg(i));
        EXPECT_FALSE(store->items().at(i).groupID);
    }
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesks WHERE group_id IS NOT NULL;")), QStringList{"0"});
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM vesk_groups;")), QStringList{"0"});
    // Each memory that was in the group is saved again; the one outside it is not touched.
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM vesks WHERE modified_at = %1 ORDER BY title;")
                       .arg(DateCoding::secondsSince1970(clock.now()), 0, 'f')),
              (QStringList{"m0", "m2", "m3"}));
    EXPECT_EQ(rows(QStringLiteral("SELECT title FROM vesks WHERE modified_at < %1;")
                       .arg(DateCoding::secondsSince1970(clock.now()), 0, 'f')),
              QStringList{"m1"});
}

// The snapshot is made before the write is tried, so it remains even though the delete fails. The
// group, the memory's link to it and the change count must all be as before.
TEST_F(StoreTest, FailedGroupDeleteChangesNothingAfterTheSnapshot)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2024, 1, 1)};
    VeskItem item = makeItem(QStringLiteral("m"), utc(2025, 1, 1));
    item.groupID = group.id;
    seed({item}, {group});
    openStore();
    breakWrites();
    EXPECT_FALSE(store->deleteGroup(group.id));
    EXPECT_EQ(snapshots.reasons, QStringList{"before-delete-group"});
    EXPECT_EQ(logCount(QStringLiteral("Vesk group delete error: ")), 1);
    EXPECT_EQ(store->groups(), QVector<VeskGroup>{group});
    EXPECT_EQ(store->items(), QVector<VeskItem>{item});
    EXPECT_EQ(snapshots.changes, 0);
}

TEST_F(StoreTest, GroupsWithoutDatabaseChangeThePublishedStateOnly)
{
    withoutDatabase = true;
    openStore();
    const auto group = store->createGroup(QStringLiteral("Trips"));
    ASSERT_TRUE(group);
    EXPECT_TRUE(store->renameGroup(group->id, QStringLiteral("Travel")));
    EXPECT_TRUE(store->deleteGroup(group->id));
    EXPECT_TRUE(store->groups().isEmpty());
    EXPECT_EQ(snapshots.reasons, QStringList{"before-delete-group"});
    // Creating, renaming and deleting count as one change each, even with no database to write to.
    EXPECT_EQ(snapshots.changes, 3);
}

} // namespace
