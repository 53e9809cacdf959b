#include "store/DeliveryQueue.h"
#include "support/FakeLibrary.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <gtest/gtest.h>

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

    static ImportOutcome failed() { return ImportOutcome{false, std::nullopt, false}; }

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
    started[0].done(ImportOutcome{false, id, false});
    settleEvents();

    EXPECT_TRUE(QFile::exists(first));
    EXPECT_EQ(started.size(), 1u) << "the next delivery waits for the row";
    EXPECT_TRUE(queue.hasDeliveriesInProgress());

    library.writeRow(id, true);
    ASSERT_TRUE(waitForStarts(2));
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_EQ(started[1].path, second);
}
