#include "StoreTestSupport.h"
#include "store/SearchStages.h"
#include "store/WaitingWrites.h"

#include <condition_variable>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

// Another program's connection to the library database, holding a lock until released.
class OtherConnection
{
public:
    explicit OtherConnection(const QString &path)
    {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &m_db), SQLITE_OK);
    }
    ~OtherConnection() { release(); }
    OtherConnection(const OtherConnection &) = delete;
    OtherConnection &operator=(const OtherConnection &) = delete;

    void run(const char *sql) { EXPECT_EQ(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db); }
    void release()
    {
        if (!m_db)
            return;
        sqlite3_exec(m_db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(m_db);
        m_db = nullptr;
    }

private:
    sqlite3 *m_db = nullptr;
};

class StoreLibraryLockTest : public StoreTest
{
protected:
    QString databasePath() const { return libraryFolder() + QStringLiteral("/vesk.sqlite3"); }
    // The rows as another connection reads them.
    QStringList storedTitles()
    {
        SQLiteDatabase reader(libraryFolder(), clock);
        return queryRows(reader.handle(), QStringLiteral("SELECT title FROM vesks ORDER BY created_at;"));
    }
};

// A library that cannot be opened at launch is said to be closed, takes no memory meanwhile (each capture
// says why, none claims to be saved), and is opened with its memories as soon as it can be.
TEST_F(StoreLibraryLockTest, ALibraryThatCannotBeOpenedIsTriedAgainAndTakesNothingMeanwhile)
{
    const VeskItem kept = makeItem(QStringLiteral("kept"), utc(2024, 1, 1));
    const struct
    {
        const char *name;
        // Makes the library unopenable; answers what makes it openable again.
        std::function<std::function<void()>()> block;
    } cases[] = {
        {"another program holds it locked",
         [&] {
             auto other = std::make_shared<OtherConnection>(databasePath());
             other->run("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM vesks;");
             return [other] { other->release(); };
         }},
        {"the file is not a database",
         [&] {
             QFile::remove(databasePath());
             for (const char *side : {"-wal", "-shm"})
                 QFile::remove(databasePath() + QLatin1String(side));
             writeTestFile(databasePath(), QByteArray(8192, 'x'));
             return [&] {
                 QFile::remove(databasePath());
                 seed({kept});
             };
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(libraryFolder()).removeRecursively();
        seed({kept});
        const std::function<void()> unblock = c.block();
        log.clear();
        openStore();
        int openings = 0;
        QObject::connect(store.get(), &VeskStore::libraryOpenChanged, [&] { ++openings; });

        EXPECT_FALSE(store->isLibraryOpen());
        EXPECT_TRUE(store->items().isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("Vesk database unavailable.")), 1);
        EXPECT_EQ(store->addText(QStringLiteral("a note while closed")), VeskStore::Insertion::refused);
        EXPECT_TRUE(store->items().isEmpty());
        ASSERT_TRUE(store->intakeNotice());
        EXPECT_EQ(store->intakeNotice()->kind, VeskIntakeNoticeKind::unsaved);
        EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("The library could not be opened."));

        // Still closed at the next try.
        clock.advance(VeskStoreTestAccess::libraryRetryMs);
        EXPECT_FALSE(store->isLibraryOpen());
        EXPECT_EQ(openings, 0);

        unblock();
        clock.advance(VeskStoreTestAccess::libraryRetryMs);
        ASSERT_TRUE(store->isLibraryOpen());
        EXPECT_EQ(openings, 1);
        EXPECT_EQ(store->items(), QVector<VeskItem>{kept});
        EXPECT_EQ(store->search().filteredItems(), QVector<VeskItem>{kept});
        EXPECT_EQ(store->addText(QStringLiteral("a note once open")), VeskStore::Insertion::stored);
        EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("kept"), QStringLiteral("a note once open")}));
        EXPECT_EQ(log.count(QStringLiteral("Vesk database unavailable.")), 1) << "said once";
        store.reset();
    }
}

