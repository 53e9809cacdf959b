#include "StoreTestSupport.h"

#include "backup/RecoverySnapshotBuilder.h"
#include "platform/Paths.h"
#include "support/DamagedDatabase.h"

#include <cstdio>

namespace {

class StoreLibraryPlaceTest : public StoreTest
{
protected:
    QString databasePath() const { return libraryFolder() + QStringLiteral("/vesk.sqlite3"); }
    void removeDatabaseSides()
    {
        for (const char *side : {"-wal", "-shm"})
            QFile::remove(databasePath() + QLatin1String(side));
    }
    QVector<VeskItem> manyItems(int count)
    {
        QVector<VeskItem> items;
        for (int i = 0; i < count; ++i)
            items << makeItem(QStringLiteral("memory %1 with a title long enough to fill pages").arg(i),
                              utc(2024, 1, 1).addSecs(i));
        return items;
    }
};

} // namespace

// A library whose database reads as damaged is named damaged, not locked: it is not tried again every few
// seconds (one line in the log, not one per try), the person is told where the newest good recovery snapshot
// is, and the library opens once that snapshot's database is put in its place.
TEST_F(StoreLibraryPlaceTest, ADamagedLibraryIsNamedDamagedWithItsNewestGoodSnapshot)
{
    seed(manyItems(2000));
    RecoverySnapshotBuilder(clock, libraryFolder(), Paths::settingsFile()).makeSnapshot(QStringLiteral("launch"));
    const std::optional<QString> snapshot = RecoverySnapshotBuilder::newestGoodSnapshot(libraryFolder());
    ASSERT_TRUE(snapshot.has_value());
    ASSERT_TRUE(damageLeafPage(databasePath(), "vesks"));

    openStore();
    EXPECT_FALSE(store->isLibraryOpen());
    ASSERT_TRUE(waitUntil([&] { return !store->libraryTrouble().place.isEmpty(); }));
    EXPECT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::damaged);
    EXPECT_EQ(store->libraryTrouble().place, *snapshot);
    EXPECT_EQ(store->libraryTrouble().title(), QStringLiteral("The library is damaged."));
    EXPECT_TRUE(store->libraryTrouble().explanation().contains(*snapshot));
    EXPECT_EQ(log.count(QStringLiteral("Vesk library database is damaged; the newest good recovery snapshot is ")
                        + *snapshot),
              1);
    for (int tries = 0; tries < 5; ++tries)
        clock.advance(VeskStoreTestAccess::libraryRetryMs);
    EXPECT_EQ(log.lines().filter(QStringLiteral("malformed")).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(store->isLibraryOpen());

    // The person puts the snapshot's database in place of the damaged one.
    removeDatabaseSides();
    QFile::remove(databasePath());
    ASSERT_TRUE(QFile::copy(*snapshot + QStringLiteral("/vesk.sqlite3"), databasePath()));
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    ASSERT_TRUE(store->isLibraryOpen());
    EXPECT_EQ(store->items().size(), 2000);
    EXPECT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::none);
}

// The library folder moved while the program runs: the store notices, closes the library (a note taken
// meanwhile is refused, nothing is written at the old place or the new one) and says where it went; once the
// folder is back, the library opens again with its memories.
TEST_F(StoreLibraryPlaceTest, ALibraryFolderMovedWhileOpenClosesUntilItIsBack)
{
    const VeskItem kept = makeItem(QStringLiteral("kept"), utc(2024, 1, 1));
    seed({kept});
    openStore();
    ASSERT_TRUE(store->isLibraryOpen());
    int changes = 0;
    QObject::connect(store.get(), &VeskStore::libraryOpenChanged, [&] { ++changes; });

    const QString moved = libraryFolder() + QStringLiteral("-moved");
    ASSERT_EQ(std::rename(QFile::encodeName(libraryFolder()).constData(), QFile::encodeName(moved).constData()), 0);
    ASSERT_TRUE(waitUntil([&] { return !store->isLibraryOpen(); })) << "the move is seen as it happens";
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::moved);
    EXPECT_EQ(store->libraryTrouble().place, moved);
    EXPECT_TRUE(log.contains(QStringLiteral("Vesk library folder was moved from ") + libraryFolder()
                             + QStringLiteral(" to ") + moved + QStringLiteral("; nothing is saved until it is back.")));
    EXPECT_EQ(store->items(), QVector<VeskItem>{kept}) << "what was loaded still shows";

    EXPECT_EQ(store->addText(QStringLiteral("a note while moved")), VeskStore::Insertion::refused);
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    EXPECT_FALSE(QFileInfo::exists(libraryFolder())) << "nothing is made at the old place";
    {
        SQLiteDatabase moved_(moved, clock);
        EXPECT_EQ(queryRows(moved_.handle(), QStringLiteral("SELECT title FROM vesks;")), QStringList{"kept"});
    }

    ASSERT_EQ(std::rename(QFile::encodeName(moved).constData(), QFile::encodeName(libraryFolder()).constData()), 0);
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    ASSERT_TRUE(store->isLibraryOpen());
    EXPECT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::none);
    EXPECT_EQ(store->items(), QVector<VeskItem>{kept});
    EXPECT_EQ(store->addText(QStringLiteral("a note once back")), VeskStore::Insertion::stored);
}

// A launch that finds no library where one was opened before says so instead of starting an empty one, and
// makes nothing there; the library opens once it is back, or a new one is started at the person's word.
TEST_F(StoreLibraryPlaceTest, ALaunchWithoutTheLibraryOpenedBeforeSaysItIsMissing)
{
    const VeskItem kept = makeItem(QStringLiteral("kept"), utc(2024, 1, 1));
    seed({kept});
    openStore();
    ASSERT_TRUE(store->isLibraryOpen());
    EXPECT_EQ(defaults->stringValue(QLatin1String(VeskStoreTestAccess::libraryDatabaseKey)), databasePath());
    store.reset();
    const QString moved = libraryFolder() + QStringLiteral("-moved");
    ASSERT_EQ(std::rename(QFile::encodeName(libraryFolder()).constData(), QFile::encodeName(moved).constData()), 0);

    openStore();
    EXPECT_FALSE(store->isLibraryOpen());
    EXPECT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::missing);
    EXPECT_EQ(store->libraryTrouble().title(), QStringLiteral("The library is missing."));
    EXPECT_TRUE(log.contains(QStringLiteral("Vesk library is missing: ") + databasePath()
                             + QStringLiteral(" is not there, though a library was opened there before.")));
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    EXPECT_FALSE(QFileInfo::exists(libraryFolder())) << "nothing is made in its place, not even its Inbox";

    // Put back, it opens with its memories.
    ASSERT_EQ(std::rename(QFile::encodeName(moved).constData(), QFile::encodeName(libraryFolder()).constData()), 0);
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    ASSERT_TRUE(store->isLibraryOpen());
    EXPECT_EQ(store->items(), QVector<VeskItem>{kept});
    store.reset();

    // Gone for good: the person starts a new library.
    QDir(libraryFolder()).removeRecursively();
    openStore();
    ASSERT_EQ(store->libraryTrouble().kind, LibraryTrouble::Kind::missing);
    store->startNewLibrary();
    clock.advance(0);
    ASSERT_TRUE(store->isLibraryOpen());
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(databasePath()));
}
