/*
 * Runs PhoneSyncTasks against a store on a temporary library, with time moved by hand, to check
 * when it publishes memories and when it takes in edits from the phone. A publish follows 3 s
 * after the last change. The receiver makes a pass at start and then every 12 s; a pass marks the
 * memories with waiting edits, applies the edits 800 ms later and leaves receipts, and the changes
 * lead to another publish. Tests set up the keychain, container and request files before starting
 * the tasks, because the first pass runs at once.
 */
#include "platform/Async.h"
#include "PhoneStoreTest.h"
#include "mainview/PhoneSyncTasks.h"
#include "support/QtPrinters.h"

#include <QFileInfo>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

class PhoneTasksTest : public PhoneStoreTest
{
protected:
    // The signal is connected before start(), so no publish escapes the count. The reference
    // returned is good until tasks is reset or replaced.
    PhoneSyncTasks &startTasks(const QVector<VeskItem> &items)
    {
        openPhoneStore(items);
        tasks = std::make_unique<PhoneSyncTasks>(*store);
        QObject::connect(tasks.get(), &PhoneSyncTasks::published, [this] { ++publishes; });
        tasks->start();
        advance(0); // the first pass
        return *tasks;
    }

    // Moves the clock on and lets the reads it started on the pool come back and go on, one after another.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        // Waiting for the pools finishes the reads, but their results reach this thread as events,
        // and handling those may start the next read. Four rounds carry a chain of that many
        // steps; a longer one would leave the checks after advance() looking at a half-done pass.
        for (int read = 0; read < 4; ++read) {
            QThreadPool::globalInstance()->waitForDone();
            Async::pool(Pool::SharedLowered).waitForDone();
            settleEvents();
        }
    }

    // TearDown runs before the fixture's members are destroyed, so the tasks end while the store
    // they were built on still exists.
    void TearDown() override { tasks.reset(); }

    std::unique_ptr<PhoneSyncTasks> tasks;
    int publishes = 0;
};

const QString phoneTasksPublishedLine = QStringLiteral("NOLVARIS: automatically published 1 memories to iCloud");

} // namespace

TEST_F(PhoneTasksTest, PublishesThreeSecondsAfterStartAndAfterTheLastChange)
{
    VeskItem item = makeItem(QStringLiteral("Lake"), utc(2026, 3, 1));
    startTasks({item});
    advance(2999);
    EXPECT_EQ(publishes, 0);
    advance(1);
    // The clock merely ends the 3 s wait; the publish's own work may need real time, hence
    // waitUntil rather than a direct check.
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));
    EXPECT_TRUE(log.contains(phoneTasksPublishedLine));
    EXPECT_TRUE(QFileInfo::exists(phoneMemoriesPath() + QStringLiteral("/memories-index-v1.enc")));

    // Changes every 2 s for a minute: one publish 3 s after the last.
    for (int i = 0; i < 30; ++i) {
        // Each gap of 2000 ms is shorter than the 3000 ms wait, so every change starts the wait
        // afresh. The loop ends 2000 ms after the last change, and the 1000 ms further down
        // complete it. The receiver's passes during this minute find no edits and must not cause a
        // publish either.
        item.title = QStringLiteral("Lake %1").arg(i);
        store->updateItem(item);
        advance(2000);
    }
    settleEvents();
    EXPECT_EQ(publishes, 1);
    advance(1000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 2; }));
    EXPECT_EQ(log.count(phoneTasksPublishedLine), 2);
}

TEST_F(PhoneTasksTest, UnpairedWritesNothingAndLogsNothing)
{
    keychain.secret.reset();
    startTasks({makeItem(QStringLiteral("Lake"), utc(2026, 3, 1))});
    // Long enough for the publish wait at 3 s and for receiver passes at 12 s and 24 s, none of
    // which may leave a trace.
    advance(30000);
    settleEvents();
    EXPECT_EQ(publishes, 0);
    // Other watchers may make the shared Documents folder; the phone's own folder stays absent.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents/NolvarisSecureSyncV1")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("NOLVARIS: "))) << qPrintable(line);
}

TEST_F(PhoneTasksTest, ALockedKeyringDefersThePublishWithALineAndWritesNothing)
{
    keychain.locked = true;
    startTasks({makeItem(QStringLiteral("Lake"), utc(2026, 3, 1))});
    advance(3000);
    // The published signal also marks the end of an attempt that was put off, so the count rises
    // here although nothing is written. Without a pairing, as in the test above, the signal does
    // not come at all.
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));
    EXPECT_EQ(log.count(QStringLiteral("NOLVARIS: automatic iPhone memory sync deferred: Unlock your login keyring "
                                       "before publishing memories.")),
              1);
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud/Documents/NolvarisSecureSyncV1")));
}