// The GUI thread never waits for another connection's lock: a write that meets one is kept and written a
// moment later, with the memory as it is then.
TEST_F(StoreLibraryLockTest, AWriteThatMeetsALockIsTriedAgainLaterWithoutWaiting)
{
    const VeskItem kept = makeItem(QStringLiteral("kept"), utc(2024, 1, 1));
    seed({kept});
    openStore();
    EXPECT_EQ(rows(QStringLiteral("PRAGMA busy_timeout;")), QStringList{"0"}) << "the connection waits for locks";

    OtherConnection other(databasePath());
    other.run("BEGIN IMMEDIATE;");
    log.clear();
    const std::optional<VeskStore::Insertion> added = store->addText(QStringLiteral("a note while locked"));
    EXPECT_EQ(added, VeskStore::Insertion::waiting);
    ASSERT_EQ(store->items().size(), 2);
    const VeskItem note = store->items().first();
    EXPECT_EQ(store->selectedID(), note.id);
    VeskItem renamed = kept;
    renamed.title = QStringLiteral("kept, renamed");
    store->updateItem(renamed);
    EXPECT_TRUE(store->waitingWrites().hasWritesWaiting());
    EXPECT_FALSE(store->intakeNotice() && store->intakeNotice()->kind == VeskIntakeNoticeKind::unsaved);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();

    // Still locked a moment later: kept for the next try.
    clock.advance(WaitingWrites::retryMs);
    EXPECT_TRUE(store->waitingWrites().hasWritesWaiting());
    EXPECT_EQ(storedTitles(), QStringList{QStringLiteral("kept")});

    other.release();
    clock.advance(WaitingWrites::retryMs);
    EXPECT_FALSE(store->waitingWrites().hasWritesWaiting());
    EXPECT_EQ(storedTitles(), (QStringList{QStringLiteral("kept, renamed"), QStringLiteral("a note while locked")}));
    EXPECT_TRUE(log.lines().isEmpty());
}

// A new memory whose row waited for a lock and then could not be written at all leaves the screen.
TEST_F(StoreLibraryLockTest, AWaitingNewMemoryWhoseRowThenFailsLeaves)
{
    openStore();
    OtherConnection other(databasePath());
    other.run("BEGIN IMMEDIATE;");
    VeskItem large = makeItem(QStringLiteral("large"), utc(2026, 1, 1));
    large.searchableText = QString(64 * 1024, QLatin1Char('x'));
    ASSERT_EQ(static_cast<Library &>(*store).insertNewItem(large), VeskStore::Insertion::waiting);
    other.release();
    rawExecute(static_cast<Library &>(*store).database()->handle(), QStringLiteral("PRAGMA max_page_count = 1;"));
    clock.advance(WaitingWrites::retryMs);
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(store->selectedID());
    EXPECT_FALSE(store->waitingWrites().hasWritesWaiting());
    ASSERT_TRUE(store->intakeNotice());
    EXPECT_EQ(store->intakeNotice()->detail, QStringLiteral("The disk is full."));
}

