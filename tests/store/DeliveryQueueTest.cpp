#include "store/DeliveryQueue.h"
#include "library/SQLiteDatabase.h"
#include "support/FakeLibrary.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// A delivery queue on a fake library whose imports wait until the test answers them.
class DeliveryQueueTest : public ::testing::Test
{
protected:
    void SetUp() override { TestEnvironment::resetFolders(); }

    struct Started
    {
        QString path;
        std::function<void(const ImportOutcome &)> done;
    };

    DeliveryQueue queue{library, [this](const QString &path, std::function<void(const ImportOutcome &)> done) {
                            started.push_back({path, std::move(done)});
                        }};

    // Waits until `count` imports have started, then until the queue is idle or the next one starts.
    bool waitForStarts(qsizetype count) { return waitUntil([&] { return started.size() >= count; }); }
    bool waitForIdle() { return waitUntil([&] { return !queue.hasDeliveriesInProgress(); }); }

    static ImportOutcome failed() { return ImportOutcome{false, std::nullopt, false, std::nullopt, false}; }

    FakeLibrary library;
    std::vector<Started> started;
    LogCapture log;
};

} // namespace

// An entry offered again, however often, while its delivery runs goes round exactly once more afterwards.
TEST_F(DeliveryQueueTest, AnEntryOfferedAgainDuringItsDeliveryGoesRoundExactlyOnceMore)
{
    const QString path = writeTempFile(QStringLiteral("note.txt"), "a note");
    queue.importInboxFiles({path});
    ASSERT_TRUE(waitForStarts(1));
    EXPECT_EQ(queue.inboxImportCount(), 1);

    queue.importInboxFiles({path});
    queue.importInboxFiles({path});
    started[0].done(failed());
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_EQ(started[1].path, path);

    started[1].done(failed());
    ASSERT_TRUE(waitForIdle());
    settleEvents();
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(queue.inboxImportCount(), 0);
    EXPECT_TRUE(QFile::exists(path)) << "a failed entry stays where it is";
}

// A cloud entry whose import failed is offered at every poll but imported again only once it has changed;
// its failure is logged once.
TEST_F(DeliveryQueueTest, AFailedCloudEntryIsNotTriedAgainUntilItChanges)
{
    const QString path = writeTempFile(QStringLiteral("shared.txt"), "first");
    queue.importCloudInboxFiles({path});
    ASSERT_TRUE(waitForStarts(1));
    started[0].done(failed());
    ASSERT_TRUE(waitForIdle());
    const QString failure = QStringLiteral("Vesk cloud Inbox import failed for shared.txt; it is tried again once it changes.");
    EXPECT_EQ(log.count(failure), 1);

    queue.importCloudInboxFiles({path});
    ASSERT_TRUE(waitForIdle());
    settleEvents();
    EXPECT_EQ(started.size(), 1u) << "unchanged, it is passed over";
    EXPECT_EQ(queue.cloudImportCount(), 0);

    writeTestFile(path, "second, longer");
    queue.importCloudInboxFiles({path});
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_EQ(started[1].path, path);
    started[1].done(failed());
    ASSERT_TRUE(waitForIdle());
    EXPECT_EQ(log.count(failure), 2);
}

// The entry of a new memory whose row waits for another connection's lock goes only once the row is written;
// the deliveries after it wait meanwhile.
TEST_F(DeliveryQueueTest, AnEntryWhoseRowWaitsIsRemovedOnlyOnceTheRowIsWritten)
{
    const QString first = writeTempFile(QStringLiteral("first.txt"), "one");
    const QString second = writeTempFile(QStringLiteral("second.txt"), "two");
    const QUuid id = QUuid::createUuid();
    library.waitingRows.insert(id);
    queue.importInboxFiles({first, second});
    ASSERT_TRUE(waitForStarts(1));
    started[0].done(ImportOutcome{false, id, false, std::nullopt, false});
    settleEvents();

    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(started.size(), 1u) << "the next delivery waits for the row";
    EXPECT_TRUE(queue.hasDeliveriesInProgress());

    library.writeRow(id, true);
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(started[1].path, second);
}

// Whether a recognised memory's row is in the library is asked through the library's own read; another
// program's lock answers nothing, so the entry waits and is asked about again, never marked failed.
TEST_F(DeliveryQueueTest, ARowLookThatMeetsALockAsksAgainInsteadOfFailing)
{
    const QString folder = TestEnvironment::dataHome() + QStringLiteral("/Vesk");
    SQLiteDatabase database(folder, library.manualClock(), 0);
    VeskItem kept;
    kept.id = QUuid::createUuid();
    kept.title = QStringLiteral("kept");
    kept.kind = VeskKind::text;
    kept.createdAt = library.manualClock().now();
    database.upsert(kept);
    library.openDatabase = &database;
    const QString path = writeTempFile(QStringLiteral("shared.txt"), "the kept bytes");

    // Another program holds the library locked so that not even a read gets through (in the rollback journal's
    // mode, where a writer's exclusive lock keeps readers out).
    ASSERT_EQ(sqlite3_exec(database.handle(), "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3 *other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(database.filePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    queue.importCloudInboxFiles({path});
    ASSERT_TRUE(waitForStarts(1));
    started[0].done(ImportOutcome{true, kept.id, false, std::nullopt, false});
    settleEvents();
    EXPECT_TRUE(queue.hasDeliveriesInProgress()) << "it waits for the lock";
    EXPECT_TRUE(QFile::exists(path));

    library.manualClock().advance(DeliveryQueue::rowLookRetryMs);
    settleEvents();
    EXPECT_TRUE(queue.hasDeliveriesInProgress()) << "still locked: asked again later";

    sqlite3_exec(other, "COMMIT;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    library.manualClock().advance(DeliveryQueue::rowLookRetryMs);
    ASSERT_TRUE(waitForIdle());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("tried again once it changes")).isEmpty())
        << log.lines().join('\n').toStdString();
}