TEST_F(PhoneTasksTest, ReceiverRetriesEveryTwelveSecondsWithoutAContainer)
{
    // SetUp has already made the container, so it is removed before the first pass looks for it.
    QDir(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")).removeRecursively();
    startTasks({});
    const QString retry = QStringLiteral("NOLVARIS: mobile edit receiver will retry: NOLVARIS iCloud Drive is unavailable. "
                                         "Confirm iCloud Drive is enabled for both apps.");
    // The first pass runs at once, the next ones every 12 s.
    advance(0);
    EXPECT_EQ(log.count(retry), 1);
    advance(11999);
    EXPECT_EQ(log.count(retry), 1);
    advance(1);
    EXPECT_EQ(log.count(retry), 2);
    settleEvents();
    // This line comes from the publish that fell due at 3 s. It has its own wording, so it does
    // not disturb the retry counts above.
    EXPECT_TRUE(log.contains(QStringLiteral("NOLVARIS: automatic iPhone memory sync deferred: NOLVARIS iCloud Drive is "
                                            "unavailable. Confirm iCloud Drive is enabled for both apps.")));
}

TEST_F(PhoneTasksTest, AnAppliedEditIsTakenInAndPublishedBesideAnOversizedRequest)
{
    const VeskItem item = makeItem(QStringLiteral("Old"), utc(2026, 3, 1));
    startTasks({item});
    advance(3000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));

    NolvarisPhoneMemoryEdit edit;
    edit.id = QUuid::createUuid();
    edit.memoryID = item.id;
    edit.createdAt = utc(2026, 3, 2);
    edit.baseTitle = QStringLiteral("Old");
    edit.title = QStringLiteral("New");
    dropPhoneRequest(edit);
    // Beside it a request far too large to be one: passed over, it holds nothing up.
    const QString huge = phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEdit::fileName(QUuid::createUuid());
    // The file has a valid request name, so its name alone does not rule it out; the size must do
    // so before its content is read.
    writeTestFile(huge, "");
    // 100 << 30 is 107374182400 bytes, beyond a 32-bit int, which is why the shift is done in
    // qint64.
    ASSERT_TRUE(QFile::resize(huge, qint64(100) << 30)); // sparse: nothing of it is on the disk
    // With the 3000 ms above this reaches 12 s, the second pass. The edit is now marked but not
    // yet applied, and the title changes after the 800 ms that follow.
    advance(9000);
    EXPECT_EQ(tasks->pendingMobileMemoryIDs(), QSet<QUuid>{item.id});
    EXPECT_EQ(store->items().first().title, QStringLiteral("Old"));
    advance(800);
    EXPECT_EQ(store->items().first().title, QStringLiteral("New"));
    EXPECT_TRUE(tasks->pendingMobileMemoryIDs().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit.id)));
    advance(3000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 2; }));
    const std::optional<QByteArray> index =
        openPhoneFile(phoneMemoriesPath() + QStringLiteral("/memories-index-v1.enc"), phoneTestKey());
    ASSERT_TRUE(index);
    EXPECT_TRUE(index->contains("\"title\":\"New\""));
    EXPECT_TRUE(log.lines().filter(QStringLiteral("will retry")).isEmpty()) << qPrintable(log.lines().join(QLatin1Char('\n')));
}

namespace {

NolvarisPhoneMemoryEdit phoneTasksRename(const VeskItem &item, const QString &title)
{
    NolvarisPhoneMemoryEdit edit;
    edit.id = QUuid::createUuid();
    edit.memoryID = item.id;
    edit.createdAt = utc(2026, 3, 2);
    // The base is what the item holds now, so the edit asks for a change from the current title.
    // Details and body get no new value.
    edit.baseTitle = item.title;
    edit.title = title;
    return edit;
}

} // namespace