// Only memories' rows and vectors are written again later: any other write of the person's that meets another
// connection's lock is refused and logged as any failure, changes nothing and leaves nothing waiting.
TEST_F(StoreLibraryLockTest, AnyOtherWriteThatMeetsALockIsRefusedAndLoggedAsAFailure)
{
    const VeskGroup group{QUuid::createUuid(), QStringLiteral("Trips"), utc(2024, 1, 1)};
    VeskItem note = makeItem(QStringLiteral("note"), utc(2025, 1, 1));
    note.text = QStringLiteral("note");
    note.groupID = group.id;
    seed({note}, {group});
    openStore();
    const QByteArray rtf("{\\rtf1 edited}");
    const struct
    {
        const char *phrase;
        std::function<bool()> refused;
    } cases[] = {
        {"Vesk group create error: ", [&] { return !store->createGroup(QStringLiteral("Walks")); }},
        {"Vesk group rename error: ", [&] { return !store->renameGroup(group.id, QStringLiteral("Walks")); }},
        {"Vesk group delete error: ", [&] { return !store->deleteGroup(group.id); }},
        {"Vesk rich-text update error: ",
         [&] {
             store->updateRichText(rtf, note.id);
             return !store->richText(note.id);
         }},
        {"Vesk rich-text edit save error: ",
         [&] { return !store->saveRichTextEdit(note.id, QStringLiteral("edited"), QStringLiteral("edited"), rtf); }},
        {"Vesk filename cleanup save error: ",
         [&] { return store->applyFilenameCleanup({{note.id, note.title, QStringLiteral("cleaned")}}) == 0; }},
        {"Vesk bulk database delete error: ",
         [&] {
             store->deleteItems({note.id});
             return store->items().size() == 1;
         }},
        {"Vesk clear-library database error: ",
         [&] {
             store->clearLibrary();
             return store->items().size() == 1;
         }},
    };
    OtherConnection other(databasePath());
    other.run("BEGIN IMMEDIATE;");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.phrase);
        log.clear();
        EXPECT_TRUE(c.refused());
        ASSERT_EQ(log.lines().size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(log.lines().first().startsWith(QString::fromUtf8(c.phrase)));
        EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("database is locked")));
        EXPECT_FALSE(store->waitingWrites().hasWritesWaiting());
    }
    EXPECT_EQ(store->items(), QVector<VeskItem>{note});
    ASSERT_EQ(store->groups().size(), 1);
    EXPECT_EQ(store->groups().first().name, QStringLiteral("Trips"));
    other.release();
    clock.advance(WaitingWrites::retryMs);
    EXPECT_EQ(storedTitles(), QStringList{QStringLiteral("note")});
}

// A memory whose row still waits for the lock when the program quits gets a last try then, which waits for
// the lock a few seconds: the window is gone by then.
TEST_F(StoreLibraryLockTest, ARowStillWaitingAtQuitIsWrittenThen)
{
    openStore();
    std::mutex mutex;
    std::condition_variable changed;
    bool locked = false;
    bool quitting = false;
    std::thread other([&] {
        OtherConnection connection(databasePath());
        connection.run("BEGIN IMMEDIATE;");
        std::unique_lock lock(mutex);
        locked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return quitting; });
        connection.release();
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return locked; });
    }
    ASSERT_EQ(store->addText(QStringLiteral("written at quit")), VeskStore::Insertion::waiting);
    {
        std::lock_guard lock(mutex);
        quitting = true;
    }
    changed.notify_all();
    store.reset();
    other.join();
    EXPECT_EQ(storedTitles(), QStringList{QStringLiteral("written at quit")});
}

} // namespace

// A restore cut short whose journal cannot be read holds the library closed: no new database takes the place
// of the one it moved aside, and the library opens once the journal has been dealt with.
TEST_F(StoreLibraryLockTest, AnUnreadableRestoreJournalKeepsTheLibraryClosed)
{
    writeTestFile(libraryFolder() + QStringLiteral("/Items/AA000000-0000-4000-8000-000000000001/old.jpg"), "old");
    const QString journal = TestEnvironment::dataHome() + QStringLiteral("/.NOLVARIS-Restore-Journal.json");
    writeTestFile(journal, QByteArray());
    VeskStoreServices s = services();
    s.openDatabase = nullptr; // the application's own
    store = std::make_unique<VeskStore>(s);
    EXPECT_FALSE(store->isLibraryOpen());
    EXPECT_FALSE(QFileInfo::exists(databasePath()));
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    EXPECT_FALSE(store->isLibraryOpen());
    EXPECT_FALSE(QFileInfo::exists(databasePath()));

    QFile::remove(journal);
    clock.advance(VeskStoreTestAccess::libraryRetryMs);
    EXPECT_TRUE(store->isLibraryOpen());
    EXPECT_TRUE(QFileInfo::exists(libraryFolder() + QStringLiteral("/Items/AA000000-0000-4000-8000-000000000001/old.jpg")));
}