TEST_F(PhoneTasksTest, TwoWaitingEditsAreMarkedAppliedAfterAMomentAndPublishedOnce)
{
    const VeskItem lake = makeItem(QStringLiteral("Lake"), utc(2026, 3, 1));
    const VeskItem hill = makeItem(QStringLiteral("Hill"), utc(2026, 3, 1));
    dropPhoneRequest(phoneTasksRename(lake, QStringLiteral("Lake at dawn")));
    dropPhoneRequest(phoneTasksRename(hill, QStringLiteral("Hill at dusk")));
    QVector<QSet<QUuid>> marks;
    // The steps of startTasks are repeated here because the marks must be watched before start(),
    // or the first change would be missed. Both requests are already in place, so one pass finds
    // them together.
    openPhoneStore({lake, hill});
    tasks = std::make_unique<PhoneSyncTasks>(*store);
    QObject::connect(tasks.get(), &PhoneSyncTasks::published, [this] { ++publishes; });
    QObject::connect(tasks.get(), &PhoneSyncTasks::pendingMobileMemoryIDsChanged,
                     [&marks](const QSet<QUuid> &ids) { marks << ids; });
    tasks->start();

    advance(0);
    // Both memories arrive in a single signal, not one each, and after the edits are applied a
    // second signal clears them together.
    EXPECT_EQ(marks, (QVector<QSet<QUuid>>{{lake.id, hill.id}}));
    advance(799);
    EXPECT_EQ(store->items().at(0).title, QStringLiteral("Lake"));
    advance(1);
    EXPECT_EQ(marks, (QVector<QSet<QUuid>>{{lake.id, hill.id}, {}}));
    EXPECT_EQ(store->items().at(0).title, QStringLiteral("Lake at dawn"));
    EXPECT_EQ(store->items().at(1).title, QStringLiteral("Hill at dusk"));

    // The window's own wait, the edits' changes and the loop's trigger end in one publish 3 s after the last.
    advance(2999);
    settleEvents();
    EXPECT_EQ(publishes, 0);
    advance(1);
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));
    advance(20000);
    settleEvents();
    EXPECT_EQ(publishes, 1);
}

// Where the loop is stopped decides what happens to the marks; either way it never passes again.
TEST_F(PhoneTasksTest, StoppingTheReceiverInEachWait)
{
    struct Case
    {
        const char *name;
        // Milliseconds after the first pass: 400 falls inside the 800 ms before applying, 5000
        // inside the 12 s until the next pass.
        qint64 stopAt;
        bool answersFail;
        bool marksKept;
    };
    // With answers failing, the pass logs its retry and keeps the marks it found into the long wait.
    const Case cases[] = {{"in the wait before applying", 400, false, false},
                          {"in the wait between passes", 5000, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const VeskItem item = makeItem(QStringLiteral("Lake"), utc(2026, 3, 1));
        QDir(phoneEditsPath()).removeRecursively();
        const NolvarisPhoneMemoryEdit edit = phoneTasksRename(item, QStringLiteral("Lake at dawn"));
        dropPhoneRequest(edit);
        failAnswers = c.answersFail;
        openPhoneStore({item});
        tasks = std::make_unique<PhoneSyncTasks>(*store);
        tasks->start();
        advance(0);
        advance(c.stopAt);
        EXPECT_EQ(tasks->pendingMobileMemoryIDs(), QSet<QUuid>{item.id});
        tasks->stopMobileEditReceiver();
        EXPECT_FALSE(tasks->isReceiving());
        EXPECT_EQ(tasks->pendingMobileMemoryIDs(), c.marksKept ? QSet<QUuid>{item.id} : QSet<QUuid>());
        // Answers can be written again from here on, so a missing receipt after 40 s shows that
        // the loop has stopped and not that the write failed.
        failAnswers = false;
        // The publish would answer the edit itself; only the loop is watched here.
        tasks->cancelPendingPublish();
        advance(40000);
        EXPECT_FALSE(QFileInfo::exists(phoneEditsPath() + QLatin1Char('/') + NolvarisPhoneMemoryEditReceipt::fileName(edit.id)));
        // The tasks refer to the store, so they have to go first; the next case then builds both
        // anew.
        tasks.reset();
        store.reset();
    }
}

TEST_F(PhoneTasksTest, AWaitingPublishOutlivesTheWindowButNotAPublishByHand)
{
    VeskItem item = makeItem(QStringLiteral("Lake"), utc(2026, 3, 1));
    startTasks({item});
    advance(1000);
    // Stopped 1000 ms into the wait, the publish keeps its original due time and comes after
    // another 2000 ms.
    tasks->stop();
    EXPECT_TRUE(tasks->isPublishPending());
    advance(2000);
    ASSERT_TRUE(waitUntil([this] { return publishes == 1; }));

    // With no main window, a change of the library starts no publish wait.
    item.title = QStringLiteral("Lake at dusk");
    store->updateItem(item);
    EXPECT_FALSE(tasks->isPublishPending());
    advance(3000);
    settleEvents();
    EXPECT_EQ(publishes, 1);

    // A wait asked for directly still starts after stop(), unlike one caused by a library change.
    // Cancelling it at 1000 ms drops it for good, and 10 s more bring no publish.
    tasks->scheduleMemoryAutoPublish();
    advance(1000);
    tasks->cancelPendingPublish();
    EXPECT_FALSE(tasks->isPublishPending());
    advance(10000);
    settleEvents();
    EXPECT_EQ(publishes, 1);
}
